// XoSphere: the sphere shape. Every shape's generic bounding sphere is one,
// and a shape's bounding volume is a sphere where that is smaller than the
// box. It answers every test exactly except the half-space test under a
// transform; its frustum test needs no moved frustum, only a moved centre
// and, under a deformation, a grown radius.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/scene/XoShape.h"

class XoVertexData;

ZEPH_CLASS_DESC(XoSphere)

class ZEPH_EXPORT XoSphere : public XoShape {
    ZEPH_DECLARE_CLASS(XoSphere)

    static constexpr int32_t kDefaultQuality = 2;
    // 16-bit indices reach this many vertices; quality q makes 10 q^2 + 2.
    static constexpr int32_t kMaxVertexCount = 65536;
    static constexpr int32_t kMaxQuality = 80;

    XoSphere() : XoSphere(0.5f) {}
    explicit XoSphere(float radius);
    // Shape part and radius; the quality starts at the default.
    explicit XoSphere(const XoSphere* other);
    // The sphere through the box's corners, with the box's shape part.
    explicit XoSphere(const XoBox* box);
    ~XoSphere() override;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    double CalcVolume() override;
    double CalcArea() override;
    XoShape* Copy() const override { return new XoSphere(this); }
    zephTypes::Vector3 GetSupport(const zephTypes::Vector3& direction) override;
    zephTypes::Vector3 GetNormal(const zephTypes::Vector3& point) override;
    zephTypes::Vector3 GetClosestPoint(const zephTypes::Vector3& point) override;
    double GetMaxY(const zephTypes::Vector3& point) override;
    bool IsConvex() const override { return true; }
    XoSphere* GetBoundingSphere() override { return this; }
    XoBox* GetBoundingBox() override;
    XoShape* GetBoundingVolume() override { return this; }
    void Render(const RenderInfo_t& info) override;
    intersect_t CheckWithPoint(const zephTypes::Vector3& point, const zephTypes::DTransform* t) override;
    intersect_t CheckWithHalfspace(const zephTypes::Plane3& plane, const zephTypes::DTransform* t) override;
    intersect_t CheckWithLine(const zephTypes::Line3& line, const zephTypes::DTransform* t) override;
    intersect_t CheckWithRay(const zephTypes::Line3& line, float& t, const zephTypes::DTransform* tr) override;
    intersect_t CheckAgainstFrustum(const zephTypes::DFrustum& frustum, const zephTypes::DTransform* t,
                                    uint32_t* plane_mask) override;
    // The frustum test in two halves: the centre and radius where t places
    // the sphere, then the test of that placed sphere.
    void Place(const zephTypes::DTransform* t, zephTypes::Vector3& centre, float& radius) const;
    static intersect_t CheckPlacedAgainstFrustum(const zephTypes::Vector3& centre, float radius,
                                                 const zephTypes::DFrustum& frustum, uint32_t* plane_mask);

    void SetRadius(float radius);
    float GetRadius() const { return radius_; }
    // Subdivision frequency of the icosahedron's edges; values <= 0 and the
    // current one change nothing.
    void SetRenderQuality(int32_t quality);
    int32_t GetRenderQuality() const { return quality_; }
    // Centre at the mean of the points, radius to the farthest; nothing for n <= 0.
    void FromVectors(const zephTypes::Vector3* points, int n);

    static constexpr uint32_t kSphereSizeChunk = _ID;

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;
    void UpdateCWMatrix() override;

    // Render vertices: a geodesic sphere of frequency n = render quality
    // (10n^2 + 2 vertices, 20n^2 triangles): the icosahedron's 12 corners,
    // then the points of its 30 edges, then each face's inner points.
    void _UpdateVectors();
    void _UpdateVertexData();
    XoVertexData* _GetRenderVertices() const { return vertices_.get(); }

private:
    // The vertex index of lattice point (i, j) of face f (0 <= j <= i <= n).
    int32_t LatticeIndex(int f, int32_t i, int32_t j) const;

    StrongPtr<XoVertexData> vertices_;
    int32_t quality_ = kDefaultQuality;
    float radius_ = 0.0f;
    float radius2_ = 0.0f;
};
