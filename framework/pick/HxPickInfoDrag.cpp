// Dragging the object the pick information tool selected: a plane through
// the point where it was grabbed (horizontal, or facing the camera while
// Shift is held), the mouse ray met on it each frame, a grid showing it, and
// the transforms the moved objects had before, put back by ResetEntities.
#include <cmath>

#include "core/kernel/ZephFrontEnds.h"
#include "core/render/XoRenderProperty.h"
#include "core/scene/XoCamera.h"
#include "core/types/Line3.h"
#include "framework/pick/HxPickInfo.h"
#include "framework/user/HxUser.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

constexpr hxkey_t kLeftButton = 1;
constexpr hxkey_t kShift = 16;
// The drag starts after this long a hold, or this far a move (normalised
// screen units).
constexpr float kHoldSeconds = 0.5f;
constexpr float kMoveStart = 0.02f;
// A horizontal part smaller than this in every component counts as none.
constexpr float kTiny = 1.0f / 131072.0f;

StrongPtr<XoGeometry> MakeGrid()
{
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetGeomType(VD_GEOM_LINES);
    data->SetVertexCount(84);
    Vector3* v = data->GetVectors();
    for (int i = 0; i <= 20; ++i) {
        const auto at = static_cast<float>(i - 10);
        *v++ = Vector3(at, -10.0f, 0.0f);
        *v++ = Vector3(at, 10.0f, 0.0f);
    }
    for (int i = 0; i <= 20; ++i) {
        const auto at = static_cast<float>(i - 10);
        *v++ = Vector3(-10.0f, at, 0.0f);
        *v++ = Vector3(10.0f, at, 0.0f);
    }
    StrongPtr<XoGeometry> grid = new XoGeometry("PickInfo Grid");
    grid->Add(data);
    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetColor(DColorA(0.0f, 0.75f, 0.25f, 1.0f));
    wire->SetWidth(1.0f);
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(wire.get());
    grid->SetRenderState(state);
    return grid;
}

} // namespace

Vector3 HxPickInfo::MousePoint() const
{
    const HxUser* user = GetUser();
    return user ? Vector3(user->GetInput().GetMouseX(), user->GetInput().GetMouseY(), 0.0f) : Vector3(0, 0, 0);
}

void HxPickInfo::PrepareDrag(const Vector3& hit)
{
    XoEntity* object = selected_.get();
    if (!object)
        return;
    hold_ = 0.0f;
    anchor_ = hit;
    object->UpdateWorldSpace();
    offset_ = object->GetWorldPosition() - hit;
    press_ = MousePoint();
    ChoosePlane();
    grabbed_ = true;
}

void HxPickInfo::ChoosePlane()
{
    HxUser* user = GetUser();
    XoCamera* camera = user ? user->GetCamera() : nullptr;
    normal_ = Vector3(0.0f, 1.0f, 0.0f);
    if (user && camera && user->GetInput().GetKeyState(kShift)) {
        const Vector3 view = camera->GetWorldDirection();
        const Vector3 flat(view.x, 0.0f, view.z);
        const bool none = std::fabs(flat.x) < kTiny && std::fabs(flat.y) < kTiny && std::fabs(flat.z) < kTiny;
        normal_ = (none ? view : flat).Normalized();
    }
    distance_ = normal_ ^ anchor_;
}

void HxPickInfo::OnFrame(float seconds)
{
    HxUser* user = GetUser();
    const bool held = user && user->GetInput().GetKeyState(kLeftButton);
    // Only the press that grabbed the object drags it, and only while the
    // tool is active.
    if (held && selected_ && grabbed_ && IsActive()) {
        Drag(seconds);
        return;
    }
    if (!held)
        grabbed_ = false;
    if (moving_) {
        moving_ = false;
        UpdateGrid();
    }
}

void HxPickInfo::Drag(float seconds)
{
    HxUser* user = GetUser();
    XoEntity* object = selected_.get();
    hold_ += seconds;
    if (!moving_) {
        const Vector3 moved = MousePoint() - press_;
        if (hold_ < kHoldSeconds && moved.Length() < kMoveStart)
            return;
    }
    moving_ = true;
    UpdateGrid();
    if (!EntCacheContains(object)) {
        auto record = std::make_unique<MovedObject>();
        record->object = object;
        record->saved = object->GetTransform();
        moved_.push_back(std::move(record));
    }

    // The mouse ray met on the plane; a ray along it, a meeting behind the
    // viewer or a number that is not finite leaves the object where it is.
    zephTypes::Line3 ray;
    if (!user->GetPickline(user->GetInput().GetMouseX(), user->GetInput().GetMouseY(), ray))
        return;
    const float along = normal_ ^ ray.Dir;
    const float s = (distance_ - (normal_ ^ ray.Pos)) / along;
    if (!(along != 0.0f) || !std::isfinite(s) || s <= 0.0f) {
        if (!missed_)
            zeph_Debug("PickInfo: the mouse ray does not meet the drag plane in front of the viewer; the object "
                       "stays");
        missed_ = true;
        return;
    }
    missed_ = false;
    const Vector3 place = ray.Pos + ray.Dir * s + offset_;
    if (!std::isfinite(place.x) || !std::isfinite(place.y) || !std::isfinite(place.z))
        return;
    if (XoGroup* parent = object->GetParent()) {
        parent->UpdateWorldSpace();
        object->MoveTo(parent->GetWorldTransform().BackTransformPoint(place));
        parent->UpdateBoundingVolume(object, 0.01f);
    } else {
        object->MoveTo(place);
    }
}

bool HxPickInfo::EntCacheContains(const XoEntity* object) const
{
    for (const auto& record : moved_)
        if (record->object.get() == object)
            return true;
    return false;
}

void HxPickInfo::ResetEntities()
{
    for (const auto& record : moved_) {
        XoEntity* object = record->object.get();
        if (!object)
            continue;
        object->GetTransformRef() = record->saved;
        if (XoGroup* parent = object->GetParent())
            parent->UpdateBoundingVolume(object, 0.0f);
    }
    moved_.clear();
}

void HxPickInfo::UpdateGrid()
{
    if (!GetScene())
        return;
    if (!moving_) {
        if (grid_ && grid_shown_) {
            RemoveEntityFromDrawList(grid_);
            grid_shown_ = false;
        }
        return;
    }
    if (!grid_)
        grid_ = MakeGrid();
    if (!grid_shown_) {
        AddEntityToWorld(grid_);
        grid_shown_ = true;
    }
    grid_->SetDirection(normal_);
    HxUser* user = GetUser();
    XoCamera* camera = user ? user->GetCamera() : nullptr;
    const float away = camera ? (camera->GetWorldPosition() - anchor_).Length() : 10.0f;
    grid_->ScaleTo(0.1f * away);
    grid_->MoveTo(anchor_);
}
