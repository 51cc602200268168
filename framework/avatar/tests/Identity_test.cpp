// Who and where the avatar is: its id, its log-on name (once) and display
// name (told only on a change), the location list and its updates (told
// to the session once per new value, "Entering " for an area, the front
// ends, then the area-rights check), and the area rights through a rights
// handler of the test's own: a floor of a denied area is not entered, a
// location that is denied sends the avatar back to the last allowed place.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/kernel/ZephClasses.h"
#include "core/scene/XoGroup.h"
#include "framework/HxCore.h"
#include "framework/avatar/HxAreaRights.h"
#include "framework/avatar/HxLocation.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"

using avatartest::SampleSession;
using zephTypes::Vector3;

ZEPH_CLASS_DESC(TestRights)

// Rights of the test's own under the rights handler's class id: every key
// allowed but those denied, each key asked written down.
class TestRights : public HxUserInputHandler, public HxAreaAuthority {
    ZEPH_DECLARE_CLASS_ID(TestRights, zeph::ClassId("HxAuthority"))

    int32_t GetAuthority(const char* right, const char* key) override
    {
        asked.push_back(std::string(right) + " " + key);
        return denied.count(key) ? -1 : 1;
    }
    std::set<std::string> denied;
    std::vector<std::string> asked;
};

ZEPH_IMPLEMENT_CLASS(TestRights, HxUserInputHandler, "Test rights", "HxCore Test")

namespace {

// Registered while it lives.
struct RightsClass {
    RightsClass() { zeph_RegisterClass(&TestRights::_CD); }
    ~RightsClass() { zeph_UnregisterClass(&TestRights::_CD); }
};

} // namespace

TEST(Identity, TheLocationList)
{
    HxLocation list;
    list.SetLocation("Building", "B1");
    list.SetLocation("level", "L1");
    list.SetLocation("LEVEL", "L2");
    list.SetLocation(nullptr, "unnamed");
    list.SetLocation("Area", nullptr);
    ASSERT_EQ(list.GetLocationCount(), 4);
    EXPECT_STREQ(list.GetLocationCategory(1), "level") << "the first spelling stays";
    EXPECT_STREQ(list.GetLocationValue("Level"), "L2");
    EXPECT_STREQ(list.GetLocationValue(""), "unnamed");
    EXPECT_EQ(list.GetLocationValue(nullptr), nullptr);
    EXPECT_STREQ(list.GetLocationValue("area"), "");
    EXPECT_EQ(list.GetLocationValue("Room"), nullptr);
    EXPECT_EQ(list.GetLocationCategory(4), nullptr);
    EXPECT_EQ(list.GetLocationCategory(-1), nullptr);

    HxLocation other = list;
    EXPECT_TRUE(list.IsEqual(other));
    other.SetLocation("level", "l2");
    other.SetLocation("Room", "R9");
    EXPECT_TRUE(list.IsEqual(other)) << "values without regard to case; pairs only the other has are not looked at";
    EXPECT_FALSE(other.IsEqual(list)) << "a category the other lacks is an empty value";
    other.SetLocation("Building", "B2");
    EXPECT_FALSE(list.IsEqual(other));
    // Texts are cut at 255 characters.
    list.SetLocation(std::string(300, 'c').c_str(), std::string(300, 'v').c_str());
    EXPECT_EQ(std::string(list.GetLocationValue(std::string(255, 'c').c_str())), std::string(255, 'v'));
}

TEST(Identity, NamesAndLocationsAreToldOnChangesOnly)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    EXPECT_EQ(puppet->GetID(), HxPuppet::kNoID);
    puppet->SetID(42);
    EXPECT_EQ(puppet->GetID(), 42u);
    EXPECT_EQ(std::string(puppet->GetRoot()->GetPropertyByName("ClientID")->ToString().c_str()), "42");

    s.Transcript();
    puppet->SetName("anna");
    puppet->SetName("bob");
    EXPECT_STREQ(puppet->GetName(), "anna");
    EXPECT_EQ(s.Transcript(), (std::vector<std::string>{"USER_ADDED anna", "PUPPETNAME_CHANGED anna"}));

    puppet->SetDisplayName("Anna A");
    EXPECT_STREQ(puppet->GetRoot()->GetName(), "[Root] Anna A");
    EXPECT_EQ(s.Transcript(), (std::vector<std::string>{"PUPPETNAME_CHANGED anna"}));
    puppet->SetDisplayName("Anna A");
    EXPECT_TRUE(s.Transcript().empty()) << "the same text sends nothing";
    puppet->SetDisplayName(nullptr);
    EXPECT_STREQ(puppet->GetDisplayName(), "");
    EXPECT_STREQ(puppet->GetRoot()->GetName(), "[Root] ");

    // Locations: one text per new value; a change of case is a new value.
    s.Info();
    const auto updates = [&](const char* category, const char* value) {
        puppet->UpdateLocation(category, value);
        return avatartest::CountOf(s.Transcript(), "TEXT PUPPET LOCATION");
    };
    // (The hall's floor told the building, level and area already.)
    EXPECT_STREQ(puppet->GetLocationValue("Area"), "Hall");
    EXPECT_EQ(updates("Area", "Kitchen"), 1);
    EXPECT_EQ(updates("Area", "Kitchen"), 0);
    EXPECT_EQ(updates("AREA", "kitchen"), 1);
    EXPECT_STREQ(puppet->GetLocationValue("area"), "kitchen");
    EXPECT_EQ(updates("Level", "L5"), 1);
    EXPECT_EQ(puppet->GetLocationsCount(), 3);
    const std::vector<std::string> info = s.Info();
    EXPECT_EQ(avatartest::CountOf(info, "Entering |"), 2) << "areas only";
    EXPECT_TRUE(avatartest::AnyHas(info, "Entering |kitchen"));
}

// A floor whose building and level are denied is not entered; a floor with
// only a building tag asks only for the building.
TEST(Identity, TheAreaRightsKeepTheAvatarOffDeniedFloors)
{
    RightsClass registered;
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    StrongPtr<TestRights> rights = new TestRights;
    rights->denied = {"B1;L2"};
    s.User()->AddInputHandler(rights);
    ASSERT_EQ(hxavatar::FindAreaAuthority(s.User()), static_cast<HxAreaAuthority*>(rights.get()));

    // Up the stairs (level L1) to the landing (level L2): not further.
    s.GoTo(0.6f, 1.0f);
    s.Face(0);
    s.Hold(avatartest::kUp, 70);
    EXPECT_STREQ(puppet->GetCurrentFloor()->GetName(), "Step09");
    EXPECT_TRUE(puppet->IsBlocked());
    EXPECT_LT(s.Where().z, 4.7f);
    EXPECT_TRUE(avatartest::AnyHas(rights->asked, "LOCATION B1;L2")) << "the building, then building and level";
    EXPECT_FALSE(avatartest::AnyHas(rights->asked, "LOCATION B1;L2;Landing")) << "denied at the level";

    // A floor with a building only: only the building is asked.
    bitmap_test::TempDir dir;
    StrongPtr<XoGroup> model = new XoGroup("annex");
    XoGeometry* floor = avatartest::MakeFloor("Annex", model, Vector3(30, 0, 0), 4.0f);
    floor->SetProperty("HxTrigger collide updateText Building B7", "");
    ASSERT_TRUE(model->SaveTree((dir / "annex.tre").c_str(), 0x27));
    ASSERT_NE(s.Session().Scene()->LoadScene((dir / "annex.tre").c_str()), nullptr);
    rights->asked.clear();
    s.Run("GOTO XYZ 30 1.7 0");
    EXPECT_STREQ(puppet->GetCurrentFloor()->GetName(), "Annex");
    // The floor's building, then the check after its trigger changed the
    // location (the level and area are still the stairs').
    EXPECT_EQ(rights->asked, (std::vector<std::string>{"LOCATION B7", "LOCATION B7", "LOCATION B7;L1",
                                                       "LOCATION B7;L1;Stairs"}));
    rights->denied = {"B7"};
    s.GoTo(2, 2);
    s.Run("GOTO XYZ 30 1.7 1");
    EXPECT_STREQ(puppet->GetCurrentFloor()->GetName(), "Floor_Hall") << "refused";
    s.User()->RemoveInputHandler(rights);
}

// After each change of location the avatar asks for the building, then
// building and level, then all three; a denied place sends it back to the
// last allowed one.
TEST(Identity, ADeniedLocationSendsTheAvatarBack)
{
    RightsClass registered;
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    StrongPtr<TestRights> rights = new TestRights;
    s.User()->AddInputHandler(rights);
    // Into the living room: its area is allowed, so that is the last
    // allowed place.
    s.GoTo(9, 6);
    EXPECT_TRUE(avatartest::AnyHas(rights->asked, "LOCATION B1;L1;Living"));
    const Vector3 allowed = puppet->GetWorldPosition();
    s.GoTo(10, 6.5f);
    rights->denied = {"B1;L3"};
    s.Info();
    puppet->UpdateLocation("Level", "L3");
    EXPECT_NEAR((puppet->GetWorldPosition() - allowed).Length(), 0.0f, 1e-4f);
    EXPECT_TRUE(avatartest::AnyHas(s.Info(), "No authority to enter this area|No authority to enter this area"));
    s.User()->RemoveInputHandler(rights);
}

// The keys asked: building, building;level, building;level;area; a null
// part ends the questions (allowed there), an empty one is asked like any.
TEST(Identity, TheKeysOfAnArea)
{
    TestRights rights;
    const struct {
        const char *building, *level, *area;
        const char* denied;
        bool result;
        std::vector<std::string> asked;
    } cases[] = {
        {"B", "L", "A", "", false, {"LOCATION B", "LOCATION B;L", "LOCATION B;L;A"}},
        {"B", "L", "A", "B;L", true, {"LOCATION B", "LOCATION B;L"}},
        {"B", nullptr, "A", "B;;A", false, {"LOCATION B"}},
        {"B", "", "", "B;;", true, {"LOCATION B", "LOCATION B;", "LOCATION B;;"}},
        {"B", "L", nullptr, "B", true, {"LOCATION B"}},
        {nullptr, "L", "A", "", false, {}},
    };
    for (const auto& c : cases) {
        rights.asked.clear();
        rights.denied = {c.denied};
        EXPECT_EQ(hxavatar::IsAreaDenied(&rights, c.building, c.level, c.area), c.result);
        EXPECT_EQ(rights.asked, c.asked);
    }
    EXPECT_FALSE(hxavatar::IsAreaDenied(nullptr, "B", "L", "A")) << "without rights every place is allowed";
}

TEST(Identity, TheFrameworksClassListHoldsBothAvatars)
{
    XoPlugInLib* lib = &HxCore::library;
    int32_t puppet = -1, model = -1;
    for (int32_t i = 0; i < lib->GetClassCount(); ++i) {
        if (lib->GetClassNo(i) == &HxPuppet::_CD)
            puppet = i;
        if (lib->GetClassNo(i) == &HxModelPuppet::_CD)
            model = i;
    }
    ASSERT_GE(puppet, 0);
    EXPECT_EQ(model, puppet + 1) << "right after the avatar base";
    EXPECT_TRUE(HxPuppet::_CD.IsAbstract());
    EXPECT_FALSE(HxModelPuppet::_CD.IsAbstract());
    StrongPtr<HxPuppet> made = zeph_cast<HxPuppet>(zeph_CreateClassByName("HxModelPuppet"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetRoot()->GetName(), "ModelPuppet");
}
