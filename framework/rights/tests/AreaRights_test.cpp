// The avatar's area rights as the server grants them: a model avatar in the
// sample project's house (building B1, its levels L1 and L2) logs on to our
// session server on a loopback port, whose log-on script says "AUTHORITY
// DENY LOCATION B1;L2". The avatar asks the rights handler before it steps
// onto a floor and after each change of location.
#include <gtest/gtest.h>

#include <cstdio>

#include "framework/avatar/HxAreaRights.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/rights/tests/RightsTestSupport.h"
#include "framework/user/HxUser.h"

using namespace rightstest;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

constexpr const char* kNoAuthority = "No authority to enter this area|No authority to enter this area";

// A rights session in the sample house with a recording model avatar.
class HouseRights : public ::testing::Test {
protected:
    static Options InTheHouse(std::vector<std::string> script)
    {
        avatartest::UseSamplePaths(true);
        RecordingPuppet::Register();
        return {.script = std::move(script), .puppet = &RecordingPuppet::_CD, .model = "house.tre"};
    }
    ~HouseRights() override { avatartest::UseSamplePaths(false); }

    // A jump to the point with the eye 1.68 m above the floor height y.
    static void GoTo(RightsSession& session, float x, float z, float y = 0.0f)
    {
        char text[96];
        std::snprintf(text, sizeof text, "GOTO XYZ %g %g %g", static_cast<double>(x), static_cast<double>(y + 1.68f),
                      static_cast<double>(z));
        const hxtest::ScriptResult result = session.Session().Run(text);
        EXPECT_TRUE(result.ok) << result.Text();
    }
    static RecordingPuppet* Avatar(RightsSession& session)
    {
        return zeph_cast<RecordingPuppet>(session.User()->GetPuppet());
    }
    static std::string FloorOf(RightsSession& session)
    {
        XoEntity* floor = Avatar(session)->GetCurrentFloor();
        return floor ? floor->GetName() : "<none>";
    }
};

} // namespace

TEST_F(HouseRights, TheServersScriptRefusesTheUpperLevelAndNotTheBuilding)
{
    RightsSession session(InTheHouse({"AUTHORITY DENY LOCATION B1;L2"}));
    RecordingPuppet* avatar = Avatar(session);
    ASSERT_TRUE(avatar);
    ASSERT_EQ(hxavatar::FindAreaAuthority(session.User()), static_cast<HxAreaAuthority*>(session.Authority()))
        << "the avatar finds the rights handler by its class";

    // Before the log-on there are no rights: the landing may be entered.
    GoTo(session, 2, 6, 3.0f);
    EXPECT_EQ(FloorOf(session), "Floor_Landing");
    GoTo(session, 2, 1);
    EXPECT_EQ(FloorOf(session), "Floor_Hall");

    ASSERT_TRUE(session.LogOn());
    HxAuthority* rights = session.Authority();
    EXPECT_EQ(rights->GetAuthority("LOCATION", "B1"), HxAuthority::DEFAULT) << "the building alone is allowed";
    EXPECT_EQ(rights->GetAuthority("LOCATION", "B1;L1;Living"), HxAuthority::DEFAULT);
    EXPECT_EQ(rights->GetAuthority("LOCATION", "B1;L2"), HxAuthority::DENY);

    // A jump onto the landing or the bedroom is refused; the living room
    // on the ground floor is not.
    for (const Vector3& upper : {Vector3(2, 3, 6), Vector3(8, 3, 4)}) {
        GoTo(session, upper.x, upper.z, upper.y);
        EXPECT_EQ(FloorOf(session), "Floor_Hall");
        EXPECT_TRUE(avatar->IsBlocked());
    }
    GoTo(session, 8, 1.5f);
    EXPECT_EQ(FloorOf(session), "Floor_Living");

    // The floor check itself: the avatar put above the landing by hand.
    avatar->GetRoot()->MoveTo(Vector3(2, 3.0f, 6));
    EXPECT_TRUE(avatar->CheckCollision()) << "refused";
    EXPECT_EQ(FloorOf(session), "Floor_Living") << "the floor stays the one it stood on";
}

TEST_F(HouseRights, ADeniedLocationSendsTheAvatarBackToTheLastAllowedPlace)
{
    RightsSession session(InTheHouse({"AUTHORITY DENY LOCATION B1;L2"}));
    RecordingPuppet* avatar = Avatar(session);
    ASSERT_TRUE(avatar);
    ASSERT_TRUE(session.LogOn());

    // Told a denied place before any place passed (the avatar's walk before
    // the log-on forgotten): it stays, silently.
    hxavatar::_ForgetLastAllowedPlaceForTests();
    avatar->TakeInfo();
    avatar->GetRoot()->MoveTo(Vector3(2, 0, 1));
    avatar->UpdateLocation("Level", "L2");
    avatar->GetRoot()->UpdateWorldSpace();
    EXPECT_NEAR((avatar->GetWorldPosition() - Vector3(2, 0, 1)).Length(), 0.0f, 1e-4f);
    EXPECT_FALSE(avatartest::AnyHas(avatar->TakeInfo(), "No authority"));
    avatar->UpdateLocation("Level", "L1");

    // Into the living room (level L1): the last allowed place.
    GoTo(session, 5.5f, 1.5f);
    EXPECT_EQ(FloorOf(session), "Floor_Living");
    avatar->GetRoot()->UpdateWorldSpace();
    const Vector3 allowed = avatar->GetWorldPosition();
    avatar->TakeInfo();

    // Moved on, then told it is on level L2: back, with the message.
    GoTo(session, 6, 5);
    avatar->UpdateLocation("Level", "L2");
    avatar->GetRoot()->UpdateWorldSpace();
    EXPECT_NEAR((avatar->GetWorldPosition() - allowed).Length(), 0.0f, 1e-4f);
    EXPECT_EQ(avatartest::CountOf(avatar->TakeInfo(), kNoAuthority), 1);
}

TEST_F(HouseRights, ALaterLogOnsScriptChangesNothing)
{
    RightsSession session(InTheHouse({"AUTHORITY DENY LOCATION B1;L2"}));
    ASSERT_TRUE(session.LogOn());
    session.Client()->Logoff();
    session.User()->Stop();
    ASSERT_TRUE(session.User()->Start());
    ASSERT_TRUE(session.LogOn("Anna"));
    EXPECT_EQ(session.Authority()->GetRuleCount(), 0) << "the table was closed by the first script";
    GoTo(session, 2, 6, 3.0f);
    EXPECT_EQ(FloorOf(session), "Floor_Landing");
}
