#include "core/scene/DTreePicker.h"

#include <algorithm>

#include "core/scene/XoEntity.h"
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

    // The triangle of vertices a, b, c, in that order.
    void Test(int32_t a, int32_t b, int32_t c)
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
        if (distance < best_ && distance > lower_) {
            best_ = distance;
            triangle_[0] = a;
            triangle_[1] = b;
            triangle_[2] = c;
            hit_ = true;
        }
    }

    bool Hit() const { return hit_; }
    float Best() const { return best_; }
    const int32_t* Triangle() const { return triangle_; }

private:
    const Vector3* positions_;
    Vector3 pos_;
    Vector3 dir_;
    float lower_;
    bool single_sided_;
    float best_ = DTreePicker::kFar;
    int32_t triangle_[3] = {0, 0, 0};
    bool hit_ = false;
};

template <class Indices>
void TestTriangle(TriangleWalk& walk, const Indices& i, int32_t a, int32_t b, int32_t c)
{
    if (i.Fit(a, b, c))
        walk.Test(a, b, c);
}

// n entries of the list from `first` on, walked as one triangle strip. The
// winding alternates with the position in the strip, as the strip is drawn,
// also across the pair of degenerate positions that joins two runs.
template <class Indices>
void WalkStrip(TriangleWalk& walk, const Indices& i, int32_t first, int32_t n)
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

template <class Indices>
void WalkTriangles(TriangleWalk& walk, const Indices& i, int32_t type, int32_t n)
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
    if (n > 0) {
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
