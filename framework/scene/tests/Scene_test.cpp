// The scene: its world group and its object list (added once, linked both
// ways, found by class, removed with the last object moving into the hole),
// and a user that joins and leaves it with its puppet.
#include <gtest/gtest.h>

#include "core/object/DProperty.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/safeptr/HxSafePointers.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxUser.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

class Machinery : public XoAggregated {};
class Handler : public HxUserInputHandler {};

} // namespace

TEST(Scene, ItsWorldGroup)
{
    StrongPtr<HxScene> scene = new HxScene;
    XoGroup* world = scene->GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(world->GetName(), "$$SCENE");
    EXPECT_TRUE(world->GetHints() & XoEntity::HINT_NO_PROPAGATE);
    EXPECT_TRUE(world->GetFlags() & XoProcess::PF_PROCESS_POINT);
    DProperty* property = scene->GetPropertyByName("World");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(*static_cast<XoGroup* const*>(property->GetPointer()), world);
}

TEST(Scene, TheObjectList)
{
    StrongPtr<HxScene> scene = new HxScene;
    // A new scene holds its safe pointers, and its world is a root of the
    // entity service.
    ASSERT_EQ(scene->GetObjects().Count(), 1);
    auto* pointers = zeph_cast<HxSafePointers>(scene->GetObjects()[0]);
    ASSERT_NE(pointers, nullptr);
    EXPECT_EQ(scene->FindObject(&HxSafePointers::_CD), pointers);
    auto* entities = zeph_cast<XoEntityManager>(zeph_FindService(&XoEntityManager::_CD));
    ASSERT_NE(entities, nullptr);
    EXPECT_EQ(entities->FindEntity("$$SCENE", false), scene->GetWorld());

    StrongPtr<XoAggregated> a = new Machinery, b = new Machinery;
    StrongPtr<Handler> h = new Handler;
    scene->AddObject(a);
    scene->AddObject(h);
    scene->AddObject(b);
    scene->AddObject(a);
    scene->AddObject(nullptr);
    ASSERT_EQ(scene->GetObjects().Count(), 4) << "once each";
    EXPECT_EQ(a->GetRefCount(), 2) << "the list holds one reference";
    EXPECT_TRUE(a->IsAggregator(scene)) << "linked both ways";
    EXPECT_TRUE(scene->IsAggregator(a));

    EXPECT_EQ(scene->FindObject(&HxUserInputHandler::_CD), h.get()) << "a class or one derived from it";
    EXPECT_EQ(scene->FindObject(&XoAggregated::_CD), pointers) << "the first in list order";
    EXPECT_EQ(scene->FindObject(&HxScene::_CD), nullptr);
    EXPECT_EQ(scene->FindObject(nullptr), nullptr);
    zephTypes::ArrayPtr<XoAggregated> found;
    EXPECT_EQ(scene->FindObjects(&XoAggregated::_CD, found), 4);
    EXPECT_EQ(found[3], b.get());

    scene->RemoveObject(a);
    ASSERT_EQ(scene->GetObjects().Count(), 3);
    EXPECT_EQ(scene->GetObjects()[1], b.get()) << "the last took its place";
    EXPECT_EQ(scene->GetObjects()[2], h.get());
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_FALSE(a->IsAggregator(scene));
    EXPECT_FALSE(scene->IsAggregator(a));
    scene->RemoveObject(a);
    EXPECT_EQ(scene->GetObjects().Count(), 3) << "an object not listed is ignored";

    // A scene that goes lets go of its objects and of their links.
    scene = nullptr;
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(b->GetAggregatorCount(), 0);
    EXPECT_EQ(h->GetScene(), nullptr);
}

TEST(Scene, AUserJoinsItWithItsPuppetAndLeavesIt)
{
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    HxScene* scene = session.Scene();
    HxPuppet* puppet = user->GetPuppet();
    EXPECT_EQ(user->GetScene(), scene);
    EXPECT_GE(scene->GetObjects().Count(), 2);
    EXPECT_EQ(scene->FindObject(&HxUser::_CD), user);
    EXPECT_EQ(scene->FindObject(&HxPuppet::_CD), puppet);
    EXPECT_EQ(puppet->GetRoot()->GetParent(), scene->GetWorld()) << "the puppet's group under the world";
    EXPECT_EQ(puppet->GetScene(), scene);

    // Another puppet takes the old one's place in the scene and the stack.
    StrongPtr<HxPuppet> second = new HxTestPuppet;
    user->SetPuppet(second);
    EXPECT_EQ(scene->FindObject(&HxPuppet::_CD), second.get());
    EXPECT_EQ(user->GetOutputCount(), 1);
    EXPECT_EQ(user->GetOutputNo(0), second.get());
    EXPECT_EQ(user->FindHandler(&HxTestPuppet::_CD), second.get());

    // The scene goes: the user is left without one.
    StrongPtr<HxUser> keep = user;
    user->SetScene(nullptr);
    EXPECT_EQ(scene->FindObject(&HxUser::_CD), nullptr);
    EXPECT_EQ(scene->FindObject(&HxPuppet::_CD), nullptr);
    user->SetScene(scene);
    EXPECT_EQ(scene->FindObject(&HxUser::_CD), user);
    EXPECT_TRUE(session.App()->Deinit()) << "releases the scene";
    EXPECT_EQ(user->GetScene(), nullptr);
}
