// The motion controller integrating its velocities over engine frames, and
// the motion sensor reporting controller-given and inherited motion.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/scene/XoMotionController.h"
#include "core/scene/XoMotionSensor.h"
#include "core/testing/FixedFrames.h"

using scenetest::Near;
using zeph::testing::FixedFrames;
using zephTypes::Quaternion;
using zephTypes::Vector3;

namespace {

constexpr float kPi = 3.14159265f;

// A body driven by an enabled controller, ready for frames to run. The controller must be attached
// before Enable, which fails while it has no entity.
struct Driven {
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoGroup* body = new XoGroup("body", root);
    StrongPtr<XoMotionController> motion = new XoMotionController;

    Driven()
    {
        body->SetController(motion);
        EXPECT_TRUE(motion->Enable());
    }
    // Disabled before the members are destroyed, so the controller is switched off while its body
    // still exists.
    ~Driven() { motion->Disable(); }
};

TEST(MotionController, IntegratesVelocityThenAcceleration)
{
    EXPECT_FALSE(XoMotionController().Enable()) << "no entity";
    Driven d;
    // Each frame lasts 500 ms, so a velocity of 1 moves the body by 0.5.
    FixedFrames frames(500);
    d.motion->SetVel(Vector3(1, 0, 0));
    frames.Run();
    EXPECT_TRUE(Near(d.body->GetPosition(), Vector3(0.5f, 0, 0)));

    d.motion->SetAccel(Vector3(2, 0, 0));
    frames.Run();
    // The step uses the old velocity: 0.5 + 1 * 0.5 = 1.0. Only then does the acceleration raise
    // it to 1 + 2 * 0.5 = 2. Swapping the two would put the body at 1.5.
    EXPECT_TRUE(Near(d.body->GetPosition(), Vector3(1.0f, 0, 0))) << "moved by the velocity before the step";
    EXPECT_TRUE(Near(d.motion->GetMotionInfo().vel, Vector3(2, 0, 0)));
}

TEST(MotionController, TurnsByItsAngularVelocityKeepingAUnitQuaternion)
{
    Driven d;
    d.motion->SetAngVel(Vector3(0, kPi, 0));
    FixedFrames frames(10);
    // 100 frames of 10 ms make one second, and pi radians per second give half a turn. Many small
    // steps also let any drift of the quaternion's length show up.
    frames.Run(100);
    const Quaternion& q = d.body->GetQuat();
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    EXPECT_TRUE(Near(d.body->GetDirection(), Vector3(0, 0, -1), 1e-3f)) << "half a turn about y";
}

TEST(MotionController, PropertiesAndStoredState)
{
    Driven d;
    ASSERT_TRUE(d.motion->SetProperty("AngVel", "0 1 0"));
    EXPECT_TRUE(Near(d.motion->GetMotionInfo().angVel, Vector3(0, 1, 0)));
    d.motion->SetVel(Vector3(1, 2, 3));
    d.motion->SetAngAccel(Vector3(0, 0, 4));
    d.motion->GetMotionInfo().transform.SetPosition(Vector3(7, 8, 9));

    StrongPtr<XoStreamed> back = tracktest::Read(tracktest::Write(d.motion));
    // A borrowed pointer: back owns the object and has to stay in scope while read and info are
    // used.
    auto* read = zeph_cast<XoMotionController>(back.get());
    ASSERT_NE(read, nullptr);
    const MotionInfo_t& info = read->GetMotionInfo();
    EXPECT_TRUE(Near(info.vel, Vector3(1, 2, 3)));
    EXPECT_TRUE(Near(info.angVel, Vector3(0, 1, 0)));
    EXPECT_TRUE(Near(info.angAccel, Vector3(0, 0, 4)));
    // The stored state keeps whether a position was set at all, besides its value.
    EXPECT_TRUE(info.transform.HasPosition());
    EXPECT_TRUE(Near(info.transform.GetPosition(), Vector3(7, 8, 9)));
}

TEST(MotionSensor, ReportsControllerAndInheritedMotion)
{
    Driven d;
    d.motion->SetAngVel(Vector3(0, 1, 0));
    StrongPtr<XoMotionSensor> own = d.body->RequestMotionSensor();
    // The velocity at an offset is w x r: (0,1,0) x (0,0,1) = (1,0,0).
    EXPECT_TRUE(Near(own->GetVel(Vector3(0, 0, 1)), Vector3(1, 0, 0)));
    EXPECT_TRUE(Near(own->GetAngVel(), Vector3(0, 1, 0)));

    auto* child = new XoEntity("child", d.body);
    child->MoveTo(0, 0, 2);
    StrongPtr<XoMotionSensor> sensor = child->RequestMotionSensor();
    // The child has no controller; its motion comes from the turning parent, and an offset of 2
    // doubles the speed.
    EXPECT_TRUE(Near(sensor->GetVel(), Vector3(2, 0, 0))) << "w x r";
    EXPECT_TRUE(Near(sensor->GetAngVel(), Vector3(0, 1, 0)));

    FixedFrames frames(16);
    child->LockPosition();
    // A frame has to run before the sensor reflects the lock. The angular velocity is still
    // inherited.
    frames.Run();
    EXPECT_TRUE(Near(sensor->GetVel(), Vector3(0, 0, 0))) << "a locked position inherits no velocity";
    EXPECT_TRUE(Near(sensor->GetAngVel(), Vector3(0, 1, 0)));

    child->SetParent(nullptr); // deleted
    frames.Run();
    // The sensor outlives its entity through the StrongPtr. It then reports no entity and zero
    // motion, even for an offset point.
    EXPECT_EQ(sensor->GetEntity(), nullptr);
    EXPECT_TRUE(Near(sensor->GetMotionInfo().angVel, Vector3(0, 0, 0)));
    EXPECT_TRUE(Near(sensor->GetVel(Vector3(0, 0, 1)), Vector3(0, 0, 0)));
}

} // namespace
