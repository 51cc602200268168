/*
 * Moves an entity by velocities and accelerations held in the controller. Enabling registers a
 * frame callback and disabling removes it; in between, each call advances the entity's transform
 * and then the velocities. The same state is handed out as a motion source and is stored in
 * streams as one fixed block, so the writer and the reader must agree on its offsets.
 */
#include "core/scene/XoMotionController.h"

#include <cmath>
#include <cstring>

#include "core/kernel/ZephUpdates.h"
#include "core/scene/XoEntity.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zephTypes::DTransform;
using zephTypes::Quaternion;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoMotionController, XoEntityController, "Motion controller", "zeph 3D")

namespace {

// Adding and removing the update both pass this value, so that the removal names the same
// callback.
const UpdateCallback kMotionUpdate = static_cast<UpdateCallback>(&XoMotionController::MotionUpdate);

void PutVector(unsigned char* at, const Vector3& v)
{
    zephTypes::PutU32LE(at, zephTypes::FloatBits(v.x));
    zephTypes::PutU32LE(at + 4, zephTypes::FloatBits(v.y));
    zephTypes::PutU32LE(at + 8, zephTypes::FloatBits(v.z));
}

Vector3 GetVector(const unsigned char* at)
{
    return Vector3(zephTypes::BitsFloat(zephTypes::GetU32LE(at)), zephTypes::BitsFloat(zephTypes::GetU32LE(at + 4)),
                   zephTypes::BitsFloat(zephTypes::GetU32LE(at + 8)));
}

} // namespace

XoMotionController::XoMotionController(const XoMotionController& other)
    : XoEntityController(other), state_(other.state_)
{
}

XoMotionController::~XoMotionController() = default;

bool XoMotionController::DoEnable()
{
    if (!GetObject())
        return false;
    zeph_AddUpdate(this, kMotionUpdate, 0, -1);
    return true;
}

void XoMotionController::DoDisable() { zeph_RemoveUpdate(this, kMotionUpdate); }

void XoMotionController::MotionUpdate(int32_t ms)
{
    XoEntity* entity = GetObject();
    if (!entity)
        return;
    const float dt = static_cast<float>(ms * 0.001);
    DTransform& t = entity->GetTransformRef();
    // The entity moves by the old velocity, which changes only at the end of the step. From rest
    // with an acceleration of 10 and steps of 100 ms, the first step moves nothing and sets the
    // velocity to 1; the second moves 0.1.
    t.SetPosition(t.GetPosition() + state_.vel * dt);
    Quaternion& q = t.GetQuaternionRef();
    const Quaternion w(state_.angVel.x, state_.angVel.y, state_.angVel.z, 0.0f);
    // Adds the rotation's rate of change, half of w * q, times dt. From the identity, 2 about z
    // for 0.1 s gives (0, 0, 0.1, 1), slightly longer than 1, hence the scaling below.
    q = q + (w * q) * (dt * 0.5f);
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0.0f)
        q = q * (1.0f / length);
    state_.angVel += state_.angAccel * dt;
    state_.vel += state_.accel * dt;
}

void XoMotionController::DoAddProperties()
{
    XoEntityController::DoAddProperties();
    AddProperty("Vel")->_Set(state_.vel.x)->SetCount(3);
    AddProperty("Accel")->_Set(state_.accel.x)->SetCount(3);
    AddProperty("AngVel")->_Set(state_.angVel.x)->SetCount(3);
    AddProperty("AngAccel")->_Set(state_.angAccel.x)->SetCount(3);
}

bool XoMotionController::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoEntityController::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    unsigned char block[kMotionBytes];
    // The vectors start right behind this memory image, at 224, 236, 248 and 260, and end at 272.
    // Another transform size would break these offsets and blocks already stored.
    static_assert(sizeof(DTransform) == 224);
    std::memcpy(block, static_cast<const void*>(&state_.transform), sizeof(DTransform));
    PutVector(block + 224, state_.vel);
    PutVector(block + 236, state_.accel);
    PutVector(block + 248, state_.angVel);
    PutVector(block + 260, state_.angAccel);
    if (!stream->StartChunk(kMotionChunk, "MotionController MotionInfo"))
        return false;
    ok = stream->WriteBlock(block, kMotionBytes) && ok;
    return stream->EndChunk() && ok;
}

bool XoMotionController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kMotionChunk)
        return XoEntityController::ProcessChunk(stream, chunk_id);
    unsigned char block[kMotionBytes];
    // A short block is dropped whole, leaving the state as it was.
    if (stream->ReadBlock(block, kMotionBytes) != kMotionBytes)
        return true;
    // The image as stored, stamps included, so that it is written back the
    // same; copies of the state take fresh stamps.
    std::memcpy(static_cast<void*>(&state_.transform), block, sizeof(DTransform));
    state_.vel = GetVector(block + 224);
    state_.accel = GetVector(block + 236);
    state_.angVel = GetVector(block + 248);
    state_.angAccel = GetVector(block + 260);
    return true;
}
