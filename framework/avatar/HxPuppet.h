// HxPuppet: the avatar of a user, the local user's own and one per remote
// session member. As an output handler at the bottom of its user's output
// stack it owns the camera and microphone the user's spectator renders and
// hears through; as an input handler it is offered every event after the
// user's other handlers. Its root group is its node in the world (moved
// under the scene's world group when its user joins a scene).
//
// This class holds what does not depend on a body: identity and names, the
// locations (building, level, area), the floor the avatar stands on and the
// collision check that tracks it (floor triggers, area rights), the texture
// swap of a body, the message HUD over the view, the joystick for the
// walking movement, and the text commands every avatar answers
// (PuppetCommands.cpp). It owns the walking movement, which turns and moves
// it through the virtual operations below; here they act on the root, so
// that a plain avatar (a test's) walks too. HxModelPuppet gives it a body,
// cameras at the eye and the real moves. 3D thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/types/DTransform.h"
#include "core/types/String.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"
#include "framework/avatar/DNormalMovement.h"
#include "framework/avatar/HxLocation.h"
#include "framework/user/HxUserInputHandler.h"

class XoActivityContext;
class XoEntity;
class XoGroup;
class XoMessageHud;

ZEPH_CLASS_DESC(HxPuppet)

class HXCORE_EXPORT HxPuppet : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(HxPuppet)

    // Handler data of this class: the texture set a member's avatar wears
    // (the name and its terminating zero).
    static constexpr int32_t kTextureSetData = static_cast<int32_t>(0xDF601E13u);
    // Member id of an avatar that has none yet.
    static constexpr uint32_t kNoID = 0xFFFFFFFFu;
    // The stereo focus distance every avatar's camera gets until
    // "PUPPET STEREOFOCUSDIST" changes it (metres).
    static constexpr float kDefaultFocusDist = 4.0f;

    // A root group named "Puppet"; the movement's defaults, with this
    // avatar as its owner; the message HUD made and started.
    HxPuppet();
    HxPuppet(const HxPuppet&) = delete;
    HxPuppet& operator=(const HxPuppet&) = delete;
    // The root leaves the world.
    ~HxPuppet() override;

    // The movement takes the user; "WalkMode" and "MaximumWalkSpeed" (km/h)
    // of the application's variables; the HUD joins the user's view.
    void Generate() override;
    // Text commands, the user's start and stop (the joystick) and a loaded
    // scene part (the collision check). Nothing else is taken.
    bool OnInput(int32_t id, const void* data) override;
    // On a remote avatar: puppet text lines of its member (voice-chat
    // information, locations, the display name) and the server's client
    // texts; a string list (type 12) is refused with a warning.
    bool OnPacket(uint32_t sender, const hxpacket_t* packet) override;
    // On a remote avatar, a member's texture set (kTextureSetData).
    bool OnDataPacket(uint32_t sender, int32_t kind, const void* data, int32_t size) override;

    // Shows or hides the root; false without one.
    virtual bool Show(bool show);
    // The body: none here (HxModelPuppet loads one).
    virtual bool LoadPuppet(const char* file);
    // Gives every geometry below the root whose texture file is named
    // "<set>-<rest>" the texture "<name>-<rest>" instead, each render state
    // replaced once (a clone sharing all but the texture); true when one
    // was replaced. The local avatar tells the session's members.
    virtual bool LoadPuppetTexture(const char* name);
    virtual bool IsLoaded() const { return false; }
    // The avatar's movement record to the session; nothing here.
    virtual void SendUpdate() {}
    // Makes the entity a child of the root; true.
    virtual bool Attach(XoEntity* entity);
    // The root's local transform, respectively position.
    virtual void SetWorldTransform(const zephTypes::DTransform& transform);
    virtual void SetWorldPosition(const zephTypes::Vector3& position);
    // Places the avatar so that its camera has the transform: the eye
    // height 0, the world transform, then the eye height of the camera's
    // height above the root; the cameras get the stereo focus distance.
    virtual void SetCameraTransform(const zephTypes::DTransform& transform);
    // Decides the floor under the avatar, fires its collide and uncollide
    // triggers, checks the area rights and the trigger volumes; true when
    // the new position must be refused. Asked for while it runs (a trigger
    // moved the avatar) it runs once more at its end, not nested.
    virtual bool CheckCollision();
    // What the walking movement moves: the root's position, heading and
    // elevation here.
    virtual void MoveBy(const zephTypes::Vector3& step);
    virtual void SetAz(float az);
    virtual void SetEl(float el);
    // The root's local transform, its pose in the world.
    virtual const zephTypes::DTransform& GetWorldTransform() const;
    virtual float GetAz() const;
    virtual float GetEl() const;
    // A height that is not finite is ignored.
    virtual void SetEyeHeight(float height) { movement_.SetEyeHeight(height); }
    // A line of the avatar's message HUD under the title; nothing without
    // a HUD.
    virtual void AddInfoLine(const char* title, const char* text);
    // For derived classes; none here.
    virtual const XoActivityContext* GetActivityContext(XoEntity* entity);

    // ---- identity -------------------------------------------------------------
    uint32_t GetID() const { return id_; }
    // Kept as the root's "ClientID".
    void SetID(uint32_t id);
    // The log-on name, set once: later calls and empty names change
    // nothing. Announced as HXMSG_USER_ADDED and HXMSG_PUPPETNAME_CHANGED
    // through the application, and kept as the root's "ClientName".
    void SetName(const char* name);
    const char* GetName() const { return name_.c_str(); }
    // The name shown; a change renames the root "[Root] <name>", is
    // announced, and the local avatar tells the session ("NAME <name>").
    void SetDisplayName(const char* name);
    const char* GetDisplayName() const { return display_name_.c_str(); }

    // What a voice chat needs to call this member (its own for the local
    // avatar, told by the member for a remote one).
    const char* GetVoiceChatInfo() const { return voice_chat_.c_str(); }
    void SetVoiceChatInfo(const char* info) { voice_chat_ = info ? info : ""; }

    // ---- locations ------------------------------------------------------------
    int32_t GetLocationsCount() const { return locations_.GetLocationCount(); }
    const char* GetLocationCategory(int32_t i) const { return locations_.GetLocationCategory(i); }
    const char* GetLocationValue(const char* category) const { return locations_.GetLocationValue(category); }
    const HxLocation& GetLocations() const { return locations_; }
    // A new value for the category: told to the session ("LOCATION"), the
    // HUD ("Entering " for an area) and the front ends ("PUPPET LOCATION"),
    // then "PUPPET ONLOCATIONCHANGED" to the user's input. The same value
    // again does nothing.
    void UpdateLocation(const char* category, const char* value);

    // ---- place and speeds -----------------------------------------------------
    zephTypes::Vector3 GetWorldPosition() const { return GetWorldTransform().GetPosition(); }
    zephTypes::Vector3 GetWorldDirection() const { return GetWorldTransform().GetDirection(); }
    XoGroup* GetRoot() const { return root_.get(); }
    // Moves the root under the group, keeping its world pose.
    void SetWorld(XoGroup* world);
    float GetEyeHeight() const { return movement_.GetEyeHeight(); }
    float GetWalkSpeed() const { return movement_.GetWalkSpeed(); }
    // Limited to the maximum walking speed; a speed that is not finite
    // takes the default.
    void SetWalkSpeed(float speed);
    float GetTurnSpeed() const { return movement_.GetTurnSpeed(); }
    // "TOGGLE" or "WHILERIGHT" (without regard to case); others change
    // nothing.
    void SetWalkMode(const char* mode);
    // Whether the avatar moved in its last frame.
    bool HasMovedLastFrame() const { return movement_.IsMoving(); }
    DNormalMovement& GetMovement() { return movement_; }
    const DNormalMovement& GetMovement() const { return movement_; }

    // ---- floors ---------------------------------------------------------------
    // Walking constraint off: no obstacles, refused floors are entered, the
    // camera keeps its height when the floor's height changes.
    bool IsFreeWalking() const { return free_walking_; }
    void SetFreeWalking(bool on) { free_walking_ = on; }
    XoEntity* GetCurrentFloor() const { return floor_.get(); }
    // The floor last found is an obstruction, missing or refused.
    bool IsBlocked() const { return blocked_; }
    bool IsKeepHeight() const { return keep_height_; }
    // Below 0 the avatar is never put onto its floor; above 0 (while a jump
    // command moves it) always, also on floors that keep the height.
    int32_t GetFloorSnapping() const { return floor_snapping_; }
    void SetFloorSnapping(int32_t value) { floor_snapping_ = value; }
    float GetMaxFilmSpeed() const { return max_film_speed_; }
    XoMessageHud* GetMessageHud() const { return hud_.get(); }

    // The stereo focus distance shared by every avatar.
    static float GetStereoFocusDist() { return stereo_focus_dist_; }

protected:
    // A puppet text line to the other members of the session (only while
    // logged on with a device).
    void SendToGhost(const char* text);
    // The words after "PUPPET "; false for a word that is none of this
    // class's, so that a derived class may take it.
    bool OnText_Puppet(zephTypes::String& text);
    // A text reply of the avatar to the user's debug front end and front end.
    void Reply(const char* text);

    DNormalMovement movement_;
    float max_film_speed_ = 1.0f;
    bool free_walking_ = false;
    bool keep_height_ = false;
    int32_t floor_snapping_ = 0;
    bool blocked_ = false;
    SafePtr<XoEntity> floor_;

    static float stereo_focus_dist_;

private:
    // The texts of OnInput (PuppetCommands.cpp); false when not taken.
    bool OnText(const char* text);
    // The walking constraint's state as an information message and a HUD
    // line.
    void ReportWalkConstraint();
    // The floor F's rights and obstruction: whether it may not be entered.
    bool IsRefusedFloor(XoEntity* floor);
    bool RunCollisionCheck();

    StrongPtr<XoMessageHud> hud_;
    HxLocation locations_;
    uint32_t id_ = kNoID;
    zephTypes::String name_;
    zephTypes::String display_name_;
    zephTypes::String voice_chat_;
    StrongPtr<XoGroup> root_;
    bool collision_pending_ = false;
    bool collision_running_ = false;
    // Location categories kept for a member; more are dropped with one
    // warning.
    static constexpr int32_t kMaxLocations = 64;
    bool warned_locations_ = false;
    // Runs of the floor check that triggers may ask for after the first.
    static constexpr int32_t kMaxCollisionReruns = 16;
    // The floor whose collide trigger last moved the avatar, and those
    // warned about for moving it without end.
    std::string moving_trigger_;
    std::set<std::string> warned_triggers_;
    // The maximum walking speed setting last warned about: the framework
    // generates its handlers again and again, the log says it once.
    zephTypes::String warned_speed_;
};
