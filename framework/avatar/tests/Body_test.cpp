// The model avatar's body ("LOADPUPPET", as the selection screens will hand
// it over): the walk-cycle body man.tre merged into one blended geometry,
// its stride and rest frame, the cycle advancing with the distance walked
// along the view (backwards in reverse, not sideways), frames in numeric
// order, frames that cannot be blended, the skinned body, the same name,
// an empty name, a missing file, a body without a volume, the body's lights
// and camera, and the return to the rest frame the shorter way round,
// landing on it (a whole step of n x dt must not jump over it).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/kernel/ZephResources.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoShape.h"
#include "core/stream/FileStream.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "tools/mksample/MeshBuilder.h"

using avatartest::SampleSession;
using zephTypes::Vector3;

namespace {

// A walk-cycle body file of n frames <base>_L<k> (boxes of the same
// layout from 1.7 m below the eye, frame k k centimetres taller), frame 1 marked with the rest
// frame; written as top-level objects, as a body file holds them.
std::string WriteFrames(const bitmap_test::TempDir& dir, const std::string& base, const std::vector<int>& numbers,
                        int rest)
{
    std::vector<StrongPtr<XoEntity>> frames;
    std::vector<XoStreamed*> roots;
    XoEntity* first = nullptr;
    for (int k : numbers) {
        mksample::MeshBuilder mesh;
        mesh.AddBox(Vector3(-0.2f, -1.7f, -0.2f), Vector3(0.2f, -0.7f + 0.01f * static_cast<float>(k), 0.2f));
        auto* frame = new XoGeometry((base + "_L" + std::to_string(k)).c_str());
        frame->Add(mesh.Build());
        frames.emplace_back(frame);
        roots.push_back(frame);
        if (k == 1)
            first = frame;
    }
    if (first)
        first->SetProperty("HxPuppet", std::to_string(rest).c_str());
    const std::string file = dir / (base + ".tre");
    FileStream stream;
    stream.SetLevelOfDetail(0x27);
    EXPECT_TRUE(stream.Write(file.c_str(), roots.data(), static_cast<int32_t>(roots.size())));
    return file;
}

// The body's width along x as the avatar measures it.
float WidthOf(const char* file)
{
    StrongPtr<XoGroup> group = new XoGroup;
    EXPECT_TRUE(zeph_LoadScene(group, file, 1.0f, false));
    XoShape* volume = group->UpdateBoundingVolume(0);
    if (!volume)
        return 0.0f;
    return volume->GetSupport2(Vector3(1, 0, 0)).x - volume->GetSupport2(Vector3(-1, 0, 0)).x;
}

// A step along the view (az 0: +z) of the fraction of the stride.
void Walk(HxModelPuppet* puppet, float strides, const Vector3& direction = Vector3(0, 0, 1))
{
    puppet->MoveBy(direction * (strides * puppet->GetStride()));
}

} // namespace

TEST(Body, TheWalkCycleBodyIsBlendedIntoOneGeometry)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    s.Transcript();
    s.Run("LOADPUPPET man.tre");
    ASSERT_TRUE(puppet->IsLoaded());
    EXPECT_STREQ(puppet->GetModelName(), "man.tre");
    EXPECT_EQ(puppet->GetFrameCount(), 8);
    EXPECT_EQ(puppet->GetRestFrame(), 2) << "man_L1 carries HxPuppet=3";
    EXPECT_NEAR(puppet->GetStride(), 1.6f * WidthOf("man.tre"), 1e-5f);
    EXPECT_NEAR(puppet->GetEyeHeight(), 1.7f, 1e-5f) << "the feet 1.7 below the body's origin";
    EXPECT_NEAR(puppet->GetModelCameraHeight(), 1.7f, 1e-5f);
    ASSERT_EQ(puppet->GetAnimatedGeometryCount(), 1);
    XoAnimatedGeometry* blended = puppet->GetAnimatedGeometryNo(0);
    EXPECT_EQ(blended->GetFrameCount(), 8);
    EXPECT_STREQ(blended->GetName(), "man.tre");
    XoGroup* group = puppet->GetPuppetGroup();
    EXPECT_EQ(group->GetChildCount(), 1) << "the frames left the world";
    EXPECT_NEAR(group->GetAz(), -1.5707964f, 1e-6f);
    EXPECT_TRUE(group->GetHints() & XoEntity::HINT_NO_PICK) << "the user's own body is not picked";
    EXPECT_TRUE(group->IsHidden()) << "seen only over the shoulder";
    EXPECT_EQ(avatartest::CountOf(s.Transcript(), "Loading puppet model \"man.tre\" instead \"\""), 1);

    // The same name again loads nothing.
    s.Run("LOADPUPPET man.tre");
    EXPECT_EQ(avatartest::CountOf(s.Transcript(), "Loading puppet model"), 0);
}

TEST(Body, TheCycleFollowsTheDistanceWalkedAlongTheView)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    ASSERT_TRUE(puppet->LoadPuppet("man.tre"));
    // One stride forward is one cycle, in eighths.
    for (int i = 1; i <= 8; ++i) {
        Walk(puppet, 1.0f / 8);
        EXPECT_EQ(puppet->GetCurrentFrame(), i % 8) << i;
    }
    EXPECT_NEAR(std::fmod(puppet->GetPhase() + 0.5f, 8.0f) - 0.5f, 0.0f, 1e-3f) << "exactly one cycle";
    EXPECT_NEAR(puppet->GetAnimatedGeometryNo(0)->GetFrame(), puppet->GetPhase(), 1e-6f);
    // Backwards the cycle runs back.
    Walk(puppet, -3.0f / 8);
    EXPECT_EQ(puppet->GetCurrentFrame(), 5);
    // Sideways it does not move.
    const float phase = puppet->GetPhase();
    Walk(puppet, 0.4f, Vector3(1, 0, 0));
    EXPECT_NEAR(puppet->GetPhase(), phase, 1e-5f);
}

TEST(Body, FramesInNumericOrder)
{
    bitmap_test::TempDir dir;
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    // Written 10, 1, 2: played 1, 2, 10.
    const std::string file = WriteFrames(dir, "ord", {10, 1, 2}, 1);
    ASSERT_TRUE(puppet->LoadPuppet(file.c_str())) << "a path: the frames are named after the file alone";
    ASSERT_EQ(puppet->GetAnimatedGeometryCount(), 1);
    XoAnimatedGeometry* blended = puppet->GetAnimatedGeometryNo(0);
    ASSERT_EQ(blended->GetFrameCount(), 3);
    std::vector<float> tops;
    for (int32_t i = 0; i < 3; ++i)
        tops.push_back(blended->GetVertexDataNo(i)->CalculateBounds()->max.y);
    EXPECT_LT(tops[0], tops[1]);
    EXPECT_LT(tops[1], tops[2]);
    EXPECT_NEAR(tops[2] - tops[0], 0.09f, 1e-5f) << "1, 2, 10";
}

TEST(Body, FramesThatCannotBeBlendedAreSwitched)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    hxtest::Log().clear();
    s.Run("LOADPUPPET oddman.tre");
    EXPECT_TRUE(avatartest::AnyHas(hxtest::Log(), "Puppet not suitable for smooth animation: oddman.tre"));
    EXPECT_EQ(puppet->GetAnimatedGeometryCount(), 0);
    XoGroup* group = puppet->GetPuppetGroup();
    ASSERT_EQ(group->GetChildCount(), 4);
    EXPECT_EQ(puppet->GetFrameCount(), 4);
    EXPECT_EQ(puppet->GetRestFrame(), 0);
    const auto shown = [&] {
        std::string names;
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            if (!group->GetChildNo(i)->IsHidden())
                names += group->GetChildNo(i)->GetName();
        return names;
    };
    EXPECT_EQ(shown(), "oddman_L1");
    Walk(puppet, 0.25f);
    EXPECT_EQ(shown(), "oddman_L2");
    Walk(puppet, 0.5f);
    EXPECT_EQ(shown(), "oddman_L4");
}

TEST(Body, TheSkinnedBodyIsDrivenByTime)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    ASSERT_TRUE(puppet->LoadPuppet("skinman.tre"));
    XoSkinnedGeometry* skin = puppet->GetSkinnedGeometry();
    ASSERT_NE(skin, nullptr);
    EXPECT_FALSE(skin->IsRunning()) << "the walk sets its time instead";
    EXPECT_FLOAT_EQ(puppet->GetStride(), 1.4f);
    EXPECT_EQ(puppet->GetFrameCount(), 1);
    EXPECT_NEAR(puppet->GetPuppetGroup()->GetAz(), -1.5707964f, 1e-6f);
    Walk(puppet, 0.5f);
    EXPECT_EQ(skin->GetTime(), 500);
    Walk(puppet, 0.25f);
    EXPECT_EQ(skin->GetTime(), 750);
}

TEST(Body, EmptyMissingAndUnsuitableFiles)
{
    bitmap_test::TempDir dir;
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    EXPECT_FALSE(puppet->LoadPuppet("")) << "nothing loaded, nothing to remove";
    EXPECT_FALSE(puppet->IsLoaded());

    // A file that is not there still leaves a loaded avatar, without a body.
    EXPECT_TRUE(puppet->LoadPuppet("nobody.tre"));
    EXPECT_TRUE(puppet->IsLoaded());
    EXPECT_STREQ(puppet->GetModelName(), "nobody.tre");
    EXPECT_EQ(puppet->GetPuppetGroup()->GetChildCount(), 0);

    ASSERT_TRUE(puppet->LoadPuppet("man.tre"));
    EXPECT_GT(puppet->GetPuppetGroup()->GetChildCount(), 0);
    EXPECT_TRUE(puppet->LoadPuppet("")) << "an empty name removes the body";
    EXPECT_EQ(puppet->GetPuppetGroup()->GetChildCount(), 0);
    EXPECT_STREQ(puppet->GetModelName(), "");

    // A file without anything that has a volume.
    StrongPtr<XoGroup> hollow = new XoGroup("hollow");
    new XoGroup("inside", hollow);
    const std::string file = dir / "hollow.tre";
    ASSERT_TRUE(hollow->SaveTree(file.c_str(), 0x27));
    EXPECT_FALSE(puppet->LoadPuppet(file.c_str()));
}

TEST(Body, TheBodysLightsGoAndItsCameraIsTheEye)
{
    bitmap_test::TempDir dir;
    // A trunk, a lamp and a camera 0.5 above the trunk, each at the file's
    // top level.
    mksample::MeshBuilder mesh;
    mesh.AddBox(Vector3(-0.2f, -1.0f, -0.2f), Vector3(0.2f, 0, 0.2f));
    StrongPtr<XoGeometry> trunk = new XoGeometry("trunk");
    trunk->Add(mesh.Build());
    StrongPtr<XoLight> lamp = new XoLight("lamp");
    lamp->MoveTo(0, 0.5f, 0);
    StrongPtr<XoCamera> eye = new XoCamera("eye");
    eye->MoveTo(0, 0.5f, 0);
    XoStreamed* roots[] = {trunk.get(), lamp.get(), eye.get()};
    const std::string file = dir / "lit.tre";
    FileStream stream;
    stream.SetLevelOfDetail(0x27);
    ASSERT_TRUE(stream.Write(file.c_str(), roots, 3));

    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    ASSERT_TRUE(puppet->LoadPuppet(file.c_str()));
    std::vector<XoEntity*> lights;
    XoGroup* group = puppet->GetPuppetGroup();
    std::function<void(XoEntity*)> walk = [&](XoEntity* e) {
        if (zeph_cast<XoLight>(e))
            lights.push_back(e);
        if (auto* g = zeph_cast<XoGroup>(e))
            for (int32_t i = 0; i < g->GetChildCount(); ++i)
                walk(g->GetChildNo(i));
    };
    walk(group);
    EXPECT_TRUE(lights.empty()) << "a body lights nothing";
    // The camera stood 0.5 above the body's top, 1.5 above its feet.
    EXPECT_NEAR(puppet->GetEyeHeight(), 1.5f, 1e-5f);
    EXPECT_NEAR(puppet->GetModelCameraHeight(), 1.5f, 1e-5f);
    EXPECT_NE(puppet->GetCameraRoot()->GetParent(), puppet->GetRoot()) << "the eye sits where the body's camera is";

    // Back to a body without a camera: the eye at the avatar's root again.
    ASSERT_TRUE(puppet->LoadPuppet("man.tre"));
    EXPECT_EQ(puppet->GetCameraRoot()->GetParent(), puppet->GetRoot());
    EXPECT_NEAR(puppet->GetCameraRoot()->GetPosition().y, puppet->GetEyeHeight(), 1e-6f);
}

// Standing still, the cycle goes back to its rest frame the shorter way,
// n frames a second, and lands on it.
TEST(Body, TheReturnToRestSettlesOnTheRestFrame)
{
    bitmap_test::TempDir dir;
    std::vector<int> thirty;
    for (int k = 1; k <= 30; ++k)
        thirty.push_back(k);
    const std::string thirty_file = WriteFrames(dir, "thirty", thirty, 1);
    const struct {
        const char* body;
        std::string file;
        int from;       // the frame walked to
        float dt;       // the frame time standing
        int rest;
        int via;        // the frame shown after the first still frame (-1: the rest frame)
    } cases[] = {
        // 8 frames, rest 2, at 3 with 0.2 s: a step of 1.6 frames would
        // swing 3.0 -> 1.4 -> 3.0 for ever.
        {"man, 3 -> 2", "man.tre", 3, 0.2f, 2, -1},
        // The shorter way: from 6 back over 5, 4, 3; from 7 forward over 0, 1.
        {"man, 6 -> 2", "man.tre", 6, 0.1f, 2, 5},
        {"man, 7 -> 2", "man.tre", 7, 0.1f, 2, 0},
        // 30 frames at 10 frames a second: 3 frames a step.
        {"thirty, 1 -> 0", thirty_file, 1, 0.1f, 0, -1},
        {"thirty, 29 -> 0", thirty_file, 29, 0.1f, 0, -1},
        {"thirty, 10 -> 0", thirty_file, 10, 0.1f, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        SampleSession s;
        ASSERT_TRUE(s.Started());
        HxModelPuppet* puppet = s.Puppet();
        ASSERT_TRUE(puppet->LoadPuppet(c.file.c_str()));
        ASSERT_EQ(puppet->GetRestFrame(), c.rest);
        const float n = static_cast<float>(puppet->GetFrameCount());
        // From the rest pose (phase 0) to the frame.
        Walk(puppet, static_cast<float>(c.from) / n);
        ASSERT_EQ(puppet->GetCurrentFrame(), c.from);
        puppet->OnFrame(c.dt);
        if (c.via >= 0) {
            EXPECT_EQ(puppet->GetCurrentFrame(), c.via);
        }
        for (int i = 0; i < 40; ++i)
            puppet->OnFrame(c.dt);
        EXPECT_EQ(puppet->GetCurrentFrame(), c.rest);
        EXPECT_FLOAT_EQ(puppet->GetPhase(), static_cast<float>(c.rest)) << "on the rest frame exactly";
        const float settled = puppet->GetPhase();
        puppet->OnFrame(c.dt);
        EXPECT_EQ(puppet->GetPhase(), settled) << "and it stays";
    }
}
