// The collision object: the floor test over its nodes and against one
// entity, trigger boxes and proximity zones firing their triggers on
// changes only, and records that leave with their entities.
#include <gtest/gtest.h>

#include "framework/scene/tests/support/WorldTestSupport.h"

using worldtest::MakeCube;
using worldtest::Tag;
using zephTypes::Vector3;

namespace {

// Builds small scenes of cubes whose tops and edges are easy to work out, then asks the collision
// object about points over, in and beside them. The first two tests tag the cubes and load them as
// a scene, and it is the loading that fills the lists of nodes, boxes and zones from the tags. The
// last test adds its records by hand. Fired triggers are read back as texts through Texts(), and
// debug lines through record_.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

class ColDet : public worldtest::WorldSession {};

} // namespace

TEST_F(ColDet, TheFloorTest)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    Tag(MakeCube("first", model, 1.0f), "HxIsFloor");
    Tag(MakeCube("second", model, 1.0f), "HxIsFloor");
    // An edge of 1 centred at y = -3 puts this top at -2.5, below the two cubes at the origin,
    // whose tops are at 0.5.
    Tag(MakeCube("low", model, 1.0f, {1, 1, 1, 1}, {0, -3, 0}), "HxIsFloor");
    // Spans x from 4.5 to 5.5, so a ray down through x = 0 misses it although its top is the
    // highest.
    Tag(MakeCube("aside", model, 1.0f, {1, 1, 1, 1}, {5, 2, 0}), "HxIsFloor");
    XoGroup* tree = Load(model, "floors.tre");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(collision_->GetNodeCount(), 4);

    Vector3 point(0, 5, 0);
    EXPECT_EQ(collision_->CheckDown(point), Find("second")) << "of two equally near floors the later";
    EXPECT_FLOAT_EQ(point.y, 0.5f) << "lowered onto its top";

    // Switched off for the all-nodes test only.
    Tag(Find("second"), "HxDisable");
    Tag(Find("first"), "HxDisable");
    // CheckDown writes the floor height into the point, so the point is set anew before each
    // question.
    point = Vector3(0, 5, 0);
    EXPECT_EQ(collision_->CheckDown(point), Find("low"));
    EXPECT_FLOAT_EQ(point.y, -2.5f);
    point = Vector3(0, 5, 0);
    // Asked about one entity, the test ignores HxDisable and finds the top at 0.5 again.
    EXPECT_TRUE(collision_->CheckDown(point, Find("second")));
    EXPECT_FLOAT_EQ(point.y, 0.5f);

    point = Vector3(20, 5, 0);
    EXPECT_EQ(collision_->CheckDown(point), nullptr);
    EXPECT_FLOAT_EQ(point.y, 5.0f) << "unchanged without a floor";

    // A node without any shape says so and never counts.
    StrongPtr<XoGroup> bare = new XoGroup("bare", scene_->GetWorld());
    collision_->AddNode(bare);
    collision_->AddNode(bare);
    EXPECT_EQ(collision_->GetNodeCount(), 5) << "once";
    point = Vector3(0, 5, 0);
    collision_->CheckDown(point);
    EXPECT_TRUE(record_->Has("DEBUG coldet: no collision volume for bare"));

    // "bare" hangs under the world and not under the loaded tree, so it is the one node that
    // stays.
    collision_->RemoveNodes(tree);
    EXPECT_EQ(collision_->GetNodeCount(), 1) << "every node below the tree";
    EXPECT_EQ(collision_->GetNodeNo(0), bare.get());
}

TEST_F(ColDet, BoxesAndZonesFireOnChangesOnly)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    // An edge of 2 centred at x = 10 covers x from 9 to 11 and y from -1 to 1, which holds the
    // later point (10.5, 0.5, 0).
    XoGeometry* box = MakeCube("box", model, 2.0f, {1, 1, 1, 1}, {10, 0, 0});
    Tag(box, "HxTrigger inbox frontend in box");
    Tag(box, "HxTrigger outbox frontend out of box");
    XoGeometry* zone = MakeCube("zone", model, 0.5f);
    Tag(zone, "HxTrigger inprox frontend near");
    Tag(zone, "HxTrigger outprox frontend far");
    Tag(zone, "HxDistance=2");
    ASSERT_NE(Load(model, "volumes.tre"), nullptr);
    collision_->AddBox(Find("box"));
    ASSERT_EQ(collision_->GetBoxes().size(), 1u) << "a box added twice keeps one record";
    // Drops the texts that loading may have left, so that the next call returns only what
    // CheckBoxes fires.
    Texts();

    const Vector3 outside(0, 0, 5);
    collision_->CheckBoxes(outside);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"out of box"})) << "a new box fires once, whichever applies";
    EXPECT_TRUE(record_->Has("DEBUG YOU ARE NOW _OUT_ BOX box"));
    collision_->CheckBoxes(outside);
    EXPECT_TRUE(Texts().empty()) << "standing still fires nothing";
    collision_->CheckBoxes(Vector3(10.5f, 0.5f, 0));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"in box"}));
    EXPECT_TRUE(record_->Has("DEBUG YOU ARE NOW _IN_ BOX box"));

    // The distance is 2 and the limit itself counts as near: 2.01 is far, 2.0 is near, 1.0 changes
    // nothing and 3.0 is far again. The steps build on each other, so their order matters.
    const struct {
        float x;
        const char* fired;
    } steps[] = {{2.01f, "far"}, {2.0f, "near"}, {1.0f, nullptr}, {3.0f, "far"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.x);
        collision_->CheckProxes(Vector3(step.x, 0, 0));
        EXPECT_EQ(Texts(), step.fired ? std::vector<std::string>{step.fired} : std::vector<std::string>{});
    }
}

TEST_F(ColDet, DeletedEntitiesLeaveEveryList)
{
    StrongPtr<XoGroup> holder = new XoGroup("holder", scene_->GetWorld());
    XoGeometry* all = MakeCube("all", holder, 1.0f);
    XoGeometry* other = MakeCube("other", holder, 1.0f);
    collision_->AddNode(all);
    collision_->AddBox(all);
    collision_->AddProx(all, 1.0f);
    collision_->AddNode(other);
    collision_->AddBox(other);
    // Removing one record keeps the entity's others linked.
    collision_->RemoveBox(all);
    collision_->AddBox(all);

    // The holder has the last reference, so this deletes the entity; "all" must not be used after
    // this line.
    holder->RemoveChild(all);
    EXPECT_EQ(collision_->GetNodeCount(), 1);
    ASSERT_EQ(collision_->GetBoxes().size(), 1u);
    EXPECT_EQ(collision_->GetBoxes()[0].entity, other);
    EXPECT_TRUE(collision_->GetProxes().empty());
    // Walks both lists once more, which would touch the deleted entity if a record of it were
    // still linked.
    collision_->CheckBoxes(Vector3(0, 0, 0));
    collision_->CheckProxes(Vector3(0, 0, 0));

    // A collision object without triggers in its scene checks nothing.
    StrongPtr<HxColDet> lone = new HxColDet;
    lone->AddBox(other);
    lone->CheckBoxes(Vector3(0, 0, 0));
    EXPECT_EQ(lone->GetBoxes()[0].inside, -1);
}
