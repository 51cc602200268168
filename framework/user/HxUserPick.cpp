// The user's picking: the viewport under a point of the screen, the world
// ray through it, the 2D pick zones that take a point before the scene, and
// the pick into the scene tree under the engine's frame lock, cached under
// the mouse for one frame.
#include <algorithm>

#include "core/kernel/Zeph.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/types/Line3.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "core/kernel/FrameLock.h"
#include "framework/user/HxUser.h"

using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

// An entity with this hint passes picks on to its group.
constexpr uint32_t kHintPickAsGroup = 0x80;

// Picks hold the engine's frame lock (zeph::FrameLock), so that the tree is
// never walked while a frame computes it. The engine is not counted here:
// picks may run on another thread than the frames.
using zeph::FrameLock;

} // namespace

DViewport* HxUser::GetViewport(float x, float y)
{
    const int32_t n = pick_.viewports.Count();
    for (int32_t i = 0; i <= n; ++i) {
        DViewport* v = i < n ? pick_.viewports[i] : (spectator_ ? &spectator_->GetViewport() : nullptr);
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        if (!v || !v->GetCamera() || !v->GetViewportRect(x0, y0, x1, y1))
            continue;
        if (x0 <= x && x <= x1 && y0 <= y && y <= y1)
            return v;
    }
    return nullptr;
}

bool HxUser::GetPickline(float x, float y, Line3& line, XoGroup** root, XoCamera** camera_out)
{
    DViewport* v = GetViewport(x, y);
    if (!v)
        return false;
    XoCamera* camera = v->GetCamera();
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    v->GetViewportRect(x0, y0, x1, y1);

    // The point in the viewport's own coordinates, then the world point that
    // the view maps there at camera depth 1.
    constexpr float e = DViewport::kEpsilon;
    const float nx = (x - (x0 + x1) * 0.5f) * 2.0f / (x1 - x0 + e);
    const float ny = (y - (y0 + y1) * 0.5f) * 2.0f / (y1 - y0 + e);
    const zephTypes::DTransform& camera_to_view = v->GetCameraToViewTransform();
    const float z1 = camera_to_view.GetDeformationMatrix()[2][2] + camera_to_view.GetPosition().z;
    const Vector3 p = v->GetWorldToViewTransform().BackTransformPoint(Vector3(nx, ny, z1));

    const Vector3 c = camera->GetWorldPosition();
    const Vector3 w = camera->GetWorldDirection();
    const float near_dist = static_cast<float>(camera->GetNearDist());
    if (camera->IsPerspective()) {
        const Vector3 d = p - c;
        line.Dir = d;
        line.Pos = c + d * (near_dist * (w ^ d) / (d ^ d));
    } else {
        line.Dir = w;
        line.Pos = p - w * ((p - c) ^ w);
    }
    if (root)
        *root = camera->GetRoot();
    if (camera_out)
        *camera_out = camera;
    return true;
}

XoEntity* HxUser::GetPick(float x, float y, Vector3* point, XoRenderState** state, XoVertexData** data,
                          int32_t* triangle, Vector3* normal)
{
    // The zones too: buttons keep theirs up to date while they are drawn.
    FrameLock lock;
    if (state)
        *state = nullptr;
    if (data)
        *data = nullptr;

    for (Hx2DPickZone* zone : pick_.zones) {
        if (!zone->Contains(x, y))
            continue;
        if (point)
            *point = Vector3(0.0f, 0.0f, 0.0f);
        if (normal)
            *normal = Vector3(0.0f, 0.0f, -1.0f);
        return zone->entity.get();
    }

    Line3 line;
    XoGroup* root = nullptr;
    if (!GetPickline(x, y, line, &root) || !root)
        return nullptr;
    DTreePicker picker;
    float t = 0.0f;
    XoEntity* hit = picker.Pick(line, root, &t);
    if (!hit)
        return nullptr;

    if (point)
        *point = hit->TransformToLocal(line.Pos + line.Dir * t);
    if (state)
        *state = picker.pickedRenderState.get();
    XoVertexData* hit_data = picker.pickedVertexData.get();
    if (data)
        *data = hit_data;
    if (triangle)
        std::copy(picker.pickedTriangle, picker.pickedTriangle + 3, triangle);
    if (normal && hit_data && hit_data->GetVectors()) {
        const int32_t* k = picker.pickedTriangle;
        const int32_t count = hit_data->GetVertexCount();
        if (std::all_of(k, k + 3, [count](int32_t i) { return i >= 0 && i < count; })) {
            const Vector3* p = hit_data->GetVectors();
            const Vector3 n = zephTypes::Cross(p[k[0]] - p[k[1]], p[k[2]] - p[k[1]]);
            *normal = hit->GetWorldTransform().TransformNormal(n).Normalized();
        }
    }
    return hit;
}

XoEntity* HxUser::GetPick(Vector3* point)
{
    FrameLock lock;
    if (!pick_.cached) {
        XoRenderState* state = nullptr;
        XoVertexData* data = nullptr;
        pick_.entity = GetPick(input_.GetMouseX(), input_.GetMouseY(), &pick_.point, &state, &data,
                               pick_.triangle, &pick_.normal);
        pick_.state = state;
        pick_.data = data;
        pick_.cached = true;
    }
    if (point)
        *point = pick_.point;
    return pick_.entity.get();
}

XoEntity* HxUser::GetPickedGroup()
{
    XoEntity* e = GetPick();
    while (e && (e->GetHints() & kHintPickAsGroup))
        e = e->GetParent();
    return e;
}

void HxUser::AddPickZone(Hx2DPickZone* zone)
{
    if (!zone || pick_.zones.Find(zone) >= 0)
        return;
    if (XoEntity* entity = zone->entity.get())
        entity->SetProperty("PICKZONE", nullptr);
    pick_.zones.Add(zone);
    MakeRef(zone);
}

void HxUser::InvalidatePick()
{
    pick_.cached = false;
    pick_.state = nullptr;
    pick_.data = nullptr;
}

bool HxUser::ForgetPickZone(XoAggregated* object)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < pick_.zones.Count(); ++i)
        if (static_cast<XoAggregated*>(pick_.zones[i]) != object)
            pick_.zones[kept++] = pick_.zones[i];
    const bool found = kept != pick_.zones.Count();
    pick_.zones.SetCount(kept);
    return found;
}
