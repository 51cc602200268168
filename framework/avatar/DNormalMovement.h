// DNormalMovement: the walking movement. Once a frame it turns the user's
// held keys, the mouse (steering with the right button) and an optional
// joystick into turning, looking up and down, walking, side-stepping and
// rising. Every avatar holds one by value and is its owner: the local avatar
// runs it from its frame and offers it every input event. Without an owner
// it drives two plain entities, one carrying the azimuth and position, one
// the elevation (the solo viewer's fly camera is both).
//
// Speeds are relative: a held key gives 1, the mouse its distance from the
// reference point; the walk speed (metres per second) and the turn speed
// (radians per second) scale them, and a frame moves speed times frame time,
// at most 0.2 s. The movement never consumes an event.
//
// Copies share the marks and the joystick (counted) and link to the same
// user, owner and entities.
#pragma once

#include <cstdint>

#include "core/kernel/XoDevice.h"
#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/types/DTransform.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"
#include "framework/user/HxUserInput.h"
#include "plugins/utils/tools/DAxisTracker.h"

class HxPuppet;
class HxUser;
class XoEntity;
class XoGeometry;

class HXCORE_EXPORT DNormalMovement {
public:
    // Walk modes: a right click switches steering on and off, or steering
    // lasts while the right button is held.
    static constexpr int32_t kWalkToggle = 0;
    static constexpr int32_t kWalkWhileRight = 1;
    // The user's mouse mode while the mouse steers.
    static constexpr hxmousemode_t kMouseSteering = static_cast<hxmousemode_t>(1);

    static constexpr float kDefaultEyeHeight = 1.68f;
    static constexpr float kDefaultWalkSpeed = 4.1666665f;   // 15 km/h
    static constexpr float kDefaultMaxWalkSpeed = 1715.2778f; // 6175 km/h
    static constexpr float kDefaultTurnSpeed = 2.0943952f;    // 120 degrees a second
    // Elevation limit, either way (80 degrees).
    static constexpr float kMaxElevation = 1.3962634f;
    // The longest frame a step covers.
    static constexpr float kMaxFrameTime = 0.2f;
    // A Ctrl or Shift press shorter than this is a tap.
    static constexpr int32_t kTapMs = 200;

    DNormalMovement();
    DNormalMovement(const DNormalMovement& other);
    DNormalMovement& operator=(const DNormalMovement& other);
    // Lets go of the marks, the joystick and the axis tracker's records.
    ~DNormalMovement();

    // ---- links ------------------------------------------------------------
    // The avatar moved; set by the avatar's constructor.
    void SetOwner(HxPuppet* owner) { owner_ = owner; }
    HxPuppet* GetOwner() const { return owner_; }
    // Whose keys and mouse are read and who hears the texts.
    void SetUser(HxUser* user);
    HxUser* GetUser() const;
    // Without an owner: the entity that turns (azimuth) and moves, and the
    // one that looks up and down (elevation); may be the same entity.
    void SetEntities(XoEntity* azimuth, XoEntity* elevation);

    // ---- the frame and the events ----------------------------------------
    // Right button, Shift, Ctrl, the speed keys (plus and minus, with Ctrl
    // the turn speed) and Up/Down released; only while input is enabled.
    // Always false.
    bool OnInput(int32_t id, const void* data);
    // One step of dt seconds (limited to 0 .. 0.2; not-a-number counts as 0).
    void OnFrame(float dt);

    // ---- what is moved -----------------------------------------------------
    // Through the owner, else the azimuth entity (azimuth, position, world
    // transform) and the elevation entity (elevation). Non-finite values
    // are not applied.
    void SetAz(float az);
    void SetEl(float el);
    void MoveBy(const zephTypes::Vector3& step);
    float GetAz() const;
    float GetEl() const;
    // The identity when there is nothing to move.
    const zephTypes::DTransform& GetWorldTransform() const;

    // ---- marks in the user's view -----------------------------------------
    // The red X at the reference point while the mouse steers; nothing
    // without a video device.
    void UpdateCrossHair();
    // The red aim circle at the centre of the view, shown or hidden; nothing
    // without a video device.
    void SetAimpoint(bool show);
    XoGeometry* GetCrossHair() const { return cross_hair_.get(); }
    XoGeometry* GetAimPoint() const { return aim_point_.get(); }

    // ---- the joystick -------------------------------------------------------
    // The shared device of the class "XoUserJoystickHWIO" from the device
    // service, kept only when it is an XoHardwareIO; the avatar obtains it
    // when its user starts and releases it when the user stops.
    XoHardwareIO* ObtainJoystick();
    void ReleaseJoystick() { joystick_.Release(); }
    XoHardwareIO* GetJoystick() const { return joystick_.get(); }

    // ---- settings -------------------------------------------------------------
    // A number that is not finite takes the default; the eye height ignores it.
    float GetEyeHeight() const { return eye_height_; }
    void SetEyeHeight(float height);
    float GetWalkSpeed() const { return walk_speed_; }
    // Stored as given (the avatar limits it to the maximum).
    void SetWalkSpeed(float speed);
    float GetMaxWalkSpeed() const { return max_walk_speed_; }
    void SetMaxWalkSpeed(float speed);
    float GetTurnSpeed() const { return turn_speed_; }
    void SetTurnSpeed(float speed);
    float GetLookYMulti() const { return look_y_multi_; }
    void SetLookYMulti(float factor);
    int32_t GetWalkMode() const { return walk_mode_; }
    // kWalkToggle or kWalkWhileRight; other values change nothing.
    void SetWalkMode(int32_t mode);
    bool IsInputEnabled() const { return input_enabled_; }
    void EnableInput(bool on) { input_enabled_ = on; }
    bool IsRotateOnly() const { return rotate_only_; }
    void SetRotateOnly(bool on) { rotate_only_ = on; }
    // Whether the avatar stands on a floor (its collision check says).
    bool IsOnFloor() const { return on_floor_; }
    void SetOnFloor(bool on) { on_floor_ = on; }

    // The owner's message lines for the speeds: "Turn speed default" or the
    // change in percent of 120 degrees a second under "Turn speed "; "Speed
    // set to %.1f kmh %s" under "Speed set to ", then "PUPPET SPEED %#g" to
    // the user's front ends. Nothing without an owner.
    void AnnounceTurnSpeed();
    void AnnounceWalkSpeed();

    // ---- state ---------------------------------------------------------------
    bool IsSteering() const { return steering_; }
    // A movement was applied in the last frame.
    bool IsMoving() const { return moving_; }
    // For owners that move their avatar by other means (a remote copy).
    void SetMoving(bool moving) { moving_ = moving; }
    bool IsLevelViewPending() const { return level_view_pending_; }
    bool IsEyeResetPending() const { return eye_reset_pending_; }
    // Of the last frame that moved; 0 after a still frame, not-a-number
    // before the first.
    const zephTypes::Vector3& GetLastVelocity() const { return last_velocity_; }
    float GetAzRate() const { return az_rate_; }
    float GetElRate() const { return el_rate_; }

private:
    HxUser* User() const { return user_.get(); }
    bool KeyDown(hxkey_t key) const;
    // The user's mouse position, 0 for a non-finite coordinate.
    void MousePos(float& x, float& y) const;
    // The user's input chain, from the program itself.
    void SendText(const char* text) const;
    void SetSteering(bool on);
    void OnKeyDown(hxkey_t key);
    void OnKeyUp(hxkey_t key);
    void ChangeSpeed(bool faster);
    // Milliseconds of the shared timer device, obtained (and started) on
    // first need; false without one.
    static bool TimerNow(int32_t& ms);
    // Whether fewer than kTapMs passed since `since`.
    static bool IsTap(int32_t since);
    // The frame's joystick part; may change ctrl (counts as not held).
    void JoystickFrame(float dt, float& strafe, float& turn, float& forward, float& up, bool& move, bool& ctrl);
    // A red line mark in the user's viewport (flag 0x8000); null without a
    // video device.
    XoGeometry* MakeMark(float size, bool circle) const;
    // Width over height of the user's video device; 1 when unknown.
    double AspectRatio() const;

    float eye_height_ = kDefaultEyeHeight;
    float walk_speed_ = kDefaultWalkSpeed;
    float max_walk_speed_ = kDefaultMaxWalkSpeed;
    float turn_speed_ = kDefaultTurnSpeed;
    bool steering_ = false;
    bool moving_ = false;
    float ref_x_ = 0.0f;
    float ref_y_ = 0.0f;
    bool level_view_pending_ = false;
    bool eye_reset_pending_ = false;
    bool on_floor_ = true;
    bool input_enabled_ = true;
    bool rotate_only_ = false;
    float look_y_multi_ = -1.0f;
    int32_t ctrl_down_ms_ = 0;
    int32_t shift_down_ms_ = 0;
    int32_t walk_mode_ = kWalkToggle;
    zephTypes::Vector3 last_velocity_;
    float az_rate_ = 0.0f;
    float el_rate_ = 0.0f;
    SafePtr<HxUser> user_;
    HxPuppet* owner_ = nullptr;
    SafePtr<XoEntity> elevation_entity_;
    SafePtr<XoEntity> azimuth_entity_;
    StrongPtr<XoGeometry> cross_hair_;
    bool cross_hair_shown_ = false;
    DevicePtr<XoHardwareIO> joystick_;
    StrongPtr<XoGeometry> aim_point_;
    bool joy_button_now_ = false;
    bool joy_button_before_ = false;
    // The heading when the look button went down; the look turns from it.
    float look_base_az_ = 0.0f;
    bool looking_ = false;
    DAxisTracker axis_tracker_;
};
