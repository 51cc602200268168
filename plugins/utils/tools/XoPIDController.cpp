/*
 * Turns the error between target and measured value into an actuator value: proportional, integral
 * and derivative parts are summed and clamped to two bounds. The integral, the last error and the
 * overflow flag carry over from call to call, so steps must come in time order, with Reset before
 * an unrelated run. Gains and bounds are saved as one chunk of five little-endian floats; the
 * running state is not part of it.
 */
#include "plugins/utils/tools/XoPIDController.h"

#include <cmath>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"

namespace zeph {

ZEPH_IMPLEMENT_CLASS_EX(XoPIDController, XoController, "PID Controller", "zeph", true, &CR_Brix::instance,
                        zephutils::kClassBuild, &zephUtils::library)

namespace {

void PutFloat(unsigned char* at, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    zephTypes::PutU32LE(at, bits);
}

float GetFloat(const unsigned char* at)
{
    const uint32_t bits = zephTypes::GetU32LE(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace

XoPIDController::XoPIDController(const XoPIDController& other)
    : XoController(other), kp_(other.kp_), ki_(other.ki_), kd_(other.kd_), last_error_(other.last_error_),
      integral_(other.integral_), min_(other.min_), max_(other.max_), overflow_(other.overflow_)
{
}

void XoPIDController::DoAddProperties()
{
    XoController::DoAddProperties();
    AddProperty("KP")->_Set(kp_);
    AddProperty("KI")->_Set(ki_);
    AddProperty("KD")->_Set(kd_);
    AddProperty("ActuatorMin")->_Set(min_);
    AddProperty("ActuatorMax")->_Set(max_);
    AddPropertyRO("ActuatorOverflow")->_Set(overflow_);
}

void XoPIDController::SetPID(double kp, double ki, double kd)
{
    kp_ = static_cast<float>(kp);
    ki_ = static_cast<float>(ki);
    kd_ = static_cast<float>(kd);
}

void XoPIDController::SetActuatorBounds(double a, double b)
{
    min_ = static_cast<float>(a < b ? a : b);
    max_ = static_cast<float>(a < b ? b : a);
}

void XoPIDController::Reset()
{
    overflow_ = false;
    integral_ = 0.0f;
    last_error_ = 0.0f;
}

double XoPIDController::GetActuatorValue(double dt, double target, double actual)
{
    const double e = target - actual;
    // The derivative divides by the step's time: without a usable time the
    // step has neither an integral part to add nor a derivative.
    const bool timed = dt != 0.0 && std::isfinite(dt);
    // overflow_ still tells of the previous step here. While that answer was clamped the integral
    // is frozen, so it does not wind up against a bound. After Reset, with KP 2, KI 1, KD 0, dt
    // 0.5 and an error of 4, the integral becomes 2 and u is 8 + 2 = 10; with a maximum of 9 the
    // answer is 9 and the next step leaves the integral at 2.
    if (timed && !overflow_)
        integral_ = static_cast<float>(integral_ + e * dt);
    // Must come before last_error_ is replaced. After Reset the last error is 0, so the first
    // timed step sees the whole error as change.
    const double d = timed ? (e - last_error_) / dt : 0.0;
    last_error_ = static_cast<float>(e);
    const double u = kd_ * d + kp_ * e + ki_ * static_cast<double>(integral_);
    if (u < min_) {
        overflow_ = true;
        return min_;
    }
    if (u > max_) {
        overflow_ = true;
        return max_;
    }
    overflow_ = false;
    return u;
}

bool XoPIDController::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoController::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    unsigned char block[kDataBytes];
    PutFloat(block, kp_);
    PutFloat(block + 4, ki_);
    PutFloat(block + 8, kd_);
    PutFloat(block + 12, min_);
    PutFloat(block + 16, max_);
    if (!stream->StartChunk(kDataChunk, "PID Controller Data"))
        return false;
    // The write stands first in the condition, so the chunk gets its data even when the base class
    // has failed; EndChunk below is likewise called in either case.
    ok = stream->WriteBlock(block, kDataBytes) && ok;
    return stream->EndChunk() && ok;
}

bool XoPIDController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoController::ProcessChunk(stream, chunk_id);
    unsigned char block[kDataBytes];
    // A short block changes no member, and the chunk still counts as handled.
    if (stream->ReadBlock(block, kDataBytes) != kDataBytes) {
        zeph_Error("PID Controller Data cut short", this);
        return true;
    }
    kp_ = GetFloat(block);
    ki_ = GetFloat(block + 4);
    kd_ = GetFloat(block + 8);
    SetActuatorBounds(GetFloat(block + 12), GetFloat(block + 16));
    return true;
}

} // namespace zeph
