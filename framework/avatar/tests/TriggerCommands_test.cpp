// The trigger commands that move and dress the avatar go through its own
// operations: "setcampos" and "setcamposfixed" jump (onto the floor below),
// "setcamrot" turns the avatar and tilts its eye, "camlink" puts an entity
// at the eye, "changepuppet" and "changepuppettexture" change the body,
// "updateText" changes the avatar's location.
#include <gtest/gtest.h>

#include <string>

#include "core/scene/XoGroup.h"
#include "framework/avatar/tests/SampleSupport.h"

using avatartest::SampleSession;
using zephTypes::Vector3;

TEST(AvatarTriggers, TriggerCommandsUseTheAvatarsOperations)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();

    // x, z, y in millimetres; the jump lands on the floor below.
    s.Run("HXTRIGGER setcampos 6000 6000 1000");
    EXPECT_NEAR((puppet->GetWorldPosition() - Vector3(6, 0, 6)).Length(), 0.0f, 1e-4f);
    EXPECT_STREQ(puppet->GetCurrentFloor()->GetName(), "Floor_Living");
    s.Run("HXTRIGGER setcampos 2000 5000");
    EXPECT_NEAR((puppet->GetWorldPosition() - Vector3(2, 0, 5)).Length(), 0.0f, 1e-4f);
    EXPECT_STREQ(puppet->GetCurrentFloor()->GetName(), "Floor_Hall");
    s.Run("HXTRIGGER setcamposfixed 2000 6000 1500");
    EXPECT_NEAR(puppet->GetEyeHeight(), 0.0f, 1e-6f);
    s.Run("HXTRIGGER setcamoffset 1700");

    s.Run("HXTRIGGER setcamrot 90 0 10");
    EXPECT_NEAR(puppet->GetAz(), 1.5707964f, 1e-5f);
    EXPECT_NEAR(puppet->GetEl(), 0.17453292f, 1e-5f);
    EXPECT_NEAR(puppet->GetRoot()->GetEl(), 0.0f, 1e-6f) << "the root turns about the vertical only";

    s.Run("HXTRIGGER camlink Door");
    XoEntity* door = s.Session().World()->FindChildByName("Door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetParent(), puppet->GetCameraRoot()) << "at the eye";

    s.Run("HXTRIGGER changepuppet man.tre");
    EXPECT_STREQ(puppet->GetModelName(), "man.tre");
    EXPECT_EQ(puppet->GetFrameCount(), 8);
    hxtest::ScriptResult result = s.Run("HXTRIGGER changepuppettexture blue");
    EXPECT_FALSE(avatartest::AnyHas(result.transcript, "consumed")) << "man.tre has no texture sets";

    s.Info();
    s.Transcript();
    s.Run("HXTRIGGER updateText Area Kitchen");
    EXPECT_STREQ(puppet->GetLocationValue("Area"), "Kitchen");
    EXPECT_TRUE(avatartest::AnyHas(s.Info(), "Entering |Kitchen"));
    EXPECT_EQ(avatartest::CountOf(s.Transcript(), "TEXT PUPPET LOCATION Area Kitchen"), 2)
        << "the command's and the avatar's";
    s.Run("HXTRIGGER updateText Area Kitchen");
    EXPECT_EQ(avatartest::CountOf(s.Transcript(), "TEXT PUPPET LOCATION Area Kitchen"), 1) << "the same value again";
}
