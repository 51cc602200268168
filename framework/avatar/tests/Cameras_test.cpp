// The model avatar's cameras: the over-the-shoulder camera switched with
// Home, placed behind the avatar and pulled back towards its rest place by
// t = min(5 dt, 0.5) a frame; a jump farther than the walk speed fading the
// view in and placing the shoulder camera afresh; a jump into a refused
// place landing on the highest floor above it; riding along with another
// member's view ("HXCORE PUPPET LINK TO", "GOTOPUPPET"); the viewpoint keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/user/HxUser.h"

using avatartest::SampleSession;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// The shoulder camera's place in the avatar's eye space.
Vector3 ShoulderOffset(HxModelPuppet* puppet)
{
    puppet->GetCameraRoot()->UpdateWorldSpace();
    XoGroup* root = puppet->GetShoulderCam().root.get();
    root->UpdateWorldSpace();
    return puppet->GetCameraRoot()->GetWorldTransform().BackTransformPoint(root->GetWorldPosition());
}

void ExpectSamePose(const DTransform& a, const DTransform& b)
{
    EXPECT_NEAR((a.GetPosition() - b.GetPosition()).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((a.GetDirection() - b.GetDirection()).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((a.GetRotationMatrix()[1] - b.GetRotationMatrix()[1]).Length(), 0.0f, 1e-4f);
}

} // namespace

TEST(Cameras, HomeSwitchesTheShoulderCamera)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    XoBasicSpectator* spectator = s.User()->GetSpectator();
    s.Run("key down 36\nkey up 36\nframes 1");
    EXPECT_FALSE(puppet->IsShoulderCam()) << "only with a body";

    s.Run("LOADPUPPET man.tre\nframes 1");
    EXPECT_TRUE(puppet->GetPuppetGroup()->IsHidden());
    s.Run("key down 36\nkey up 36\nframes 1");
    ASSERT_TRUE(puppet->IsShoulderCam());
    EXPECT_EQ(puppet->GetCamera(), puppet->GetShoulderCam().camera);
    EXPECT_EQ(spectator->GetCamera(), puppet->GetShoulderCam().camera);
    EXPECT_FALSE(puppet->GetPuppetGroup()->IsHidden()) << "the body is seen";
    // Behind the eye at its rest place: 0.4 to the side, 1.5 back.
    const Vector3 offset = ShoulderOffset(puppet);
    EXPECT_NEAR((offset - Vector3(0.4f, 0, -1.5f)).Length(), 0.0f, 1e-3f);

    s.Run("key down 36\nkey up 36\nframes 1");
    EXPECT_FALSE(puppet->IsShoulderCam());
    EXPECT_EQ(spectator->GetCamera(), puppet->GetFirstPersonCamera());
    EXPECT_TRUE(puppet->GetPuppetGroup()->IsHidden());
}

TEST(Cameras, TheShoulderCameraClosesInByAShareOfTheFrameTime)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    s.Run("LOADPUPPET man.tre\nparrot\nframes 1");
    const float rest = puppet->GetShoulderCam().rest_distance;
    EXPECT_NEAR(ShoulderOffset(puppet).Length(), rest, 1e-4f);
    // A step forward leaves the camera behind (its place is its own).
    puppet->MoveBy(Vector3(0, 0, 1.0f));
    float before = ShoulderOffset(puppet).Length();
    ASSERT_GT(before, rest + 0.5f);
    for (const float dt : {0.02f, 0.05f, 0.3f}) {
        SCOPED_TRACE(dt);
        puppet->OnFrame(dt);
        const float after = ShoulderOffset(puppet).Length();
        const float t = std::min(5.0f * dt, 0.5f);
        EXPECT_NEAR(after - rest, (1.0f - t) * (before - rest), 1e-3f);
        before = after;
    }
}

TEST(Cameras, ALongJumpFadesTheViewInAndPlacesTheShoulderCameraAfresh)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    XoCamera* camera = puppet->GetFirstPersonCamera();
    s.Run("LOADPUPPET man.tre\nparrot\nframes 2");
    EXPECT_FLOAT_EQ(camera->GetFilmSpeed(), 1.0f);
    ASSERT_NE(puppet->GetShoulderCam().root->GetParent(), nullptr);

    // A short jump (nearer than the walk speed) changes neither.
    s.Run("GOTO XZ 2.6 2.5");
    EXPECT_FLOAT_EQ(camera->GetFilmSpeed(), 1.0f);
    EXPECT_NE(puppet->GetShoulderCam().root->GetParent(), nullptr);

    s.Run("GOTO XZ 10 6");
    EXPECT_FLOAT_EQ(camera->GetFilmSpeed(), 0.1f);
    EXPECT_EQ(puppet->GetShoulderCam().root->GetParent(), nullptr) << "to be placed afresh";
    puppet->OnFrame(0.02f);
    EXPECT_NEAR(camera->GetFilmSpeed(), 0.1f + 0.9f * 0.02f, 1e-6f) << "back towards the maximum";
    EXPECT_FLOAT_EQ(puppet->GetShoulderCam().camera->GetFilmSpeed(), camera->GetFilmSpeed());
    EXPECT_NEAR((ShoulderOffset(puppet) - Vector3(0.4f, 0, -1.5f)).Length(), 0.0f, 1e-3f) << "behind the avatar";
    for (int i = 0; i < 400; ++i)
        puppet->OnFrame(0.02f);
    EXPECT_NEAR(camera->GetFilmSpeed(), 1.0f, 1e-3f);
}

TEST(Cameras, AJumpIntoARefusedPlaceLandsOnTheHighestFloor)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    // The eye at 2.1 under the beam finds the face inside it, an
    // obstruction: refused; from above, the bedroom's floor takes it.
    hxtest::Log().clear();
    s.Run("GOTO XYZ 7 2.1 4");
    EXPECT_TRUE(avatartest::AnyHas(hxtest::Log(), "Goto jumped to highest point"));
    const Vector3 at = s.Where();
    EXPECT_NEAR(at.y, 3.0f, 1e-3f);
    EXPECT_NEAR(at.x, 7.0f, 1e-3f);
    EXPECT_STREQ(puppet->GetCurrentFloor()->GetName(), "Floor_Bedroom");

    // Inside a wall from top to bottom: nothing takes it, and it stays.
    hxtest::Log().clear();
    s.Run("GOTO XYZ -0.1 1.7 4");
    EXPECT_TRUE(avatartest::AnyHas(hxtest::Log(), "Goto can't jump to highest point"));
    EXPECT_NEAR((s.Where() - at).Length(), 0.0f, 1e-3f);
}

TEST(Cameras, RidingAlongWithAnotherMembersView)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    HxMultiUser* session = s.Session().App()->GetMultiUser();
    // Bob, another member's avatar, stands in the living room looking
    // left and a little down.
    auto* bob = zeph_cast<HxModelPuppet>(session->CreateClient(7, HxModelPuppet::_ID, 7));
    ASSERT_NE(bob, nullptr);
    bob->SetName("Bob");
    DTransform pose;
    pose.SetEuler(-1.0f, -0.2f, 0.0f);
    pose.MoveTo(Vector3(6, 1.68f, 2));
    bob->SetCameraTransform(pose);
    bob->GetFirstPersonCamera()->UpdateWorldSpace();
    ExpectSamePose(bob->GetFirstPersonCamera()->GetWorldTransform(), pose);
    s.Transcript();

    s.Run("HXCORE PUPPET LINK TO bob");
    EXPECT_EQ(puppet->GetLinked(), bob);
    EXPECT_TRUE(bob->GetRoot()->IsHidden());
    std::vector<std::string> lines = s.Transcript();
    EXPECT_TRUE(avatartest::AnyHas(lines, "TEXT HXTOOLS PUPPET LINKED"));
    EXPECT_TRUE(avatartest::AnyHas(lines, "TEXT HXCORE PUPPET LINKED"));
    s.Frames(1);
    puppet->GetFirstPersonCamera()->UpdateWorldSpace();
    ExpectSamePose(puppet->GetFirstPersonCamera()->GetWorldTransform(), pose);
    s.Run("HXCORE PUPPET LINK TO bob");
    EXPECT_FALSE(avatartest::AnyHas(s.Transcript(), "LINKED")) << "linked already";

    s.Run("HXCORE PUPPET LINK OFF");
    EXPECT_EQ(puppet->GetLinked(), nullptr);
    EXPECT_FALSE(bob->GetRoot()->IsHidden());
    lines = s.Transcript();
    EXPECT_TRUE(avatartest::AnyHas(lines, "TEXT HXTOOLS PUPPET NOTLINKED"));
    EXPECT_TRUE(avatartest::AnyHas(lines, "TEXT HXCORE PUPPET NOTLINKED"));

    // Jumping to him: the eye where his is, his heading, the floor below
    // (not the upper floor, 3 m up, below a point an eye height above his
    // eye).
    s.Run("GOTOPUPPET Bob");
    EXPECT_NEAR((puppet->GetWorldPosition() - Vector3(6, 0, 2)).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR(puppet->GetAz(), -1.0f, 1e-5f);
    EXPECT_NEAR(puppet->GetEl(), -0.2f, 1e-5f);
    s.Run("GOTOPUPPET Nobody");
    EXPECT_NEAR((puppet->GetWorldPosition() - Vector3(6, 0, 2)).Length(), 0.0f, 1e-4f);

    // Two local avatars: the link ends when the other goes.
    StrongPtr<HxModelPuppet> other = new HxModelPuppet;
    other->SetWorld(s.Session().World());
    puppet->LinkTo(other);
    EXPECT_EQ(puppet->GetLinked(), other.get());
    s.Transcript();
    other = nullptr;
    EXPECT_EQ(puppet->GetLinked(), nullptr);
    EXPECT_TRUE(avatartest::AnyHas(s.Transcript(), "TEXT HXCORE PUPPET NOTLINKED"));
    // And when the user stops.
    puppet->LinkTo(bob);
    s.User()->Stop();
    EXPECT_EQ(puppet->GetLinked(), nullptr);
}

TEST(Cameras, ViewpointKeysRestoreTheExactPose)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    XoCamera* camera = puppet->GetFirstPersonCamera();
    s.Run("GOTO XYZDE 6 1.68 2 -40 -20\nPUPPET CAMHEIGHT 1.5");
    camera->UpdateWorldSpace();
    const DTransform stored = camera->GetWorldTransform();
    s.Run("key down 17\nkey down 51\nkey up 51\nkey up 17");
    s.Run("GOTO XYZDE 2 1.7 6 120 15\nframes 3");
    s.Run("key down 52\nkey up 52");
    camera->UpdateWorldSpace();
    EXPECT_NEAR(camera->GetWorldPosition().x, 2.0f, 1e-4f) << "an empty viewpoint does nothing";
    s.Run("key down 51\nkey up 51");
    camera->UpdateWorldSpace();
    ExpectSamePose(camera->GetWorldTransform(), stored);
    EXPECT_NEAR(puppet->GetEyeHeight(), 1.5f, 1e-4f);
}
