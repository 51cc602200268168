// Object blinkers on engine frames of a fixed length: the steady highlight
// and its end, the blink toggles, a newer blinker pausing an older one and
// the older one going on when the newer is cleared (blinking and steady),
// the entity deleted while it blinks, the parts of groups as their hints
// say, a period changed after SetObject, and the pivot markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/DViewport.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/testing/FixedFrames.h"
#include "plugins/utils/hud/XoObjectBlinker.h"
#include "plugins/utils/hud/tests/HudTestSupport.h"

using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

// A geometry with a render state of its own (or none).
XoGeometry* Thing(const char* name, XoGroup* parent, bool with_state = true)
{
    auto* thing = new XoGeometry(name, parent);
    // The state takes the geometry's name, so a test can recognise the original state by name
    // after a highlight has ended.
    if (with_state)
        thing->CreateRenderState()->SetName(name);
    return thing;
}

const XoMaterialProperty* Material(XoObjectBlinker& blinker)
{
    // Looked up by class description, which is what makes the downcast valid. The result is null
    // when the state has no material, so callers check it first.
    return static_cast<const XoMaterialProperty*>(blinker.GetBlinkerRS()->FindRenderProperty(&XoMaterialProperty::_CD));
}

} // namespace

// Runs the whole cycle twice, because an entity without a render state saves null, and that null
// has to come back just as a real state does.
TEST(Blinker, ASteadyHighlightShowsAtOnceAndClearPutsTheStateBack)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    for (bool with_state : {true, false}) {
        SCOPED_TRACE(with_state ? "own render state" : "no render state");
        XoGeometry* thing = Thing("thing", world, with_state);
        // Null in the second round; the comparisons with it below then check that the entity has
        // no state again.
        XoRenderState* own = thing->GetRenderState();
        StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
        EXPECT_TRUE(blinker->SetObject(thing, DColor(1.0f, 0.5f, 0.0f), false, true));
        EXPECT_EQ(blinker->GetEntity(), thing);
        EXPECT_EQ(thing->GetRenderState(), blinker->GetBlinkerRS());
        EXPECT_TRUE(blinker->IsHighlit());
        EXPECT_EQ(XoObjectBlinker::GetBlinker(thing), blinker.get());
        // blinkPeriod is still at its default of -1, which counts as steady, so SetObject
        // registers nothing.
        EXPECT_EQ(hudtest::UpdateRecords(blinker), 0) << "a steady highlight needs no blink step";

        const XoMaterialProperty* m = Material(*blinker);
        ASSERT_NE(m, nullptr);
        // Half of (1, 0.5, 0) for diffuse and ambient alike, and a quarter of it for the emissive
        // colour.
        EXPECT_EQ(m->diffuse, DColor(0.5f, 0.25f, 0.0f));
        EXPECT_EQ(m->ambient, DColor(0.5f, 0.25f, 0.0f));
        EXPECT_EQ(m->emissive, DColor(0.25f, 0.125f, 0.0f));
        EXPECT_EQ(m->priority, 1);
        EXPECT_FALSE(m->combine);
        const auto* a =
            static_cast<const XoAlphaProperty*>(blinker->GetBlinkerRS()->FindRenderProperty(&XoAlphaProperty::_CD));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetSrcFactor(), AF_ONE);
        EXPECT_EQ(a->GetDestFactor(), AF_ZERO);
        EXPECT_EQ(a->priority, 1);

        blinker->Clear();
        EXPECT_EQ(thing->GetRenderState(), own);
        EXPECT_EQ(blinker->GetEntity(), nullptr);
        EXPECT_FALSE(blinker->IsHighlit());
        EXPECT_EQ(XoObjectBlinker::GetBlinker(thing), nullptr);
        // Detach has to end the subscription too, or the entity would keep a subscriber that no
        // longer follows it.
        EXPECT_EQ(thing->GetSubscriberCount(), 0);
        blinker->Clear(); // nothing left to clear

        // SetObject without an entity only clears.
        blinker->SetObject(thing, DColor(1, 1, 1), false, true);
        // The null entity is looked at only after Clear has run, so the highlight set one line
        // above still ends.
        blinker->SetObject(nullptr, DColor(1, 1, 1), false, true);
        EXPECT_EQ(thing->GetRenderState(), own);
    }
}

TEST(Blinker, TogglesWhenThePhaseReachesThePeriod)
{
    // The frame length does not divide the period, so the toggles overshoot and the carried
    // remainder matters.
    zeph::testing::FixedFrames frames(200);
    StrongPtr<XoGroup> world = new XoGroup("world");
    XoGeometry* thing = Thing("thing", world);
    StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
    blinker->blinkPeriod = 500;
    blinker->SetObject(thing, DColor(0, 1, 0), false, true);
    EXPECT_TRUE(blinker->IsHighlit()) << "the highlight shows first";
    EXPECT_EQ(hudtest::UpdateRecords(blinker), 1);
    // Phase 200, 400, 600 (toggle, 100), 300, 500 (toggle, 0), 200, 400, 600.
    std::string shown;
    for (int i = 0; i < 8; ++i) {
        frames.Run();
        shown += blinker->IsHighlit() ? 'H' : '-';
    }
    // The off stretch lasts two frames and the next lit one three, because the first toggle comes
    // 100 ms late and that time counts towards the second. A phase reset to 0 at each toggle would
    // give three frames for both.
    EXPECT_EQ(shown, "HH--HHH-");
    blinker->Clear();
    EXPECT_EQ(hudtest::UpdateRecords(blinker), 0);
    EXPECT_EQ(std::string(thing->GetRenderState()->GetName()), "thing");
}

// Each pair goes through two orders of clearing: first the newer blinker, which hands the entity
// back, then the older one while it is paused, which must change nothing on the entity.
TEST(Blinker, ANewerBlinkerPausesTheOlderWhichGoesOnWhenItIsCleared)
{
    zeph::testing::FixedFrames frames(200);
    StrongPtr<XoGroup> world = new XoGroup("world");
    const struct {
        const char* name;
        int32_t older_period;
        int32_t newer_period;
    } cases[] = {
        {"steady under steady", -1, 0},
        {"steady under blinking", 0, 300},
        {"blinking under steady", 500, -1},
        {"blinking under blinking", 500, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XoGeometry* thing = Thing("thing", world);
        // Taken before either blinker attaches; it is the state that must be back once both have
        // gone.
        XoRenderState* own = thing->GetRenderState();
        StrongPtr<XoObjectBlinker> older = new XoObjectBlinker;
        older->blinkPeriod = c.older_period;
        older->SetObject(thing, DColor(1, 0, 0), false, true);
        StrongPtr<XoObjectBlinker> newer = new XoObjectBlinker;
        newer->blinkPeriod = c.newer_period;
        newer->SetObject(thing, DColor(0, 0, 1), false, true);

        EXPECT_TRUE(older->IsPaused());
        EXPECT_FALSE(older->IsHighlit());
        EXPECT_EQ(XoObjectBlinker::GetBlinker(thing), newer.get());
        // The newer blinker saved the entity's own state, not the older highlight, because the
        // older one was paused before the parts were made.
        EXPECT_EQ(thing->GetRenderState(), newer->GetBlinkerRS());
        // Six frames are 1200 ms, more than two periods of the slowest case, so an older blinker
        // that was still running would toggle within the loop.
        for (int i = 0; i < 6; ++i) {
            frames.Run();
            EXPECT_FALSE(older->IsHighlit()) << "a paused blinker stays off, frame " << i;
        }

        newer->Clear();
        EXPECT_FALSE(older->IsPaused());
        EXPECT_EQ(XoObjectBlinker::GetBlinker(thing), older.get());
        // Zero and -1 are both steady: Resume calls Blink(0), which lights a steady part right
        // away.
        if (c.older_period <= 0) {
            EXPECT_EQ(thing->GetRenderState(), older->GetBlinkerRS()) << "a steady highlight returns at once";
        } else {
            // The older phase stayed at 0 during the pause, so the Blink(0) from Resume reaches no
            // toggle and the entity keeps its own state.
            EXPECT_EQ(thing->GetRenderState(), own) << "a blinking one at its next toggle";
            // Phases 200, 400 and 600: the third frame toggles the highlight on and leaves 100.
            frames.Run(3);
            EXPECT_TRUE(older->IsHighlit());
            // Phases 300 and 500, which toggles it off, then 200 with no further change.
            frames.Run(3);
            EXPECT_FALSE(older->IsHighlit()) << "and it blinks on";
        }
        older->Clear();
        EXPECT_EQ(thing->GetRenderState(), own);

        // Clearing the paused one first leaves the active one alone.
        older->SetObject(thing, DColor(1, 0, 0), false, true);
        newer->SetObject(thing, DColor(0, 0, 1), false, true);
        // The older blinker is paused, so Detach neither finds its highlight on the entity nor
        // resumes another blinker.
        older->Clear();
        EXPECT_EQ(thing->GetRenderState(), newer->GetBlinkerRS());
        EXPECT_FALSE(newer->IsPaused());
        newer->Clear();
        EXPECT_EQ(thing->GetRenderState(), own);
        // Also covers blinkers that were cleared while paused, whose blink step stayed registered
        // through the pause.
        EXPECT_EQ(hudtest::UpdateRecords(older) + hudtest::UpdateRecords(newer), 0);
    }
}

TEST(Blinker, DeletingTheEntityWhileItBlinksLeavesTheBlinkerEmpty)
{
    zeph::testing::FixedFrames frames(100);
    StrongPtr<XoGroup> world = new XoGroup("world");
    StrongPtr<XoGroup> group = new XoGroup("group", world);
    XoGeometry* child = Thing("child", group);
    // The group is pickable and not lit as one, so the highlight goes to this child while the
    // blinkers subscribe to the group.
    child->SetHint(XoObjectBlinker::HINT_PICK_AS_GROUP);
    StrongPtr<XoObjectBlinker> older = new XoObjectBlinker;
    older->SetObject(group, DColor(1, 0, 0), false, true);
    StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
    blinker->blinkPeriod = 300;
    blinker->SetObject(group, DColor(1, 1, 0), false, true);
    // Phases 100, 200, 300 (toggle, 0) and 100: the group is deleted during the dark half of the
    // blink, with the step still registered.
    frames.Run(4);
    EXPECT_EQ(hudtest::UpdateRecords(blinker), 1);

    // The parent and the local pointer both hold the group, so both have to let go before it is
    // deleted.
    group->SetParent(nullptr);
    group = nullptr; // the last reference: the group and its child go
    // Each blinker has a subscription of its own and must empty itself, the paused one included,
    // without resuming the other on a dying entity.
    for (XoObjectBlinker* b : {blinker.get(), older.get()}) {
        EXPECT_EQ(b->GetEntity(), nullptr);
        EXPECT_FALSE(b->IsHighlit());
        EXPECT_FALSE(b->IsPaused());
        EXPECT_EQ(hudtest::UpdateRecords(b), 0);
    }
    // Enough frames for several periods; a step that was left behind would be called here.
    frames.Run(10);
    blinker->Clear();
    EXPECT_EQ(blinker->GetEntity(), nullptr);
}

// Compares the exact set of lit entities for each mix of hints. When the entity is unpickable,
// lighting as one has no effect: the group falls back to the children that are picked themselves.
// Outside group mode the hints are not read at all.
TEST(Blinker, PartsOfGroupsAsTheirHintsSay)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    const struct {
        const char* name;
        bool group;
        uint32_t hints;
        bool group_mode;
        bool highlit_itself;
        const char* highlit_children; // by name
    } cases[] = {
        {"a pickable entity", false, 0, true, true, ""},
        {"an unpickable entity", false, XoEntity::HINT_NO_PICK, true, false, ""},
        {"a group lit as one", true, XoObjectBlinker::HINT_HIGHLIGHT_AS_ONE, true, true, ""},
        {"a pickable group", true, 0, true, false, "standing-in"},
        {"an unpickable group", true, XoEntity::HINT_NO_PICK, true, false, "plain"},
        {"an unpickable group lit as one", true, XoEntity::HINT_NO_PICK | XoObjectBlinker::HINT_HIGHLIGHT_AS_ONE,
         true, false, "plain"},
        {"a group outside group mode", true, XoEntity::HINT_NO_PICK, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<XoEntity> target;
        XoGeometry* plain = nullptr;
        XoGeometry* standing_in = nullptr;
        if (c.group) {
            auto* group = new XoGroup("target", world);
            // Gives the group a state of its own, so that its return after Clear can be told from
            // having none.
            group->CreateRenderState();
            plain = Thing("plain", group);
            standing_in = Thing("standing-in", group);
            standing_in->SetHint(XoObjectBlinker::HINT_PICK_AS_GROUP);
            target = group;
        } else {
            target = Thing("target", world);
        }
        // Has to come before SetObject, which reads the hints once while it builds the parts.
        target->SetHint(c.hints);
        XoRenderState* own = target->GetRenderState();
        StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
        blinker->groupMode = c.group_mode;
        blinker->SetObject(target, DColor(0, 1, 1), false, true);
        EXPECT_EQ(target->GetRenderState() == blinker->GetBlinkerRS(), c.highlit_itself);
        // Joining the names checks both children at once: a missing or an extra highlight changes
        // the string.
        std::string children;
        for (XoGeometry* child : {plain, standing_in})
            if (child && child->GetRenderState() == blinker->GetBlinkerRS())
                children += child->GetName();
        EXPECT_EQ(children, c.highlit_children);
        EXPECT_EQ(blinker->IsHighlit(), c.highlit_itself || !children.empty());

        blinker->Clear();
        EXPECT_EQ(target->GetRenderState(), own);
        for (XoGeometry* child : {plain, standing_in}) {
            if (child) {
                // Holds for the child that was never lit as well: Clear must leave its state
                // alone.
                EXPECT_EQ(std::string(child->GetRenderState()->GetName()), child->GetName());
            }
        }
        target->SetParent(nullptr);
    }
}

// Whether there is a step to remove depends on the period at SetObject, not on the one at Clear.
// The cases go from blinking to steady, from steady to blinking and from one period to another.
TEST(Blinker, APeriodChangedAfterSetObjectLeavesNothingRegistered)
{
    zeph::testing::FixedFrames frames(100);
    StrongPtr<XoGroup> world = new XoGroup("world");
    XoGeometry* thing = Thing("thing", world);
    const struct {
        int32_t at_set, afterwards;
    } cases[] = {{500, 0}, {500, -1}, {-1, 500}, {200, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at_set << " then " << c.afterwards);
        StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
        blinker->blinkPeriod = c.at_set;
        blinker->SetObject(thing, DColor(1, 0, 1), false, true);
        frames.Run(2);
        blinker->blinkPeriod = c.afterwards;
        // With a period of 0 or less the registered step still runs, but Blink then treats the
        // highlight as steady and returns before the modulo, which would divide by zero for 0.
        frames.Run(2);
        blinker->Clear();
        EXPECT_EQ(hudtest::UpdateRecords(blinker), 0);
        frames.Run(2);

        // Destroyed while it blinks: nothing calls it afterwards.
        blinker->blinkPeriod = c.at_set;
        blinker->SetObject(thing, DColor(1, 0, 1), false, true);
        blinker->blinkPeriod = c.afterwards;
        // The last reference: the destructor goes through Clear, which has to remove the step
        // although blinkPeriod may now say steady.
        blinker = nullptr;
        frames.Run(3);
        EXPECT_EQ(std::string(thing->GetRenderState()->GetName()), "thing");
        EXPECT_EQ(XoObjectBlinker::GetBlinker(thing), nullptr);
    }
}

TEST(Blinker, PivotMarkersInTheApplicationsViewport)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    XoGeometry* thing = Thing("thing", world);
    thing->MoveTo(1, 2, 3);
    // Full side lengths of 4, 6 and 12, chosen so that the half extents have a whole length: the
    // root of 4 + 9 + 36 is 7.
    thing->UseBoundingVolume(new XoBox(Vector3(4, 6, 12)), XoProcess::KIND_VISUAL);
    world->UpdateTreeWorldSpace();

    // No viewport: no marker.
    StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
    blinker->SetObject(thing, DColor(1, 1, 1), true, false);
    // The shared resources are made with the first marker and then stay. This check relies on no
    // other test here asking for a pivot.
    EXPECT_EQ(XoObjectBlinker::WorldPivotVD, nullptr);

    DViewport viewport;
    XoObjectBlinker::PivotViewport = &viewport;
    // The same entity again: the first part, made without markers, is cleared and a new one built
    // now that there is a viewport.
    blinker->SetObject(thing, DColor(1, 1, 1), true, false);
    EXPECT_EQ(std::string(thing->GetRenderState()->GetName()), "thing") << "a pivot alone highlights nothing";
    // One opaque marker and one faint copy drawn without the depth test.
    ASSERT_EQ(viewport.GetDrawableCount(), 2);
    ASSERT_NE(XoObjectBlinker::WorldPivotVD, nullptr);
    // Three axis lines with two vertices each.
    EXPECT_EQ(XoObjectBlinker::WorldPivotVD->GetVertexCount(), 6);
    EXPECT_EQ(XoObjectBlinker::TransPivotVD->GetColors()[0].a, 0.15f);
    for (int32_t i = 0; i < 2; ++i) {
        auto* marker = zeph_cast<XoGeometry>(viewport.GetDrawableNo(i));
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->GetFlags() & XoProcess::PF_PASS_BITS, 0x4000u);
        EXPECT_TRUE(marker->IsProcessPoint());
        EXPECT_EQ(marker->GetPosition(), Vector3(1, 2, 3));
        // A quarter of the half extents' length: |(2, 3, 6)| / 4.
        EXPECT_NEAR(marker->GetTransform().GetDeformationMatrix()[0][0], 7.0f / 4, 1e-5f);
    }

    // The markers follow their entity at each blink step.
    thing->MoveTo(5, 5, 5);
    // Called by hand because a steady blinker has no registered step. A step of 0 ms moves the
    // markers without advancing a blink.
    blinker->Blink(0);
    EXPECT_EQ(zeph_cast<XoEntity>(viewport.GetDrawableNo(0))->GetPosition(), Vector3(5, 5, 5));
    // Has to come before PivotViewport is reset, since EndPart takes the markers off through that
    // pointer.
    blinker->Clear();
    EXPECT_EQ(viewport.GetDrawableCount(), 0);
    // The viewport is a local of this test, so the static pointer must not outlive it.
    XoObjectBlinker::PivotViewport = nullptr;
}
