// XoMotionController: an entity controller that integrates its own motion
// state (velocity, acceleration, angular velocity and acceleration) every
// frame and moves its entity by it. It is the motion source that the
// entity's motion sensor reports.
#pragma once

#include <cstdint>

#include "core/scene/XoController.h"
#include "core/scene/XoMotionSensor.h"

ZEPH_CLASS_DESC(XoMotionController)

class ZEPH_EXPORT XoMotionController : public XoEntityController {
    ZEPH_DECLARE_CLASS(XoMotionController)

    // "MotionController MotionInfo".
    static constexpr uint32_t kMotionChunk = _ID;
    // The stored state: the transform's memory image and four vectors.
    static constexpr int32_t kMotionBytes = 224 + 4 * 12;

    XoMotionController() = default;
    // The state copied; unbound and disabled.
    XoMotionController(const XoMotionController& other);
    ~XoMotionController() override;

    XoEntityController* Copy() const override { return new XoMotionController(*this); }
    MotionInfo_t* GetMotionInfoSource() override { return &state_; }
    // Needs an entity.
    bool DoEnable() override;
    void DoDisable() override;

    MotionInfo_t& GetMotionInfo() { return state_; }
    void SetVel(const zephTypes::Vector3& v) { state_.vel = v; }
    void SetAccel(const zephTypes::Vector3& a) { state_.accel = a; }
    void SetAngVel(const zephTypes::Vector3& w) { state_.angVel = w; }
    void SetAngAccel(const zephTypes::Vector3& a) { state_.angAccel = a; }

    // The per-frame step: moves and turns the entity by the velocities,
    // then lets the accelerations change them.
    void MotionUpdate(int32_t ms);

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;

private:
    MotionInfo_t state_;
};
