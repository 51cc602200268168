// Groups: child order, searching by name, bounding boxes that grow with
// their children, deep copies, saving and loading a subtree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/types/LittleEndian.h"

using scenetest::MakeLeaf;
using scenetest::Near;
using zephTypes::Vector3;

namespace {

constexpr uint32_t kVisual = XoProcess::KB_VISUAL;

// Lists the children by index, so the comparisons check order as well as content. A child without
// a name gives an empty string, since building a std::string from a null pointer is undefined.
std::vector<std::string> Names(const XoGroup* g)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < g->GetChildCount(); ++i)
        names.emplace_back(g->GetChildNo(i)->GetOwnName() ? g->GetChildNo(i)->GetOwnName() : "");
    return names;
}

using Names_t = std::vector<std::string>;

TEST(GroupChildren, OrderAfterRemovingSwappingAndMoving)
{
    StrongPtr<XoGroup> g = new XoGroup("g");
    // Held by a strong pointer because SetParent(nullptr) below takes away the parent's hold; the
    // other two live through the group.
    StrongPtr<XoEntity> first = new XoEntity("a", g);
    new XoEntity("b", g);
    new XoEntity("c", g);
    first->SetParent(nullptr);
    EXPECT_EQ(Names(g), (Names_t{"c", "b"})) << "the last child takes the freed place";

    g->SwapChildren(0, 1);
    EXPECT_EQ(Names(g), (Names_t{"b", "c"}));
    // Index 2 equals the child count and -1 lies below the range; both swaps do nothing.
    g->SwapChildren(0, 2);
    g->SwapChildren(-1, 0);
    EXPECT_EQ(Names(g), (Names_t{"b", "c"}));
    EXPECT_EQ(g->GetChildNo(2), nullptr);

    StrongPtr<XoGroup> from = new XoGroup("from");
    for (const char* n : {"a", "b", "c"})
        new XoEntity(n, from);
    StrongPtr<XoGroup> into = new XoGroup("into");
    // The reversed order shows that the children are taken from the end. Taking them from the
    // front would give a, c, b, since the last child fills each freed place.
    into->AddChildren(from);
    EXPECT_EQ(Names(into), (Names_t{"c", "b", "a"}));
    EXPECT_EQ(from->GetChildCount(), 0);

    into->DeleteChildren();
    EXPECT_EQ(into->GetChildCount(), 0);
}

TEST(GroupSearch, DirectChildrenBeforeDeeperNodes)
{
    StrongPtr<XoGroup> root = new XoGroup("Root");
    auto* early = new XoGroup("early", root);
    auto* deep = new XoEntity("x", early);
    auto* direct = new XoEntity("x", root);
    auto* upper = new XoEntity("UPPER", early);
    // `early` comes first and holds an "x" too, yet the direct child wins: a group looks through
    // its own children before it goes deeper.
    EXPECT_EQ(root->FindChildByName("x"), direct);
    EXPECT_EQ(early->FindChildByName("x"), deep);
    EXPECT_EQ(root->FindChildByName("upper"), nullptr);
    EXPECT_EQ(root->FindChildByNameIC("upper"), upper);
    // The search by name includes the group it starts from.
    EXPECT_EQ(root->FindChildByName("Root"), root.get());
    EXPECT_EQ(root->FindChildByName("none"), nullptr);

    EXPECT_EQ(deep->FindParentByName("ROOT"), root.get()) << "parents by name ignore case";
    EXPECT_EQ(deep->FindParent(root), root.get());
    // FindChild answers with the group it was called on and not with the direct parent, which
    // would be `early`; null means the node is nowhere below.
    EXPECT_EQ(root->FindChild(deep), root.get());
    EXPECT_EQ(early->FindChild(direct), nullptr);
    StrongPtr<XoEntity> outside = new XoEntity("x");
    EXPECT_EQ(root->FindChild(outside), nullptr);
}

TEST(GroupBounds, BoxesGrowWithTheirChildrenAndClimbTheTree)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* group = new XoGroup("group", root);
    XoEntity* a = MakeLeaf("a", group, kVisual, true, Vector3(0, 0, 0));
    MakeLeaf("b", group, kVisual, true, Vector3(2, 0, 0));
    auto* box = zeph_cast<XoBox>(group->GetBoundingVolume(0));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(group->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
    Vector3 min, max;
    ASSERT_TRUE(box->GetAABB(min, max, nullptr));
    EXPECT_TRUE(Near(min, Vector3(-0.5f, -0.5f, -0.5f), 0.02f));
    EXPECT_TRUE(Near(max, Vector3(2.5f, 0.5f, 0.5f), 0.02f));

    a->MoveTo(-5, 0, 0);
    // Grows the box by one child: a side of 0.5 around x = -5 plus the tolerance of 0.25 gives
    // -5.75. The parent's box is widened in the same call.
    group->UpdateBoundingVolume(a, 0.25f);
    ASSERT_TRUE(box->GetAABB(min, max, nullptr));
    EXPECT_NEAR(min.x, -5.75f, 1e-4f) << "the moved side plus the tolerance";
    auto* outer = zeph_cast<XoBox>(root->GetBoundingVolume(0));
    ASSERT_NE(outer, nullptr);
    Vector3 omin, omax;
    ASSERT_TRUE(outer->GetAABB(omin, omax, nullptr));
    EXPECT_LE(omin.x, -5.75f) << "the parent grows too";

    a->MoveTo(0, 0, 0);
    group->UpdateBoundingVolume(a, 0.0f);
    ASSERT_TRUE(box->GetAABB(min, max, nullptr));
    EXPECT_NEAR(min.x, -5.75f, 1e-4f) << "boxes never shrink by growing";
    // Measures the children afresh, so the earlier tolerance and the old place of `a` drop out.
    // The test goes on reading through `box`, so the rebuild has to refill the same object and not
    // replace it.
    group->UpdateBoundingVolume(0);
    ASSERT_TRUE(box->GetAABB(min, max, nullptr));
    EXPECT_NEAR(min.x, -0.5f, 1e-4f) << "a full rebuild does";
}

TEST(GroupBounds, AHugeBoxDoesNotCountForCulling)
{
    StrongPtr<XoGroup> g = new XoGroup("g");
    auto* big = new XoEntity("big");
    big->_SetKind(kVisual);
    // Set before SetParent, so that the group gets its own volume from this one when the child
    // joins. The group keeps that volume for queries, but its culling hint stays off.
    big->UseBoundingVolume(new XoBox(1000.0f), 0);
    big->SetParent(g);
    ASSERT_NE(g->GetBoundingVolume(0), nullptr);
    EXPECT_FALSE(g->GetHints() & XoEntity::HINT_BOUNDING_VOLUME);
}

TEST(GroupBounds, LockedChildrenAreMeasuredInWorldSpace)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* group = new XoGroup("group", root);
    group->MoveTo(10, 0, 0);
    auto* leaf = MakeLeaf("leaf", group, kVisual, true, Vector3(1, 0, 0));
    leaf->LockPosition(); // local position (11, 0, 0) is a world position
    group->UpdateBoundingVolume(0);
    // The box is kept in the group's space, so the locked leaf's world place of 11 has to be
    // brought back by the group's 10, which gives 1. Taking the locked position as local would put
    // the centre at 11.
    Vector3 min, max;
    ASSERT_TRUE(group->GetBoundingVolume(0)->GetAABB(min, max, nullptr));
    EXPECT_TRUE(Near((min + max) * 0.5f, Vector3(1, 0, 0), 1e-4f));
    // With the rotation locked as well the leaf takes another combination of locks; the group is
    // not turned, so the centre must stay the same.
    leaf->LockRotation();
    group->UpdateBoundingVolume(0);
    ASSERT_TRUE(group->GetBoundingVolume(0)->GetAABB(min, max, nullptr));
    EXPECT_TRUE(Near((min + max) * 0.5f, Vector3(1, 0, 0), 1e-4f));
}

TEST(GroupCopy, DeepCopyBesideTheSource)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* src = new XoGroup("src", root);
    MakeLeaf("a", src, kVisual, true, Vector3(1, 0, 0));
    auto* inner = new XoGroup("inner", src);
    MakeLeaf("b", inner, XoProcess::KB_LIGHT, false);
    // The copy joins the source's parent, which then owns it, so a plain pointer is enough here.
    XoEntity* copy = src->Copy();
    auto* group = zeph_cast<XoGroup>(copy);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetParent(), root.get());
    EXPECT_EQ(Names(group), (Names_t{"a", "inner"}));
    EXPECT_NE(group->GetChildNo(0), src->GetChildNo(0));
    // Kind n has bit 16 + n, so 0x50000 stands for kinds 0 and 2: the visual leaf and the light
    // inside `inner`. The root counts 2 of each because `src` and the copy bring one each.
    EXPECT_EQ(group->GetKindBits(), 0x50000u);
    EXPECT_EQ(root->GetKindCount(0), 2);
    EXPECT_EQ(root->GetKindCount(2), 2);
    EXPECT_EQ(src->GetChildCount(), 2) << "the source keeps its children";
    EXPECT_NE(group->GetBoundingVolume(0), src->GetBoundingVolume(0)) << "the visual box is the copy's own";
}

TEST(GroupStream, StoredChildCountOnlyReservesWhatIsSensible)
{
    StrongPtr<XoGroup> g = new XoGroup("g");
    new XoEntity("a", g);
    std::vector<uint8_t> bytes = tracktest::Write(g);
    // The "Group Child Count" chunk: id, size 4, count (the class id also
    // stands in the object header, followed by other words).
    long at = tracktest::Find(bytes, XoGroup::kChildCountChunk);
    // Skips matches whose next word is not the chunk size of 4. If none fits, `at` ends up
    // negative and the assert below stops the test before any byte is changed.
    while (at >= 0 && tracktest::Get(bytes, static_cast<size_t>(at) + 4) != 4u)
        at = tracktest::Find(bytes, XoGroup::kChildCountChunk, static_cast<size_t>(at) + 1);
    ASSERT_GE(at, 0);
    // The count claims 2147483647 children while the file holds one. The reader must go by the
    // children it finds and limit what it reserves ahead, here to at most 4096 places.
    tracktest::Put(bytes, static_cast<size_t>(at) + 8, 0x7FFFFFFFu);
    StrongPtr<XoStreamed> read = tracktest::Read(bytes);
    auto* copy = zeph_cast<XoGroup>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetChildCount(), 1);
    EXPECT_LE(copy->GetChildCapacity(), 4096);

    // A moderate count is honoured in full: room for 100 although one child follows.
    tracktest::Put(bytes, static_cast<size_t>(at) + 8, 100u);
    read = tracktest::Read(bytes);
    EXPECT_GE(zeph_cast<XoGroup>(read.get())->GetChildCapacity(), 100);
}

TEST(GroupFiles, SaveTreeAndLoadTree)
{
    scenetest::TempDir dir;
    StrongPtr<XoGroup> scene = new XoGroup("scene");
    scene->MoveTo(1, 0, 0);
    MakeLeaf("leaf", scene, kVisual, true, Vector3(0, 2, 0));
    const std::string path = dir.File("scene.tre");
    ASSERT_TRUE(scene->SaveTree(path.c_str(), 0x27));
    // The directory does not exist, and SaveTree reports this by its result.
    EXPECT_FALSE(scene->SaveTree(dir.File("missing/scene.tre").c_str(), 0x27));

    for (const std::string& url : {path, "file://" + path}) {
        StrongPtr<XoGroup> target = new XoGroup("target");
        ASSERT_TRUE(target->LoadTree(url.c_str())) << url;
        ASSERT_EQ(target->GetChildCount(), 1) << url;
        auto* loaded = zeph_cast<XoGroup>(target->GetChildNo(0));
        ASSERT_NE(loaded, nullptr);
        EXPECT_STREQ(loaded->GetOwnName(), "scene");
        ASSERT_NE(loaded->FindChildByName("leaf"), nullptr);
        EXPECT_TRUE(Near(loaded->FindChildByName("leaf")->GetPosition(), Vector3(0, 2, 0)));
        EXPECT_EQ(target->GetKindBits(), kVisual);
    }
    StrongPtr<XoGroup> target = new XoGroup("target");
    // A file that does not exist gives false.
    EXPECT_FALSE(target->LoadTree(dir.File("nothing.tre").c_str()));
}

} // namespace
