// Controllers change an entity over time or on events. XoController gives
// every controller its enabled flag and the enable/disable protocol;
// XoEntityController binds one to an entity (which holds the counted
// reference to its controller) and reacts to the entity's collisions.
// The timed, key-frame, path and motion controllers derive from these.
#pragma once

#include <cstdint>

#include "core/kernel/XoUpdateManager.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoNamed.h"
#include "core/scene/XoTrack.h"
#include "core/types/Vector3.h"

class XoEntity;
struct MotionInfo_t;

ZEPH_CLASS_DESC(XoController)

class ZEPH_EXPORT XoController : public XoNamed {
    ZEPH_DECLARE_CLASS(XoController)

    // "Controller Enabled".
    static constexpr uint32_t kEnabledChunk = _ID;

    XoController() = default;
    XoController(const XoController& other) : XoNamed(other) {}
    XoController& operator=(const XoController&) = delete;

    virtual void Reset() {}
    virtual bool DoEnable() { return true; }
    virtual void DoDisable() {}

    // Sets the flag only when DoEnable succeeds; answers that.
    bool Enable();
    void Disable();
    bool IsEnabled() const { return enabled_; }

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;
    // Applies a stored enabled flag through the protocol.
    void ApplyEnabled(bool enabled);
    void SetEnabledFlag(bool enabled) { enabled_ = enabled; }

private:
    bool enabled_ = false;
};

// What an entity controller does when its entity collides.
enum CollisionAction_t : int32_t {
    CA_NONE = 0,
    CA_ENABLE = 1,
    CA_DISABLE = 2,
    CA_TOGGLE = 3,
    CA_REMOVE = 4,
};

ZEPH_CLASS_DESC(XoEntityController)

class ZEPH_EXPORT XoEntityController : public XoController {
    ZEPH_DECLARE_CLASS(XoEntityController)

    // "EntityController Info".
    static constexpr uint32_t kInfoChunk = _ID;

    XoEntityController() = default;
    // Unbound, no collision action, disabled.
    XoEntityController(const XoEntityController& other) : XoController(other) {}

    // The motion state the controller drives, if it has one.
    virtual MotionInfo_t* GetMotionInfoSource() { return nullptr; }
    virtual void OnCollision(XoEntity* other, zephTypes::Vector3* a, zephTypes::Vector3* b);
    virtual XoEntityController* Copy() const = 0;

    // Binds the controller to e (null unbinds); the entity's SetController
    // and this call each other until the link holds.
    void SetObject(XoEntity* e);
    XoEntity* GetObject() const { return entity_; }
    void SetCollisionAction(CollisionAction_t action);
    CollisionAction_t GetCollisionAction() const { return static_cast<CollisionAction_t>(action_); }

    // Timed callback of moving controllers: the parent group grows its boxes
    // around the entity, padded by the distance of one step.
    void UpdateBoundingVolume(int32_t ms);

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;

private:
    XoEntity* entity_ = nullptr;
    int32_t action_ = CA_NONE;
};

ZEPH_CLASS_DESC(XoTimedEntityController)

// A controller with a clock: a time in milliseconds that advances by the
// frame time times the speed, a time range and what happens outside it
// (wrap, ping-pong or clamp, which stops the controller). Each frame hands
// the local time to the subclass, which applies its animation.
class ZEPH_EXPORT XoTimedEntityController : public XoEntityController {
    ZEPH_DECLARE_CLASS(XoTimedEntityController)

    // "TimedEntityController Info".
    static constexpr uint32_t kInfoChunk = _ID;
    // The local time that applies no state.
    static constexpr int32_t TIME_STOP = static_cast<int32_t>(0x80000000u);
    // The range ends that mean "not set".
    static constexpr int32_t kUnsetStart = static_cast<int32_t>(0x80000000u);
    static constexpr int32_t kUnsetEnd = 0x7FFFFFFF;

    XoTimedEntityController() = default;
    // Range, speed, whole-millisecond time, modes and text track; unbound,
    // no collision action, disabled.
    XoTimedEntityController(const XoTimedEntityController& other);
    ~XoTimedEntityController() override;

    // Applies the state of a local time to the entity.
    virtual void _UpdateEntity(int32_t local_time) = 0;
    // Time 0, speed 1.
    void Reset() override;

    // The time to the nearest millisecond (ties to even).
    int32_t GetTime() const;
    // A disabled bound controller shows the state of the new time at once.
    void SetTime(int32_t t);
    float GetSpeed() const { return speed_; }
    void SetSpeed(float speed) { speed_ = speed; }
    bool GetReversed() const { return speed_ < 0.0f; }
    void SetReversed(bool reversed);

    int32_t GetStartTime() const { return start_; }
    int32_t GetEndTime() const { return end_; }
    // The other end follows when the range would turn over.
    void SetStartTime(int32_t t);
    void SetEndTime(int32_t t);
    void SetOutOfRange(outofrange_t mode) { before_ = after_ = mode; }
    void SetOutOfRangeBefore(outofrange_t mode) { before_ = mode; }
    void SetOutOfRangeAfter(outofrange_t mode) { after_ = mode; }
    outofrange_t GetOutOfRangeBefore() const { return before_; }
    outofrange_t GetOutOfRangeAfter() const { return after_; }

    // The application's trigger texts along the time; the controller itself
    // does not read them.
    XoTextTrack* GetTextTrack() const { return text_track_.get(); }
    void SetTextTrack(XoTextTrack* track) { text_track_ = track; }

    // The per-frame callback, registered by the subclasses while enabled.
    void UpdateFrame(int32_t ms);

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;
    // Where a time falls in the range, by the modes; TIME_STOP when no
    // state applies. Changes nothing.
    int32_t _GetLocalTime(int32_t t) const;
    // Both ends at once: the smaller value starts the range.
    void SetRange(int32_t a, int32_t b);
    // Settles an unset range on the given one; false when it is empty.
    bool SettleRange(int32_t start, int32_t end);
    // The per-frame callback as an update-service member.
    static const UpdateCallback kUpdateFrame;
    static const UpdateCallback kUpdateBounds;
    // Registers the frame callback and, optionally, the bounds refresh every
    // 401 to 500 ms; removes them again.
    void StartClock(bool with_bounds);
    void StopClock();

private:
    // The out-of-range steps of a frame; false when the controller stops.
    bool _ApplyAfter(int32_t& t);
    bool _ApplyBefore(int32_t& t);

    StrongPtr<XoTextTrack> text_track_;
    float speed_ = 1.0f;
    float time_ = 0.0f;
    outofrange_t before_ = 1;
    outofrange_t after_ = 1;
    int32_t start_ = kUnsetStart;
    int32_t end_ = kUnsetEnd;
};
