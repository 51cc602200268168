// The PID controller's steps, bounds, reset and stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/stream/MemoryStream.h"
#include "core/testing/MemoryObjects.h"
#include "plugins/utils/tests/UtilsTestSupport.h"
#include "plugins/utils/tools/XoPIDController.h"

using zeph::XoPIDController;

TEST(PIDController, StepsClampAndHoldTheIntegralWhileClamped)
{
    XoPIDController pid;
    pid.SetPID(1, 1, 0);
    pid.SetActuatorBounds(-10, 10);
    const struct {
        double target;
        double answer;
        float integral;
        bool overflow;
    } steps[] = {
        {15, 10, 15, true},  // 15 + 15 = 30, clamped; the integral took the step
        {2, 10, 15, true},   // the previous step was clamped: the integral stays
        {-20, -5, 15, false}, // stays once more, and the answer is inside the bounds
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.target);
        EXPECT_EQ(pid.GetActuatorValue(1.0, s.target, 0.0), s.answer);
        EXPECT_EQ(pid.GetIntegral(), s.integral);
        EXPECT_EQ(pid.IsOverflow(), s.overflow);
    }

    // A bound itself is no overflow.
    pid.SetPID(1, 0, 0);
    EXPECT_EQ(pid.GetActuatorValue(1.0, 10.0, 0.0), 10.0);
    EXPECT_FALSE(pid.IsOverflow());

    pid.Reset();
    EXPECT_EQ(pid.GetIntegral(), 0.0f);
    EXPECT_EQ(pid.GetLastError(), 0.0f);
    EXPECT_EQ(pid.GetKP(), 1.0f) << "gains stay";
    EXPECT_EQ(pid.GetActuatorMax(), 10.0f) << "bounds stay";
}

TEST(PIDController, BoundsAreOrderedAndDefaultsAreTheWholeFloatRange)
{
    XoPIDController pid;
    EXPECT_EQ(pid.GetKP(), 1.0f);
    EXPECT_EQ(pid.GetActuatorMin(), -std::numeric_limits<float>::max());
    EXPECT_EQ(pid.GetActuatorMax(), std::numeric_limits<float>::max());
    pid.SetActuatorBounds(5, -5);
    EXPECT_EQ(pid.GetActuatorMin(), -5.0f);
    EXPECT_EQ(pid.GetActuatorMax(), 5.0f);
    // The properties show them, in the order of the class.
    ASSERT_NE(pid.GetPropertyByName("ActuatorMin"), nullptr);
    EXPECT_EQ(static_cast<float>(*pid.GetPropertyByName("ActuatorMin")), -5.0f);
    EXPECT_FALSE(pid.SetProperty("ActuatorOverflow", "1")) << "read-only";
}

// A step without a usable time adds no integral and has no derivative: the
// answer is finite (never the NaN or infinity a division by it gives).
TEST(PIDController, AStepOfNoTimeAnswersAFiniteValue)
{
    const double times[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (double dt : times) {
        SCOPED_TRACE(dt);
        XoPIDController pid;
        pid.SetPID(2, 1, 1);
        pid.SetActuatorBounds(-100, 100);
        EXPECT_EQ(pid.GetActuatorValue(1.0, 3.0, 0.0), 3 * 2 + 3 + 3) << "an ordinary first step";
        const double u = pid.GetActuatorValue(dt, 5.0, 0.0);
        EXPECT_TRUE(std::isfinite(u));
        EXPECT_EQ(u, 5 * 2 + 3) << "proportional and the old integral";
        EXPECT_EQ(pid.GetIntegral(), 3.0f);
        EXPECT_EQ(pid.GetLastError(), 5.0f) << "the error is still taken";
        EXPECT_FALSE(pid.IsOverflow());
    }
}

TEST(PIDController, GainsAndBoundsTravelInItsChunk)
{
    StrongPtr<XoPIDController> pid = new XoPIDController;
    pid->SetPID(0.5, 0.25, 2);
    pid->SetActuatorBounds(-3, 7);

    const std::vector<uint8_t> bytes = zeph::testing::WriteToMemory(pid.get());

    MemoryStream in;
    ASSERT_TRUE(in.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_EQ(in.GetObjectCount(), 1);
    auto* back = zeph_cast<XoPIDController>(in.GetObjectNo(0));
    ASSERT_NE(back, nullptr) << "made through the registered class";
    StrongPtr<XoPIDController> hold(back);
    EXPECT_EQ(back->GetKP(), 0.5f);
    EXPECT_EQ(back->GetKI(), 0.25f);
    EXPECT_EQ(back->GetKD(), 2.0f);
    EXPECT_EQ(back->GetActuatorMin(), -3.0f);
    EXPECT_EQ(back->GetActuatorMax(), 7.0f);
}
