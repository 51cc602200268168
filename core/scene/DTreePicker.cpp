#include "core/scene/DTreePicker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/scene/XoEntity.h"
#include "core/scene/RayTriangleIndex.h"
#include "core/scene/XoGroup.h"
#include "core/types/DTransform.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Vector3;

bool DTreePicker::Culling = true;

XoEntity* DTreePicker::Pick(const Line3& ray, XoEntity* root, float* distance)
{
    pickedEntity = nullptr;
    pickedVertexData = nullptr;
    pickedRenderState = nullptr;
    bestDistance = kFar;
    if (root) {
        if (updateWorldSpace) {
            if (XoGroup* parent = root->GetParent())
                parent->UpdateWorldSpace();
            root->UpdateMyWorldSpace();
        }
        root->CheckWithRay(*this, ray);
    }
    if (distance)
        *distance = bestDistance;
    return pickedEntity;
}

bool DTreePicker::SetPick(XoEntity* entity, float t)
{
    if (!(t >= 0.0f && t <= bestDistance))
        return false;
    if (entity) {
        pickedEntity = entity;
        bestDistance = t;
    }
    return true;
}

// ---- triangles of vertex data ---------------------------------------------------

namespace {

// Determinants nearer to 0 than this count as a ray along the triangle's plane.
constexpr float kDeadZone = 1e-10f;

// The index list of vertex data: its 16-bit indices, or, for data without
// them, the positions themselves. The implicit list is not stored, so it
// never wraps, however many vertices there are, and names no vertex beyond
// the last.
struct StoredIndices {
    const uint16_t* list;
    int32_t vertices;
    int32_t operator[](int32_t k) const { return list[k]; }
    // Vertex data made in code has not been through the reader's check.
    bool Fit(int32_t a, int32_t b, int32_t c) const { return a < vertices && b < vertices && c < vertices; }
};

struct ImplicitIndices {
    int32_t operator[](int32_t k) const { return k; }
    bool Fit(int32_t, int32_t, int32_t) const { return true; }
};

// Collects the nearest triangle that the ray hits beyond the lower bound.
class TriangleWalk {
public:
    TriangleWalk(const Vector3* positions, const Line3& ray, float lower, bool single_sided)
        : positions_(positions), pos_(ray.Pos), dir_(ray.Dir), lower_(lower), single_sided_(single_sided)
    {
    }

    // The triangle of vertices a, b, c, in that order: the next in the list.
    void Test(int32_t a, int32_t b, int32_t c) { Test(a, b, c, next_++); }
    // The triangle that is `order`th in the list: of two at the same
    // distance the earlier one counts, in whatever order they are tested.
    void Test(int32_t a, int32_t b, int32_t c, int32_t order)
    {
        const Vector3& A = positions_[a];
        const Vector3 e1 = positions_[b] - A;
        const Vector3 e2 = positions_[c] - A;
        const Vector3 p = zephTypes::Cross(dir_, e2);
        const float det = e1 ^ p;
        // One-sided, only a ray that meets the side the normal (B - A) x (C - A)
        // points away from can hit.
        if (det > -kDeadZone && (single_sided_ || det < kDeadZone))
            return;
        const Vector3 s = pos_ - A;
        const float u = s ^ p;
        const Vector3 q = zephTypes::Cross(s, e1);
        const float v = dir_ ^ q;
        if (det > 0.0f) {
            if (!(u >= 0.0f && u <= det && v >= 0.0f && u + v <= det))
                return;
        } else if (!(u <= 0.0f && u >= det && v <= 0.0f && u + v >= det)) {
            return;
        }
        const float distance = (e2 ^ q) / det;
        if (distance > lower_ && (distance < best_ || (distance == best_ && hit_ && order < order_))) {
            best_ = distance;
            order_ = order;
            triangle_[0] = a;
            triangle_[1] = b;
            triangle_[2] = c;
            hit_ = true;
        }
    }

    bool Hit() const { return hit_; }
    const float& Best() const { return best_; }
    float Lower() const { return lower_; }
    const int32_t* Triangle() const { return triangle_; }

private:
    const Vector3* positions_;
    Vector3 pos_;
    Vector3 dir_;
    float lower_;
    bool single_sided_;
    float best_ = DTreePicker::kFar;
    int32_t triangle_[3] = {0, 0, 0};
    int32_t order_ = 0;
    int32_t next_ = 0;
    bool hit_ = false;
};

// Lists the triangles a walk would test, in its order.
struct TriangleList {
    std::vector<int32_t> triangles;
    void Test(int32_t a, int32_t b, int32_t c) { triangles.insert(triangles.end(), {a, b, c}); }
};

template <class Walk, class Indices>
void TestTriangle(Walk& walk, const Indices& i, int32_t a, int32_t b, int32_t c)
{
    if (i.Fit(a, b, c))
        walk.Test(a, b, c);
}

// n entries of the list from `first` on, walked as one triangle strip. The
// winding alternates with the position in the strip, as the strip is drawn,
// also across the pair of degenerate positions that joins two runs.
template <class Walk, class Indices>
void WalkStrip(Walk& walk, const Indices& i, int32_t first, int32_t n)
{
    for (int32_t k = 0; k + 2 < n;) {
        const int32_t at = first + k;
        if (i[at + 1] == i[at + 2]) {
            k += 2;
            continue;
        }
        if ((k & 1) == 0)
            TestTriangle(walk, i, i[at], i[at + 1], i[at + 2]);
        else
            TestTriangle(walk, i, i[at], i[at + 2], i[at + 1]);
        ++k;
    }
}

template <class Walk, class Indices>
void WalkTriangles(Walk& walk, const Indices& i, int32_t type, int32_t n)
{
    switch (type) {
    case VD_GEOM_TRIANGLES:
        for (int32_t k = 0; k + 2 < n; k += 3)
            TestTriangle(walk, i, i[k], i[k + 1], i[k + 2]);
        break;
    case VD_GEOM_QUADS:
    case VD_GEOM_POLYGONS5:
        for (int32_t s = 0; s <= n - type; s += type)
            for (int32_t j = 2; j < type; ++j)
                TestTriangle(walk, i, i[s], i[s + j - 1], i[s + j]);
        break;
    case VD_GEOM_TRIANGLE_STRIP:
        WalkStrip(walk, i, 0, n);
        break;
    case VD_GEOM_STRIP_LIST:
        for (int32_t at = 0; at < n - 3;) {
            const int32_t count = i[at];
            if (count == 0)
                break;
            // A run longer than the list ends with the list.
            const int32_t run = std::min(count, n - at - 1);
            WalkStrip(walk, i, at + 1, run);
            at += 1 + run;
        }
        break;
    default:
        break;
    }
}

bool HasTriangles(int32_t type)
{
    return type == VD_GEOM_TRIANGLES || type == VD_GEOM_QUADS || type == VD_GEOM_POLYGONS5 ||
           type == VD_GEOM_TRIANGLE_STRIP || type == VD_GEOM_STRIP_LIST;
}

// Large meshes are searched through a triangle index. Each is kept with a
// copy of the positions and indices it was made from and is used only while
// the mesh still holds exactly those, so a mesh changed in place without a
// change mark is never searched through a stale index. A mesh is copied
// when first picked and indexed when picked again unchanged: one that
// changes between picks never pays for an index.
constexpr int32_t kIndexedFrom = 1024; // entries of the index list
constexpr size_t kKeptMeshes = 16;

struct MeshCopy {
    int32_t type = 0;
    int32_t n = 0;
    bool stored = false;
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;
    std::once_flag built;
    std::unique_ptr<RayTriangleIndex> index;

    bool Matches(int32_t t, int32_t count, const Vector3* p, size_t vertices, const uint16_t* list) const
    {
        return type == t && n == count && stored == (list != nullptr) && positions.size() == vertices &&
               std::memcmp(positions.data(), p, vertices * sizeof(Vector3)) == 0 &&
               (!list || std::memcmp(indices.data(), list, static_cast<size_t>(count) * sizeof(uint16_t)) == 0);
    }
};

struct KeptMeshes {
    std::mutex mutex;
    // The most recently used first.
    std::vector<std::pair<const XoVertexData*, std::shared_ptr<MeshCopy>>> meshes;

    std::shared_ptr<MeshCopy> Find(const XoVertexData* data)
    {
        std::lock_guard lock(mutex);
        const auto found = std::find_if(meshes.begin(), meshes.end(), [data](const auto& m) { return m.first == data; });
        if (found == meshes.end())
            return nullptr;
        std::rotate(meshes.begin(), found, found + 1);
        return meshes.front().second;
    }
    void Keep(const XoVertexData* data, std::shared_ptr<MeshCopy> copy)
    {
        std::lock_guard lock(mutex);
        std::erase_if(meshes, [data](const auto& m) { return m.first == data; });
        meshes.insert(meshes.begin(), {data, std::move(copy)});
        if (meshes.size() > kKeptMeshes)
            meshes.pop_back();
    }
};

KeptMeshes& Kept()
{
    static KeptMeshes kept;
    return kept;
}

bool Finite(const Line3& ray)
{
    return std::isfinite(ray.Pos.x) && std::isfinite(ray.Pos.y) && std::isfinite(ray.Pos.z) &&
           std::isfinite(ray.Dir.x) && std::isfinite(ray.Dir.y) && std::isfinite(ray.Dir.z);
}

// The mesh's index when it has one for exactly its present content; null
// when the walk must test every triangle.
const RayTriangleIndex* IndexOf(const XoVertexData* data, const uint16_t* stored, int32_t n,
                                std::shared_ptr<MeshCopy>& hold)
{
    const int32_t type = data->GetGeomType();
    const size_t vertices = static_cast<size_t>(std::max(data->GetVertexCount(), 0));
    if (n < kIndexedFrom || data->_GetSize(VD_VECTORS) / sizeof(Vector3) < vertices)
        return nullptr;
    const Vector3* positions = data->GetVectors();
    hold = Kept().Find(data);
    if (!hold || !hold->Matches(type, n, positions, vertices, stored)) {
        auto copy = std::make_shared<MeshCopy>();
        copy->type = type;
        copy->n = n;
        copy->stored = stored != nullptr;
        copy->positions.assign(positions, positions + vertices);
        if (stored)
            copy->indices.assign(stored, stored + n);
        Kept().Keep(data, std::move(copy));
        hold = nullptr;
        return nullptr;
    }
    MeshCopy& mesh = *hold;
    std::call_once(mesh.built, [&mesh] {
        TriangleList list;
        const int32_t count = static_cast<int32_t>(mesh.stored ? mesh.indices.size() : mesh.positions.size());
        if (mesh.stored)
            WalkTriangles(list, StoredIndices{mesh.indices.data(), static_cast<int32_t>(mesh.positions.size())},
                          mesh.type, count);
        else
            WalkTriangles(list, ImplicitIndices{}, mesh.type, count);
        mesh.index = std::make_unique<RayTriangleIndex>(mesh.positions.data(), std::move(list.triangles));
    });
    return mesh.index.get();
}

} // namespace

zephTypes::intersect_t DTreePicker::CheckWithRay(const XoVertexData* data, const Line3& ray, float& t,
                                      const DTransform* transform, int32_t* triangle)
{
    const Vector3* positions = data ? data->GetVectors() : nullptr;
    if (!positions)
        return 1;
    if (transform) {
        const Vector3 pos = transform->BackTransformPoint(ray.Pos);
        const Vector3 dir = transform->BackTransformPoint(ray.Pos + ray.Dir) - pos;
        return CheckWithRay(data, Line3(pos, dir), t, nullptr, triangle);
    }
    const int32_t type = data->GetGeomType();
    if (!HasTriangles(type))
        return 0;

    // The stored indices, never more than their block holds.
    const uint16_t* stored = data->GetIndices();
    int32_t n = stored ? std::min<int32_t>(data->GetIndexCount(),
                                           static_cast<int32_t>(data->_GetSize(VD_INDICES) / sizeof(uint16_t)))
                       : 0;
    TriangleWalk walk(positions, ray, t, Culling);
    std::shared_ptr<MeshCopy> hold;
    const RayTriangleIndex* index =
        Finite(ray) ? IndexOf(data, n > 0 ? stored : nullptr, n > 0 ? n : data->GetVertexCount(), hold) : nullptr;
    if (index) {
        index->Walk(ray, walk.Lower(), walk.Best(),
                    [&walk](int32_t a, int32_t b, int32_t c, int32_t order) { walk.Test(a, b, c, order); });
    } else if (n > 0) {
        WalkTriangles(walk, StoredIndices{stored, data->GetVertexCount()}, type, n);
    } else {
        n = data->GetVertexCount();
        WalkTriangles(walk, ImplicitIndices{}, type, n);
    }
    t = walk.Best();
    if (!walk.Hit())
        return 1;
    if (triangle)
        std::copy(walk.Triangle(), walk.Triangle() + 3, triangle);
    return 3;
}
