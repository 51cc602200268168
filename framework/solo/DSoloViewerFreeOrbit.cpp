/*
 * Steers a camera that circles a target point at a variable distance. Init builds the camera in a
 * group of its own and takes the target and distance from an object's bounding box. On each frame
 * OnFrame turns the keys, and the pointer while the cross-hair is shown, into changes of azimuth,
 * elevation and distance; only then does LookAtTarget derive the camera's position from them. The
 * cross-hair and the target marker are drawables in the user's viewport, created here and taken
 * out again by the destructor.
 */
#include "framework/solo/DSoloViewerFreeOrbit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/render/DVertexDataFiller.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoShape.h"
#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

// Windows virtual-key codes read here.
constexpr int32_t kShift = 16;
constexpr int32_t kPageUp = 33;
constexpr int32_t kPageDown = 34;
constexpr int32_t kLeft = 37;
constexpr int32_t kUp = 38;
constexpr int32_t kRight = 39;
constexpr int32_t kDown = 40;
constexpr intptr_t kRightButton = 2;

// A distance step multiplies the distance by this (closer).
constexpr float kCloser = 0.75f;
// The cross-hair's size across the shorter side of the view, and the
// target marker's arms as a share of the distance.
constexpr float kCrossHairSize = 0.03f;
// Each arm reaches this share to either side, so at distance 10 the marker spans -0.5 to 0.5 along
// each axis.
constexpr float kCentreShare = 0.05f;

} // namespace

DSoloViewerFreeOrbit::DSoloViewerFreeOrbit()
{
    // Until Init finds the real target the point is not a number, which cannot be mistaken for a
    // valid place such as the origin.
    const float none = std::numeric_limits<float>::quiet_NaN();
    target_ = Vector3(none, none, none);
}

DSoloViewerFreeOrbit::~DSoloViewerFreeOrbit()
{
    // The drawables are taken out of the view before the members release them; without a user or
    // spectator there is no view to reach.
    if (DViewport* viewport = Viewport()) {
        if (cross_hair_)
            viewport->RemoveDrawable(cross_hair_.get());
        if (orbit_centre_)
            viewport->RemoveDrawable(orbit_centre_.get());
    }
}

// Looked up at each call instead of being stored, since the user or its spectator may be absent;
// callers must expect null.
DViewport* DSoloViewerFreeOrbit::Viewport() const
{
    HxUser* user = user_.get();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    return spectator ? &spectator->GetViewport() : nullptr;
}

bool DSoloViewerFreeOrbit::KeyDown(int32_t key) const
{
    HxUser* user = user_.get();
    // Without a user every key counts as released.
    return user && user->GetInput().GetKeyState(key);
}

void DSoloViewerFreeOrbit::Init(XoGroup* root, XoEntity* object, float /*f1*/, float elevation, float azimuth,
                                HxUser* user)
{
    camera_ = nullptr;
    group_ = nullptr;
    // Set before the marker is made at the end, because the viewport is found through the user.
    user_ = user;

    group_ = new XoGroup;
    camera_ = new XoCamera;
    camera_->SetParent(group_.get());
    camera_->SetEl(elevation);
    camera_->SetAz(azimuth);

    GetObjectPosition(object, target_, distance_);
    // An object without a size gets clip planes as if at distance 10, that is 0.1 and 1000,
    // because planes at zero would leave nothing to draw. distance_ itself is not changed by this.
    const float d0 = distance_ > 0.0f ? distance_ : 10.0f;
    camera_->SetFarDist(100.0f * d0);
    camera_->SetNearDist(0.01f * d0);

    group_->SetParent(root);
    speed_ = kDefaultSpeed;
    turn_speed_ = kDefaultTurnSpeed;
    // Comes after GetObjectPosition because the marker's size is taken from distance_.
    CreateOrbitCenter();
}

// Gives the centre of the object's visual bounding box in world space and half the box's diagonal:
// half dimensions 3, 2 and 6 give 7. An existing volume is preferred and one is created only if
// there is none. Without an object or a box the result is the origin and 0.
void DSoloViewerFreeOrbit::GetObjectPosition(XoEntity* object, Vector3& point, float& distance)
{
    point = Vector3(0.0f, 0.0f, 0.0f);
    distance = 0.0f;
    if (!object)
        return;
    XoShape* volume = object->GetBoundingVolume(XoProcess::KIND_VISUAL);
    if (!volume)
        volume = object->CreateBoundingVolume(XoProcess::KIND_VISUAL);
    StrongPtr<XoBox> box = volume ? volume->GetBoundingBox() : nullptr;
    if (!box)
        return;
    // The world transform must be current before the box's centre, which is in the object's own
    // space, is taken through it.
    object->UpdateWorldSpace();
    point = object->GetWorldTransform().TransformPoint(box->GetPivot());
    distance = box->GetHalfDimensions().Length();
}

// Steps back from the target against the viewing direction: looking along +z from distance 10 at
// the origin puts the camera at (0, 0, -10). The steering methods change only angles and distance,
// so they show in the position only after this call.
void DSoloViewerFreeOrbit::LookAtTarget()
{
    if (camera_)
        camera_->MoveTo(target_ - camera_->GetDirection() * distance_);
}

// ---- steering ----------------------------------------------------------------------

void DSoloViewerFreeOrbit::MoveCameraLeftRight(float a)
{
    if (camera_)
        camera_->SetAz(camera_->GetAz() + a);
}

void DSoloViewerFreeOrbit::MoveCameraUpDown(float a)
{
    if (!camera_)
        return;
    // Inverted here, the one place that keys and pointer both pass through, so that they agree.
    if (invert_)
        a = -a;
    camera_->SetEl(std::clamp(camera_->GetEl() + a, -kMaxElevation, kMaxElevation));
}

void DSoloViewerFreeOrbit::MoveCameraFwdBack(float a)
{
    // Steps multiply, so a = 1 takes 10 to 7.5 and a = -1 takes it back. Splitting a step over
    // several frames gives the same distance as one long frame.
    distance_ = std::max(distance_ * std::pow(kCloser, a), 0.0f);
}

void DSoloViewerFreeOrbit::OnFrame(float seconds)
{
    if (!camera_)
        return;
    // The cross-hair needs the device's resolution, which may not be known yet, so creation is
    // tried again on each frame until it succeeds.
    if (!cross_hair_)
        CreateCrossHair();
    if (!orbit_centre_)
        CreateOrbitCenter();
    if (orbit_centre_)
        orbit_centre_->MoveTo(target_);

    // Speeds are per second, so the motion does not depend on the frame rate.
    const float m = speed_ * seconds;
    const float r = turn_speed_ * seconds;
    const bool shift = KeyDown(kShift);
    // Shift turns Up and Down from distance to elevation. For the pointer below it is the other
    // way round: elevation without Shift, distance with it.
    if (shift) {
        if (KeyDown(kUp))
            MoveCameraUpDown(r);
        if (KeyDown(kDown))
            MoveCameraUpDown(-r);
    } else {
        if (KeyDown(kUp))
            MoveCameraFwdBack(m);
        if (KeyDown(kDown))
            MoveCameraFwdBack(-m);
    }
    if (KeyDown(kPageUp))
        MoveCameraUpDown(r);
    if (KeyDown(kPageDown))
        MoveCameraUpDown(-r);
    if (KeyDown(kLeft))
        MoveCameraLeftRight(-r);
    if (KeyDown(kRight))
        MoveCameraLeftRight(r);

    // The pointer against the cross-hair: sideways turns, up and down
    // raises and lowers (or, with Shift, moves closer and away), with a dead
    // band that grows with the sideways offset.
    HxUser* user = user_.get();
    if (user && cross_hair_ && !cross_hair_->IsHidden()) {
        const Vector3& at = cross_hair_->GetPosition();
        const float dx = user->GetInput().GetMouseX() - at.x;
        const float dy = user->GetInput().GetMouseY() - at.y;
        // A value that is not finite would enter the angles or the distance and stay there for all
        // later frames.
        if (std::isfinite(dx) && std::isfinite(dy)) {
            // The sign of dy is kept and a quarter of the sideways offset is taken off its size:
            // dx = 0.4 and dy = 0.3 give 0.2, while dy = 0.05 gives 0. A mostly sideways pointer
            // thus turns without drifting up or down.
            const float v = (dy < 0.0f ? -1.0f : 1.0f) * std::max(std::fabs(dy) - 0.25f * std::fabs(dx), 0.0f);
            MoveCameraLeftRight(2.0f * dx * r);
            if (shift)
                MoveCameraFwdBack(v * m);
            else
                MoveCameraUpDown(2.0f * v * r);
        }
    }
    // Must stay last, so that the position follows from this frame's angles and distance.
    LookAtTarget();
}

bool DSoloViewerFreeOrbit::OnInput(int32_t id, const void* data)
{
    // Passing the hidden state as the wanted one makes the right button a toggle. False is
    // answered either way, so the click is not claimed.
    if (id == HXEV_BUTTONDOWN && HxEventCode(data) == kRightButton && cross_hair_)
        ShowCrossHair(cross_hair_->IsHidden());
    return false;
}

// ---- screen items ------------------------------------------------------------------

void DSoloViewerFreeOrbit::ShowTarget(bool show)
{
    // Nothing to do without a marker or when it is already in the wanted state.
    if (!orbit_centre_ || orbit_centre_->IsHidden() == !show)
        return;
    if (show)
        orbit_centre_->Show();
    else
        orbit_centre_->Hide();
}

void DSoloViewerFreeOrbit::ShowTarget(const Vector3& point)
{
    // The move lasts until the next OnFrame, which puts the marker back on target_.
    if (orbit_centre_)
        orbit_centre_->MoveTo(point);
}

void DSoloViewerFreeOrbit::ShowCrossHair(bool on)
{
    if (!cross_hair_)
        return;
    if (!on) {
        cross_hair_->Hide();
        return;
    }
    HxUser* user = user_.get();
    // Placed under the pointer, so the offsets that steer the camera start at zero and the view
    // does not jump.
    if (user)
        cross_hair_->MoveTo(user->GetInput().GetMouseX(), user->GetInput().GetMouseY(), 0.0f);
    cross_hair_->Show();
}

void DSoloViewerFreeOrbit::CreateCrossHair()
{
    HxUser* user = user_.get();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    XoRenderTarget* device = spectator ? spectator->GetVideoDevice() : nullptr;
    int32_t w = 0, h = 0;
    if (!device || !device->GetResolution(w, h) || w < 1 || h < 1)
        return;

    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlag(RF_VIEWPORT_2D);
    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetColor(DColorA(1.0f, 0.0f, 0.0f, 1.0f));
    wire->SetWidth(1.0f);

    // Viewport units span -1 .. 1 either way: the arms are 0.03 of the
    // shorter side long.
    const float a = static_cast<float>(w) / static_cast<float>(h);
    // Equal lengths in pixels need different lengths in viewport units: at 800 x 600 the sizes are
    // 0.0225 and 0.03, and both come to 9 pixels.
    const float xe = a <= 1.0f ? kCrossHairSize : kCrossHairSize / a;
    const float ye = a <= 1.0f ? kCrossHairSize * a : kCrossHairSize;
    DLinesFiller lines;
    lines.Initialize();
    const Vector3 centre(0.0f, 0.0f, 0.0f);
    lines.AddLine(Vector3(-0.5f * xe, 0.5f * ye, 0.0f), centre);
    lines.AddLine(Vector3(0.5f * xe, -0.5f * ye, 0.0f), centre);
    lines.AddLine(Vector3(-0.5f * xe, -0.5f * ye, 0.0f), centre);
    lines.AddLine(Vector3(0.5f * xe, 0.5f * ye, 0.0f), centre);
    lines.Finalize();

    cross_hair_ = new XoGeometry("[SoloViewCrossHair]");
    XoRenderState* state = cross_hair_->CreateRenderState();
    state->Push(flags.get());
    state->Push(wire.get());
    cross_hair_->Add(lines.GetVertexData());
    // Starts hidden, which also keeps pointer steering off until the right button is pressed.
    cross_hair_->Hide();
    spectator->GetViewport().AddDrawable(cross_hair_.get(), XoProcess::PASS_LAST);
}

void DSoloViewerFreeOrbit::CreateOrbitCenter()
{
    DViewport* viewport = Viewport();
    // Init may run again, so an earlier marker leaves the view before it is replaced.
    if (orbit_centre_ && viewport)
        viewport->RemoveDrawable(orbit_centre_.get());
    orbit_centre_ = nullptr;

    const float s = kCentreShare * distance_;
    const DColorA green(0.0f, 1.0f, 0.0f, 1.0f);
    DLinesFiller lines;
    lines.Initialize();
    lines.AddLine(Vector3(-s, 0.0f, 0.0f), Vector3(s, 0.0f, 0.0f), green);
    lines.AddLine(Vector3(0.0f, -s, 0.0f), Vector3(0.0f, s, 0.0f), green);
    lines.AddLine(Vector3(0.0f, 0.0f, -s), Vector3(0.0f, 0.0f, s), green);
    lines.Finalize();

    orbit_centre_ = new XoGeometry("[SoloViewOrbitCenter]");
    orbit_centre_->Add(lines.GetVertexData());
    if (viewport)
        viewport->AddDrawable(orbit_centre_.get(), XoProcess::PASS_AFTER2);
    orbit_centre_->Show();
}
