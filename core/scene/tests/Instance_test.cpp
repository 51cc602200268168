// Instances: one subtree drawn once per instance under each instance's
// placement, kinds taken over from the target and followed, the stored
// form, and targets that hold their own instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoInstance.h"
#include "core/stream/FileStream.h"
#include "core/testing/RecordingRenderTarget.h"

using scenetest::MessageCounter;
using scenetest::Near;
using scenetest::NoSeekFileStream;
using scenetest::TempDir;
using zephTypes::Vector3;

namespace {

// A render of the root into an open recording target, with a frustum
// without planes (nothing is culled).
struct Pass {
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    explicit Pass(XoProcess* root)
    {
        target->Open();
        context.root = root;
        context.target = target.get();
        context.frustum = shapetest::Frustum({});
        target->ClearCalls();
    }
    const std::vector<RecordingRenderTarget::Draw>& Run()
    {
        target->ClearCalls();
        EXPECT_TRUE(zeph_DoRenderContext(&context));
        EXPECT_TRUE(target->ProtocolErrors().empty());
        return target->Draws();
    }
};

// A group outside the drawn tree holding one box at local (0,0,5).
StrongPtr<XoGroup> Subtree()
{
    StrongPtr<XoGroup> target = new XoGroup("shared");
    auto* box = new XoDrawable("box");
    box->SetShape(new XoBox(1.0f));
    box->MoveTo(0, 0, 5);
    box->SetParent(target);
    return target;
}

TEST(Instance, TwoInstancesDrawTheSubtreeTwiceAtTheirPlaces)
{
    StrongPtr<XoGroup> shared = Subtree();
    XoEntity* mesh = shared->GetChildNo(0);
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* here = new XoInstance("here", root);
    here->SetTarget(shared);
    auto* there = new XoInstance("there", root);
    there->SetTarget(shared);
    there->MoveTo(10, 0, 0);
    there->SetEuler(3.14159265f / 2, 0, 0);

    Pass pass(root);
    const auto& draws = pass.Run();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(Near(draws[0].position, Vector3(0, 0, 5)));
    EXPECT_TRUE(Near(draws[1].position, Vector3(15, 0, 0), 1e-4f)) << "turned a quarter about y, then moved";
    EXPECT_TRUE(Near(draws[1].matrix.m[2], Vector3(1, 0, 0), 1e-4f));
    EXPECT_TRUE(shared->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);
    EXPECT_TRUE(mesh->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);

    // The next plain update drops the placed caches.
    shared->UpdateMyWorldSpace();
    mesh->UpdateMyWorldSpace();
    EXPECT_FALSE(shared->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);
    EXPECT_FALSE(mesh->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);
    EXPECT_TRUE(Near(mesh->GetWorldPosition(), Vector3(0, 0, 5)));

    // A pass for other kinds leaves the target alone.
    ProcessInfo_t pi;
    pi.mask = XoProcess::KB_LIGHT;
    there->Process(pi);
    EXPECT_FALSE(shared->GetHints() & XoEntity::HINT_EXPLICIT_PARENT);
}

TEST(Instance, TakesOverAndFollowsTheTargetsKinds)
{
    StrongPtr<XoGroup> shared = Subtree();
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* instance = new XoInstance("instance", root);
    EXPECT_EQ(instance->GetKindBits(), 0u);
    instance->SetTarget(shared);
    EXPECT_EQ(instance->GetKindBits(), XoProcess::KB_VISUAL);
    EXPECT_EQ(root->GetKindCount(XoProcess::KIND_VISUAL), 1);

    MessageCounter counter;
    instance->AddSubscriber(&counter);
    instance->SetTarget(shared);
    EXPECT_TRUE(counter.messages.empty()) << "the same target changes nothing";

    shared->GetChildNo(0)->Hide();
    EXPECT_EQ(instance->GetKindBits(), 0u);
    EXPECT_EQ(root->GetKindBits(), 0u);
    EXPECT_EQ(counter.Count(XoEntity::MSG_KINDS_CHANGED), 1);
    shared->GetChildNo(0)->Show();
    EXPECT_EQ(root->GetKindBits(), XoProcess::KB_VISUAL);

    // Without a target the kinds stay, and the old target is not followed.
    instance->SetTarget(nullptr);
    shared->GetChildNo(0)->Hide();
    EXPECT_EQ(instance->GetKindBits(), XoProcess::KB_VISUAL);
    EXPECT_EQ(shared->GetSubscriberCount(), 0);
    instance->RemoveSubscriber(&counter);
}

TEST(Instance, StoredWithItsTargetThroughBothKindsOfFile)
{
    TempDir dir;
    StrongPtr<XoGroup> shared = new XoGroup("shared");
    auto* box = new XoDrawable("box", shared);
    box->SetShape(new XoBox(1.0f));
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* instance = new XoInstance("instance", root);
    instance->MoveTo(3, 0, 0);
    instance->SetTarget(shared);

    std::vector<uint8_t> bytes[2];
    for (int seekable = 0; seekable < 2; ++seekable) {
        const std::string path = dir.File(seekable ? "sized.tre" : "unsized.tre");
        if (seekable) {
            FileStream out;
            out.SetLevelOfDetail(0x27);
            ASSERT_TRUE(out.CreateStream(path.c_str()));
            out.WriteObject(root);
            out.CloseStream();
        } else {
            NoSeekFileStream out;
            out.SetLevelOfDetail(0x27);
            ASSERT_TRUE(out.CreateStream(path.c_str()));
            out.WriteObject(root);
            out.CloseStream();
        }
        FileStream in;
        ASSERT_TRUE(in.Read(path.c_str()));
        StrongPtr<XoGroup> read = zeph_cast<XoGroup>(in.GetObjectNo(0));
        ASSERT_NE(read, nullptr);
        auto* copy = zeph_cast<XoInstance>(read->FindChildByName("instance"));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->GetTarget(), nullptr);
        EXPECT_STREQ(copy->GetTarget()->GetName(), "shared");
        EXPECT_EQ(copy->GetTarget()->GetParent(), nullptr) << "the target stays outside the tree";
        EXPECT_EQ(copy->GetKindBits(), XoProcess::KB_VISUAL);
        EXPECT_EQ(read->GetKindCount(XoProcess::KIND_VISUAL), 1);
        FileStream again;
        again.SetLevelOfDetail(0x27);
        const std::string again_path = dir.File("again.tre");
        ASSERT_TRUE(again.CreateStream(again_path.c_str()));
        again.WriteObject(read);
        again.CloseStream();
        bytes[seekable] = scenetest::ReadFile(again_path);
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST(Instance, ATargetHoldingItsOwnInstanceIsRefusedWhenReadAndStopsWhenBuilt)
{
    TempDir dir;
    // Built in an order that the check of SetTarget cannot see: the target
    // first, then the instance put into it.
    StrongPtr<XoGroup> shared = Subtree();
    auto* loop = new XoInstance("loop");
    loop->SetTarget(shared);
    loop->SetParent(shared);
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* outer = new XoInstance("outer", root);
    outer->SetTarget(shared);

    tracktest::Log().clear();
    Pass pass(root);
    // The mesh once through the outer instance and once through the loop,
    // which then meets itself and stops.
    EXPECT_EQ(pass.Run().size(), 2u);
    EXPECT_TRUE(tracktest::Logged("Instance reached again through its own target"));
    tracktest::Log().clear();
    EXPECT_EQ(pass.Run().size(), 2u);
    EXPECT_TRUE(tracktest::Log().empty()) << "reported once";

    // A file holding the loop: the instance refuses its target when read.
    const std::string path = dir.File("loop.tre");
    ASSERT_TRUE(shared->SaveTree(path.c_str(), 0x27));
    tracktest::Log().clear();
    FileStream in;
    ASSERT_TRUE(in.Read(path.c_str()));
    StrongPtr<XoGroup> read = zeph_cast<XoGroup>(in.GetObjectNo(0));
    ASSERT_NE(read, nullptr);
    auto* read_loop = zeph_cast<XoInstance>(read->FindChildByName("loop"));
    ASSERT_NE(read_loop, nullptr);
    EXPECT_EQ(read_loop->GetTarget(), nullptr);
    EXPECT_TRUE(tracktest::Logged("Instance target holds the instance itself: target refused"));
    Pass again(read);
    EXPECT_EQ(again.Run().size(), 1u);

    // Directly, too; and the instance itself as its target.
    tracktest::Log().clear();
    auto* inner = new XoInstance("inner", read);
    inner->SetTarget(read);
    EXPECT_EQ(inner->GetTarget(), nullptr);
    inner->SetTarget(inner);
    EXPECT_EQ(inner->GetTarget(), nullptr);
    EXPECT_EQ(tracktest::Log().size(), 2u);

    // The built loop holds itself; break it.
    loop->SetTarget(nullptr);
}

} // namespace
