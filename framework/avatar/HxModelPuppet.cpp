/*
 * Moves the avatar and its cameras. OnFrame takes the motion from one source: the movement records
 * for an avatar without a user, the linked avatar's camera, or the walking movement. MoveBy takes
 * tested steps and MoveTo makes jumps. They share moved_, which OnFrame clears and a completed
 * MoveBy sets, so that a frame without a step lets the walk cycle return to rest. MoveTo takes the
 * shoulder nodes out of the world after a long jump, and the next OnFrame places them afresh.
 */
#include "framework/avatar/HxModelPuppet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/DProperty.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "framework/HxCore.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "plugins/utils/hud/XoToolTip.h"

HXCORE_IMPLEMENT_CLASS_EX(HxModelPuppet, HxPuppet, "Skylume Model Puppet", "Skylume Windows", true, world)

using zephTypes::DTransform;
using zephTypes::Quaternion;
using zephTypes::Vector3;

namespace {

// A step up or down of at most this much is walked.
constexpr float kStairHeight = 0.5f;
// The eye is not lowered further above the floor.
constexpr float kLowestEye = 0.3f;
// Headroom: the probe for a rising eye starts this far above the height asked for, so a ceiling
// stops the eye before it gets there.
constexpr float kProbeAbove = 0.3f;
// A refused jump is tried again from this height, onto the highest floor.
constexpr float kDropHeight = 15000.0f;
// The film speed a long jump starts from; OnFrame raises it again and copies it to the shoulder
// camera.
constexpr float kFadeInFilmSpeed = 0.1f;

// Directions are kept as rotations so that Turn can interpolate between them; DirectionOf leads
// back.
Quaternion LookAlong(const Vector3& direction)
{
    DTransform t;
    t.SetDirection(direction);
    return t.GetQuaternion();
}

Vector3 DirectionOf(const Quaternion& rotation)
{
    DTransform t;
    t.SetQuat(rotation);
    return t.GetDirection();
}

// Spherical interpolation along the shorter arc, normalised.
Quaternion Turn(const Quaternion& from, const Quaternion& to, float t)
{
    Quaternion target = to;
    // q and -q are the same rotation; a negative dot product means that the negated target is the
    // nearer of the two.
    if ((from ^ to) < 0.0f)
        target = to * -1.0f;
    Quaternion q = Quaternion::Slerp(from, target, t);
    const float n = std::sqrt(q ^ q);
    return n > 0.0f ? q * (1.0f / n) : from;
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void DebugVector(const char* label, const Vector3& v)
{
    zeph_Debug(label, static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
}

// The smallest of the heights (millimetres, as metres) that the surface's
// "HxIsFloor" text lists; the largest double without one. A word that is no
// finite number stands for the largest double too.
double LowestHeightLimit(const XoEntity* surface)
{
    double lowest = std::numeric_limits<double>::max();
    for (int32_t i = 0; i < surface->GetPropertyCount(); ++i) {
        const zephTypes::DynString text = surface->GetPropertyNo(i)->GetNameValue();
        const char* raw = text.c_str();
        // Compares the first nine characters only, so a longer name that begins this way matches
        // too. The first match ends the search, even when it lists no number.
        if (!raw || std::strncmp(raw, "HxIsFloor", 9) != 0)
            continue;
        const char* values = std::strchr(raw, '=');
        std::string list = values ? values + 1 : "";
        // "HxIsFloor=2500;1800" becomes the words 2500 and 1800, and the result is 1.8.
        std::replace_if(list.begin(), list.end(), [](char c) { return c == ';' || c == ','; }, ' ');
        std::istringstream words(list);
        for (std::string word; words >> word;) {
            char* end = nullptr;
            const double mm = std::strtod(word.c_str(), &end);
            // strtod stops at the first character it can't use, so "1800mm" counts as 1800; a word
            // without a leading number leaves end at its start and is passed over.
            if (end != word.c_str() && std::isfinite(mm))
                lowest = std::min(lowest, mm * 0.001);
        }
        break;
    }
    return lowest;
}

HxColDet* CollisionOf(HxScene* scene)
{
    return scene ? zeph_cast<HxColDet>(scene->FindObject(&HxColDet::_CD)) : nullptr;
}

} // namespace

// 2.41 is 0.4 squared plus 1.5 squared, so rotation and distance together give the offset (0.4, 0,
// -1.5) from the eye. Members are initialised in the order of their declaration: root must stay
// declared before the camera and the microphone, which take it as their parent.
HxModelPuppet::ShoulderCam::ShoulderCam()
    : rest_rotation(LookAlong(Vector3(0.4f, 0.0f, -1.5f))), rest_distance(std::sqrt(2.41f)),
      target_rotation(LookAlong(Vector3(1.0f, 0.0f, 0.0f))), target_distance(0.4f),
      root(new XoGroup("ChaseCam Camroot")), camera(new XoCamera("ChaseCam Cam", root.get())),
      microphone(new XoMicrophone("ChaseCam Mic", root.get())), target(new XoEntity)
{
    root->LockTransform();
    target->LockTransform();
}

HxModelPuppet::HxModelPuppet()
{
    XoGroup* root = GetRoot();
    root->SetName("ModelPuppet");
    root->LockTransform();
    puppet_group_ = new XoGroup("[PuppetGroup]", root);
    camera_root_ = new XoGroup("[CamRoot]", root);
    camera_root_->MoveToY(GetEyeHeight());
    // camera_ and microphone_ are plain pointers to nodes below camera_root_, which is the one
    // held strongly.
    camera_ = new XoCamera("[1st Person Cam]", camera_root_.get());
    microphone_ = new XoMicrophone("[1st Person Mic]", camera_root_.get());
    // No record yet: the first one sent or received decides.
    const float none = std::numeric_limits<float>::quiet_NaN();
    record_.position[0] = record_.position[1] = record_.position[2] = none;
    record_.clock = -1.0f;
    predicted_position_ = Vector3(none, none, none);
    correction_start_ = Vector3(none, none, none);
}

HxModelPuppet::~HxModelPuppet()
{
    // Comes first, while this object is still whole: the linked avatar is shown again and loses
    // its subscriber, so it can't notify a destroyed one later.
    Unlink(true);
    if (puppet_group_)
        puppet_group_->RemoveFromWorld(0);
    if (shoulder_.root)
        shoulder_.root->RemoveFromWorld(0);
    if (shoulder_.target)
        shoulder_.target->RemoveFromWorld(0);
    name_tag_ = nullptr;
}

void HxModelPuppet::OnDelete(XoAggregated* object)
{
    // The linked avatar is being deleted and must not be called any more, hence false: the pointer
    // is cleared and the replies are sent, nothing else.
    if (object && object == static_cast<XoAggregated*>(linked_))
        Unlink(false);
    HxPuppet::OnDelete(object);
}

// ---- cameras and pose -----------------------------------------------------------

XoCamera* HxModelPuppet::GetCamera() { return shoulder_on_ ? shoulder_.camera : camera_; }

XoMicrophone* HxModelPuppet::GetMicrophone() { return microphone_; }

bool HxModelPuppet::Attach(XoEntity* entity)
{
    if (entity && camera_)
        camera_->MakeOtherTwin(entity);
    return true;
}

void HxModelPuppet::SetAz(float az)
{
    // A value that is not finite is dropped, since a NaN angle would spoil the whole rotation.
    if (std::isfinite(az))
        GetRoot()->SetAz(az);
}

void HxModelPuppet::SetEl(float el)
{
    if (std::isfinite(el))
        camera_root_->SetEl(el);
}

const DTransform& HxModelPuppet::GetWorldTransform() const { return GetRoot()->GetTransform(); }

float HxModelPuppet::GetAz() const { return GetRoot()->GetAz(); }

float HxModelPuppet::GetEl() const { return camera_root_->GetEl(); }

void HxModelPuppet::SetWorldTransform(const DTransform& transform)
{
    XoGroup* root = GetRoot();
    root->GetTransformRef() = transform;
    SetWorldPosition(transform.GetPosition());
    // The root turns about the vertical only; the camera root carries the
    // rest of the rotation.
    const float az = root->GetAz();
    // The order matters: elevation and twist are read from the root here, before the next line
    // sets them to zero there.
    camera_root_->SetEuler(0.0f, root->GetEl(), root->GetTw());
    root->SetEuler(az, 0.0f, 0.0f);
}

void HxModelPuppet::SetWorldPosition(const Vector3& position)
{
    phase_ = 0.0f;
    MoveTo(position);
}

void HxModelPuppet::SetEyeHeight(float height)
{
    if (!std::isfinite(height))
        return;
    movement_.SetEyeHeight(height);
    camera_root_->MoveToY(height);
    if (fly_mode_) {
        // With a model camera height of 1.7 and an eye height of 5.0 the body is put at 3.3, which
        // keeps its own eye level at the camera.
        puppet_group_->MoveToY(height - model_camera_height_);
        GetRoot()->UpdateBoundingVolume(puppet_group_.get(), 0.1f);
    }
    if (HxUser* user = GetUser()) {
        if (HxColDet* coldet = CollisionOf(user->GetScene())) {
            // Keeps the collision object alive through both checks, whatever they set off.
            StrongPtr<HxColDet> hold(coldet);
            // The camera root has just moved, so the camera's world position has to be brought up
            // to date before it is read.
            camera_->UpdateWorldSpace();
            const Vector3 at = camera_->GetWorldPosition();
            coldet->CheckBoxes(at);
            coldet->CheckProxes(at);
        }
    }
}

// ---- the frame ------------------------------------------------------------------

void HxModelPuppet::OnFrame(float seconds)
{
    // One NaN added to clock_ would stay there for good, so a bad frame time counts as 10 ms.
    float dt = std::isfinite(seconds) ? seconds : 0.01f;
    clock_ += dt;
    HxUser* user = GetUser();
    if (user) {
        if (!IsActive())
            return;
        // The view fades back in after a jump.
        const float film = camera_->GetFilmSpeed();
        // Each frame closes the fraction dt of the gap: from 0.1 towards 1.0, a frame of 0.1 s
        // gives 0.19. The cap at 1 keeps a long frame from overshooting.
        const float settled = film <= max_film_speed_ ? film + (max_film_speed_ - film) * std::min(dt, 1.0f)
                                                      : max_film_speed_;
        camera_->SetFilmSpeed(settled);
        shoulder_.camera->SetFilmSpeed(settled);
    }
    // Holds the avatar until the frame ends, in case something called below drops the last other
    // reference.
    StrongPtr<HxModelPuppet> hold(this);
    moved_ = false;
    if (!user) {
        // Remote members follow their movement records.
        Extrapolate(dt);
    } else if (linked_) {
        if (XoCamera* theirs = linked_->GetCamera()) {
            theirs->UpdateWorldSpace();
            SetCameraTransform(theirs->GetWorldTransform());
        }
    } else {
        movement_.OnFrame(dt);
    }
    if (!moved_)
        ReturnToRest(dt);
    if (user) {
        // The root has no parent before its first placing and after a long jump; placing it then
        // spares the camera a slow flight across the scene.
        if (!shoulder_.root->GetParent())
            PlaceShoulderCam();
        FollowShoulderCam(dt);
        // Whole milliseconds only: a frame of 0.0167 s adds 16.
        ms_since_send_ += static_cast<int32_t>(dt * 1000.0f);
        if (record_age_ >= 0.0f)
            record_age_ += dt;
        SendUpdate();
    }
}

void HxModelPuppet::PlaceShoulderCam()
{
    camera_root_->UpdateWorldSpace();
    shoulder_.root->SetParent(camera_root_.get());
    shoulder_.target->SetParent(camera_root_.get());
    const DTransform& eye = camera_root_->GetWorldTransform();
    // The place is worked out relative to the eye and then turned into world coordinates, because
    // the locked root takes its position in the world.
    const Vector3 at = eye.TransformPoint(DirectionOf(shoulder_.rest_rotation) * shoulder_.rest_distance);
    const Vector3 target = eye.TransformPoint(DirectionOf(shoulder_.target_rotation) * shoulder_.target_distance);
    shoulder_.root->MoveTo(at);
    shoulder_.target->MoveTo(target);
    const Vector3 look = target - at;
    if (!look.IsZero())
        shoulder_.root->SetDirection(look.Normalized());
}

void HxModelPuppet::FollowShoulderCam(float dt)
{
    // The share of the way back covered in this frame: 0.08 for 16 ms. From 0.1 s upwards it stays
    // at 0.5, so a slow frame doesn't snap the camera into place.
    const float t = std::min(5.0f * dt, 0.5f);
    camera_root_->UpdateWorldSpace();
    shoulder_.root->UpdateWorldSpace();
    shoulder_.target->UpdateWorldSpace();
    const DTransform& eye = camera_root_->GetWorldTransform();
    // Direction and distance from the eye are eased separately, so the camera swings round the eye
    // on an arc instead of cutting straight past it.
    const Vector3 offset = eye.BackTransformPoint(shoulder_.root->GetWorldPosition());
    const float distance = offset.Length();
    Vector3 at;
    if (distance > 0.0f && std::isfinite(distance)) {
        const Quaternion now = LookAlong(offset * (1.0f / distance));
        const Quaternion turned = Turn(now, shoulder_.rest_rotation, t);
        // With t at 0.5, a camera 3.0 away and a rest distance of about 1.55, the new distance is
        // about 2.28.
        const float d = t * shoulder_.rest_distance + (1.0f - t) * distance;
        at = eye.TransformPoint(DirectionOf(turned) * d);
    } else {
        // At the eye itself, or with a broken offset, there is no direction to turn from, so the
        // camera goes straight to its rest place.
        at = eye.TransformPoint(DirectionOf(shoulder_.rest_rotation) * shoulder_.rest_distance);
    }
    // Only the camera lags; the point it looks at is set to its exact place in each frame.
    const Vector3 target = eye.TransformPoint(DirectionOf(shoulder_.target_rotation) * shoulder_.target_distance);
    shoulder_.root->MoveTo(at);
    shoulder_.target->MoveTo(target);
    const Vector3 look = target - at;
    // When camera and target coincide there is no direction to normalise, and the old one is kept.
    if (!look.IsZero())
        shoulder_.root->SetDirection(look.Normalized());
}

void HxModelPuppet::SetShoulderCam(bool on)
{
    HxUser* user = GetUser();
    if (!user || (on && !loaded_) || on == shoulder_on_)
        return;
    shoulder_on_ = on;
    XoBasicSpectator* spectator = user->GetSpectator();
    if (on) {
        if (spectator)
            spectator->SetMicrophone(shoulder_.microphone);
        puppet_group_->Show();
    } else {
        if (spectator) {
            spectator->SetCamera(camera_);
            spectator->SetMicrophone(microphone_);
        }
        puppet_group_->Hide();
    }
}

// ---- linking --------------------------------------------------------------------

void HxModelPuppet::Unlink(bool tell_old)
{
    HxPuppet* old = linked_;
    if (!old)
        return;
    // Cleared before the other avatar and the front ends are called, so that a call back into
    // Unlink from there finds no link and returns.
    linked_ = nullptr;
    if (tell_old) {
        old->Show(true);
        old->RemoveSubscriber(this);
    }
    Reply("HXTOOLS PUPPET NOTLINKED");
    Reply("HXCORE PUPPET NOTLINKED");
}

void HxModelPuppet::LinkTo(HxPuppet* other)
{
    if (other == linked_ || other == this)
        return;
    // Runs before the test for null, which is how a null argument ends the current link.
    Unlink(true);
    if (!other)
        return;
    // The linked view is given to the first-person camera, so the shoulder camera has to be off.
    SetShoulderCam(false);
    linked_ = other;
    // The view now sits at the other avatar's camera, so its body is hidden until Unlink shows it
    // again.
    other->Show(false);
    // The subscription is what brings the other avatar's deletion to OnDelete; without it linked_
    // could dangle.
    other->AddSubscriber(this);
    Reply("HXTOOLS PUPPET LINKED");
    Reply("HXCORE PUPPET LINKED");
}

// ---- moving ---------------------------------------------------------------------

void HxModelPuppet::MoveBy(const Vector3& step)
{
    HxUser* user = GetUser();
    if (user && (!IsActive() || !user->GetScene()))
        return;
    if (!IsFinite(step)) {
        zeph_Debug("Tried to take an illegal step");
        return;
    }
    XoGroup* root = GetRoot();
    camera_root_->UpdateWorldSpace();
    // Taken before anything moves; the free-walking check at the end compares against it.
    const Vector3 old_camera = camera_root_->GetWorldPosition();
    const Vector3 p = root->GetPosition();
    Vector3 s = step;

    // On a floor the vertical part changes the eye height, not the root, and is then taken out of
    // the step. It is made first and stays even if the horizontal part is refused below.
    if (movement_.IsOnFloor() && !zephTypes::_feqz(s.y)) {
        MoveByY(s.y);
        s.y = 0.0f;
    }
    // Free walking, or having no current floor, skips the floor test; CheckCollision still applies
    // further down.
    if (!free_walking_ && floor_.get() && !s.IsZero()) {
        HxColDet* coldet = user ? CollisionOf(user->GetScene()) : CollisionOf(GetScene());
        if (!CheckNextCol(p + s, coldet)) {
            // Along the wall: without the larger horizontal part first.
            Vector3 larger_off = s, smaller_off = s;
            // If the step (0.3, 0, 0.1) is refused, (0, 0, 0.1) is tried first and (0.3, 0, 0)
            // second; when both fail the avatar stays where it is.
            if (std::fabs(s.x) >= std::fabs(s.z)) {
                larger_off.x = 0.0f;
                smaller_off.z = 0.0f;
            } else {
                larger_off.z = 0.0f;
                smaller_off.x = 0.0f;
            }
            if (CheckNextCol(p + larger_off, coldet))
                s = larger_off;
            else if (CheckNextCol(p + smaller_off, coldet))
                s = smaller_off;
            else
                return;
        }
    }

    const Vector3 expected = p + s;
    root->MoveTo(expected);
    const Vector3 found = root->GetPosition();
    // Reading the position back catches a root that did not take the move. The details are logged
    // and the step is undone, but only if the old position is finite.
    if (!found.IsEqual(expected)) {
        root->UpdateWorldSpace();
        DebugVector("There is a difference of %f %f %f", expected - found);
        DebugVector("* old pos    %f %f %f", p);
        DebugVector("* step       %f %f %f", s);
        DebugVector("* opos+step  %f %f %f", expected);
        DebugVector("* pup ownpos %f %f %f", found);
        DebugVector("* pup wlrdps %f %f %f", root->GetWorldPosition());
        const zephTypes::Matrix33& m = root->GetWorldTransform().GetRotationMatrix();
        DebugVector("*   V_PN     %f %f %f", m[2]);
        DebugVector("*   V_RT     %f %f %f", m[0]);
        DebugVector("*   V_UP     %f %f %f", m[1]);
        if (IsFinite(p))
            root->MoveTo(p);
        return;
    }
    // CheckCollision takes no position, so the avatar has to be moved first and put back on a hit.
    // moved_ then stays false, and the frame counts as one without a step.
    if (CheckCollision()) {
        root->MoveTo(p);
        return;
    }
    if (free_walking_) {
        camera_root_->UpdateWorldSpace();
        const Vector3 camera_at = camera_root_->GetWorldPosition();
        // Uses the whole step, not s: a vertical part that went into the eye height has moved the
        // camera as well.
        const Vector3 wanted = old_camera + step;
        if (!camera_at.IsEqual(wanted)) {
            DebugVector("There is a CAM difference of %f %f %f", wanted - camera_at);
            DebugVector("* old campos %f %f %f", old_camera);
            DebugVector("* step       %f %f %f", step);
            DebugVector("* ocp+step   %f %f %f", wanted);
            DebugVector("* cam ownpos %f %f %f", camera_root_->GetPosition());
            DebugVector("* cam wrldps %f %f %f", camera_at);
            DebugVector("* pup ownpos %f %f %f", root->GetPosition());
            DebugVector("* pup wlrdps %f %f %f", root->GetWorldPosition());
            // A position that is not finite would carry over into each later frame, so the camera
            // root starts again from a plain transform.
            if (!IsFinite(camera_root_->GetPosition()))
                camera_root_->ResetTransform();
        }
    }
    moved_ = true;
    _UpdateAnimation(p);
}

bool HxModelPuppet::CheckNextCol(const Vector3& point, HxColDet* coldet)
{
    // Without collision detection no floor can be confirmed, so the point is refused.
    if (!coldet)
        return false;
    // The probe starts at eye height, and CheckDown moves q to the surface it finds; the height
    // test below relies on that.
    Vector3 q(point.x, point.y + GetEyeHeight(), point.z);
    XoEntity* floor = coldet->CheckDown(q);
    XoEntity* current = floor_.get();
    // The floor already stood on is accepted at any height difference, so a slope or terrain made
    // of one entity is not held to the stair limit.
    if (floor && floor == current)
        return true;
    if (floor) {
        if (floor->FindPropertyPrefix("HxIsObstruction"))
            return false;
        // For a point at height 1.0, another floor at 1.4 is a step of 0.4 and allowed; one at 1.6
        // is refused.
        return std::fabs(q.y - point.y) <= kStairHeight;
    }
    if (!current)
        return false;
    // The first probe may have changed q, so the second one, which names the current floor, starts
    // from a fresh point.
    Vector3 below(point.x, point.y + GetEyeHeight(), point.z);
    return coldet->CheckDown(below, current);
}

void HxModelPuppet::MoveByY(float dy)
{
    HxUser* user = GetUser();
    const float eye = GetEyeHeight();
    // An avatar without a user takes the change as it comes; the limits below hold for the local
    // one.
    if (!user) {
        SetEyeHeight(eye + dy);
        return;
    }
    XoEntity* current = floor_.get();
    if (dy <= 0.0f) {
        // A "QuickSand" floor lets the eye sink below the usual limit. On other floors an eye at
        // 0.5 lowered by 0.4 stops at 0.3.
        if (free_walking_ || !movement_.IsOnFloor() || !current || current->_GetPropertyByName("QuickSand"))
            SetEyeHeight(eye + dy);
        else
            SetEyeHeight(std::max(eye + dy, kLowestEye));
        return;
    }
    HxScene* scene = user->GetScene();
    if (!scene)
        return;
    HxColDet* coldet = CollisionOf(scene);
    // A "SkyHigh" floor lifts the limits on rising, just as free walking does.
    if (free_walking_ || !movement_.IsOnFloor() || !coldet || (current && current->_GetPropertyByName("SkyHigh"))) {
        SetEyeHeight(eye + dy);
        return;
    }
    camera_->UpdateWorldSpace();
    const Vector3 camera_at = camera_->GetWorldPosition();
    // With the camera at 1.7 and dy 0.2 the probe starts at 2.2. A surface at 2.0 leaves probe.y
    // above the camera and stops the rise; one at 0 is the floor, whose own limit is then tested.
    Vector3 probe = camera_at + Vector3(0.0f, dy + kProbeAbove, 0.0f);
    XoEntity* surface = coldet->CheckDown(probe);
    // Nothing lies below the probe, neither ceiling nor floor, so nothing limits the rise.
    if (!surface) {
        SetEyeHeight(eye + dy);
        return;
    }
    // A ceiling in the way.
    if (probe.y > camera_at.y)
        return;
    // A floor that limits how high the eye may be above it.
    if (const double limit = LowestHeightLimit(surface); camera_at.y > probe.y + limit)
        return;
    SetEyeHeight(eye + dy);
}

void HxModelPuppet::MoveTo(const Vector3& position)
{
    if (!IsFinite(position))
        return;
    XoGroup* root = GetRoot();
    // Kept for two uses: the way back when the jump is refused, and the distance that tells a long
    // jump from a short one.
    const Vector3 before = root->GetPosition();
    root->MoveTo(position);
    // An avatar without a user is placed as told, with no collision test and no fade.
    if (!GetUser())
        return;
    const float film = camera_->GetFilmSpeed();
    if (CheckCollision()) {
        // Only the height changes, so the second test is made over the same spot.
        root->MoveToY(kDropHeight);
        if (CheckCollision()) {
            root->MoveTo(before);
            camera_->SetFilmSpeed(film);
            zeph_Info("Goto can't jump to highest point");
        } else {
            zeph_Info("Goto jumped to highest point");
        }
    }
    // The walk speed serves as a distance here: at a speed of 3, a move of more than 3 counts as a
    // long jump. A change of height from the drop counts too.
    if ((root->GetPosition() - before).Length() > GetWalkSpeed()) {
        shoulder_.root->RemoveFromWorld(0);
        shoulder_.target->RemoveFromWorld(0);
        camera_->SetFilmSpeed(kFadeInFilmSpeed);
    }
    zeph_IncrementFrameID();
}
