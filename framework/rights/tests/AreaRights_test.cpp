// The avatar's area rights under a server's script "AUTHORITY DENY LOCATION
// B1;L2": the floors of the sample project's house (building B1 with its
// levels L1 and L2) and floors tagged here, as the floor check after a move
// reads them; and the check after a change of location, which sends the
// avatar back to the last allowed place with "No authority to enter this
// area".
#include <gtest/gtest.h>

#include <filesystem>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephResources.h"
#include "core/scene/XoGroup.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/rights/HxAreaRights.h"
#include "framework/rights/tests/RightsTestSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"

using namespace rightstest;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

const std::filesystem::path kSample = ZEPH_SAMPLE_DIR;

} // namespace

// An avatar that keeps its message HUD's lines.
ZEPH_CLASS_DESC(HxInfoLinePuppet)
class HxInfoLinePuppet : public HxTestPuppet {
    ZEPH_DECLARE_CLASS(HxInfoLinePuppet)
    std::vector<std::string> lines;
    void AddInfoLine(const char* title, const char* text) override
    {
        lines.push_back(std::string(title) + "|" + text);
    }
};
ZEPH_IMPLEMENT_CLASS(HxInfoLinePuppet, HxTestPuppet, "Info line test puppet", "HxCore Test")

TEST(AreaRights, TheSampleHousesUpperLevelIsRefusedItsGroundFloorNot)
{
    RightsSession session({.script = {"AUTHORITY DENY LOCATION B1;L2", "AUTHORITY DENY LOCATION B4;;Attic",
                                      "AUTHORITY DENY LOCATION B5", "AUTHORITY DENY LOCATION B6;*"}});
    StrongPtr<XoGroup> house = new XoGroup("house");
    ASSERT_TRUE(zeph_LoadSceneFile(house, (kSample / "models" / "house.tre").c_str(), 1.0f, false));
    HxUser* user = session.User();
    const struct {
        const char* floor;
        bool refused;
    } floors[] = {{"Floor_Hall", false}, {"Floor_Living", false}, {"Floor_Landing", true}, {"Floor_Bedroom", true}};
    // Before the log-on there are no rights: every floor may be entered.
    for (const auto& f : floors)
        EXPECT_FALSE(hxrights::IsFloorRefused(user, house->FindChildByName(f.floor))) << f.floor;
    ASSERT_TRUE(session.LogOn());
    for (const auto& f : floors) {
        XoEntity* floor = house->FindChildByName(f.floor);
        ASSERT_TRUE(floor) << f.floor;
        EXPECT_EQ(hxrights::TagValue(floor, hxrights::kBuildingTag), "B1");
        EXPECT_EQ(hxrights::IsFloorRefused(user, floor), f.refused) << f.floor;
    }

    // Floors tagged here: a missing part ends the keys; a floor with a
    // building alone tests the building alone.
    const struct {
        const char* what;
        std::vector<const char*> tags;
        bool refused;
    } tagged[] = {
        {"no building tag", {"HxTrigger collide updateText Level L2"}, false},
        {"building and level denied together",
            {"HxTrigger collide updateText Building B1  ", "HxTrigger collide updateText Level L2"}, true},
        {"building alone of a level rule", {"HxTrigger collide updateText Building B1"}, false},
        {"a denied building", {"HxTrigger collide updateText Building B5", "HxTrigger collide updateText Level L1"},
            true},
        {"no level: the area is not asked",
            {"HxTrigger collide updateText Building B4", "HxTrigger collide updateText Area Attic"}, false},
        {"a building whose every level is denied, tagged without one", {"HxTrigger collide updateText Building B6"},
            false},
        {"with a level", {"HxTrigger collide updateText Building B6", "HxTrigger collide updateText Level L0"}, true},
        {"tags with case", {"hxtrigger collide updatetext Building B5"}, false},
    };
    for (const auto& t : tagged) {
        StrongPtr<XoGroup> floor = new XoGroup("floor");
        for (const char* tag : t.tags)
            floor->SetProperty(tag, "");
        EXPECT_EQ(hxrights::IsFloorRefused(user, floor), t.refused) << t.what;
    }

    // The check after a change of location asks every key, absent parts
    // empty.
    EXPECT_TRUE(hxrights::IsPlaceRefused(user, "B4", "", "Attic"));
    EXPECT_TRUE(hxrights::IsPlaceRefused(user, "B1", "L2", nullptr));
    EXPECT_FALSE(hxrights::IsPlaceRefused(user, "B1", "L1", "Hall"));
    EXPECT_FALSE(hxrights::IsPlaceRefused(user, nullptr, nullptr, nullptr));
}

TEST(AreaRights, ADeniedPlaceSendsTheAvatarBackToTheLastAllowedOne)
{
    static const bool registered = [] {
        zeph_RegisterClass(&HxInfoLinePuppet::_CD);
        return true;
    }();
    (void)registered;
    RightsSession session({.script = {"AUTHORITY DENY LOCATION B1;L2"}, .puppet = &HxInfoLinePuppet::_CD});
    ASSERT_TRUE(session.LogOn());
    auto* avatar = static_cast<HxInfoLinePuppet*>(session.User()->GetPuppet());
    ASSERT_TRUE(avatar);
    std::vector<Vector3> moves;
    auto move_to = [&](const Vector3& place) { moves.push_back(place); };
    auto place_at = [&](const Vector3& where) {
        avatar->GetRoot()->MoveTo(where);
    };

    // Refused before any place passed: it stays, silently.
    place_at(Vector3(3, 3, 3));
    EXPECT_FALSE(hxrights::CheckLocation(avatar, "B1", "L2", "Landing", move_to));
    EXPECT_TRUE(moves.empty());
    EXPECT_TRUE(avatar->lines.empty());
    Vector3 last;
    EXPECT_FALSE(hxrights::GetLastAllowedPlace(last));

    place_at(Vector3(1, 0, 2));
    EXPECT_FALSE(hxrights::CheckLocation(avatar, "B1", "L1", "Hall", move_to));
    ASSERT_TRUE(hxrights::GetLastAllowedPlace(last));
    EXPECT_EQ(last, Vector3(1, 0, 2));

    place_at(Vector3(1, 3, 6));
    EXPECT_TRUE(hxrights::CheckLocation(avatar, "B1", "L2", "Landing", move_to));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], Vector3(1, 0, 2));
    EXPECT_EQ(
        avatar->lines, std::vector<std::string>{"No authority to enter this area|No authority to enter this area"});

    // A user without rights goes anywhere, and nothing is recorded.
    session.User()->RemoveInputHandler(session.Authority());
    place_at(Vector3(7, 3, 7));
    EXPECT_FALSE(hxrights::CheckLocation(avatar, "B1", "L2", "Landing", move_to));
    ASSERT_TRUE(hxrights::GetLastAllowedPlace(last));
    EXPECT_EQ(last, Vector3(1, 0, 2));
    EXPECT_EQ(moves.size(), 1u);
}
