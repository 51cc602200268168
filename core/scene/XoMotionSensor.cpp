/*
 * Reports how an entity moves, including what its parents add. A frame callback only marks the
 * cached record as stale; the next query recomputes it, asking the parent's sensor in turn, so
 * repeated queries within a frame share one computation. Without an entity the record stays reset
 * and counts as valid, and the callback is removed.
 */
#include "core/scene/XoMotionSensor.h"

#include "core/kernel/ZephUpdates.h"
#include "core/scene/XoController.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"

using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoMotionSensor, XoAggregated, "Motion sensor", "zeph 3D")

namespace {
const UpdateCallback kFrameCount = static_cast<UpdateCallback>(&XoMotionSensor::IncrementFrameCount);
} // namespace

void MotionInfo_t::Reset()
{
    transform.Reset();
    vel = accel = angVel = angAccel = Vector3(0.0f, 0.0f, 0.0f);
}

XoMotionSensor::XoMotionSensor(XoEntity* entity) { SetEntity(entity); }

XoMotionSensor::~XoMotionSensor() = default;

void XoMotionSensor::SetEntity(XoEntity* entity)
{
    if (entity == entity_.get())
        return;
    entity_ = entity;
    if (entity) {
        bound_ = entity->GetTransform();
        record_.Reset();
        XoGroup* parent = entity->GetParent();
        parent_ = parent ? parent->RequestMotionSensor() : nullptr;
        // A change from one entity to another keeps the existing registration, so the callback is
        // not added twice.
        if (!registered_) {
            zeph_AddUpdate(this, kFrameCount, 0, 0);
            registered_ = true;
        }
        valid_ = false;
    } else {
        record_.Reset();
        valid_ = true;
        Unregister();
        parent_ = nullptr;
    }
}

void XoMotionSensor::Unregister()
{
    if (!registered_)
        return;
    zeph_RemoveUpdate(this, kFrameCount);
    registered_ = false;
}

const MotionInfo_t& XoMotionSensor::GetMotionInfo()
{
    XoEntity* entity = entity_.get();
    if (!entity)
        return record_;
    // The entity has moved to another parent, so the sensor held for the old one is replaced and
    // the record goes stale.
    if (parent_ && entity->GetParent() != parent_->GetEntity()) {
        XoGroup* parent = entity->GetParent();
        parent_ = parent ? parent->RequestMotionSensor() : nullptr;
        valid_ = false;
    }
    XoEntityController* controller = entity->GetController();
    MotionInfo_t* source = controller ? controller->GetMotionInfoSource() : nullptr;
    // With no parent sensor, or with all locks set, the parent adds nothing, and the caller gets
    // the controller's live state instead of the cached record.
    if (source && !(parent_ && entity->GetTransformLock() != XoEntity::HINT_LOCKS))
        return *source;
    if (!valid_)
        Recompute();
    return record_;
}

Vector3 XoMotionSensor::GetVel(const Vector3& p)
{
    const MotionInfo_t& info = GetMotionInfo();
    return info.vel + Cross(info.angVel, p);
}

// Needs an entity, which GetMotionInfo has checked before calling.
void XoMotionSensor::Recompute()
{
    XoEntity* entity = entity_.get();
    XoEntityController* controller = entity->GetController();
    MotionInfo_t* source = controller ? controller->GetMotionInfoSource() : nullptr;
    if (source) {
        record_ = *source;
    } else {
        // An entity's own motion is not measured from its transform: only a
        // motion source says how it moves.
        entity->UpdateWorldSpace();
        record_.transform = entity->GetWorldTransform();
        record_.vel = record_.accel = record_.angVel = record_.angAccel = Vector3(0.0f, 0.0f, 0.0f);
    }
    const uint32_t locks = entity->GetTransformLock();
    if (parent_ && locks != XoEntity::HINT_LOCKS) {
        // This call climbs the hierarchy, as the parent may recompute in the same way. A turning
        // parent also carries the entity along: an angular velocity of (0, 0, 1) and a position of
        // (2, 0, 0) add (0, 2, 0) to the velocity. Each lock keeps its own part out.
        const MotionInfo_t& p = parent_->GetMotionInfo();
        const Vector3 r = entity->GetTransform().HasPosition() ? entity->GetPosition() : Vector3(0, 0, 0);
        if (!(locks & XoEntity::HINT_LOCK_POSITION)) {
            record_.vel += p.vel + Cross(p.angVel, r);
            record_.accel += p.accel + Cross(p.angAccel, r);
        }
        if (!(locks & XoEntity::HINT_LOCK_ROTATION)) {
            record_.angVel += p.angVel;
            record_.angAccel += p.angAccel;
        }
    }
    valid_ = true;
}

void XoMotionSensor::IncrementFrameCount(int32_t ms)
{
    if (entity_.get()) {
        valid_ = false;
        frame_time_ = ms * 0.001;
        return;
    }
    // The entity is gone, so the sensor lets go of its parent sensor and ends its own callback.
    parent_ = nullptr;
    record_.Reset();
    valid_ = true;
    Unregister();
}
