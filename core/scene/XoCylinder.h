// XoCylinder: an upright cylinder around the y axis, centred on its frame
// (its own operations ignore the pivot; only the generic support-point
// operations of XoShape add it). It answers the point test without a
// transform; its half-space, line, ray and frustum tests are undetermined,
// so a cylinder used as a bounding volume never culls. A hollow cylinder is
// a room with a floor.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/scene/XoShape.h"

class XoVertexData;

ZEPH_CLASS_DESC(XoCylinder)

class ZEPH_EXPORT XoCylinder : public XoShape {
    ZEPH_DECLARE_CLASS(XoCylinder)

    static constexpr int32_t kDefaultQuality = 8;
    // 16-bit indices reach this many vertices; quality q makes at most
    // 4 q + 4 (both caps).
    static constexpr int32_t kMaxVertexCount = 65536;
    static constexpr int32_t kMaxQuality = 16383;

    XoCylinder() : XoCylinder(0.5f, 1.0f) {}
    XoCylinder(float radius, float height);
    explicit XoCylinder(const XoCylinder* other);
    ~XoCylinder() override;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    double CalcVolume() override;
    double CalcArea() override;
    XoShape* Copy() const override { return new XoCylinder(this); }
    zephTypes::Vector3 GetSupport(const zephTypes::Vector3& direction) override;
    zephTypes::Vector3 GetNormal(const zephTypes::Vector3& point) override;
    double GetMaxY(const zephTypes::Vector3& point) override;
    bool IsConvex() const override { return true; }
    XoSphere* GetBoundingSphere() override;
    XoBox* GetBoundingBox() override;
    void Render(const RenderInfo_t& info) override;
    intersect_t CheckWithPoint(const zephTypes::Vector3& point, const zephTypes::DTransform* t) override;

    void SetDimensions(float radius, float height);
    void SetRadius(float radius);
    void SetHeight(float height);
    float GetRadius() const { return radius_; }
    float GetHeight() const { return height_; }

    // Segments around the axis; values below 3 and the current one change nothing.
    void SetRenderQuality(int32_t quality);
    int32_t GetRenderQuality() const { return quality_; }
    void SetRenderCaps(bool top, bool bottom);

    bool IsHollow() const { return _IsHollow(); }
    void SetHollow(bool on) { _SetHollow(on); }

    static constexpr uint32_t kCylinderSizeChunk = 0x6FB65AD0u;
    static constexpr uint32_t kLegacyHollowChunk = kCylinderSizeChunk + 1;

protected:
    // Render vertices: the side as n + 1 pairs (top, bottom) closing the seam,
    // then each enabled cap as its centre and a ring; triangles.
    void _UpdateVectors();
    void _UpdateVertexData();
    XoVertexData* _GetRenderVertices() const { return vertices_.get(); }

private:
    StrongPtr<XoVertexData> vertices_;
    float radius_ = 0.0f;
    float height_ = 0.0f;
    float radius2_ = 0.0f;
    float half_height_ = 0.0f;
    int32_t quality_ = kDefaultQuality;
};
