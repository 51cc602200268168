// HxPuppet: the avatar of a user, the local user's own and one per remote
// session member. As an output handler at the bottom of its user's output
// stack it owns the camera and microphone the user's spectator renders and
// hears through; as an input handler it is offered every event after the
// user's other handlers. Its root group is its node in the world (moved
// under the scene's world group when its user joins a scene). It owns a
// walking movement, which turns and moves it through the operations below;
// the root carries the pose until an avatar class puts the elevation and
// the eye elsewhere. Abstract: the avatar classes supply the camera, the
// microphone and run the movement.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/types/DTransform.h"
#include "core/types/String.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"
#include "framework/avatar/DNormalMovement.h"
#include "framework/user/HxUserInputHandler.h"

class XoGroup;

ZEPH_CLASS_DESC(HxPuppet)

class HXCORE_EXPORT HxPuppet : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(HxPuppet)

    // A root group named "Puppet"; the movement's defaults, with this
    // avatar as its owner.
    HxPuppet();
    HxPuppet(const HxPuppet&) = delete;
    HxPuppet& operator=(const HxPuppet&) = delete;
    // The root leaves the world.
    ~HxPuppet() override;

    // The movement takes the user.
    void Generate() override;

    // Shows or hides the root; false without one.
    virtual bool Show(bool show);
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

    // The log-on name, set once: later calls and empty names change
    // nothing. Announced as HXMSG_USER_ADDED and HXMSG_PUPPETNAME_CHANGED
    // through the application, and kept as the root's "ClientName".
    void SetName(const char* name);
    const char* GetName() const { return name_.c_str(); }

    XoGroup* GetRoot() const { return root_.get(); }
    // Moves the root under the group, keeping its world pose.
    void SetWorld(XoGroup* world);

    float GetEyeHeight() const { return movement_.GetEyeHeight(); }
    float GetWalkSpeed() const { return movement_.GetWalkSpeed(); }
    // Limited to the maximum walking speed; a speed that is not finite
    // takes the default.
    void SetWalkSpeed(float speed);
    float GetTurnSpeed() const { return movement_.GetTurnSpeed(); }
    // Whether the avatar moved in its last frame.
    bool HasMovedLastFrame() const { return movement_.IsMoving(); }
    // Walking constraint off: no obstacles, and a Shift tap keeps the eye
    // height.
    bool IsFreeWalking() const { return free_walking_; }
    DNormalMovement& GetMovement() { return movement_; }
    const DNormalMovement& GetMovement() const { return movement_; }

protected:
    DNormalMovement movement_;
    bool free_walking_ = false;

private:
    zephTypes::String name_;
    StrongPtr<XoGroup> root_;
};
