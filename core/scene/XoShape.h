// XoShape: the abstract convex volume behind bounding volumes, collision
// volumes, environment volumes, picking and frustum culling. A shape answers
// in its own frame, where it sits at its pivot (a pure offset). Concrete
// shapes supply the support mapping (the farthest point in a direction) and
// their tests; the generic closest point, bounding box and sphere and the
// axis-aligned box under a transform are built here on the support mapping.
//
// Tests take an optional transform that places the shape in the caller's
// space; null means the operand is in shape space already. Results are
// intersect_t values: 0 undetermined, 1 outside or missed, 2 inside,
// 3 intersecting or hit. Bounding queries and Copy hand out new shapes with
// a reference count of 0: the caller references or deletes them.
#pragma once

#include <cstdint>

#include "core/object/XoInterface.h"
#include "core/scene/WatchStamp.h"
#include "core/types/DFrustum.h"
#include "core/types/DTransform.h"
#include "core/types/Line3.h"
#include "core/types/Matrix33.h"
#include "core/types/Plane3.h"
#include "core/types/Vector3.h"

class XoBox;
class XoSphere;
class XoStream;
class XoVertexData;
struct RenderInfo_t;

using intersect_t = int32_t;

ZEPH_CLASS_DESC(XoShape)

class ZEPH_EXPORT XoShape : public XoInterface {
    ZEPH_DECLARE_CLASS(XoShape)

    // Flags word.
    static constexpr uint32_t SF_VALID = 0x1;     // derived data up to date
    static constexpr uint32_t SF_PIVOT = 0x2;     // pivot not zero
    static constexpr uint32_t SF_HOLLOW = 0x8;    // box and cylinder: a room
    static constexpr uint32_t SF_NO_TOP = 0x10;   // cylinder: no top disc
    static constexpr uint32_t SF_NO_BOTTOM = 0x20; // cylinder: no bottom disc

    // Frustum plane-mask values besides the bits of the planes to test.
    static constexpr uint32_t kAllPlanes = 0x3FFFFFFF;
    static constexpr uint32_t kMaskOutside = 0x40000000;
    static constexpr uint32_t kMaskInside = 0x80000000;

    // The lowest float and double: "before every start" and "no surface".
    static constexpr float kLowestFloat = -3.4028235e38f;
    static constexpr double kLowestDouble = -1.7976931348623157e308;

    XoShape();
    // The shape part of another shape: flags (valid bit included), pivot,
    // elasticity and mass.
    explicit XoShape(const XoShape* other);
    XoShape(const XoShape&) = delete;
    XoShape& operator=(const XoShape&) = delete;
    ~XoShape() override;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    virtual void SetPivot(const zephTypes::Vector3& pivot);
    virtual double CalcVolume() { return 0.0; }
    virtual double CalcArea() { return 0.0; }
    virtual XoShape* Copy() const = 0;
    // Only a position is accepted (false, unchanged, otherwise).
    virtual bool ApplyTransform(const zephTypes::DTransform& t);
    virtual bool ResetTransform();
    virtual bool SetTransform(const zephTypes::DTransform& t);
    // The farthest point in the direction, pivot not added.
    virtual zephTypes::Vector3 GetSupport(const zephTypes::Vector3& direction) = 0;
    virtual zephTypes::Vector3 GetNormal(const zephTypes::Vector3& point) = 0;
    virtual zephTypes::Vector3 GetClosestPoint(const zephTypes::Vector3& point);
    virtual double GetMaxY(const zephTypes::Vector3& point);
    virtual double GetMaxYAndNormal(const zephTypes::Vector3& point, zephTypes::Vector3& normal);
    virtual bool IsConvex() const { return false; }
    virtual XoSphere* GetBoundingSphere();
    virtual XoBox* GetBoundingBox();
    virtual XoShape* GetBoundingVolume();
    // Draws the shape's render vertices through the target of the info's
    // render context, with the info's render state.
    virtual void Render(const RenderInfo_t& info) = 0;
    virtual intersect_t CheckWithPoint(const zephTypes::Vector3& point, const zephTypes::DTransform* t);
    virtual intersect_t CheckWithHalfspace(const zephTypes::Plane3& plane, const zephTypes::DTransform* t);
    virtual intersect_t CheckWithLine(const zephTypes::Line3& line, const zephTypes::DTransform* t);
    // t is in-out: the smallest parameter that counts on entry; the entry
    // parameter on 3, the exit parameter on 2 (the start lies inside).
    virtual intersect_t CheckWithRay(const zephTypes::Line3& line, float& t, const zephTypes::DTransform* tr);
    // The plane mask (null: all planes) selects the planes to test; on
    // return it holds the planes still to test below this shape,
    // kMaskInside when the shape is wholly inside, kMaskOutside when it
    // lies outside, and kAllPlanes after an undetermined answer.
    virtual intersect_t CheckAgainstFrustum(const zephTypes::DFrustum& frustum, const zephTypes::DTransform* t,
                                            uint32_t* plane_mask);

    const zephTypes::Vector3& GetPivot() const { return pivot_; }

    // A group placed this volume in the world and keeps it (DKeptChildren).
    void _SetKept() { kept_ = true; }
    // Moves with every change of a kept volume.
    static uint32_t KeptVolumeStamp();
    // An index placed this shape (zeph::WatchStamp): every change of its
    // extent moves the watch stamp from now on.
    void _SetWatched() { watched_ = true; }
    bool HasPivot() const { return (flags_ & SF_PIVOT) != 0; }
    uint32_t GetFlags() const { return flags_; }
    zephTypes::Vector3 GetSupport2(const zephTypes::Vector3& direction) { return GetSupport(direction) + pivot_; }
    // The axis-aligned box of the shape in the transform's space (shape
    // space for null); false when it came out not a number.
    bool GetAABB(zephTypes::Vector3& min, zephTypes::Vector3& max, const zephTypes::DTransform* t);
    const zephTypes::Matrix33& GetCWMatrix();

    float GetElasticity() const { return elasticity_; }
    float GetMass() const { return mass_; }

    // Shape against shape: the other shape counts as the point where t2 puts
    // it. t2 is required (false without it).
    bool IntersectTest(const zephTypes::DTransform* t1, const XoShape* other, const zephTypes::DTransform* t2);
    // Not implemented: fixed answers, the point is not written.
    intersect_t ExtIntersectTest(const zephTypes::DTransform* t1, const XoShape* other,
                                 const zephTypes::DTransform* t2);
    bool CommonPointTest(const zephTypes::DTransform* t1, const XoShape* other, const zephTypes::DTransform* t2,
                         zephTypes::Vector3& point);
    double ClosestPointsTest(const zephTypes::DTransform* t1, const XoShape* other, const zephTypes::DTransform* t2,
                             zephTypes::Vector3& point);

    // Chunk ids of this level; the legacy ones are read, never written.
    static constexpr uint32_t kShapeDataChunk = _ID;
    static constexpr uint32_t kLegacyReferenceChunk = _ID - 14;
    static constexpr uint32_t kLegacyEmptyChunk = _ID - 13;
    static constexpr uint32_t kLegacyNoPivotChunk = _ID - 12;

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;
    virtual void UpdateCWMatrix();

    void _SetValid() { flags_ |= SF_VALID; }
    bool _IsValid() const { return (flags_ & SF_VALID) != 0; }
    void _Invalidate()
    {
        flags_ &= ~SF_VALID;
        _VolumeChanged();
    }
    // Every change of the shape's extent: a volume that a group keeps placed
    // in the world moves KeptVolumeStamp.
    void _VolumeChanged()
    {
        if (kept_)
            ForgetKept();
        if (watched_)
            zeph::MoveWatchStamp();
    }

    bool _IsHollow() const { return (flags_ & SF_HOLLOW) != 0; }
    void _SetHollow(bool on) { flags_ = on ? (flags_ | SF_HOLLOW) : (flags_ & ~SF_HOLLOW); }

    // A line in shape space: origin and origin + direction mapped back, so
    // that the parameter keeps its meaning.
    // Hands built render vertices to the target of the info's context.
    static void DrawRenderVertices(XoVertexData* vertices, const RenderInfo_t& info);
    static zephTypes::Line3 LineToShape(const zephTypes::Line3& line, const zephTypes::DTransform& t);
    // Reads exactly n bytes of a chunk; a short chunk is reported and false.
    bool ReadChunkBytes(XoStream* stream, void* bytes, int32_t n);
    void ReportCutShort();

    zephTypes::Matrix33 cw_;
    uint32_t flags_ = 0;

private:
    // Moves the kept-volume stamp; the shape is no longer kept.
    void ForgetKept();

    float elasticity_ = 0.0f;
    float mass_ = 0.0f;
    zephTypes::Vector3 reserved_;
    zephTypes::Vector3 pivot_;
    bool kept_ = false;
    bool watched_ = false;
};
