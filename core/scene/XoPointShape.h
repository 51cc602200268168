// Shapes whose form is a mesh. XoPointShape is a convex hull given by its
// points: an embedded render mesh whose positions drive the support mapping
// and whose faces answer line and ray tests; it can be stored with the whole
// mesh. XoGeometryShape wraps a geometry entity: its support mapping runs
// over the geometry's vertices and its ray test over the geometry's
// triangles; its other tests are not implemented. Neither draws anything.
//
// Stored meshes are checked before they are used: counts against the bytes
// of their chunks, and faces whose corners name no vertex (or vertices that
// name no position) are reported and never tested.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/DRenderShape.h"
#include "core/scene/XoShape.h"

class XoGeometry;

ZEPH_CLASS_DESC(XoPointShape)

class ZEPH_EXPORT XoPointShape : public XoShape {
    ZEPH_DECLARE_CLASS(XoPointShape)

    // State word: faces are hit from both sides.
    static constexpr uint32_t STATE_DOUBLE_SIDED = 0x4;
    // Items word: the mesh carries no normals.
    static constexpr uint32_t ITEMS_NO_NORMALS = 0x1000000;

    // Chunk ids.
    static constexpr uint32_t kLegacyChunk = _ID;
    static constexpr uint32_t kWordsChunk = _ID + 1;
    static constexpr uint32_t kVectorsChunk = _ID + 2;
    static constexpr uint32_t kNormalsChunk = _ID + 3;
    static constexpr uint32_t kEdgesChunk = _ID + 4;
    static constexpr uint32_t kFacesChunk = _ID + 5;
    static constexpr uint32_t kVerticesChunk = _ID + 6;

    explicit XoPointShape(const char* name = nullptr);
    // The shape part and a deep copy of the mesh.
    explicit XoPointShape(const XoPointShape* other);
    ~XoPointShape() override;

    XoShape* Copy() const override { return new XoPointShape(this); }
    // Points by the transform, normals by its normal mapping.
    bool ApplyTransform(const zephTypes::DTransform& t) override;
    zephTypes::Vector3 GetSupport(const zephTypes::Vector3& direction) override;
    zephTypes::Vector3 GetNormal(const zephTypes::Vector3&) override { return zephTypes::Vector3(0, 0, 0); }
    double GetMaxY(const zephTypes::Vector3& point) override;
    bool IsConvex() const override { return convexity_ == 1; }
    XoSphere* GetBoundingSphere() override;
    XoBox* GetBoundingBox() override;
    void Render(const RenderInfo_t&) override {}
    intersect_t CheckWithHalfspace(const zephTypes::Plane3& plane, const zephTypes::DTransform* t) override;
    intersect_t CheckWithLine(const zephTypes::Line3& line, const zephTypes::DTransform* t) override;
    intersect_t CheckWithRay(const zephTypes::Line3& line, float& t, const zephTypes::DTransform* tr) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetRenderState(uint32_t state) { mesh_.SetWord(state); }
    uint32_t GetRenderState() const { return mesh_.GetWord(); }
    // Empties the mesh.
    void Clear();
    // Nothing decides convexity.
    void CheckConvexity() {}

    DRenderShape& GetMesh() { return mesh_; }
    // The objects stored with the faces and with the mesh.
    XoStreamed* GetFaceObject(int32_t face) const;
    XoStreamed* GetMeshObject() const { return mesh_object_.get(); }

protected:
    void DoAddProperties() override;

private:
    // Whether a face's corners all reach a position.
    bool FaceUsable(const DFace* face);
    // Reads `count` records of `size` bytes into `block`; false (reported)
    // when the chunk cannot hold them.
    bool ReadBlocks(XoStream* stream, int32_t count, int32_t size, void* block, const char* what);
    // A count from the data: 0 to the mesh's limit, and the chunk holds
    // `size` bytes for each.
    bool CountFits(XoStream* stream, int32_t count, int64_t size, const char* what);
    void ReadFaces(XoStream* stream);
    void ReadVertex(XoStream* stream, DVertex& v, bool legacy);
    // Reports faces and vertices that name nothing (once per read chunk).
    void CheckIndices();

    DRenderShape mesh_;
    int32_t convexity_ = 0;
    std::vector<StrongPtr<XoStreamed>> face_objects_;
    StrongPtr<XoStreamed> mesh_object_;
};

ZEPH_CLASS_DESC(XoGeometryShape)

class ZEPH_EXPORT XoGeometryShape : public XoShape {
    ZEPH_DECLARE_CLASS(XoGeometryShape)

    // "GeometryShape Data".
    static constexpr uint32_t kDataChunk = _ID;

    explicit XoGeometryShape(XoGeometry* geometry = nullptr);
    // The shape part; the same geometry.
    explicit XoGeometryShape(const XoGeometryShape* other);
    ~XoGeometryShape() override;

    XoShape* Copy() const override { return new XoGeometryShape(this); }
    // Not implemented: the shape stays as it is.
    bool ApplyTransform(const zephTypes::DTransform& t) override;
    zephTypes::Vector3 GetSupport(const zephTypes::Vector3& direction) override;
    zephTypes::Vector3 GetNormal(const zephTypes::Vector3&) override { return zephTypes::Vector3(0, 0, 0); }
    double GetMaxY(const zephTypes::Vector3& point) override;
    XoSphere* GetBoundingSphere() override { return nullptr; }
    XoBox* GetBoundingBox() override { return nullptr; }
    void Render(const RenderInfo_t&) override {}
    // Not implemented: 0 for points, 1 for half-spaces and lines.
    intersect_t CheckWithPoint(const zephTypes::Vector3& point, const zephTypes::DTransform* t) override;
    intersect_t CheckWithHalfspace(const zephTypes::Plane3& plane, const zephTypes::DTransform* t) override;
    intersect_t CheckWithLine(const zephTypes::Line3& line, const zephTypes::DTransform* t) override;
    // The nearest triangle hit over all the geometry's vertex data.
    intersect_t CheckWithRay(const zephTypes::Line3& line, float& t, const zephTypes::DTransform* tr) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetGeometry(XoGeometry* geometry);
    XoGeometry* GetGeometry() const { return geometry_.get(); }
    // Lets go of the geometry.
    void Clear() { SetGeometry(nullptr); }

protected:
    void DoAddProperties() override;

private:
    StrongPtr<XoGeometry> geometry_;
};
