// The entity service of the framework: paths from the roots that leave out
// pass-on entities and unnamed ancestors, relative paths, lookups by path,
// name and pattern with ".", "..", "..." and "~", on-demand content loaded
// only when asked, the roots list with its notices, and bad path texts and
// patterns answered with null and a debug line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/scene/XoGroup.h"
#include "core/scene/XoOnDemand.h"
#include "core/testing/CoreTestEnvironment.h"
#include "framework/world/HxEntityManager.h"
#include "framework/world/WildcardMatch.h"
#include "platform/MessageBox.h"

extern "C" bool RegisterPlugInClasses_HxCore();

namespace {

// An entity with this bit has no path of its own, and the paths of its children leave its name
// out; SetUp gives it to "Part [tag]".
constexpr uint32_t kPassOn = 0x80;
constexpr uint32_t kTilde = XoEntityManager::HINT_TILDE_PATH;

using zeph::testing::DebugLines;

class Environment : public zeph::testing::CoreEnvironment {
public:
    Environment() : zeph::testing::CoreEnvironment(zeph::testing::Log()) {}
    void SetUp() override
    {
        // The base environment is set up before the framework's classes are registered, and debug
        // lines are captured from then on, so the tests can count what was reported through
        // DebugLines().
        zeph::testing::CoreEnvironment::SetUp();
        ASSERT_TRUE(RegisterPlugInClasses_HxCore());
        zeph::testing::CaptureDebugLines();
    }
};

// The initialiser registers the environment before RUN_ALL_TESTS starts. GoogleTest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// What the manager tells its subscribers.
class Listener : public XoAggregated {
public:
    void OnMessage(int32_t msg, void* data) override { heard.push_back({msg, data}); }
    struct Heard {
        int32_t msg;
        void* data;
        bool operator==(const Heard&) const = default;
    };
    // Notices in order of arrival. The defaulted comparison looks at the data pointer itself, so a
    // test checks which object was reported and not just one that is equal to it.
    std::vector<Heard> heard;
};

// An on-demand entity whose content is one entity "Cellar".
class CellarOnDemand : public XoOnDemand {
public:
    explicit CellarOnDemand(const char* name, XoGroup* parent) : XoOnDemand(name, parent) {}
    bool OnLoad() override
    {
        // The content is hung under the loaded scene and not under this entity, so its root is
        // GetLoadedScene(); the on-demand test relies on that.
        new XoEntity("Cellar", GetLoadedScene());
        return true;
    }
};

std::string Text(const zephTypes::DynString& s) { return s.IsEmpty() ? "<none>" : s.c_str(); }

const char* NameOf(const XoEntity* e) { return XoNamed::GetName(e); }

// $$SCENE
//   House
//     Window
//     (unnamed group)
//       Hall
//         Door
//     "Part [tag]" (pass-on)
//       Knob
//   Shed
//     Door
// Yard (a second root)
//   Lamp
class EntityPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The captured lines are shared by the whole program, so they are emptied here; otherwise
        // a test that expects none, or an exact number, would count those of an earlier test.
        DebugLines().clear();
        manager = new HxEntityManager;
        // The order of creation matters: House comes before Shed, so the Door below Hall is the
        // first in tree order, and lookups of plain "Door" expect that one.
        house = new XoGroup("House", world.get());
        window = new XoEntity("Window", house);
        unnamed = new XoGroup(nullptr, house);
        hall = new XoGroup("Hall", unnamed);
        door = new XoEntity("Door", hall);
        part = new XoGroup("Part [tag]", house);
        part->SetHint(kPassOn);
        knob = new XoEntity("Knob", part);
        shed = new XoGroup("Shed", world.get());
        shed_door = new XoEntity("Door", shed);
        lamp = new XoEntity("Lamp", yard.get());
        // World is listed before yard. The order of the collected matches and the index checks
        // after RemoveRoot depend on it.
        manager->AddRoot(world.get());
        manager->AddRoot(yard.get());
    }

    StrongPtr<XoGroup> world = new XoGroup("$$SCENE");
    StrongPtr<XoGroup> yard = new XoGroup("Yard");
    // Members are destroyed in reverse order, so this reference is released before those to the
    // two roots the manager is subscribed to.
    StrongPtr<HxEntityManager> manager;
    XoGroup* house = nullptr;
    XoEntity* window = nullptr;
    XoGroup* unnamed = nullptr;
    XoGroup* hall = nullptr;
    XoEntity* door = nullptr;
    XoGroup* part = nullptr;
    XoEntity* knob = nullptr;
    XoGroup* shed = nullptr;
    XoEntity* shed_door = nullptr;
    XoEntity* lamp = nullptr;
};

TEST(WildcardMatch, Cases)
{
    // Some rows reach special branches. "a*b" against itself is settled by the comparison for
    // equality. "xaaab" fits "*a?b" once the star has taken "xa", leaving "aab" for "a?b". With
    // "abcbd" and "a*bc" the star takes text up to the end and "bc" is left over, so the answer is
    // false.
    const struct {
        const char* text;
        const char* pattern;
        bool fits;
    } cases[] = {
        {"Door", "Door", true},   {"Door", "door", false}, {"Door", "D?or", true},  {"Door", "D??r", true},
        {"Door", "D?r", false},   {"Door", "*", true},     {"", "*", true},         {"", "", true},
        {"Door", "", false},      {"", "?", false},        {"abcbc", "a*bc", true}, {"abcbd", "a*bc", false},
        {"xaaab", "*a?b", true},  {"a*b", "a*b", true},    {"Door", "**D*r*", true}, {nullptr, nullptr, true},
        {nullptr, "*", true},     {"Door", nullptr, false}, {"Ho\\use", "Ho*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.fits) << (c.text ? c.text : "null") << " / "
                                                             << (c.pattern ? c.pattern : "null");
}

TEST(EntityManagerService, TheCoreFindsTheFrameworksImplementation)
{
    // The service is asked for by the description of the core's base class; the second cast then
    // shows that the object behind it is the framework's class.
    auto* service = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD));
    ASSERT_NE(service, nullptr);
    EXPECT_NE(zeph_cast<HxEntityManager>(service), nullptr);
    EXPECT_TRUE(service->IsStarted());
    EXPECT_EQ(zeph_GetService(&XoEntityManager::_CD), service) << "one service";
}

TEST_F(EntityPaths, PathsLeaveOutPassOnEntitiesAndUnnamedAncestors)
{
    StrongPtr<XoEntity> detached = new XoEntity("Loose");
    StrongPtr<XoGroup> unlisted = new XoGroup("Elsewhere");
    // Named and with a parent, yet without a path, because its root was never added to the
    // manager.
    auto* stray = new XoEntity("Stray", unlisted.get());
    // An unnamed entity has no path, while an unnamed ancestor is merely left out of the paths
    // below it, as the group above Hall shows.
    auto* nameless = new XoEntity(nullptr, house);
    const struct {
        XoEntity* entity;
        const char* path;
    } cases[] = {
        {world.get(), "$$SCENE"},
        {window, "$$SCENE\\House\\Window"},
        {door, "$$SCENE\\House\\Hall\\Door"},
        {knob, "$$SCENE\\House\\Knob"},
        {shed_door, "$$SCENE\\Shed\\Door"},
        {lamp, "Yard\\Lamp"},
        {part, "<none>"},
        {nameless, "<none>"},
        {detached.get(), "<none>"},
        {stray, "<none>"},
        {nullptr, "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(manager->GetPath(c.entity)), c.path) << (c.entity ? NameOf(c.entity) : "null");

    // The table has already asked for the path of window with House in it. Asking again after the
    // change must give the new path, so an answer may not be kept past a change of hints.
    house->SetHint(kPassOn);
    EXPECT_EQ(Text(manager->GetPath(window)), "$$SCENE\\Window");
    EXPECT_EQ(Text(manager->GetPath(house)), "<none>");
}

TEST_F(EntityPaths, AnAncestorsPartOf10240CharactersGivesNoPath)
{
    const std::string long_name(10238, 'x');
    auto* tall = new XoGroup(long_name.c_str(), world.get());
    auto* leaf = new XoEntity("Leaf", tall);
    // "$$SCENE\" and the name with its "\": 8 + 10239 = 10247.
    EXPECT_TRUE(manager->GetPath(leaf).IsEmpty());
    // Now the ancestors' part is 8 + 10231 = 10239 characters and is accepted. With "Leaf" the
    // whole path has 10243, so the limit of 10240 applies to the part before the entity's own
    // name.
    tall->SetName(std::string(10230, 'x').c_str());
    EXPECT_EQ(Text(manager->GetPath(leaf)).size(), 8u + 10231u + 4u);
}

TEST_F(EntityPaths, RelativePathsAreFoundAgainFromTheirBase)
{
    // Each ".." climbs one parent, starting from the base itself. An unnamed group counts as a
    // level on the way up but is not written on the way down, so door to window needs three steps
    // while window to door needs one. A leading "\" marks a full path that starts at a root, used
    // when the base is null or lies in another tree.
    const struct {
        XoEntity* entity;
        XoEntity* base;
        const char* path;
    } cases[] = {
        {door, window, "..\\Hall\\Door"},
        {window, door, "..\\..\\..\\Window"}, // Hall, the unnamed group, House
        {window, knob, "..\\Window"},     // the pass-on parent counts no level
        {knob, window, "..\\Knob"},
        {door, house, "Hall\\Door"},
        {shed_door, door, "..\\..\\..\\..\\Shed\\Door"},
        {window, lamp, "\\$$SCENE\\House\\Window"}, // another root
        {window, nullptr, "\\$$SCENE\\House\\Window"},
    };
    for (const auto& c : cases) {
        const zephTypes::DynString relative = manager->GetRelativePath(c.entity, c.base);
        EXPECT_EQ(Text(relative), c.path) << NameOf(c.entity);
        if (c.base) {
            // The round trip: the text resolved from the same base must lead back to the same
            // entity, also in the form with the leading "\".
            EXPECT_EQ(manager->FindRelativeEntity(c.base, relative.c_str(), false), c.entity) << c.path;
        }
    }
    EXPECT_TRUE(manager->GetRelativePath(part, window).IsEmpty()) << "a pass-on entity has no path";
}

TEST_F(EntityPaths, FindEntityByPathNameAndPattern)
{
    // A path may begin at any level, and its parts may skip levels: "House\Door" passes over Hall.
    // The "..." part stands for any ancestor: from Knob, House has no Shed below it, so the search
    // goes on to $$SCENE, which has.
    const struct {
        const char* path;
        XoEntity* found;
    } cases[] = {
        {"$$SCENE\\House\\Window", window},
        {"Window", window},
        {"Door", door}, // the first in tree order
        {"House\\Door", door}, // several levels below House
        {"Ho*\\D?or", door},
        {"$$SCENE\\Shed\\Door", shed_door},
        {"Shed\\Door", shed_door},
        {"$$SCENE\\House\\Knob", knob},
        {"Knob", knob},
        {"Lamp", lamp},
        {"Yard", yard.get()},
        {"$$SCENE", world.get()},
        {"\\$$SCENE\\Shed\\Door", shed_door},
        {"$$SCENE\\.\\House\\Window", window},
        {".\\$$SCENE\\House", house},
        {"House\\Window\\..\\Hall\\Door", door},
        {"Door\\..", hall},
        {"Knob\\..", house}, // the pass-on parent is passed over
        {"Door\\...", hall}, // one match wanted: the parent
        {"Knob\\...\\Shed", shed},
        {"Door\\....\\Window", window},
        {"$$SCENE\\*\\Door", door},
        // Naming nothing.
        {"$$SCENE\\Nothing", nullptr},
        {"Garage\\Door", nullptr},
        {"Part [tag]", nullptr}, // a pass-on entity cannot be named
        {"Part*\\Knob", nullptr},
        {"house\\window", nullptr},
        {"$$SCENE\\..", nullptr},
        {"Window\\Door", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->FindEntity(c.path, false), c.found) << c.path;
    EXPECT_TRUE(DebugLines().empty()) << "finding nothing is not reported";
}

TEST_F(EntityPaths, AFinalTildeSetsTheHintAndItsAbsenceClearsIt)
{
    // The "~" is not part of the name looked for. The hint is written to the entity found, so the
    // other Door keeps its own state.
    EXPECT_EQ(manager->FindEntity("Hall\\Door~", false), door);
    EXPECT_TRUE(door->GetHints() & kTilde);
    EXPECT_FALSE(shed_door->GetHints() & kTilde);
    EXPECT_EQ(manager->FindEntity("Hall\\Door", false), door);
    EXPECT_FALSE(door->GetHints() & kTilde);

    EXPECT_EQ(manager->FindRelativeEntity(shed, "Door~", false), shed_door) << "only taken off";
    EXPECT_FALSE(shed_door->GetHints() & kTilde);

    zephTypes::ArrayPtr<XoEntity> found;
    // A search for several entities writes the hint to each match, not just to the first.
    EXPECT_EQ(manager->FindEntities_SLOW("Door~", found, false), 2);
    EXPECT_TRUE((door->GetHints() & kTilde) && (shed_door->GetHints() & kTilde));
    // A plain FindEntity of door's path, without the "~", would clear the hint, so the uniqueness
    // check has to leave it as it was.
    EXPECT_TRUE(manager->HasUniquePath(door));
    EXPECT_TRUE(door->GetHints() & kTilde) << "asking leaves the hint alone";
    // The result counts new entries, hence 0, but matches that were listed before still have their
    // hint cleared.
    EXPECT_EQ(manager->FindEntities_SLOW("Door", found, false), 0) << "both listed already";
    EXPECT_FALSE((door->GetHints() & kTilde) || (shed_door->GetHints() & kTilde));
}

TEST_F(EntityPaths, RelativeLookupsSearchBelowTheBase)
{
    EXPECT_EQ(manager->FindRelativeEntity(shed, "Door", false), shed_door);
    EXPECT_EQ(manager->FindRelativeEntity(house, "House", false), nullptr) << "the base itself is not matched";
    EXPECT_EQ(manager->FindRelativeEntity(house, ".", false), house);
    // From door the "..." climbs past Hall, the unnamed group and House up to $$SCENE, the first
    // ancestor with a Shed below it.
    EXPECT_EQ(manager->FindRelativeEntity(door, "...\\Shed\\Door", false), shed_door);
    EXPECT_EQ(manager->FindRelativeEntity(nullptr, "Shed\\Door", false), shed_door) << "without a base: FindEntity";
    // Lamp has nothing below it, and a lookup with a base does not fall back to searching from the
    // roots.
    EXPECT_EQ(manager->FindRelativeEntity(lamp, "Window", false), nullptr);
}

TEST_F(EntityPaths, FindEntitiesCollectsEveryMatchOnce)
{
    // "Door\..." lists ancestors from the nearest outwards; the second Door adds just Shed, since
    // $$SCENE is there already. "*\Hall" fits through $$SCENE and through House but gives Hall
    // once. "?a*" would also fit "Part [tag]", which is left out as a pass-on entity.
    const struct {
        const char* pattern;
        std::vector<XoEntity*> found;
    } cases[] = {
        {"Door", {door, shed_door}},
        {"$$SCENE\\*\\Door", {door, shed_door}},
        {"Door\\...", {hall, unnamed, house, world.get(), shed}},
        {"*\\Hall", {hall}},
        {"?a*", {hall, yard.get(), lamp}},
        {"Nothing", {}},
    };
    for (const auto& c : cases) {
        zephTypes::ArrayPtr<XoEntity> found;
        // An entry from before the call shows that matches are appended and that a listed entity
        // is neither added nor counted again: "?a*" has three matches including lamp, so 2 are
        // expected.
        found.Add(lamp);
        const int32_t expected_new = static_cast<int32_t>(c.found.size()) -
                                     (std::find(c.found.begin(), c.found.end(), lamp) != c.found.end() ? 1 : 0);
        EXPECT_EQ(manager->FindEntities_SLOW(c.pattern, found, false), expected_new) << c.pattern;
        std::vector<XoEntity*> got(found.begin() + 1, found.end());
        std::vector<XoEntity*> want;
        for (XoEntity* e : c.found)
            if (e != lamp)
                want.push_back(e);
        EXPECT_EQ(got, want) << c.pattern;
    }
}

TEST_F(EntityPaths, UniquePaths)
{
    // This gives two siblings the same path "$$SCENE\Shed\Door". The answer differs between them:
    // the path leads to shed_door, which therefore still counts as unique, while the second one
    // cannot be reached by it.
    auto* second = new XoEntity("Door", shed);
    EXPECT_TRUE(manager->HasUniquePath(door));
    EXPECT_TRUE(manager->HasUniquePath(shed_door));
    EXPECT_FALSE(manager->HasUniquePath(second)) << "the first sibling of that name is found";
    EXPECT_FALSE(manager->HasUniquePath(part));
    EXPECT_FALSE(manager->HasUniquePath(nullptr));
}

TEST_F(EntityPaths, EntitiesFitPatternsFromTheEnd)
{
    auto* house_door = new XoEntity("Door", house);
    const struct {
        XoEntity* entity;
        const char* pattern;
        bool fits;
    } cases[] = {
        {door, "House\\*\\Door", true}, // Hall consumed by "*", House further up
        {house_door, "House\\*\\Door", false}, // only the parent is House
        {house_door, "House\\Door", true},
        {door, "$$SCENE\\House\\Hall\\Door", true},
        {door, "D??r", true},
        {door, "Shed\\Door", false},
        {knob, "House\\Knob", true},
        {knob, "Part*\\Knob", false}, // pass-on ancestors are passed over
        {part, "Part*", false},
        {nullptr, "Door", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->IsPathLike(c.entity, c.pattern), c.fits) << c.pattern;
}

TEST_F(EntityPaths, PathTextsAgainstPatternListsAreReportedAsErroneous)
{
    // Each of the three calls with a path text raises a message box but still returns a proper
    // answer, so both the boxes and the results are checked.
    zeph::platform::MessageBoxCapture boxes;
    // Patterns are separated by ";" and one that fits is enough; the blanks and the tab around
    // them do not count. Here the first fails and the second fits, with "*" standing for Hall.
    EXPECT_TRUE(manager->IsPathLike("$$SCENE\\House\\Hall\\Door", " Shed\\Door ;\tHouse\\*\\Door"));
    // The "*" would have to take House, and no other House is above it. The blank entries at the
    // end must not count as patterns that fit.
    EXPECT_FALSE(manager->IsPathLike("$$SCENE\\House\\Door", "Shed\\Door;House\\*\\Door; ;"));
    EXPECT_TRUE(manager->IsPathLike("$$SCENE\\House\\Door", "Door"));
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "ERRONEOUS FUNCTION ISPATHLIKE USED");
    EXPECT_EQ(shown[0].title, "zeph Assertion in HxCore");
}

TEST_F(EntityPaths, OnDemandContentIsSearchedOnlyWhenLoadingIsAsked)
{
    StrongPtr<XoGroup> source = new XoGroup; // copied whole, unnamed
    new XoEntity("Stair", new XoGroup("Floor", source.get()));
    auto* annex = new XoOnDemandCopy("Annex", house);
    annex->SetSource(source.get());
    auto* cellar = new CellarOnDemand("Cellar door", shed);

    // These searches miss and must not load anything on the way, which the two checks of the
    // loaded state below confirm.
    EXPECT_EQ(manager->FindEntity("Annex\\Stair", false), nullptr);
    EXPECT_EQ(manager->FindEntity("Cellar", false), nullptr);
    zephTypes::ArrayPtr<XoEntity> found;
    EXPECT_EQ(manager->FindEntities_SLOW("Stair", found, false), 0);
    EXPECT_FALSE(annex->IsLoaded());
    EXPECT_EQ(cellar->GetLoadedScene(), nullptr);

    XoEntity* stair = manager->FindEntity("House\\Annex\\Floor\\Stair", true);
    ASSERT_NE(stair, nullptr);
    EXPECT_TRUE(annex->IsLoaded());
    EXPECT_EQ(Text(manager->GetPath(stair)), "$$SCENE\\House\\Annex\\Floor\\Stair");
    // The flag governs loading, not searching: content that is already there is found with false
    // as well.
    EXPECT_EQ(manager->FindEntity("Annex\\Stair", false), stair) << "loaded content is searched";

    XoEntity* found_cellar = manager->FindEntity("Shed\\Cellar", true);
    ASSERT_NE(found_cellar, nullptr);
    // Cellar is reached by a path through Shed although the root of its own tree is the loaded
    // scene and not $$SCENE.
    EXPECT_EQ(found_cellar->GetRoot(), cellar->GetLoadedScene());
}

TEST_F(EntityPaths, RootsComeAndGoWithTheirNotices)
{
    Listener listener;
    manager->AddSubscriber(&listener);
    using Heard = Listener::Heard;

    StrongPtr<XoGroup> extra = new XoGroup("Extra");
    manager->AddRoot(extra.get());
    // Neither the repeated root nor the null one may change the list or send a notice, so exactly
    // one message is expected.
    manager->AddRoot(extra.get());
    manager->AddRoot(nullptr);
    EXPECT_EQ(listener.heard, (std::vector<Heard>{{XoEntityManager::MSG_ROOT_ADDED, extra.get()}}));
    EXPECT_EQ(manager->GetRootCount(), 3);
    // Adding a root also subscribes the manager to it; this is how it hears of content changes and
    // of the root's deletion.
    EXPECT_TRUE(extra->IsAggregator(manager.get()));

    // Content changes of a root are passed on; of anything else not.
    listener.heard.clear();
    extra->NotifySubscribers(XoEntityManager::MSG_ROOT_CONTENT_CHANGED, extra.get());
    // Both the message and its data must fit: house is not a listed root, and the next call names
    // a root but carries another message.
    manager->OnMessage(XoEntityManager::MSG_ROOT_CONTENT_CHANGED, house);
    manager->OnMessage(XoEntity::MSG_ENTERED_TREE, extra.get());
    EXPECT_EQ(listener.heard, (std::vector<Heard>{{XoEntityManager::MSG_ROOT_CONTENT_CHANGED, extra.get()}}));

    // Removing the first root: the last takes its place.
    listener.heard.clear();
    // The list goes from world, yard, extra to extra, yard, so the index of a root may change when
    // another is removed. The second call finds nothing to remove and sends no notice.
    manager->RemoveRoot(world.get());
    manager->RemoveRoot(world.get());
    EXPECT_EQ(listener.heard, (std::vector<Heard>{{XoEntityManager::MSG_ROOT_REMOVED, world.get()}}));
    EXPECT_FALSE(world->IsAggregator(manager.get()));
    ASSERT_EQ(manager->GetRootCount(), 2);
    EXPECT_EQ(manager->GetRootNo(0), extra.get());
    EXPECT_EQ(manager->GetRootNo(1), yard.get());
    EXPECT_TRUE(manager->GetPath(window).IsEmpty());
    EXPECT_EQ(manager->FindEntity("Window", false), nullptr);

    // A deleted root leaves the list, without a notice.
    listener.heard.clear();
    // This drops the last strong reference. The manager's list does not keep a root alive, so the
    // group is deleted and has to leave the list by itself.
    extra = nullptr;
    ASSERT_EQ(manager->GetRootCount(), 1);
    EXPECT_EQ(manager->GetRootNo(0), yard.get());
    EXPECT_TRUE(listener.heard.empty());

    // The listener lives on the stack of this test while the manager lives on in the fixture, so
    // it has to be taken off before it goes out of scope.
    manager->RemoveSubscriber(&listener);
}

TEST_F(EntityPaths, AManagerThatGoesFirstLeavesNoSubscriptionBehind)
{
    EXPECT_TRUE(world->IsAggregator(manager.get()));
    // Releasing the manager must end its subscriptions to both roots, which live on and would
    // otherwise notify a deleted object.
    manager = nullptr;
    EXPECT_EQ(world->GetAggregatorCount(), 0);
    EXPECT_EQ(yard->GetAggregatorCount(), 0);
}

TEST_F(EntityPaths, BadPathsAndPatternsGiveNullAndADebugLine)
{
    const std::string too_long(HxEntityManager::kMaxPathLength + 1, 'x');
    zephTypes::ArrayPtr<XoEntity> found;
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {nullptr, "HxEntityManager::FindEntity: no path given"},
        {"", "HxEntityManager::FindEntity: no path given"},
        {"~", "HxEntityManager::FindEntity: no path given"},
        {"\\", "HxEntityManager::FindEntity: no path given"},
        {too_long.c_str(), "HxEntityManager::FindEntity: a path longer than 10240 characters is refused"},
    };
    // Each bad text goes through three lookups, and each adds one debug line; the wording is
    // compared for the first, FindEntity. Loading is allowed here, yet the answer stays null or 0.
    for (const auto& c : cases) {
        DebugLines().clear();
        EXPECT_EQ(manager->FindEntity(c.path, true), nullptr);
        EXPECT_EQ(manager->FindRelativeEntity(house, c.path, true), nullptr);
        EXPECT_EQ(manager->FindEntities_SLOW(c.path, found, true), 0);
        ASSERT_EQ(DebugLines().size(), 3u) << (c.path ? c.path : "null");
        EXPECT_EQ(DebugLines()[0], c.line);
    }
    EXPECT_EQ(found.Count(), 0);

    DebugLines().clear();
    EXPECT_FALSE(manager->IsPathLike(door, ""));
    EXPECT_FALSE(manager->IsPathLike(door, nullptr));
    {
        zeph::platform::MessageBoxCapture boxes;
        EXPECT_FALSE(manager->IsPathLike(static_cast<const char*>(nullptr), "Door"));
        EXPECT_FALSE(manager->IsPathLike("$$SCENE\\Door", nullptr));
    }
    // Two lines come from the calls with an entity and an empty or null pattern, two from the
    // calls with a null text or null pattern. The capture is there because the text overload
    // raises a box.
    EXPECT_EQ(DebugLines().size(), 4u);

    // The longest accepted text: 10240 characters of "." steps.
    std::string longest = "$$SCENE";
    // "$$SCENE" has 7 characters and each step adds 2, so the loop stops at 10239; another step
    // would make 10241, above the limit. The "." steps stay on the same entity, hence the root as
    // result.
    while (longest.size() + 2 <= static_cast<size_t>(HxEntityManager::kMaxPathLength))
        longest += "\\.";
    EXPECT_EQ(manager->FindEntity(longest.c_str(), false), world.get());
}

// Wildcards over a deep chain: every way of placing twelve "*" among forty
// levels would be billions of tries; each node and component is tried once.
TEST_F(EntityPaths, WildcardsOverADeepTreeEndQuickly)
{
    XoGroup* g = shed;
    for (int i = 0; i < 40; ++i)
        g = new XoGroup("level", g);
    std::string pattern;
    for (int i = 0; i < 12; ++i)
        pattern += "*\\";
    zephTypes::ArrayPtr<XoEntity> found;
    // A miss is the costly case, since the search cannot stop early at a match; both the
    // collecting and the single lookup are tried.
    EXPECT_EQ(manager->FindEntities_SLOW((pattern + "Nothing").c_str(), found, false), 0);
    EXPECT_EQ(manager->FindEntity((pattern + "Nothing").c_str(), false), nullptr);
    // Twelve "*" need twelve ancestors. The eleventh level has ten levels, Shed and $$SCENE above
    // it, so levels 11 to 40 fit, which is 30 and well above the bound.
    EXPECT_GT(manager->FindEntities_SLOW((pattern + "level").c_str(), found, false), 25);
}

} // namespace
