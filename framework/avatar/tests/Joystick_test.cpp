// The avatar's joystick: no device of the class "XoUserJoystickHWIO" is
// part of the system, so the test registers one of its own (a hardware
// device whose buttons and axes it sets). The avatar obtains it when its
// user starts and lets it go when the user stops or the device stops; a
// deflection beyond the dead zone walks. Without the class, keyboard and
// mouse alone walk.
#include <gtest/gtest.h>

#include "core/kernel/ZephClasses.h"
#include "framework/avatar/tests/MovementSupport.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/user/HxUser.h"

using avatartest::SampleSession;

TEST(Joystick, WithoutTheDeviceClassKeysAndMouseWalk)
{
    // (The walking movement's tests may have made it known.)
    if (ClassDesc* known = zeph_FindClassDescByNameIC("XoUserJoystickHWIO"))
        zeph_UnregisterClass(known);
    SampleSession s;
    ASSERT_TRUE(s.Started());
    EXPECT_EQ(s.Puppet()->GetMovement().GetJoystick(), nullptr);
    const float z = s.Where().z;
    s.Hold(avatartest::kUp, 5);
    EXPECT_NEAR(s.Where().z - z, 5 * DNormalMovement::kDefaultWalkSpeed * 0.02f, 1e-3f);
}

TEST(Joystick, ObtainedAtTheStartWalkingBeyondTheDeadZoneAndReleased)
{
    XoUserJoystickHWIO::Register();
    XoUserJoystickHWIO::Rest();
    {
        SampleSession s;
        ASSERT_TRUE(s.Started());
        HxModelPuppet* puppet = s.Puppet();
        XoHardwareIO* joystick = puppet->GetMovement().GetJoystick();
        ASSERT_NE(joystick, nullptr) << "obtained when the user started";
        ASSERT_TRUE(joystick->IsStarted());

        // The walking button held, the forward axis within the dead zone
        // (0.2 of either half): nothing; beyond it: walking.
        XoUserJoystickHWIO::buttons[2] = true;
        XoUserJoystickHWIO::axes[0] = 0.58;
        float z = s.Where().z;
        s.Frames(5);
        EXPECT_NEAR(s.Where().z, z, 1e-4f);
        XoUserJoystickHWIO::axes[0] = 0.8; // x = 0.6: (0.6 - 0.2) x 1.25 x 2 = 1
        s.Frames(5);
        EXPECT_NEAR(s.Where().z - z, 5 * DNormalMovement::kDefaultWalkSpeed * 0.02f, 1e-3f);

        // A device that stops is let go; the keys still walk.
        joystick->Stop();
        s.Frames(1);
        EXPECT_EQ(puppet->GetMovement().GetJoystick(), nullptr);
        z = s.Where().z;
        s.Frames(3);
        EXPECT_NEAR(s.Where().z, z, 1e-4f);
        s.Hold(avatartest::kUp, 3);
        EXPECT_GT(s.Where().z, z + 0.2f);

        // A new start obtains it again; the user's stop lets it go.
        s.User()->OnInput(HXMSG_USER_STARTED, s.User());
        ASSERT_NE(puppet->GetMovement().GetJoystick(), nullptr);
        s.User()->Stop();
        EXPECT_EQ(puppet->GetMovement().GetJoystick(), nullptr);
    }
    XoUserJoystickHWIO::Rest();
    zeph_UnregisterClass(&XoUserJoystickHWIO::_CD);
}
