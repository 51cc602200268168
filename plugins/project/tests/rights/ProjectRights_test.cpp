// Rights tried as a new user would meet them: our session server with a
// log-on script that denies the sample house's upper level, the project
// application on the sample project logged on to it, the avatar walking up
// the stairs and kept on them; the console's "AUTHORITY ALLOW * *" refused
// with one clear line, and the stairs still end where they did.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/avatar/HxAreaRights.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/multiuser/tests/MultiUserSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

constexpr int kUp = 0x26;

std::string FloorOf(HxModelPuppet* avatar)
{
    XoEntity* floor = avatar->GetCurrentFloor();
    return floor && floor->GetName() ? floor->GetName() : "<none>";
}

} // namespace

TEST(ProjectRights, TheServersScriptKeepsTheWalkerOffTheUpperLevel)
{
    hxavatar::_ForgetLastAllowedPlaceForTests();
    mutest::Loopback loop({}, {"AUTHORITY DENY LOCATION B1;L2"}, projecttest::ProjectOptions());
    hxtest::Session& session = loop.Session();
    auto* avatar = zeph_cast<HxModelPuppet>(session.User()->GetPuppet());
    ASSERT_NE(avatar, nullptr);
    // From the foot of the stairs, facing up them.
    auto climb = [&] {
        const hxtest::ScriptResult result =
            session.Run("GOTO XYZ 0.6 1.68 1\nframes 1\nkey down " + std::to_string(kUp) + "\nframes 70\nkey up " +
                        std::to_string(kUp));
        EXPECT_TRUE(result.ok) << result.Text();
        return result.transcript;
    };
    // Before the log-on nothing is denied: up to the landing.
    avatar->SetAz(0.0f);
    climb();
    EXPECT_EQ(FloorOf(avatar), "Floor_Landing");

    ASSERT_TRUE(loop.Logon("Anna"));
    ASSERT_TRUE(loop.FramesUntil([&] { return loop.Client()->IsLoggedOn(); }));
    avatar->SetAz(0.0f);
    climb();
    EXPECT_EQ(FloorOf(avatar), "Step09") << "the last step below the landing";
    EXPECT_TRUE(avatar->IsBlocked());

    // What the user types cannot grant the level.
    session.TakeTranscript();
    session.User()->OnText("AUTHORITY ALLOW * *", HxOrigin::Local);
    const std::vector<std::string> lines = session.TakeTranscript();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG: \"AUTHORITY\" refused: origin local"), 1)
        << ::testing::PrintToString(lines);
    avatar->SetAz(0.0f);
    climb();
    EXPECT_EQ(FloorOf(avatar), "Step09");
    EXPECT_TRUE(avatar->IsBlocked());
}
