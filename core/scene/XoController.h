// Controllers change an entity over time or on events. XoController gives
// every controller its enabled flag and the enable/disable protocol;
// XoEntityController binds one to an entity (which holds the counted
// reference to its controller) and reacts to the entity's collisions.
// The timed, key-frame, path and motion controllers derive from these.
#pragma once

#include <cstdint>

#include "core/object/XoNamed.h"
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
