#include "core/scene/DTreePicker.h"

#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/types/DTransform.h"

using zephTypes::Line3;
using zephTypes::Vector3;

bool DTreePicker::Culling = true;

namespace {

constexpr float kDeadZone = 1e-10f;

// The Moller-Trumbore test; false for a miss, else the distance in s.
bool RayHitsTriangle(const Line3& ray, const Vector3& a, const Vector3& b, const Vector3& c, bool single_sided,
                     float& s)
{
    const Vector3 e1 = b - a;
    const Vector3 e2 = c - a;
    const Vector3 p = zephTypes::Cross(ray.Dir, e2);
    const float det = e1 ^ p;
    if (single_sided ? !(det <= -kDeadZone) : !(det >= kDeadZone || det <= -kDeadZone))
        return false;
    const Vector3 offset = ray.Pos - a;
    const float u = offset ^ p;
    if (det > 0.0f ? !(u >= 0.0f && u <= det) : !(u >= det && u <= 0.0f))
        return false;
    const Vector3 q = zephTypes::Cross(offset, e1);
    const float v = ray.Dir ^ q;
    if (det > 0.0f ? !(v >= 0.0f && u + v <= det) : !(v <= 0.0f && u + v >= det))
        return false;
    s = (e2 ^ q) / det;
    return true;
}

// Walks the triangles of one vertex data and keeps the nearest accepted hit.
class TriangleWalk {
public:
    TriangleWalk(const XoVertexData* data, const Line3& ray, float lower)
        : ray_(ray), lower_(lower), positions_(data->GetVectors()), vertices_(data->GetVertexCount()),
          indices_(data->GetIndexCount() > 0 ? data->GetIndices() : nullptr),
          count_(indices_ ? data->GetIndexCount() : data->GetVertexCount()), single_sided_(DTreePicker::Culling)
    {
    }

    // Index position k; without indices the positions number the vertices.
    int32_t At(int32_t k) const { return indices_ ? indices_[k] : k; }
    int32_t Count() const { return count_; }

    void Test(int32_t i0, int32_t i1, int32_t i2)
    {
        // An index that names no vertex has no triangle.
        if (i0 >= vertices_ || i1 >= vertices_ || i2 >= vertices_)
            return;
        float s = 0.0f;
        if (!RayHitsTriangle(ray_, positions_[i0], positions_[i1], positions_[i2], single_sided_, s))
            return;
        if (!(s < best && s > lower_))
            return;
        best = s;
        hit = true;
        triangle[0] = i0;
        triangle[1] = i1;
        triangle[2] = i2;
    }

    // Strip positions from `first` to `end` - 3: the order of the second and
    // third index swaps from each tested position to the next; a position
    // whose second and third index are the same is skipped with the one
    // after it, and the order swaps once for the pair.
    void Strip(int32_t first, int32_t end)
    {
        bool swapped = false;
        for (int32_t k = first; k + 2 < end; ++k) {
            if (At(k + 1) == At(k + 2)) {
                ++k;
                swapped = !swapped;
                continue;
            }
            if (swapped)
                Test(At(k), At(k + 2), At(k + 1));
            else
                Test(At(k), At(k + 1), At(k + 2));
            swapped = !swapped;
        }
    }

    float best = DTreePicker::kFar;
    bool hit = false;
    int32_t triangle[3] = {0, 0, 0};

private:
    Line3 ray_;
    float lower_;
    const Vector3* positions_;
    int32_t vertices_;
    const uint16_t* indices_;
    int32_t count_;
    bool single_sided_;
};

} // namespace

int32_t DTreePicker::CheckWithRay(const XoVertexData* data, const Line3& ray, float& t,
                                  const zephTypes::DTransform* transform, int32_t* triangle)
{
    if (!data || !data->GetVectors())
        return 1;
    if (transform) {
        const Vector3 pos = transform->BackTransformPoint(ray.Pos);
        const Vector3 dir = transform->BackTransformPoint(ray.Pos + ray.Dir) - pos;
        return CheckWithRay(data, Line3(pos, dir), t, nullptr, triangle);
    }
    const int32_t type = data->GetGeomType();
    if (type != VD_GEOM_TRIANGLES && type != VD_GEOM_QUADS && type != VD_GEOM_POLYGONS5 &&
        type != VD_GEOM_TRIANGLE_STRIP && type != VD_GEOM_STRIP_LIST)
        return 0;
    TriangleWalk walk(data, ray, t);
    const int32_t n = walk.Count();
    switch (type) {
    case VD_GEOM_TRIANGLES:
        for (int32_t k = 0; 3 * k + 2 < n; ++k)
            walk.Test(walk.At(3 * k), walk.At(3 * k + 1), walk.At(3 * k + 2));
        break;
    case VD_GEOM_QUADS:
    case VD_GEOM_POLYGONS5:
        for (int32_t s = 0; s <= n - type; s += type)
            for (int32_t j = 2; j < type; ++j)
                walk.Test(walk.At(s), walk.At(s + j - 1), walk.At(s + j));
        break;
    case VD_GEOM_TRIANGLE_STRIP:
        walk.Strip(0, n);
        break;
    default: // counted strips
        for (int32_t at = 0; at < n - 3;) {
            const int32_t c = walk.At(at);
            if (c == 0)
                break;
            const int32_t end = at + 1 + c < n ? at + 1 + c : n;
            walk.Strip(at + 1, end);
            at = end;
        }
        break;
    }
    t = walk.best;
    if (walk.hit && triangle) {
        triangle[0] = walk.triangle[0];
        triangle[1] = walk.triangle[1];
        triangle[2] = walk.triangle[2];
    }
    return walk.hit ? 3 : 1;
}

XoEntity* DTreePicker::Pick(const zephTypes::Line3& ray, XoEntity* root, float* distance)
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
