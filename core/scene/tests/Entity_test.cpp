// Process nodes and entities: kinds and masks reaching the parent's
// counters, the cached world transform, locks, reparenting, bounding
// volumes and the visibility test.
#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/Zeph.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoController.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoTreeProcessor.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/types/DTransform.h"

using scenetest::MakeLeaf;
using scenetest::MessageCounter;
using scenetest::Near;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// Small trees of groups and entities are built by hand, and the tests check what a change to one
// node does to its neighbours: the kind counters above it, the world poses below it, and its
// parent and root links. A StrongPtr holds each root, while children are mostly raw pointers kept
// alive by their parent, so a test takes its own StrongPtr before detaching a node it still needs.
// World poses are cached, so the tests run an update after a move and before reading them. The
// visibility tests share the View fixture, which feeds a frustum and a recording target into
// CheckVisibility.
constexpr uint32_t kVisual = XoProcess::KB_VISUAL;
constexpr uint32_t kLight = XoProcess::KB_LIGHT;

TEST(ProcessFlags, SetFlagsTouchesOnlyTheLowHalf)
{
    StrongPtr<XoGroup> group = new XoGroup("g");
    XoEntity* leaf = MakeLeaf("leaf", group, kVisual);
    leaf->SetFlags(0xFFFFFFFFu);
    // All low 16 bits turn on, while the upper half keeps only bit 16, the leaf's visual kind:
    // 0x00010000 | 0x0000FFFF = 0x0001FFFF.
    EXPECT_EQ(leaf->GetFlags(), 0x0001FFFFu);
    // Counter 0 belongs to bit 16. Kind bits let in through SetFlags would leave the leaf and its
    // parent's counters in disagreement.
    EXPECT_EQ(group->GetKindCount(0), 1);
    // The argument names the whole upper half and bit 1, but only bit 1 goes: 0x1FFFF - 0x2 =
    // 0x1FFFD.
    leaf->ClearFlags(0xFFFF0000u | 0x2u);
    EXPECT_EQ(leaf->GetFlags(), 0x0001FFFDu);
    EXPECT_EQ(leaf->GetKindBits(), kVisual);
}

TEST(ProcessFlags, MasksMoveTheGroupCountersAndTellTheSubscribersOnce)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* group = new XoGroup("group", root);
    XoEntity* visual = MakeLeaf("visual", group, kVisual);
    MakeLeaf("light", group, kLight);
    // A group's kind bits are the union of its children's: 0x10000 for the visual and 0x40000 for
    // the light.
    EXPECT_EQ(group->GetKindBits(), 0x50000u);
    EXPECT_EQ(root->GetKindBits(), 0x50000u);

    MessageCounter child_watch, group_watch;
    visual->AddSubscriber(&child_watch);
    group->AddSubscriber(&group_watch);
    // Hiding the only visual empties the group's visual counter, which in turn takes the bit out
    // of root. Leaf and group each announce their own change once.
    visual->Hide();
    EXPECT_EQ(group->GetKindBits(), 0x40000u);
    EXPECT_EQ(root->GetKindBits(), 0x40000u) << "the parent's counters follow";
    EXPECT_EQ(child_watch.Count(XoEntity::MSG_KINDS_CHANGED), 1);
    EXPECT_EQ(group_watch.Count(XoEntity::MSG_KINDS_CHANGED), 1);
    visual->Hide();
    // The size covers messages of every type, so the repeated Hide must send nothing at all, not
    // merely no second kinds message.
    EXPECT_EQ(child_watch.messages.size(), 1u) << "a second Hide changes nothing";
    EXPECT_TRUE(visual->IsHidden());

    visual->Mute();
    visual->Disable();
    EXPECT_TRUE(visual->IsHidden());
    // Enable lifts all the masks together, so the earlier Hide and Mute do not survive it.
    visual->Enable();
    EXPECT_FALSE(visual->IsMuted());
    EXPECT_EQ(visual->GetKindBits(), kVisual);
    EXPECT_EQ(root->GetKindBits(), 0x50000u);

    // Masking a group takes its kinds out of its parent in one step.
    group->SetMask(kLight);
    // With light masked, the group passes up 0x50000 & ~0x40000 = 0x10000, and root's counter for
    // bit 18 (index 2) drops to zero.
    EXPECT_EQ(root->GetKindBits(), kVisual);
    EXPECT_EQ(root->GetKindCount(2), 0);
    // The watchers are stack objects declared after root, so they die before the tree does.
    // Unsubscribing first leaves no node with a pointer to a dead one.
    visual->RemoveSubscriber(&child_watch);
    group->RemoveSubscriber(&group_watch);
}

TEST(ProcessFlags, RenderStateIsMadeOnce)
{
    StrongPtr<XoEntity> e = new XoEntity;
    XoRenderState* first = e->CreateRenderState();
    ASSERT_NE(first, nullptr);
    // Later calls return the existing state, so callers may use CreateRenderState as a getter
    // without losing what was pushed before.
    EXPECT_EQ(e->CreateRenderState(), first);
    // Hidden is no separate flag: masking the visual bit through SetMask is enough to make
    // IsHidden true.
    e->SetMask(kVisual);
    EXPECT_TRUE(e->IsHidden());
}

TEST(EntityWorld, CacheOnlyWhereTheWorldDiffersFromTheParent)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    root->MoveTo(1, 2, 3);
    auto* child = new XoEntity("child", root);
    // Updating the child alone is enough here, although root has moved and was not updated by
    // hand.
    child->UpdateWorldSpace();
    EXPECT_FALSE(child->HasWorldCache());
    // The child's own transform is identity, so its world pose is the parent's and can be read
    // without a cache.
    EXPECT_TRUE(Near(child->GetWorldPosition(), Vector3(1, 2, 3)));

    child->MoveTo(1, 0, 0);
    child->UpdateWorldSpace();
    EXPECT_TRUE(child->HasWorldCache());
    // Local (1,0,0) under a parent at (1,2,3) gives (2,2,3), which differs from the parent's pose
    // and so needs a cache.
    EXPECT_TRUE(Near(child->GetWorldPosition(), Vector3(2, 2, 3)));

    child->ResetTransform();
    child->UpdateWorldSpace();
    EXPECT_FALSE(child->HasWorldCache());
}

TEST(EntityWorld, RecomputedOnlyAfterAChange)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* parent = new XoGroup("parent", root);
    parent->MoveTo(0, 1, 0);
    auto* child = new XoEntity("child", parent);
    child->MoveTo(1, 0, 0);
    // UpdateMyWorldSpace works from the parent's current world pose, so the parent is brought up
    // to date first.
    parent->UpdateWorldSpace();
    EXPECT_TRUE(child->UpdateMyWorldSpace());
    // The result tells whether the cache was renewed. Neither the child nor its parent has changed
    // since the last call, so the answer is false.
    EXPECT_FALSE(child->UpdateMyWorldSpace());
    parent->MoveTo(0, 5, 0);
    parent->UpdateWorldSpace();
    // The child itself did not move. The parent's new pose alone makes its cache stale, and the
    // result is (1,0,0) + (0,5,0).
    EXPECT_TRUE(child->UpdateMyWorldSpace());
    EXPECT_TRUE(Near(child->GetWorldPosition(), Vector3(1, 5, 0)));

    // Without a cache there is nothing to keep current.
    auto* identity = new XoEntity("identity", parent);
    // Without a cache the answer is true on each call, so true does not prove that anything has
    // changed.
    EXPECT_TRUE(identity->UpdateMyWorldSpace());
    EXPECT_TRUE(identity->UpdateMyWorldSpace());
    EXPECT_TRUE(root->UpdateMyWorldSpace());
    EXPECT_TRUE(root->UpdateMyWorldSpace());
}

TEST(EntityWorld, FullyLockedEntityRenewsItsCacheEveryTime)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    root->MoveTo(3, 0, 0);
    auto* child = new XoEntity("child", root);
    child->MoveTo(1, 0, 0);
    // The local position is rewritten from parent-relative to world: 3 + 1 = 4 on x.
    child->LockTransform();
    EXPECT_TRUE(Near(child->GetPosition(), Vector3(4, 0, 0))) << "locking keeps the world pose";
    EXPECT_TRUE(child->UpdateMyWorldSpace());
    const uint32_t stamp = child->GetWorldTransform().LastChange();
    EXPECT_TRUE(child->UpdateMyWorldSpace());
    // Each update gives the world transform a new change stamp even though the pose is the same,
    // so code comparing stamps sees a change every time.
    EXPECT_NE(child->GetWorldTransform().LastChange(), stamp);
    root->MoveTo(100, 0, 0);
    root->UpdateWorldSpace();
    child->UpdateMyWorldSpace();
    // An unlocked child at local x = 4 would now stand at 104.
    EXPECT_TRUE(Near(child->GetWorldPosition(), Vector3(4, 0, 0))) << "a world-locked pose ignores the parent";
}

TEST(EntityWorld, ExplicitParentTransformIsDroppedByTheNextPlainUpdate)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* child = new XoEntity("child", root);
    DTransform placement;
    placement.MoveTo(Vector3(0, 0, 9));
    // The placement takes the parent's role for this one update. The child's own transform is
    // identity, yet it needs a cache because its world pose now differs from the real parent's.
    EXPECT_TRUE(child->UpdateMyWorldSpace(&placement));
    EXPECT_TRUE(Near(child->GetWorldPosition(), Vector3(0, 0, 9)));
    EXPECT_TRUE(child->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);
    child->UpdateMyWorldSpace();
    // Back under the real parent, the identity child has the same world pose as root, so the cache
    // goes along with the hint.
    EXPECT_FALSE(child->HasWorldCache());
    EXPECT_FALSE(child->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);
}

TEST(EntityLocks, LockAndUnlockKeepTheWorldPose)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* group = new XoGroup("group", root);
    group->MoveTo(5, 0, 0);
    auto* child = new XoEntity("child", group);
    child->MoveTo(1, 0, 0);
    // Lock and unlock calls return the previous state of the lock: false here, then true for the
    // repeated lock and for the unlock.
    EXPECT_FALSE(child->LockPosition());
    EXPECT_TRUE(Near(child->GetPosition(), Vector3(6, 0, 0)));
    EXPECT_TRUE(child->LockPosition()) << "already locked: nothing";
    EXPECT_TRUE(child->UnlockPosition());
    // Unlocking converts back to parent-relative: 6 - 5 = 1.
    EXPECT_TRUE(Near(child->GetPosition(), Vector3(1, 0, 0)));

    // Rotation: a parent turned 90 degrees about y.
    group->SetEuler(1.5707964f, 0, 0);
    child->SetEuler(0.5f, 0, 0);
    child->UpdateWorldSpace();
    // Both turns are about y, so the world angle is about 1.571 + 0.5 = 2.071. Locking must write
    // that into the local angle, and unlocking must bring back 0.5.
    const float world_az = child->GetWorldAz();
    child->LockRotation();
    EXPECT_NEAR(child->GetAz(), world_az, 1e-5f);
    child->UnlockRotation();
    EXPECT_NEAR(child->GetAz(), 0.5f, 1e-5f);

    // Deformation with the rotation locked too.
    group->ScaleTo(2.0f);
    child->SetTransformLock(XoEntity::HINT_LOCKS);
    child->UpdateWorldSpace();
    // One transformed point off the origin depends on position, rotation and scale together, so an
    // error in any of them moves it.
    const Vector3 probe = child->TransformToWorld(Vector3(0, 0, 1));
    child->SetTransformLock(XoEntity::HINT_LOCK_ROTATION);
    EXPECT_TRUE(Near(child->TransformToWorld(Vector3(0, 0, 1)), probe, 1e-4f));
    // This swaps the locks in one call: rotation goes back to parent-relative while position and
    // deformation become world values. The probe must still land on the same spot.
    child->SetTransformLock(XoEntity::HINT_LOCK_POSITION | XoEntity::HINT_LOCK_DEFORM);
    EXPECT_TRUE(Near(child->TransformToWorld(Vector3(0, 0, 1)), probe, 1e-4f));
    child->SetTransformLock(0);
    EXPECT_TRUE(Near(child->TransformToWorld(Vector3(0, 0, 1)), probe, 1e-4f));
}

TEST(EntityLocks, HintsCannotTouchTheLockBits)
{
    StrongPtr<XoEntity> e = new XoEntity;
    e->LockRotation();
    // Hints and lock bits share one word. Setting every bit must not add the position or deform
    // lock, and clearing every bit must not release the rotation lock.
    e->SetHint(0xFFFF);
    EXPECT_EQ(e->GetTransformLock(), XoEntity::HINT_LOCK_ROTATION);
    e->ClearHint(0xFFFF);
    EXPECT_EQ(e->GetTransformLock(), XoEntity::HINT_LOCK_ROTATION);
    EXPECT_EQ(e->GetHints(), XoEntity::HINT_LOCK_ROTATION);
}

TEST(EntityTree, ChangeParentKeepsTheWorldPoseAndSetParentTheLocalOne)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* a = new XoGroup("a", root);
    a->MoveTo(10, 0, 0);
    auto* b = new XoGroup("b", root);
    b->MoveTo(0, 0, 5);
    auto* moved = new XoEntity("moved", a);
    moved->MoveTo(1, 0, 0);
    // The world position 10 + 1 = 11 on x is kept by rewriting the local one to (11,0,-5), since b
    // stands at z = 5.
    moved->ChangeParent(b);
    EXPECT_EQ(moved->GetParent(), b);
    moved->UpdateWorldSpace();
    EXPECT_TRUE(Near(moved->GetWorldPosition(), Vector3(11, 0, 0)));
    // Keeping the pose must not leave a lock behind on the moved entity.
    EXPECT_EQ(moved->GetTransformLock(), 0u);

    moved->SetParent(a);
    moved->UpdateWorldSpace();
    // SetParent leaves the local position as ChangeParent wrote it, so under a the world x becomes
    // 10 + 11 = 21.
    EXPECT_TRUE(Near(moved->GetPosition(), Vector3(11, 0, -5)));
    EXPECT_TRUE(Near(moved->GetWorldPosition(), Vector3(21, 0, -5)));
    // Levels count from 0 at the root: root 0, a 1, moved 2.
    EXPECT_EQ(moved->GetTreeLevel(), 2);
}

TEST(EntityTree, NoCyclesAndRootsFollowTheTree)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* a = new XoGroup("a", root);
    auto* b = new XoGroup("b", a);
    auto* leaf = new XoEntity("leaf", b);
    // b is a child of a, so this would close a loop. The call is refused and the old parent stays,
    // and ChangeParent keeps the same rule.
    a->SetParent(b);
    EXPECT_EQ(a->GetParent(), root.get()) << "a group cannot go into its own subtree";
    a->ChangeParent(b);
    EXPECT_EQ(a->GetParent(), root.get());
    EXPECT_EQ(leaf->GetRoot(), root.get());
    EXPECT_EQ(leaf->GetTreeLevel(), 3);

    // Detaching gives up the parent's reference. Without this pointer a and its subtree would be
    // deleted by the next line.
    StrongPtr<XoGroup> keep(a);
    a->SetParent(nullptr);
    EXPECT_EQ(a->GetRoot(), a) << "a detached group is its own root";
    EXPECT_EQ(leaf->GetRoot(), a);
    // With a as the new root at level 0, b is at 1 and the leaf at 2, one less than before.
    EXPECT_EQ(leaf->GetTreeLevel(), 2);
    EXPECT_EQ(root->GetChildCount(), 0);

    StrongPtr<XoEntity> loose = new XoEntity("loose");
    // Only a group can be its own root; a plain entity without a parent has none.
    EXPECT_EQ(loose->GetRoot(), nullptr);
}

TEST(EntityTree, TheRootHearsOfEntitiesThatEnter)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    MessageCounter watch;
    root->AddSubscriber(&watch);
    StrongPtr<XoGroup> branch = new XoGroup("branch");
    new XoEntity("leaf", branch);
    branch->SetParent(root);
    // The leaf joined while the branch was still detached, so the whole subtree enters with a
    // single message, sent by the branch and not by the leaf.
    ASSERT_EQ(watch.Count(XoEntity::MSG_ENTERED_TREE), 1);
    EXPECT_EQ(watch.senders.back(), branch.get());
    root->RemoveSubscriber(&watch);
}

TEST(EntityTree, RemoveFromWorldNowOrByDelayedMessage)
{
    auto* updates = zeph_cast<XoUpdateManager>(zeph_GetService(&XoUpdateManager::_CD));
    ASSERT_NE(updates, nullptr);
    StrongPtr<XoGroup> root = new XoGroup("root");
    StrongPtr<XoEntity> now = new XoEntity("now", root);
    // A delay of 0 removes the entity within the call, with no Update needed. The StrongPtr keeps
    // it alive for the check that follows.
    now->RemoveFromWorld(0);
    EXPECT_EQ(now->GetParent(), nullptr);

    StrongPtr<XoEntity> later = new XoEntity("later", root);
    later->RemoveFromWorld(500);
    updates->Update(400);
    EXPECT_EQ(later->GetParent(), root.get());
    // 400 + 100 reaches the delay of 500 exactly, and that is enough for delivery.
    updates->Update(100);
    EXPECT_EQ(later->GetParent(), nullptr);

    // Deleted before the message arrives: the message goes with it.
    auto* gone = new XoEntity("gone", root);
    gone->RemoveFromWorld(500);
    // No StrongPtr holds this entity, so detaching it deletes it while its message is still
    // waiting. The Update past 500 must then not reach it.
    gone->SetParent(nullptr);
    updates->Update(600);
    EXPECT_EQ(root->GetChildCount(), 0);
}

TEST(EntityTree, InsertGroupAboveHandsOverNamePoseMasksAndController)
{
    struct Spin : XoEntityController {
        // Agreeing to be enabled lets the test see whether the enabled state survives the move
        // from the leaf to the group.
        bool DoEnable() override { return true; }
        XoEntityController* Copy() const override { return new Spin; }
    };
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* leaf = MakeLeaf("leaf", root, kVisual, true, Vector3(2, 0, 0));
    leaf->SetProperty("note", "kept");
    leaf->Hide();
    StrongPtr<Spin> spin = new Spin;
    leaf->SetController(spin);
    spin->Enable();

    // Given null, the method supplies the group itself and puts it between the leaf and its old
    // parent.
    StrongPtr<XoGroup> above = leaf->InsertGroupAbove(nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_STREQ(above->GetOwnName(), "leaf");
    EXPECT_EQ(above->GetParent(), root.get());
    EXPECT_EQ(leaf->GetParent(), above.get());
    EXPECT_TRUE(Near(above->GetPosition(), Vector3(2, 0, 0)));
    // The pose moved up to the group, so the leaf is left at identity. Keeping it on both would
    // place the leaf at x = 4 instead of 2.
    EXPECT_TRUE(leaf->GetTransform().IsIdentity());
    EXPECT_TRUE(above->IsHidden());
    // The mask moves up as well: the leaf shows its kind to the group again, and the group holds
    // it back from root.
    EXPECT_FALSE(leaf->IsHidden());
    EXPECT_EQ(root->GetKindBits(), 0u) << "the hidden group hides the leaf's kind";
    EXPECT_EQ(above->GetController(), spin.get());
    EXPECT_EQ(leaf->GetController(), nullptr);
    EXPECT_TRUE(spin->IsEnabled());
    ASSERT_NE(above->GetPropertyByName("note"), nullptr);
    EXPECT_STREQ(above->GetPropertyByName("note")->ToString().c_str(), "kept");
    EXPECT_TRUE(above->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
}

TEST(EntityTree, CopyIsPlacedBesideItsSource)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* leaf = MakeLeaf("leaf", root, kVisual, true, Vector3(1, 2, 3));
    XoEntity* copy = leaf->Copy();
    // The copy comes back already attached, so the parent keeps it alive and the raw pointer needs
    // no owner here.
    EXPECT_EQ(copy->GetParent(), root.get());
    EXPECT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetKindCount(0), 2);
    EXPECT_EQ(copy->GetBoundingVolume(0), leaf->GetBoundingVolume(0)) << "volumes are shared";
    EXPECT_TRUE(Near(copy->GetPosition(), Vector3(1, 2, 3)));
}

TEST(EntityBounds, SlotsAndTheVolumeHint)
{
    StrongPtr<XoEntity> e = new XoEntity;
    StrongPtr<XoBox> box = new XoBox(1.0f);
    // Slot 8 is out of range: the call is ignored, leaves the hints alone, and reading that slot
    // answers null.
    e->UseBoundingVolume(box, 8);
    EXPECT_EQ(e->GetHints(), 0u);
    EXPECT_EQ(e->GetBoundingVolume(8), nullptr);
    e->UseBoundingVolume(box, 0);
    e->UseBoundingVolume(box, 3);
    EXPECT_TRUE(e->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    e->UseBoundingVolume(nullptr, 0);
    // The hint covers all slots together. Slot 3 is still filled, so emptying slot 0 does not
    // clear it.
    EXPECT_TRUE(e->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    e->UseBoundingVolume(nullptr, 3);
    EXPECT_FALSE(e->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    e->SetHint(XoEntity::HINT_BOUNDING_VOLUME);
    // A hint set by hand is only a claim. The query looks for a real volume and, finding none,
    // corrects the hint, so asking can change the entity.
    EXPECT_FALSE(e->_HasBoundingVolume(0));
    EXPECT_FALSE(e->GetHints() & XoEntity::HINT_BOUNDING_VOLUME) << "cleared when no volume can be had";
}

// A render context looking down +z from the origin: the frustum of planes
// z >= 1 and |x| <= z, |y| <= z.
struct View {
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    RenderInfo_t info;
    View()
    {
        context.target = target.get();
        context.frustum = zeph::testing::FrustumDownZ();
        // The info points at this object's own context, so a copied View would still refer to the
        // context of the one it came from.
        info.context = &context;
    }
    bool Check(XoEntity* e)
    {
        // The same info serves every check and also carries results back, so the mask is reset to
        // keep one entity's outcome from affecting the next.
        info.planeMask = RenderInfo_t::kAllPlanes;
        return e->CheckVisibility(info);
    }
};

TEST(EntityVisibility, FrustumAndWorldTransform)
{
    View view;
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* ahead = MakeLeaf("ahead", root, kVisual, true, Vector3(0, 0, 10));
    XoEntity* behind = MakeLeaf("behind", root, kVisual, true, Vector3(0, 0, -10));
    XoEntity* bare = MakeLeaf("bare", root, kVisual, false, Vector3(0, 0, -10));
    root->UpdateTreeWorldSpace();
    EXPECT_TRUE(view.Check(ahead));
    // The caller gets a pointer to the entity's own world transform, not a copy.
    EXPECT_EQ(view.info.world, &ahead->GetWorldTransform());
    // At z = 10 the frustum reaches 10 to each side, so the volume lies wholly inside.
    EXPECT_TRUE(view.info.planeMask & RenderInfo_t::kInside);
    EXPECT_FALSE(view.Check(behind));
    EXPECT_TRUE(view.Check(bare)) << "without a volume nothing is culled";
}

TEST(EntityVisibility, OcclusionQueriesLagOneFrameAndFallBackToTheFrustum)
{
    View view;
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* e = MakeLeaf("e", root, kVisual, true, Vector3(0, 0, -10));
    e->SetHint(XoEntity::HINT_OCCLUSION_QUERY);
    root->UpdateTreeWorldSpace();
    // No query support: the hint goes in the first frame, the frustum culls.
    EXPECT_FALSE(view.Check(e));
    // The request is dropped for good once the target cannot serve it, which is why the hint is
    // set again below after support is switched on.
    EXPECT_FALSE(e->GetHints() & XoEntity::HINT_OCCLUSION_QUERY);
    EXPECT_FALSE(view.Check(e));

    view.target->SetOcclusionSupport(true, 0);
    e->SetHint(XoEntity::HINT_OCCLUSION_QUERY);
    e->MoveTo(0, 0, 10);
    root->UpdateTreeWorldSpace();
    EXPECT_TRUE(view.Check(e)) << "first frame: no answer yet, the frustum decides";
    // The entity at z = 10 is inside the frustum, so only the query's answer of 0 samples can hide
    // it.
    EXPECT_FALSE(view.Check(e)) << "second frame: the query saw no samples";
    view.target->SetOcclusionSupport(true, 7);
    // Queries go on while the entity is hidden; otherwise it could never come back once the answer
    // changes to 7 samples.
    EXPECT_TRUE(view.Check(e));
    EXPECT_TRUE(view.target->Calls().back().rfind("StartOcclusionTest", 0) == 0) << "a new query each frame";
}

TEST(EntityVisibility, AVisibilityCheckerCanVeto)
{
    struct Veto : XoVisibilityChecker {
        bool IsVisible(XoEntity*, RenderInfo_t&) override { return false; }
    };
    View view;
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* e = MakeLeaf("e", root, kVisual, true, Vector3(0, 0, 10));
    root->UpdateTreeWorldSpace();
    // At z = 10 the frustum would let the entity through, so the refusal comes from the checker,
    // which is consulted just by being attached as extra data.
    e->AddExtraData(new Veto);
    EXPECT_FALSE(view.Check(e));
}

} // namespace
