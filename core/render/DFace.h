// DFace: one triangular face of a render mesh. A small record copied by value
// that names its corners; the geometric queries borrow the mesh's arrays
// through a DBases record. Faces come from a process-wide pool because meshes
// create and drop them in large numbers while loading and editing.
#pragma once

#include <cstdint>
#include <span>

#include "core/render/DRenderShape.h"
#include "core/types/Color.h"
#include "core/types/Line3.h"
#include "core/types/Plane3.h"
#include "core/types/Vector3.h"

class DFace {
public:
    static constexpr uint32_t FLAG_SMOOTHED = 0x1;
    static constexpr uint32_t FLAG_VERTEX_NORMALS = 0x2;
    static constexpr uint32_t FLAG_GROUP_SET = 0x20;
    static constexpr uint32_t FLAG_NORMAL_SET = 0x40;
    static constexpr uint16_t NO_NORMAL = 0xFFFF;
    static constexpr int POOL_LIMIT = 10240;

    DFace() { Clear(); }

    // Pooled allocation: the most recently pooled face, else a new one; reset.
    static DFace* New();
    // Back into the pool while it holds fewer than POOL_LIMIT faces, else freed.
    static void Delete(DFace* face);
    // Faces currently held by the pool.
    static int PoolCount();

    // Editing
    bool AddVertex(int v);
    void SetVertices(int a, int b, int c);
    void ClearVertices() { count_ = 0; }
    bool IsTriangle() const { return count_ == 3; }
    void Flip();
    void Clear();
    void SetNormal(int n);
    void SetSmoothingGroup(uint32_t g);

    // Reading
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t f) { flags_ = f; }
    int GetNormalNo() const { return normalNo_; }
    int GetNumVertices() const { return count_; }
    int GetVertexNo(int i) const { return corners_[i]; }
    const uint16_t* GetIndexData() const { return corners_; }
    int GetEdgeNo(int i) const { return edges_[i]; }
    void SetEdgeNo(int i, int e) { edges_[i] = static_cast<uint16_t>(e); }
    uint32_t GetSmoothingGroup() const { return group_; }
    uint32_t GetMaterial() const { return material_; }
    void SetMaterial(uint32_t m) { material_ = m; }

    DVertex& GetVertex(const DBases& bases, int i) const;
    int GetVectorNo(const DBases& bases, int i) const;
    zephTypes::Vector3 GetVector(const DBases& bases, int i) const;
    zephTypes::Vector3 GetNormal(const DBases& bases) const;
    zephTypes::Vector3 GetVertexNormal(const DBases& bases, int i) const;
    zephTypes::Vector3 GetVertexNormal2(const DBases& bases, int i) const;
    bool ContainsVertex(int v) const;
    bool ContainsVector(const DBases& bases, int v) const;
    zephTypes::Vector3 MidPoint(const DBases& bases) const;

    // Writing into the mesh
    const zephTypes::Vector3& UpdateNormal(const DBases& bases);
    const zephTypes::Vector3& UpdatePlane(const DBases& bases) { return UpdateNormal(bases); }
    void SetVertexAlpha(const DBases& bases, float a);
    void SetVertexColor(const DBases& bases, const zephTypes::DColor& c);

    // Geometry
    double GetPlaneDist(const DBases& bases) const;
    zephTypes::Plane3 GetPlane(const DBases& bases) const;
    double CalcArea(const DBases& bases) const;
    double CalcVolume(const DBases& bases) const;
    int CheckAgainstPlane(const DBases& bases, const zephTypes::Plane3& plane) const;
    bool CheckAgainstPlaneIn(const DBases& bases, const zephTypes::Plane3& plane) const;
    bool CheckAgainstPlaneOut(const DBases& bases, const zephTypes::Plane3& plane) const;
    bool IsUnder(const DBases& bases, const zephTypes::Vector3& point) const;
    // Line/triangle test; result = (u, v, t): the barycentric weights of
    // corners 1 and 2 and the line parameter of the hit point Pos + t * Dir.
    // With backOnly only faces whose normal points along the line are hit.
    bool Intersect(const DBases& bases, const zephTypes::Line3& line, zephTypes::Vector3& result,
                   bool backOnly) const;

private:
    int PositionNo(const DBases& bases, int i) const;

    uint32_t flags_;
    uint16_t normalNo_;
    uint16_t count_;
    uint16_t corners_[3] = {0, 0, 0};
    uint16_t edges_[3] = {0, 0, 0};
    uint32_t group_;
    uint32_t material_;
};
static_assert(sizeof(DFace) == 28, "DFace is a 28-byte record");
