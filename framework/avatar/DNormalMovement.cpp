/*
 * Turns keyboard, mouse and joystick input into the motion of a puppet (owner_) or, without one,
 * of a pair of plain entities. OnInput handles events as they come: it switches steering, takes
 * the mouse's reference point, changes speeds and leaves pending requests. OnFrame then polls the
 * held keys and devices, mixes them into five axes (forward, turn, strafe, up, pitch) and applies
 * heading, elevation and step. The user supplies the input state, carries the texts sent out and
 * owns the view in which the two marks are drawn.
 */
#include "framework/avatar/DNormalMovement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/kernel/ZephDevices.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/render/DVertexDataFiller.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/types/Numeric.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"

using zephTypes::DColorA;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// Windows virtual-key codes read here.
constexpr hxkey_t kShift = 0x10;
constexpr hxkey_t kCtrl = 0x11;
constexpr hxkey_t kPageUp = 0x21;
constexpr hxkey_t kPageDown = 0x22;
constexpr hxkey_t kLeft = 0x25;
constexpr hxkey_t kUp = 0x26;
constexpr hxkey_t kRight = 0x27;
constexpr hxkey_t kDown = 0x28;
constexpr hxkey_t kRun = 0x52; // R
constexpr hxkey_t kNumPlus = 0x6B;
constexpr hxkey_t kPlus = 0xBB;
constexpr hxkey_t kNumMinus = 0x6D;
constexpr hxkey_t kMinus = 0xBD;
constexpr intptr_t kLeftButton = 1;
constexpr intptr_t kRightButton = 2;

// The two factors are each other's inverse, so one step faster and one slower lead back to the
// starting speed, apart from rounding.
constexpr float kFaster = 1.2f;
constexpr float kSlower = 0.8333333f;
// The turn speed's share of 120 degrees a second.
constexpr float kTurnShare = 0.47746482f;
constexpr float kKmhPerMs = 3.6f;
// Joystick: a look turns up to 40 degrees and pitches up to 30; the
// elevation axis reaches 80.
constexpr float kLookAz = 0.6981317f;
// Negative, as is the elevation axis below: a channel pushed above its middle gives a negative
// elevation.
constexpr float kLookEl = -0.5235988f;
constexpr float kAxisEl = -1.3962634f;
constexpr double kJoystickRest = 0.5;
constexpr float kDeadZone = 0.2f;

// The shared timer device for the Ctrl and Shift taps (3D thread only).
// Weak: it empties when the core stops and its devices go.
SafePtr<XoTimer> SafeTimer;

// A text from the program itself.
constexpr HxOrigin kOwnOrigin = HxOrigin::Local;

// The whole part of a number as an int, saturated, 0 for not-a-number.
int WholePart(double v)
{
    // Tested first because clamp would pass not-a-number through, and converting that or an
    // out-of-range double to int is undefined.
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// An analog channel (0 .. 1, 0.5 at rest) as -1 .. 1 with a dead zone of
// 0.2 either side of the middle; a value that is not finite is at rest.
float Shape(double value)
{
    if (!std::isfinite(value))
        value = kJoystickRest;
    const float x = static_cast<float>(2.0 * value - 1.0);
    if (x >= -kDeadZone && x <= kDeadZone)
        return 0.0f;
    // 1.25 is 1 / (1 - 0.2): it stretches what is left outside the dead zone back to the full
    // range without a jump at its edge. A channel at 0.8 becomes x = 0.6 and then (0.6 - 0.2) *
    // 1.25 = 0.5; a channel at 1 gives 1.
    return x > 0.0f ? (x - kDeadZone) * 1.25f : (x + kDeadZone) * 1.25f;
}

float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

// The velocity starts as not-a-number, so it can be told from standing still until a frame has
// stored one.
DNormalMovement::DNormalMovement() : last_velocity_(std::nanf(""), std::nanf(""), std::nanf(""))
{
    axis_tracker_.Init(0.5f, 0.01f);
}

// The members start with their defaults and the assignment then fills them, so a new member has to
// be added in operator= alone.
DNormalMovement::DNormalMovement(const DNormalMovement& other)
{
    *this = other;
}

DNormalMovement& DNormalMovement::operator=(const DNormalMovement& other)
{
    if (this == &other)
        return *this;
    eye_height_ = other.eye_height_;
    walk_speed_ = other.walk_speed_;
    max_walk_speed_ = other.max_walk_speed_;
    turn_speed_ = other.turn_speed_;
    steering_ = other.steering_;
    moving_ = other.moving_;
    ref_x_ = other.ref_x_;
    ref_y_ = other.ref_y_;
    level_view_pending_ = other.level_view_pending_;
    eye_reset_pending_ = other.eye_reset_pending_;
    on_floor_ = other.on_floor_;
    input_enabled_ = other.input_enabled_;
    rotate_only_ = other.rotate_only_;
    look_y_multi_ = other.look_y_multi_;
    ctrl_down_ms_ = other.ctrl_down_ms_;
    shift_down_ms_ = other.shift_down_ms_;
    walk_mode_ = other.walk_mode_;
    last_velocity_ = other.last_velocity_;
    az_rate_ = other.az_rate_;
    el_rate_ = other.el_rate_;
    user_ = other.user_;
    owner_ = other.owner_;
    elevation_entity_ = other.elevation_entity_;
    azimuth_entity_ = other.azimuth_entity_;
    // Both movements refer to the same mark afterwards, so what one does to it shows for the
    // other.
    cross_hair_ = other.cross_hair_;
    cross_hair_shown_ = other.cross_hair_shown_;
    // The device is shared, not obtained a second time; a source without a joystick makes this one
    // let go of its own.
    if (other.joystick_.get())
        joystick_.Share(other.joystick_.get());
    else
        joystick_.Release();
    aim_point_ = other.aim_point_;
    joy_button_now_ = other.joy_button_now_;
    joy_button_before_ = other.joy_button_before_;
    look_base_az_ = other.look_base_az_;
    looking_ = other.looking_;
    axis_tracker_ = other.axis_tracker_;
    return *this;
}

DNormalMovement::~DNormalMovement()
{
    joystick_.Release();
    cross_hair_ = nullptr;
    aim_point_ = nullptr;
}

// ---- links ------------------------------------------------------------------------

void DNormalMovement::SetUser(HxUser* user) { user_ = user; }

HxUser* DNormalMovement::GetUser() const { return user_.get(); }

// Heading, position and the world transform use the first entity, elevation the second. Both are
// consulted only while there is no owner_.
void DNormalMovement::SetEntities(XoEntity* azimuth, XoEntity* elevation)
{
    azimuth_entity_ = azimuth;
    elevation_entity_ = elevation;
}

// ---- settings -------------------------------------------------------------------

void DNormalMovement::SetEyeHeight(float height)
{
    // A height that is not finite leaves the old one in place, while the speed setters below fall
    // back to their defaults.
    if (std::isfinite(height))
        eye_height_ = height;
}

void DNormalMovement::SetWalkSpeed(float speed) { walk_speed_ = FiniteOr(speed, kDefaultWalkSpeed); }

// A lower maximum does not cut the current walking speed; it takes effect the next time
// ChangeSpeed makes walking faster.
void DNormalMovement::SetMaxWalkSpeed(float speed) { max_walk_speed_ = FiniteOr(speed, kDefaultMaxWalkSpeed); }

void DNormalMovement::SetTurnSpeed(float speed) { turn_speed_ = FiniteOr(speed, kDefaultTurnSpeed); }

void DNormalMovement::SetLookYMulti(float factor) { look_y_multi_ = FiniteOr(factor, -1.0f); }

void DNormalMovement::SetWalkMode(int32_t mode)
{
    // An unknown mode is ignored, so OnInput has only these two to tell apart.
    if (mode == kWalkToggle || mode == kWalkWhileRight)
        walk_mode_ = mode;
}

// ---- what is moved --------------------------------------------------------------

void DNormalMovement::SetAz(float az)
{
    // A value that is not finite is dropped here, before it can reach a transform and everything
    // computed from it.
    if (!std::isfinite(az))
        return;
    if (owner_)
        owner_->SetAz(az);
    else if (XoEntity* entity = azimuth_entity_.get())
        entity->SetAz(az);
}

void DNormalMovement::SetEl(float el)
{
    if (!std::isfinite(el))
        return;
    if (owner_)
        owner_->SetEl(el);
    else if (XoEntity* entity = elevation_entity_.get())
        entity->SetEl(el);
}

void DNormalMovement::MoveBy(const Vector3& step)
{
    // One bad component drops the whole step, so nothing moves along only some of its axes.
    if (!std::isfinite(step.x) || !std::isfinite(step.y) || !std::isfinite(step.z))
        return;
    if (owner_)
        owner_->MoveBy(step);
    else if (XoEntity* entity = azimuth_entity_.get())
        entity->MoveBy(step);
}

float DNormalMovement::GetAz() const
{
    if (owner_)
        return owner_->GetAz();
    XoEntity* entity = azimuth_entity_.get();
    return entity ? entity->GetAz() : 0.0f;
}

float DNormalMovement::GetEl() const
{
    if (owner_)
        return owner_->GetEl();
    XoEntity* entity = elevation_entity_.get();
    return entity ? entity->GetEl() : 0.0f;
}

const DTransform& DNormalMovement::GetWorldTransform() const
{
    if (owner_)
        return owner_->GetWorldTransform();
    XoEntity* entity = azimuth_entity_.get();
    // Returned by reference, so the fallback is the shared identity and not a local.
    return entity ? entity->GetWorldTransform() : DTransform::I;
}

// ---- the user's state -----------------------------------------------------------

bool DNormalMovement::KeyDown(hxkey_t key) const
{
    HxUser* user = User();
    return user && user->GetInput().GetKeyState(key);
}

void DNormalMovement::MousePos(float& x, float& y) const
{
    // Zeroed first, so that without a user the position is the centre of the view.
    x = y = 0.0f;
    if (HxUser* user = User())
        user->GetInput().GetMousePos(x, y);
    x = FiniteOr(x, 0.0f);
    y = FiniteOr(y, 0.0f);
}

void DNormalMovement::SendText(const char* text) const
{
    if (HxUser* user = User())
        user->OnText(text, kOwnOrigin);
}

void DNormalMovement::SetSteering(bool on)
{
    // The flag changes even without a user; only the mouse mode needs one.
    steering_ = on;
    if (HxUser* user = User())
        user->GetInput().SetMouseMode(on ? kMouseSteering : HXMOUSE_DEFAULT);
}

// ---- events ---------------------------------------------------------------------

bool DNormalMovement::OnInput(int32_t id, const void* data)
{
    if (!input_enabled_)
        return false;
    // The code is the pointer's value itself and must not be followed as an address.
    const intptr_t code = HxEventCode(data);
    if (id == HXEV_BUTTONDOWN && code == kRightButton) {
        // Needed only to begin steering. In toggle mode a press while steering ends it whether or
        // not the owner is active.
        const bool may_steer = !owner_ || owner_->IsActive();
        if (walk_mode_ == kWalkToggle)
            SetSteering(!steering_ && may_steer);
        else if (may_steer)
            SetSteering(true);
        // The offset from this point drives the motion, so taking it at the press makes steering
        // start from rest.
        MousePos(ref_x_, ref_y_);
        UpdateCrossHair();
        if (walk_mode_ == kWalkToggle)
            SendText(steering_ ? "GUIDELINE START" : "GUIDELINE STOP");
    } else if (id == HXEV_BUTTONUP && code == kRightButton && walk_mode_ == kWalkWhileRight) {
        SetSteering(false);
        MousePos(ref_x_, ref_y_);
        UpdateCrossHair();
    } else if (id == HXEV_KEYDOWN) {
        OnKeyDown(static_cast<hxkey_t>(code));
    } else if (id == HXEV_KEYUP) {
        OnKeyUp(static_cast<hxkey_t>(code));
    }
    // False even for events that were used: this handler never claims one.
    return false;
}

void DNormalMovement::OnKeyDown(hxkey_t key)
{
    int32_t now = 0;
    switch (key) {
    case kShift:
        // Shift changes what the mouse offset means, from turning to sidestepping, so the offset
        // restarts at zero.
        MousePos(ref_x_, ref_y_);
        if (TimerNow(now))
            shift_down_ms_ = now;
        UpdateCrossHair();
        break;
    case kCtrl:
        // A tap is recognised at release from this time. Without a timer it could not be, so the
        // levelling is requested at once.
        if (TimerNow(now))
            ctrl_down_ms_ = now;
        else
            level_view_pending_ = true;
        MousePos(ref_x_, ref_y_);
        UpdateCrossHair();
        break;
    case kNumPlus:
    case kPlus:
        ChangeSpeed(true);
        break;
    case kNumMinus:
    case kMinus:
        ChangeSpeed(false);
        break;
    default:
        break;
    }
}

void DNormalMovement::OnKeyUp(hxkey_t key)
{
    switch (key) {
    case kCtrl:
        if (IsTap(ctrl_down_ms_))
            level_view_pending_ = true;
        break;
    case kShift:
        // The reset is only requested here; OnFrame carries it out. A freely walking owner keeps
        // its eye height.
        if (IsTap(shift_down_ms_) && (!owner_ || !owner_->IsFreeWalking()))
            eye_reset_pending_ = true;
        break;
    case kUp:
    case kDown:
        // The counterpart of the start text that OnFrame sends while one of these keys is held.
        SendText("GUIDELINE STOP");
        break;
    default:
        break;
    }
}

void DNormalMovement::ChangeSpeed(bool faster)
{
    if (KeyDown(kCtrl)) {
        turn_speed_ *= faster ? kFaster : kSlower;
        AnnounceTurnSpeed();
    } else {
        // Only the way up is limited: with a maximum of 2, a speed of 1.9 would become 2.28 and is
        // cut to 2. Slowing down multiplies, so it never turns the direction round.
        walk_speed_ = faster ? std::min(walk_speed_ * kFaster, max_walk_speed_) : walk_speed_ * kSlower;
        AnnounceWalkSpeed();
    }
}

void DNormalMovement::AnnounceTurnSpeed()
{
    const float share = turn_speed_ * kTurnShare;
    char text[64];
    if (zephTypes::_feqz(share - 1.0f)) {
        // Close to the default counts as the default and is stored as such, which removes the
        // rounding left by repeated steps.
        turn_speed_ = kDefaultTurnSpeed;
        std::snprintf(text, sizeof text, "Turn speed default");
    } else {
        const int percent = WholePart(static_cast<double>(share) * 100.0 - 100.0);
        // A negative number brings its own sign, so only the faster form writes a plus: a share of
        // 1.25 reads "+25%", one of 0.75 reads "-25%".
        std::snprintf(text, sizeof text, share > 1.0f ? "Turn speed +%i%%" : "Turn speed %i%%", percent);
    }
    if (owner_)
        owner_->AddInfoLine("Turn speed ", text);
}

void DNormalMovement::AnnounceWalkSpeed()
{
    if (!owner_)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "Speed set to %.1f kmh %s", static_cast<double>(walk_speed_ * kKmhPerMs),
                  walk_speed_ >= max_walk_speed_ ? "(maximum)" : "");
    owner_->AddInfoLine("Speed set to ", text);
    if (HxUser* user = User()) {
        // The # keeps the decimal point and trailing zeros: a speed of 2 is sent as "2.00000".
        std::snprintf(text, sizeof text, "PUPPET SPEED %#g", static_cast<double>(walk_speed_));
        user->NotifyFrontEnd(HXMSG_TEXT, text, owner_);
    }
}

// ---- the timer ------------------------------------------------------------------

bool DNormalMovement::TimerNow(int32_t& ms)
{
    // Obtained at the first use and again whenever the weak pointer has emptied.
    if (!SafeTimer) {
        XoDevice* device = zeph_ObtainDevice(XoTimer::_ID, -1, true);
        // The type is confirmed before the cast. A device of another type is given back, which
        // balances the obtaining above.
        if (device && device->QueryInterface(XoTimer::_ID, nullptr))
            SafeTimer = static_cast<XoTimer*>(device);
        else if (device)
            zeph_ReleaseDevice(device);
    }
    XoTimer* timer = SafeTimer.get();
    if (!timer)
        return false;
    if (!timer->IsStarted())
        timer->Start();
    ms = timer->GetTime();
    return true;
}

bool DNormalMovement::IsTap(int32_t since)
{
    // Does not obtain a timer: without the one from the key press there is no start time to
    // compare with, hence no tap.
    XoTimer* timer = SafeTimer.get();
    if (!timer)
        return false;
    // Millisecond clocks wrap: the difference is taken modulo 2^32.
    const uint32_t passed = static_cast<uint32_t>(timer->GetTime()) - static_cast<uint32_t>(since);
    // Example across the wrap: pressed at 0xFFFFFFF0 and released at 0x00000010 gives 0x20, which
    // is 32 ms.
    return passed < static_cast<uint32_t>(kTapMs);
}

// ---- the frame ------------------------------------------------------------------

void DNormalMovement::OnFrame(float dt)
{
    // Not-a-number is handled apart because clamp would let it through. The upper limit keeps a
    // long pause from becoming one huge step.
    dt = std::isnan(dt) ? 0.0f : std::clamp(dt, 0.0f, kMaxFrameTime);
    moving_ = false;
    HxUser* user = User();

    // A view taken over by another output handler ends the steering.
    if (steering_ && owner_ && (!owner_->GetUser() || !owner_->IsActive())) {
        SetSteering(false);
        UpdateCrossHair();
        return;
    }

    // The joystick's fire button clicks at the centre of the view.
    if (joystick_ && !joystick_->IsStarted()) {
        // The joystick stopped in the middle of a look. JoystickFrame can no longer give the
        // heading back, so it is done here before the device goes.
        if (looking_)
            SetAz(look_base_az_);
        looking_ = false;
        joystick_.Release();
    }
    if (XoHardwareIO* joystick = joystick_.get()) {
        joy_button_now_ = joystick->GetD(0);
        // Only the change from released to pressed clicks, so a button held for many frames gives
        // one click.
        if (joy_button_now_ && !joy_button_before_ && user) {
            user->GetInput().SetMousePos(0.0f, 0.0f);
            user->OnInput(HXEV_BUTTONDOWN, HxEventData(kLeftButton));
            user->OnInput(HXEV_BUTTONUP, HxEventData(kLeftButton));
        }
        joy_button_before_ = joy_button_now_;
    }

    // The heading and the sideways axis before this frame's turn. A plain
    // entity may sit in a tree that no pass has brought up to date.
    if (!owner_)
        if (XoEntity* entity = azimuth_entity_.get())
            entity->UpdateWorldSpace();
    const DTransform& world = GetWorldTransform();
    // Both directions are copies: the turn applied further down changes the transform but not the
    // direction of this frame's step.
    const Vector3 sideways = world.GetRotationMatrix()[0];
    const Vector3 ahead = world.GetDirection();
    bool ctrl = KeyDown(kCtrl);
    const bool shift = KeyDown(kShift);

    // Waits for Ctrl to be released, then returns the view at turning speed. With a step of 0.2,
    // an elevation of 0.3 goes to 0.1 and then to exactly 0, so it does not swing about the level.
    if (level_view_pending_ && !ctrl) {
        const float el = GetEl();
        const float step = turn_speed_ * dt;
        if (std::fabs(el) <= step || !std::isfinite(el)) {
            SetEl(0.0f);
            level_view_pending_ = false;
        } else {
            SetEl(el > 0.0f ? el - step : el + step);
        }
    }
    if (eye_reset_pending_ && !shift) {
        if (owner_)
            owner_->SetEyeHeight(kDefaultEyeHeight);
        else
            eye_height_ = kDefaultEyeHeight;
        eye_reset_pending_ = false;
    }

    float forward = 0.0f, turn = 0.0f, strafe = 0.0f, up = 0.0f, pitch = 0.0f;
    // Steering alone counts as moving, even with the mouse still on the reference point.
    bool move = steering_;

    // The mouse against the reference point: mostly sideways only turns.
    float mouse_x = 0.0f, mouse_y = 0.0f;
    if (user)
        user->GetInput().GetMousePos(mouse_x, mouse_y);
    // Read without MousePos, which would hide bad values: here they are logged and then replaced
    // through the pointers, so a bad reference point is repaired for later frames too.
    for (auto [value, label] : {std::pair{&mouse_x, "MouseX %f"}, std::pair{&mouse_y, "MouseY %f"},
                                std::pair{&ref_x_, "RefX %f"}, std::pair{&ref_y_, "RefY %f"}}) {
        if (!std::isfinite(*value)) {
            zeph_Debug(label, static_cast<double>(*value));
            *value = 0.0f;
        }
    }
    const float dx = mouse_x - ref_x_;
    const float dy = mouse_y - ref_y_;
    // A quarter of the sideways offset is taken off the other one. dx = 0.4 and dy = -0.3 give
    // -(0.3 - 0.1) = -0.2, while dx = 0.8 and dy = 0.1 give 0, a pure turn.
    const float share = (dy < 0.0f ? -1.0f : 1.0f) * std::max(std::fabs(dy) - 0.25f * std::fabs(dx), 0.0f);
    if (steering_) {
        turn = dx;
        forward = share;
    }
    // Ctrl turns the offset into pitch, Shift into sidestep and height. The order matters with
    // both held: pitch stays set and Shift then clears the turn.
    if (ctrl) {
        forward = 0.0f;
        pitch = share;
    }
    if (shift) {
        strafe = dx;
        up = share;
        turn = 0.0f;
        forward = 0.0f;
    }

    // Keys. Arrows end the steering; the page keys do not.
    bool ended_steering = false;
    // Runs once for each held arrow. The flag remembers that steering was on, because SetSteering
    // clears it before the mark is updated below.
    auto arrow = [&] {
        ended_steering = ended_steering || steering_;
        SetSteering(false);
        move = true;
    };
    const bool key_up = KeyDown(kUp), key_down = KeyDown(kDown);
    if (key_up || key_down) {
        // Keys replace the mouse's share instead of adding to it. Up and Down together cancel to
        // 0, yet the frame still counts as moving.
        pitch = forward = up = 0.0f;
        for (const auto& [held, sign] : {std::pair{key_up, 1.0f}, std::pair{key_down, -1.0f}}) {
            if (!held)
                continue;
            arrow();
            (ctrl ? pitch : shift ? up : forward) += sign;
            SendText("GUIDELINE START");
        }
    }
    const bool key_left = KeyDown(kLeft), key_right = KeyDown(kRight);
    if (key_left || key_right) {
        // Ctrl plays no part for the sideways arrows; only Shift changes them from turning to
        // sidestepping.
        turn = strafe = 0.0f;
        for (const auto& [held, sign] : {std::pair{key_left, -1.0f}, std::pair{key_right, 1.0f}}) {
            if (!held)
                continue;
            arrow();
            (shift ? strafe : turn) += sign;
        }
    }
    const bool page_up = KeyDown(kPageUp), page_down = KeyDown(kPageDown);
    if (page_up || page_down) {
        // Replaces only the height, so the mouse can go on steering while a page key lifts or
        // lowers.
        up = 0.0f;
        if (page_up)
            up += 1.0f;
        if (page_down)
            up -= 1.0f;
        move = true;
    }
    // The mark goes with the steering.
    if (ended_steering)
        UpdateCrossHair();

    // Comes after the keys and adds to their axes. It may clear ctrl, so the elevation code below
    // must not run earlier.
    if (!steering_ && joystick_)
        JoystickFrame(dt, strafe, turn, forward, up, move, ctrl);

    if (!move) {
        // Speeds and rates are set to zero, so that nothing read from here still shows the last
        // motion.
        last_velocity_ = Vector3(0.0f, 0.0f, 0.0f);
        az_rate_ = el_rate_ = 0.0f;
        return;
    }
    moving_ = true;
    az_rate_ = turn * turn_speed_;
    // The rate is in radians a second: turn = 0.5 at a turn speed of 2 is 1 radian a second, or
    // 0.1 in a frame of 0.1 s.
    SetAz(GetAz() + az_rate_ * dt);
    el_rate_ = 0.0f;
    if (ctrl) {
        el_rate_ = pitch * turn_speed_ * look_y_multi_;
        SetEl(std::clamp(GetEl() + el_rate_ * dt, -kMaxElevation, kMaxElevation));
        // Pitching by hand cancels a requested levelling, which would otherwise pull the view back
        // once Ctrl is up.
        level_view_pending_ = false;
    }

    char text[64];
    // Sent as ten times the forward speed, before R is applied: walking speed 1.5 with forward = 1
    // reads "15.000", with or without R.
    std::snprintf(text, sizeof text, "GUIDELINE SPEED %.3f", static_cast<double>(walk_speed_ * forward) * 10.0);
    SendText(text);

    // Only an owner can be held to turning; a plain entity goes on to the step.
    if (owner_ && rotate_only_)
        return;
    // Running triples the forward axis alone, not sidestep or height.
    if (KeyDown(kRun))
        forward *= 3.0f;
    // The vertical part of ahead is left out, so looking up does not lift the walker; height comes
    // only from up. The rest is not stretched to make up for it: ahead = (0, 0.6, 0.8) at speed
    // 1.5 moves 1.2 along z.
    const Vector3 velocity(walk_speed_ * strafe * sideways.x + walk_speed_ * forward * ahead.x, walk_speed_ * up,
                           walk_speed_ * strafe * sideways.z + walk_speed_ * forward * ahead.z);
    last_velocity_ = velocity;
    if (!velocity.IsZero())
        MoveBy(velocity * dt);
}

// The axes arrive with the keys' shares and are added to. Clearing ctrl tells OnFrame that the
// elevation was set here and must not be changed again by pitch.
void DNormalMovement::JoystickFrame(float dt, float& strafe, float& turn, float& forward, float& up, bool& move,
                                    bool& ctrl)
{
    XoHardwareIO* joystick = joystick_.get();
    // The look button turns the view up to 40 degrees from the heading it
    // found and gives the heading back when let go.
    const bool look = joystick->GetD(1);
    if (look) {
        if (!looking_) {
            // Taken only in the first frame of a look. Each later frame turns from this base, not
            // from the heading already turned, so the angle does not add up.
            look_base_az_ = GetAz();
            looking_ = true;
        }
        SetAz(look_base_az_ + Shape(joystick->GetA(6)) * kLookAz);
        SetEl(Shape(joystick->GetA(5)) * kLookEl);
        ctrl = false;
    } else if (looking_) {
        SetAz(look_base_az_);
        looking_ = false;
    }
    // The walking channels count only while this button is held. Sidestep and forward are doubled,
    // so a full push is twice the walking speed.
    if (joystick->GetD(2)) {
        move = true;
        strafe += 2.0f * Shape(joystick->GetA(1));
        turn += Shape(joystick->GetA(2));
        forward += 2.0f * Shape(joystick->GetA(0));
        double axis = joystick->GetA(3);
        if (!std::isfinite(axis))
            axis = kJoystickRest;
        // The elevation is set only in frames where the tracker answers true; in the others the
        // view is left to keys and mouse.
        if (axis_tracker_.Update(static_cast<float>(axis), dt)) {
            SetEl(Shape(axis_tracker_.CalcAverage(0.1f)) * kAxisEl);
            ctrl = false;
        }
        up += Shape(joystick->GetA(4));
    }
    // The fire button was read earlier in the same frame by OnFrame, so the mark follows it
    // without delay.
    SetAimpoint(look || joy_button_now_);
}

XoHardwareIO* DNormalMovement::ObtainJoystick()
{
    return joystick_.ObtainByName("XoUserJoystickHWIO", -1, true);
}

// ---- marks ----------------------------------------------------------------------

double DNormalMovement::AspectRatio() const
{
    HxUser* user = User();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    XoRenderTarget* device = spectator ? spectator->GetVideoDevice() : nullptr;
    const double aspect = device ? device->GetAspectRatio() : 0.0;
    // A missing device or an unusable ratio counts as square, so MakeMark never divides by zero.
    return std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0;
}

XoGeometry* DNormalMovement::MakeMark(float size, bool circle) const
{
    HxUser* user = User();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (!spectator || !spectator->GetVideoDevice())
        return nullptr;
    const double aspect = AspectRatio();
    // Shrinks the mark along the longer side of the view so that it looks even: size 0.03 at a
    // ratio of 1.5 gives 0.02 by 0.03, and at 0.5 it gives 0.03 by 0.015.
    const float w = aspect > 1.0 ? static_cast<float>(size / aspect) : size;
    const float h = aspect > 1.0 ? size : static_cast<float>(size * aspect);

    DLinesFiller lines;
    lines.Initialize();
    if (circle) {
        constexpr int kPoints = 12;
        constexpr double kStep = 3.14159265358979323846 / 6.0; // 30 degrees
        for (int i = 0; i < kPoints; ++i) {
            // Wraps the last point, 11, back to 0 and so closes the circle.
            const int j = (i + 1) % kPoints;
            lines.AddLine(Vector3(static_cast<float>(std::cos(i * kStep)) * w,
                                  static_cast<float>(std::sin(i * kStep)) * h, 0.0f),
                          Vector3(static_cast<float>(std::cos(j * kStep)) * w,
                                  static_cast<float>(std::sin(j * kStep)) * h, 0.0f));
        }
        lines.AddLine(Vector3(-w / 2, 0.0f, 0.0f), Vector3(w / 2, 0.0f, 0.0f));
        lines.AddLine(Vector3(0.0f, -h / 2, 0.0f), Vector3(0.0f, h / 2, 0.0f));
    } else {
        lines.AddLine(Vector3(-w / 2, h / 2, 0.0f), Vector3(w / 2, -h / 2, 0.0f));
        lines.AddLine(Vector3(-w / 2, -h / 2, 0.0f), Vector3(w / 2, h / 2, 0.0f));
    }
    lines.Finalize();

    auto* mark = new XoGeometry(circle ? "[AimPoint]" : "[CrossHair]");
    mark->Add(lines.GetVertexData());
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlag(RF_VIEWPORT_2D);
    StrongPtr<XoWireFrameProperty> wire = new XoWireFrameProperty;
    wire->SetColor(DColorA(1.0f, 0.0f, 0.0f, 1.0f));
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(flags.get());
    state->Push(wire.get());
    mark->SetRenderState(state);
    spectator->GetViewport().AddDrawable(mark, XoProcess::PASS_LAST);
    return mark;
}

void DNormalMovement::UpdateCrossHair()
{
    HxUser* user = User();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    // Leaves before cross_hair_shown_ is touched, so a change made without a video device is
    // caught up on a later call.
    if (!spectator || !spectator->GetVideoDevice())
        return;
    float x = 0.0f, y = 0.0f;
    MousePos(x, y);
    if (steering_ != cross_hair_shown_) {
        cross_hair_shown_ = steering_;
        if (!steering_) {
            if (cross_hair_)
                cross_hair_->Hide();
            return;
        }
        // Made at the first steering and afterwards only hidden and shown, so the viewport gets
        // one cross hair and not one for each start.
        if (!cross_hair_)
            cross_hair_ = MakeMark(0.03f, false);
        else
            cross_hair_->Show();
    }
    // Tested again because MakeMark can answer null.
    if (cross_hair_)
        cross_hair_->MoveTo(x, y, 0.0f);
}

void DNormalMovement::SetAimpoint(bool show)
{
    HxUser* user = User();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (!spectator || !spectator->GetVideoDevice())
        return;
    // The mark is made on the first show and reused. Unlike the cross hair it is never moved, so
    // it stays where it was made.
    if (!show) {
        if (aim_point_)
            aim_point_->Hide();
    } else if (!aim_point_) {
        aim_point_ = MakeMark(0.06f, true);
    } else {
        aim_point_->Show();
    }
}
