// XoBox: the axis-aligned box shape, the one the system uses most (group and
// grid bounding volumes, every shape's generic bounding box). It answers
// every test exactly. Its eight corners are derived behind the valid bit and,
// for the per-frame frustum test, kept once more in the space of the last
// transform, keyed by that transform's change stamp. A hollow box is a room:
// its floor is the surface under a point inside its footprint.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/object/StrongPtr.h"
#include "core/scene/XoShape.h"

class XoVertexData;

ZEPH_CLASS_DESC(XoBox)

class ZEPH_EXPORT XoBox : public XoShape {
    ZEPH_DECLARE_CLASS_ID(XoBox, 0xA5CFF37Eu)

    XoBox() : XoBox(1.0f) {}
    explicit XoBox(float edge);
    explicit XoBox(const zephTypes::Vector3& dimensions);
    explicit XoBox(const XoBox* other);
    explicit XoBox(const XoSphere* sphere);
    ~XoBox() override;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    double CalcVolume() override;
    double CalcArea() override;
    XoShape* Copy() const override { return new XoBox(this); }
    zephTypes::Vector3 GetSupport(const zephTypes::Vector3& direction) override;
    zephTypes::Vector3 GetNormal(const zephTypes::Vector3& point) override;
    zephTypes::Vector3 GetClosestPoint(const zephTypes::Vector3& point) override;
    double GetMaxY(const zephTypes::Vector3& point) override;
    bool IsConvex() const override { return true; }
    XoSphere* GetBoundingSphere() override;
    XoBox* GetBoundingBox() override { return this; }
    XoShape* GetBoundingVolume() override { return this; }
    void Render(const RenderInfo_t& info) override;
    intersect_t CheckWithPoint(const zephTypes::Vector3& point, const zephTypes::DTransform* t) override;
    intersect_t CheckWithHalfspace(const zephTypes::Plane3& plane, const zephTypes::DTransform* t) override;
    intersect_t CheckWithLine(const zephTypes::Line3& line, const zephTypes::DTransform* t) override;
    intersect_t CheckWithRay(const zephTypes::Line3& line, float& t, const zephTypes::DTransform* tr) override;
    intersect_t CheckAgainstFrustum(const zephTypes::DFrustum& frustum, const zephTypes::DTransform* t,
                                    uint32_t* plane_mask) override;
    // The frustum test in two halves: the corners where t places the box,
    // then the test of those corners.
    void Place(const zephTypes::DTransform* t, zephTypes::Vector3 corners[8]);
    static intersect_t CheckPlacedAgainstFrustum(const zephTypes::Vector3* corners, const zephTypes::DFrustum& frustum,
                                                 uint32_t* plane_mask);

    void SetDimensions(const zephTypes::Vector3& dimensions);
    void SetDimensions(float edge) { SetDimensions(zephTypes::Vector3(edge, edge, edge)); }
    const zephTypes::Vector3& GetDimensions() const { return dimensions_; }
    const zephTypes::Vector3& GetHalfDimensions() const { return half_; }
    // The box around the points; nothing for n <= 0.
    void FromVectors(const zephTypes::Vector3* points, int n);

    bool IsHollow() const { return _IsHollow(); }
    void SetHollow(bool on) { _SetHollow(on); }

    // The eight corners in shape space (pivot included), in the order of the
    // +x face and then the -x face.
    const zephTypes::Vector3* GetCorners();
    // The corners mapped by the transform of the last frustum test, or null.
    const zephTypes::Vector3* GetWorldCorners() const { return world_corners_.get(); }

    // "Box Size" carries the id of the class-id rule, not the fixed class id.
    static constexpr uint32_t kBoxSizeChunk = zeph::ClassId("XoBox");
    static constexpr uint32_t kLegacyHollowChunk = kBoxSizeChunk + 1;
    static constexpr uint32_t kLegacyPivotChunk = _ID;

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;
    void UpdateCWMatrix() override;

    // Render vertices: 24 positions, four per face (+x, -x, +y, -y, +z, -z),
    // the first eight being the corners; then normals, texture set 0, quads
    // and 24 indices.
    void _UpdateVectors();
    void _UpdateVertexData();
    XoVertexData* _GetRenderVertices() const { return vertices_.get(); }

private:
    void UpdateCorners();

    zephTypes::Vector3 dimensions_;
    zephTypes::Vector3 half_;
    std::array<zephTypes::Vector3, 8> corners_{};
    StrongPtr<XoVertexData> vertices_;
    uint32_t corner_stamp_ = 0;
    std::unique_ptr<zephTypes::Vector3[]> world_corners_;
};
