#include "plugins/features/section/SectionCutter.h"

#include <array>

#include "core/render/DVertexDataFiller.h"
#include "core/render/XoGeometry.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoOnDemand.h"
#include "core/scene/XoShape.h"

using zephTypes::DFrustum;
using zephTypes::DTransform;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace hxfeatures {
namespace {

// The kind of bounding volume the walk tests against the clip planes.
constexpr int32_t kVisualVolume = 0;

// The two points where the plane crosses the edges of one primitive (corners
// in order, closing edge last); false for any other number of crossings, so
// a primitive that only touches the plane at a corner adds nothing.
template <size_t N>
bool CrossPrimitive(const std::array<Vector3, N>& corner, const Plane3& plane, Vector3& a, Vector3& b)
{
    std::array<float, N> dist;
    for (size_t i = 0; i < N; ++i)
        dist[i] = plane.Distance(corner[i]);
    Vector3 points[N];
    size_t found = 0;
    for (size_t i = 0; i < N; ++i) {
        const size_t j = (i + 1) % N;
        const bool side_i = dist[i] >= 0.0f;
        const bool side_j = dist[j] >= 0.0f;
        if (side_i == side_j)
            continue;
        const float t = dist[i] / (dist[i] - dist[j]);
        points[found++] = corner[i] * (1.0f - t) + corner[j] * t;
    }
    if (found != 2)
        return false;
    a = points[0];
    b = points[1];
    return true;
}

// The primitives of one vertex-data block, each handed to `cut` with its
// corners in world space. Corners are read through the 16-bit indices when
// the block has them, else in order.
class BlockReader {
public:
    BlockReader(const XoVertexData& vd, const DTransform& world)
        : vectors_(vd.GetVectors()), indices_(vd.GetIndices()), vertices_(vd.GetVertexCount()),
          count_(indices_ ? vd.GetIndexCount() : vd.GetVertexCount()), world_(world)
    {
    }

    int32_t Count() const { return vectors_ ? count_ : 0; }

    // The corners k .. k+N-1; false when one names no vertex of the block.
    template <size_t N>
    bool Corners(int32_t k, std::array<Vector3, N>& corner) const
    {
        for (size_t i = 0; i < N; ++i) {
            const int32_t element = k + static_cast<int32_t>(i);
            const int32_t vertex = indices_ ? indices_[element] : element;
            if (vertex < 0 || vertex >= vertices_)
                return false;
            corner[i] = world_.TransformPoint(vectors_[vertex]);
        }
        return true;
    }

private:
    const Vector3* vectors_;
    const uint16_t* indices_;
    int32_t vertices_;
    int32_t count_;
    const DTransform& world_;
};

} // namespace

bool ClipSegment(Vector3& a, Vector3& b, const DFrustum& clip)
{
    for (int i = 0; i < clip.NumPlanes(); ++i) {
        if (!clip.HasPlane(i))
            continue;
        const Plane3& plane = clip.GetPlane(i);
        const float da = plane.Distance(a);
        const float db = plane.Distance(b);
        if (da < 0.0f && db < 0.0f)
            return false;
        if (db < 0.0f)
            b = b + (a - b) * (db / (db - da));
        else if (da < 0.0f)
            a = a + (b - a) * (da / (da - db));
    }
    return true;
}

StrongPtr<XoVertexData> CutGeometry(XoGeometry* geometry, const Plane3& plane, const DFrustum* clip)
{
    if (!geometry)
        return nullptr;
    geometry->UpdateWorldSpace();
    const DTransform& world = geometry->GetWorldTransform();

    DLinesFiller filler;
    filler.Initialize();
    auto add = [&](Vector3 a, Vector3 b) {
        if (!clip || ClipSegment(a, b, *clip))
            filler.AddLine(a, b);
    };
    for (int32_t part = 0; part < geometry->GetVertexDataCount(); ++part) {
        const XoVertexData* vd = geometry->GetVertexDataNo(part);
        if (!vd)
            continue;
        const BlockReader block(*vd, world);
        const int32_t count = block.Count();
        Vector3 a, b;
        switch (vd->GetGeomType()) {
        case VD_GEOM_TRIANGLES:
            for (int32_t k = 0; k < count - 2; k += 3) {
                std::array<Vector3, 3> corner;
                if (block.Corners(k, corner) && CrossPrimitive(corner, plane, a, b))
                    add(a, b);
            }
            break;
        case VD_GEOM_QUADS:
            for (int32_t k = 0; k < count - 3; k += 4) {
                std::array<Vector3, 4> corner;
                if (block.Corners(k, corner) && CrossPrimitive(corner, plane, a, b))
                    add(a, b);
            }
            break;
        case VD_GEOM_TRIANGLE_STRIP:
            for (int32_t k = 0; k < count - 2; ++k) {
                std::array<Vector3, 3> corner;
                if (block.Corners(k, corner) && CrossPrimitive(corner, plane, a, b))
                    add(a, b);
            }
            break;
        default:
            break;
        }
    }
    filler.Finalize();
    if (filler.GetVertexFillCount() == 0)
        return nullptr;
    return filler.GetVertexData();
}

void SectionWalk(XoEntity* entity, const Plane3& plane, XoGroup* target, const DFrustum* clip)
{
    if (!entity || !target || entity->IsHidden())
        return;
    if (clip) {
        if (XoShape* volume = entity->GetBoundingVolume(kVisualVolume)) {
            entity->UpdateWorldSpace();
            if (volume->CheckAgainstFrustum(*clip, &entity->GetWorldTransform(), nullptr) == zephTypes::ISECT_OUTSIDE)
                return;
        }
    }

    if (auto* geometry = zeph_cast<XoGeometry>(entity)) {
        StrongPtr<XoVertexData> lines = CutGeometry(geometry, plane, clip);
        if (!lines)
            return;
        // An empty name stays empty; the text is copied.
        const char* name = geometry->GetOwnName();
        auto* section = new XoGeometry(name && *name ? name : nullptr, target);
        section->Add(lines);
        section->UpdateBoundingVolume(kVisualVolume);
        return;
    }

    auto* group = zeph_cast<XoGroup>(entity);
    // Billboards turn to the camera: their plan means nothing. Only the
    // class itself is left out.
    if (!group || group->GetCD() == &XoBillBoardGroup::_CD)
        return;
    if (zeph_cast<XoLODGroup>(group)) {
        if (group->GetChildCount() > 0)
            SectionWalk(group->GetChildNo(0), plane, target, clip);
        return;
    }
    auto* on_demand = zeph_cast<XoOnDemandGroup>(group);
    bool loaded_here = false;
    if (on_demand) {
        const bool was_loaded = on_demand->IsLoaded();
        on_demand->Load();
        loaded_here = !was_loaded && on_demand->IsLoaded();
    }
    // The count is read again after each child: loading may change it.
    for (int32_t i = 0; i < group->GetChildCount(); ++i)
        SectionWalk(group->GetChildNo(i), plane, target, clip);
    if (loaded_here)
        on_demand->Unload();
}

} // namespace hxfeatures
