// XoPIDController: a proportional-integral-derivative controller with stored
// gains and actuator bounds. It does nothing by itself each frame: its owner
// calls GetActuatorValue once a step with the step's time, the target and
// the measured value, and applies the answer.
#pragma once

#include <cstdint>

#include "core/scene/XoController.h"
#include "plugins/utils/ZephUtils.h"

namespace zeph {

ZEPH_CLASS_DESC(XoPIDController)

class ZEPHUTILS_EXPORT XoPIDController : public XoController {
    ZEPH_DECLARE_CLASS(XoPIDController)

    // "PID Controller Data": the three gains and the two bounds, as floats.
    static constexpr uint32_t kDataChunk = _ID;
    static constexpr int32_t kDataBytes = 5 * 4;

    XoPIDController() = default;
    XoPIDController(const XoPIDController& other);

    void SetPID(double kp, double ki, double kd);
    // The smaller value becomes the minimum, the larger the maximum.
    void SetActuatorBounds(double a, double b);
    // Forgets the integral, the last error and the overflow; gains and
    // bounds stay.
    void Reset() override;

    // One control step. A step of no time (dt 0) or a time that is not
    // finite adds nothing to the integral and has no derivative: the answer
    // is the clamped proportional and integral part, never NaN.
    double GetActuatorValue(double dt, double target, double actual);

    float GetKP() const { return kp_; }
    float GetKI() const { return ki_; }
    float GetKD() const { return kd_; }
    float GetActuatorMin() const { return min_; }
    float GetActuatorMax() const { return max_; }
    float GetIntegral() const { return integral_; }
    float GetLastError() const { return last_error_; }
    bool IsOverflow() const { return overflow_; }

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    void DoAddProperties() override;

private:
    float kp_ = 1.0f;
    float ki_ = 0.0f;
    float kd_ = 0.0f;
    float last_error_ = 0.0f;
    float integral_ = 0.0f;
    float min_ = -3.4028235e38f;
    float max_ = 3.4028235e38f;
    bool overflow_ = false;
};

} // namespace zeph
