// How an entity moves. MotionInfo_t is a motion state (transform, linear and
// angular velocity and acceleration). XoMotionSensor reports the motion of
// one entity to consumers such as a spectator's motion platform: the motion
// its controller drives when that controller has a motion source, plus what
// it inherits from the sensor of its parent group. Entities make their
// sensor on demand (XoEntity::RequestMotionSensor); whoever uses it holds a
// reference.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoAggregated.h"
#include "core/types/DTransform.h"
#include "core/types/Vector3.h"

class XoEntity;

// Its memory image (224-byte transform, then the four vectors) is also a
// stored payload.
struct MotionInfo_t {
    zephTypes::DTransform transform;
    zephTypes::Vector3 vel{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 accel{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 angVel{0.0f, 0.0f, 0.0f};
    zephTypes::Vector3 angAccel{0.0f, 0.0f, 0.0f};

    MotionInfo_t() = default;
    // The copy's transform gets fresh change stamps.
    MotionInfo_t(const MotionInfo_t& other) = default;
    MotionInfo_t& operator=(const MotionInfo_t& other) = default;
    // Default transform, zero vectors, fresh stamps.
    void Reset();
};

ZEPH_CLASS_DESC(XoMotionSensor)

class ZEPH_EXPORT XoMotionSensor : public XoAggregated {
    ZEPH_DECLARE_CLASS(XoMotionSensor)

    explicit XoMotionSensor(XoEntity* entity = nullptr);
    XoMotionSensor(const XoMotionSensor&) = delete;
    XoMotionSensor& operator=(const XoMotionSensor&) = delete;
    ~XoMotionSensor() override;

    void SetEntity(XoEntity* entity);
    XoEntity* GetEntity() const { return entity_.get(); }
    // The record, brought up to date for this frame.
    const MotionInfo_t& GetMotionInfo();
    zephTypes::Vector3 GetVel() { return GetMotionInfo().vel; }
    // The velocity of a point p of the entity: v + w x p.
    zephTypes::Vector3 GetVel(const zephTypes::Vector3& p);
    zephTypes::Vector3 GetAngVel() { return GetMotionInfo().angVel; }

    // Per-frame callback: marks the record stale (and lets go of a deleted
    // entity).
    void IncrementFrameCount(int32_t ms);

private:
    void Recompute();
    void Unregister();

    SafePtr<XoEntity> entity_;
    StrongPtr<XoMotionSensor> parent_;
    MotionInfo_t record_;
    zephTypes::DTransform bound_;
    bool valid_ = true;
    bool registered_ = false;
    double frame_time_ = 0.01;
};
