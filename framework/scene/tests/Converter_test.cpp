// The scene converter: each authoring tag, written with SaveTree and loaded
// through the scene service, against the tree it leaves; path marking; a
// second conversion of the same tree; the tag lookup.
#include <gtest/gtest.h>

#include <functional>

#include "core/object/DProperty.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoPointShape.h"
#include "framework/scene/SkylumeScene.h"
#include "framework/scene/XoSkyGroup.h"
#include "support/WorldTestSupport.h"

using worldtest::MakeCube;
using worldtest::Tag;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

class Converter : public worldtest::WorldSession {};

// Compares by prefix, so asking for "HxInst" is also true for an HxInstance tag. The last
// argument, false, leaves the property on the entity, so a check can ask repeatedly.
bool HasTag(XoInterface* object, const char* word)
{
    zephTypes::String text;
    return FindFirstPropertyWithPrefixEx(object, word, text, false);
}

// Reads the scale from one matrix entry, which holds for an evenly scaled entity without a turn: a
// copy scaled by 0.5 has 0.5 there. On a turned entity the entry would mix scale and rotation.
float Scale(const XoEntity* entity) { return entity->GetTransform().GetDeformationMatrix()[0].x; }

// The table's lambdas capture nothing, so everything a check needs arrives here. The pointers are
// borrowed and the tree is detached after its case, so a check must not keep them.
struct Env {
    XoGroup* tree;
    worldtest::Notifications& record;
    HxColDet* collision;
    HxTriggers* triggers;

    XoEntity* Find(const char* name) const { return tree->FindChildByName(name); }
    bool Debug(const std::string& text) const { return record.Has("DEBUG " + text); }
    bool IsNode(const XoEntity* e) const
    {
        for (int32_t i = 0; i < collision->GetNodeCount(); ++i)
            if (collision->GetNodeNo(i) == e)
                return true;
        return false;
    }
};

} // namespace

// Runs each row as a round trip: build fills a fresh model, Load returns the converted tree, and
// check looks up the loaded entities by name. All rows share one session, so what a row leaves in
// the recorder or the collision object must go before the next.
TEST_F(Converter, EachTagLeavesItsTree)
{
    const struct Case {
        const char* name;
        std::function<void(XoGroup*)> build;
        std::function<void(const Env&)> check;
    } cases[] = {
        {"an instance of a source, scaled",
         [](XoGroup* m) {
             // The chair stands at x = 5 and the dummy at x = 1, so the position check can tell
             // whose place the copy took.
             MakeCube("chair", m, 1.0f, {1, 1, 1, 1}, {5, 0, 0});
             auto* d = new XoGroup("d1", m);
             d->MoveTo(1, 0, 0);
             Tag(d, "HxInst=chair 0.5");
         },
         [](const Env& e) {
             XoEntity* copy = e.Find("d1");
             ASSERT_NE(zeph_cast<XoGeometry>(copy), nullptr) << "the dummy gave way to a copy of the chair";
             EXPECT_FLOAT_EQ(Scale(copy), 0.5f);
             EXPECT_FLOAT_EQ(copy->GetPosition().x, 1.0f) << "the dummy's place";
             EXPECT_EQ(copy->GetMask(), 0u);
             EXPECT_TRUE(copy->IsProcessPoint());
             EXPECT_FALSE(HasTag(copy, "HxInst"));
             EXPECT_TRUE(e.Find("chair")->IsHidden()) << "the source stays as a masked template";
         }},
        {"an instance without a source, once per dummy",
         [](XoGroup* m) {
             Tag(new XoGroup("d2", m), "HxInst=nochair");
             Tag(new XoGroup("d3", m), "HxInst=nochair");
         },
         [](const Env& e) {
             EXPECT_NE(zeph_cast<XoGroup>(e.Find("d2")), nullptr) << "the dummy stays";
             EXPECT_TRUE(e.Debug("convertor: instance nochair not found on d2"));
             EXPECT_TRUE(e.Debug("convertor: instance nochair not found on d3"));
         }},
        {"a source inside its own dummy",
         [](XoGroup* m) {
             auto* d = new XoGroup("d4", m);
             // The seat is a child of the very dummy that asks for it. The converter reports that
             // and leaves the dummy as a plain group instead of replacing it.
             MakeCube("seat", d, 1.0f);
             Tag(d, "HxInst=seat");
         },
         [](const Env& e) {
             EXPECT_TRUE(e.Debug("convertor: instance seat is child of dummy d4"));
             EXPECT_NE(zeph_cast<XoGroup>(e.Find("d4")), nullptr);
         }},
        {"two dummies, two copies",
         [](XoGroup* m) {
             MakeCube("stool", m, 1.0f);
             Tag(new XoGroup("d5", m), "HxInstance=stool");
             Tag(new XoGroup("d6", m), "HxInst=stool 2");
         },
         [](const Env& e) {
             XoEntity* a = e.Find("d5");
             XoEntity* b = e.Find("d6");
             ASSERT_TRUE(zeph_cast<XoGeometry>(a) && zeph_cast<XoGeometry>(b));
             EXPECT_NE(a, b);
             EXPECT_FLOAT_EQ(Scale(a), 1.0f);
             EXPECT_FLOAT_EQ(Scale(b), 2.0f);
             EXPECT_TRUE(e.Find("stool")->IsHidden());
         }},
        {"billboard",
         [](XoGroup* m) {
             XoGeometry* tree = MakeCube("tree", m, 1.0f);
             // Turn and hint are both set so that the check can follow them separately: the turn
             // must stay on the cube, while the no-pick hint must move to the new group.
             tree->SetAz(0.5f);
             tree->SetHint(XoEntity::HINT_NO_PICK);
             Tag(tree, "billboard");
         },
         [](const Env& e) {
             auto* group = zeph_cast<XoBillBoardGroup>(e.Find("tree"));
             ASSERT_NE(group, nullptr);
             EXPECT_EQ(group->GetBillBoardType(), XoBillBoardGroup::BB_AXIAL);
             EXPECT_TRUE(group->GetTransformLock() & XoEntity::HINT_LOCK_ROTATION);
             EXPECT_TRUE(group->GetHints() & XoEntity::HINT_NO_PICK) << "moved to the group";
             // The new group takes over the name "tree" and the cube is renamed with a suffix, so
             // a lookup by the authored name gets the group.
             XoEntity* tree = e.Find("tree [billboard]");
             ASSERT_NE(tree, nullptr);
             EXPECT_EQ(tree->GetParent(), group);
             EXPECT_TRUE(tree->GetHints() & HxTriggers::HINT_PASS_ON);
             EXPECT_FALSE(tree->GetHints() & XoEntity::HINT_NO_PICK);
             EXPECT_NEAR(tree->GetAz(), 0.5f, 1e-5f) << "the entity keeps its authored turn";
         }},
        {"HxPicker on a group and on a leaf",
         [](XoGroup* m) {
             auto* g = new XoGroup("pick", m);
             MakeCube("pa", g, 1.0f);
             new XoGroup("pg", g);
             Tag(g, "HxPicker");
             Tag(MakeCube("pb", m, 1.0f), "HxPicker");
         },
         [](const Env& e) {
             EXPECT_TRUE(e.Find("pa")->GetHints() & XoEntity::HINT_NO_PICK);
             EXPECT_FALSE(e.Find("pg")->GetHints() & XoEntity::HINT_NO_PICK) << "plain groups stay pickable";
             EXPECT_FALSE(e.Find("pick")->GetHints() & XoEntity::HINT_NO_PICK);
             EXPECT_TRUE(e.Find("pb")->GetHints() & XoEntity::HINT_NO_PICK);
             EXPECT_TRUE(HasTag(e.Find("pb"), "HxPicker")) << "kept";
         }},
        {"HxHide and HxInvisible",
         [](XoGroup* m) {
             Tag(MakeCube("hidden", m, 1.0f), "HxHide");
             auto* g = new XoGroup("inv", m);
             // The hint decides which children the tag hides: passing has it and is hidden, own
             // lacks it and stays visible. It is set before saving, so it must survive the file
             // for this row to hold.
             MakeCube("passing", g, 1.0f)->SetHint(HxTriggers::HINT_PASS_ON);
             MakeCube("own", g, 1.0f);
             Tag(g, "HxInvisible");
             Tag(MakeCube("invleaf", m, 1.0f), "HxInvisible");
         },
         [](const Env& e) {
             EXPECT_TRUE(e.Find("hidden")->IsHidden());
             EXPECT_TRUE(e.Find("passing")->IsHidden());
             EXPECT_FALSE(e.Find("own")->IsHidden());
             EXPECT_FALSE(e.Find("inv")->IsHidden());
             EXPECT_TRUE(e.Find("invleaf")->IsHidden());
         }},
        {"HxKFDuration with and without a key-frame controller",
         [](XoGroup* m) {
             XoGeometry* door = MakeCube("door", m, 1.0f);
             // Animate is given 4000, and the tag's 2.5 seconds must replace that by an end time
             // of 2500, so controller times are in milliseconds.
             worldtest::Animate(door, 4000);
             Tag(door, "HxKFDuration=2.5");
             Tag(MakeCube("still", m, 1.0f), "HxKFDuration=2.5");
         },
         [](const Env& e) {
             auto* controller = zeph_cast<XoKeyFrameController>(e.Find("door")->GetController());
             ASSERT_NE(controller, nullptr);
             EXPECT_EQ(controller->GetEndTime(), 2500);
             EXPECT_FALSE(controller->IsEnabled()) << "animations stand still until a trigger starts them";
             EXPECT_FALSE(HasTag(e.Find("door"), "HxKFDuration"));
             EXPECT_FALSE(HasTag(e.Find("still"), "HxKFDuration"));
             EXPECT_EQ(e.Find("still")->GetController(), nullptr);
         }},
        {"HxSky, HxSky=50 and HxSky=nan",
         [](XoGroup* m) {
             // Placed off the origin so that the reset shows: x goes from 3 to 0 once the cube is
             // under the sky group.
             Tag(MakeCube("sky", m, 1.0f, {1, 1, 1, 1}, {3, 4, 5}), "HxSky");
             // The number is a percentage: 50 gives scale 0.5. A missing number leaves the scale
             // at 1, and nan falls back to 100, which is scale 1 too.
             Tag(MakeCube("halfsky", m, 1.0f), "HxSky=50");
             Tag(MakeCube("nansky", m, 1.0f), "HxSky=nan");
         },
         [](const Env& e) {
             for (const char* name : {"sky", "halfsky", "nansky"}) {
                 SCOPED_TRACE(name);
                 XoEntity* sky = e.Find(name);
                 ASSERT_NE(sky, nullptr);
                 auto* group = zeph_cast<XoSkyGroup>(sky->GetParent());
                 ASSERT_NE(group, nullptr);
                 EXPECT_STREQ(group->GetName(), "$$SKY");
                 EXPECT_EQ(group->GetParent(), e.tree) << "a child of the tree's root";
                 EXPECT_TRUE(group->IsProcessPoint());
                 EXPECT_EQ(group->GetFlags() & XoProcess::PF_PASS_BITS, XoProcess::PASS_BEFORE);
                 EXPECT_FLOAT_EQ(sky->GetPosition().x, 0.0f) << "its transform reset";
                 EXPECT_FLOAT_EQ(Scale(sky), std::string(name) == "halfsky" ? 0.5f : 1.0f);
             }
             EXPECT_TRUE(e.Debug("HxSky: \"nan\" is no finite number; 100 used"));
         }},
        {"trigger boxes, proximity zones and collision nodes",
         [](XoGroup* m) {
             Tag(MakeCube("box", m, 2.0f), "HxTrigger inbox visible lamp");
             XoGeometry* zone = MakeCube("zone", m, 1.0f);
             Tag(zone, "HxTrigger inprox visible lamp");
             // The zone stores the squared distance, so 2 becomes radius2 = 4. The cube nozone has
             // a proximity trigger but no HxDistance and adds no zone, hence the single entry
             // expected in the list.
             Tag(zone, "HxDistance=2");
             Tag(MakeCube("nozone", m, 1.0f), "HxTrigger outprox visible lamp");
             Tag(MakeCube("floor", m, 4.0f), "HxIsFloor");
             // The tag sits on the group, so the group is the registered node, but the collision
             // volume goes to brick, its first leaf; brick2 gets none.
             auto* wall = new XoGroup("wall", m);
             MakeCube("brick", wall, 1.0f);
             MakeCube("brick2", wall, 1.0f);
             Tag(wall, "HxIsObstruction");
             Tag(MakeCube("plane", m, 1.0f), "HxIsPlane");
             Tag(MakeCube("bumper", m, 1.0f), "HxTrigger collide visible lamp");
             Tag(MakeCube("ghost", m, 1.0f), "HxIsFloor=Invisible");
             // A tagged group without any geometry still counts as a node; it gets no collision
             // volume and must not cause a complaint in the recorded lines.
             Tag(new XoGroup("empty", m), "HxIsFloor");
         },
         [](const Env& e) {
             ASSERT_EQ(e.collision->GetBoxes().size(), 1u);
             EXPECT_EQ(e.collision->GetBoxes()[0].entity, e.Find("box"));
             EXPECT_EQ(e.collision->GetBoxes()[0].inside, -1);
             ASSERT_EQ(e.collision->GetProxes().size(), 1u) << "a zone needs HxDistance";
             EXPECT_EQ(e.collision->GetProxes()[0].entity, e.Find("zone"));
             EXPECT_FLOAT_EQ(e.collision->GetProxes()[0].radius2, 4.0f);
             for (const char* name : {"floor", "wall", "plane", "bumper", "ghost", "empty"})
                 EXPECT_TRUE(e.IsNode(e.Find(name))) << name;
             // The six names above are all the nodes. The box has a collision volume as well but
             // is listed under GetBoxes, and the proximity cubes are no nodes either.
             EXPECT_EQ(e.collision->GetNodeCount(), 6);
             EXPECT_NE(zeph_cast<XoGeometryShape>(e.Find("floor")->GetCollisionVolume()), nullptr);
             EXPECT_TRUE(e.Find("floor")->GetHints() & XoEntity::HINT_COLLISION);
             EXPECT_EQ(e.Find("wall")->GetCollisionVolume(), nullptr) << "the first leaf bears it";
             EXPECT_NE(e.Find("brick")->GetCollisionVolume(), nullptr);
             EXPECT_EQ(e.Find("brick2")->GetCollisionVolume(), nullptr);
             EXPECT_NE(e.Find("box")->GetCollisionVolume(), nullptr);
             EXPECT_FALSE(HasTag(e.Find("plane"), "HxIsPlane")) << "removed";
             EXPECT_TRUE(HasTag(e.Find("floor"), "HxIsFloor")) << "kept";
             EXPECT_TRUE(e.Find("ghost")->IsHidden()) << "invisible, yet a floor";
             EXPECT_FALSE(e.Find("floor")->IsHidden());
             EXPECT_EQ(e.Find("empty")->GetCollisionVolume(), nullptr);
             for (const std::string& line : e.record.lines)
                 EXPECT_EQ(line.find("no geometry for collision"), std::string::npos) << line;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record_->lines.clear();
        StrongPtr<XoGroup> model = new XoGroup("m");
        c.build(model);
        XoGroup* tree = Load(model, "case" + std::to_string(n++) + ".tre");
        // Ends the whole test on failure, whereas an ASSERT inside a check leaves only that
        // lambda; the loop then still detaches the tree and runs the next case.
        ASSERT_NE(tree, nullptr);
        c.check(Env{tree, *record_, collision_, triggers_});
        // The next case starts with an empty collision object.
        tree->SetParent(nullptr);
    }
}

TEST_F(Converter, PathMarkingOnce)
{
    StrongPtr<XoGroup> model = new XoGroup("building");
    // The tag stands on the top entity, so floor1 and door below it receive the pass-on hint while
    // the building itself does not: an event can pass from the door through floor1 and ends at the
    // building.
    Tag(model, "HxPath=yes");
    auto* floor = new XoGroup("floor1", model);
    MakeCube("door", floor, 1.0f);
    XoGroup* tree = Load(model, "building.tre");
    ASSERT_NE(tree, nullptr);
    XoEntity* building = tree->FindChildByName("building");
    EXPECT_FALSE(building->GetHints() & HxTriggers::HINT_PASS_ON) << "events stop at the path entity";
    EXPECT_EQ(building->FindPropertyPrefix("HxPath"), nullptr) << "the tag goes";
    EXPECT_TRUE(tree->FindChildByName("floor1")->GetHints() & HxTriggers::HINT_PASS_ON);
    EXPECT_TRUE(tree->FindChildByName("door")->GetHints() & HxTriggers::HINT_PASS_ON);

    // A second conversion meets a marked entity first and changes nothing,
    // even where a new path tag stands.
    Tag(tree->FindChildByName("door"), "HxPath");
    // Converts the same tree in place again. The first conversion removed the building's tag; that
    // the door's fresh tag is still there afterwards shows that path marking did not run a second
    // time.
    SkylumeScene(scene_, tree);
    EXPECT_FALSE(building->GetHints() & HxTriggers::HINT_PASS_ON);
    EXPECT_NE(tree->FindChildByName("door")->FindPropertyPrefix("HxPath"), nullptr);
}

TEST_F(Converter, ASecondConversionSkipsBillboardsAndLevelsButRegistersAgain)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    MakeCube("chair", model, 1.0f);
    XoGeometry* lamp = MakeCube("lamp", model, 1.0f);
    Tag(lamp, "Alias=lampy");
    XoGroup* tree = Load(model, "twice.tre");
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->FindPropertyPrefix("HxPreprocessed"), nullptr);
    ASSERT_NE(triggers_->GetNameCache().Find("lampy"), nullptr);

    XoEntity* loaded_lamp = tree->FindChildByName("lamp");
    // Takes the lamp out of the cache but leaves the empty entry for its alias. Starting from 0,
    // the count of 1 at the end can come only from the second conversion, and shows that it
    // registered the lamp once.
    triggers_->Remove(loaded_lamp);
    EXPECT_EQ(triggers_->GetNameCache().Find("lampy")->entities.Count(), 0);
    // Both tags are added only now, so the first conversion never saw them. If the second one
    // acted on them, the parent checks below would find a billboard or level group above the lamp.
    Tag(loaded_lamp, "billboard");
    Tag(loaded_lamp, "HxLOD=1000");
    // Hung under the loaded model beside the chair, so that the source can be found; a geometry
    // named d7 afterwards means the dummy was replaced.
    Tag(new XoGroup("d7", zeph_cast<XoGroup>(tree->FindChildByName("m"))), "HxInst=chair");
    SkylumeScene(scene_, tree);
    EXPECT_EQ(zeph_cast<XoBillBoardGroup>(loaded_lamp->GetParent()), nullptr);
    EXPECT_EQ(zeph_cast<XoLODGroup>(loaded_lamp->GetParent()), nullptr);
    EXPECT_NE(zeph_cast<XoGeometry>(tree->FindChildByName("d7")), nullptr) << "instances run again";
    ASSERT_EQ(triggers_->GetNameCache().Find("lampy")->entities.Count(), 1) << "and registration";
}

TEST(FindFirstPropertyWithPrefixEx, TheFirstCustomTextThatBeginsWithTheWord)
{
    StrongPtr<XoGroup> entity = new XoGroup("e");
    // The order of these tags matters: the search follows property order and compares case, so
    // hxInstX is passed over and HxInstance, added before HxInst, is found first.
    Tag(entity, "hxInstX=lower");
    Tag(entity, "HxInstance=chair 50");
    Tag(entity, "HxInst=stool");
    zephTypes::String text;
    EXPECT_TRUE(FindFirstPropertyWithPrefixEx(entity, "HxInst", text, false));
    EXPECT_STREQ(text.c_str(), "HxInstance chair 50") << "byte for byte, the first \"=\" a blank";
    // Passing true removes the property that was found, so the next search reaches the following
    // match.
    EXPECT_TRUE(FindFirstPropertyWithPrefixEx(entity, "HxInst", text, true));
    EXPECT_TRUE(FindFirstPropertyWithPrefixEx(entity, "HxInst", text, false));
    EXPECT_STREQ(text.c_str(), "HxInst stool") << "the first one was removed";
    // A miss empties the text; it would otherwise still read "HxInst stool".
    EXPECT_FALSE(FindFirstPropertyWithPrefixEx(entity, "HxSky", text, false));
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_FALSE(FindFirstPropertyWithPrefixEx(nullptr, "HxSky", text, false));
}

TEST(FindFirstPropertyWithPrefixEx, SpellingsOfATagWord)
{
    StrongPtr<XoGroup> entity = new XoGroup("e");
    // Only the first "=" becomes a blank, wherever it stands: here it is the one after inbox,
    // giving "hxTrigger inbox lower".
    Tag(entity, "hxTrigger inbox=lower");
    Tag(entity, "HxTrigger=inbox show a");
    Tag(entity, "HxTrigger inboxes");
    Tag(entity, "billboard=3");
    const struct {
        const char* word;
        const char* found; // null: no tag
    } cases[] = {
        {"HxTrigger inbox", "HxTrigger inboxes"},  // the "=" is no blank while comparing
        {"HxTrigger", "HxTrigger inbox show a"},   // the first in property order
        {"hxTrigger", "hxTrigger inbox lower"},    // case counts, the first byte too
        {"HXTrigger", nullptr},
        {"xTrigger", nullptr},
        {"billboard", "billboard 3"},
        {"billboard=3", "billboard 3"},            // the stored text, "=" and all
        {"billboard=3 ", nullptr},
        {"", "hxTrigger inbox lower"},             // no word: the first custom text
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a miss is seen to clear the text instead of merely not writing
        // to it.
        zephTypes::String text = "left over";
        EXPECT_EQ(FindFirstPropertyWithPrefixEx(entity, c.word, text, false), c.found != nullptr) << c.word;
        EXPECT_STREQ(text.c_str(), c.found ? c.found : "") << c.word;
    }

    // The empty word matches any custom text, so showing a miss for it takes an entity without
    // properties.
    StrongPtr<XoGroup> bare = new XoGroup("bare");
    zephTypes::String text = "left over";
    EXPECT_FALSE(FindFirstPropertyWithPrefixEx(bare, "", text, false)) << "no property at all";
    EXPECT_STREQ(text.c_str(), "");
}
