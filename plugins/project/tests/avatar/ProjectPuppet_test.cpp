// The project avatar picks: the sample project's door, a box of a model of
// the test's own, empty space, the middle of the view; the sounds it plays
// through the user's audio device (the recording sound device); a selected
// entity that goes; the buttons and keys that do nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/sound/XoSoundWave.h"
#include "core/testing/RecordingSoundDevice.h"
#include "framework/scene/tests/support/WorldTestSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/project/app/HxProjectApplication.h"
#include "plugins/project/avatar/HxProjectPuppet.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

using projecttest::ProjectOptions;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

class ProjectPuppet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(projecttest::LoadProjectPlugIn());
        hxtest::Log().clear();
    }

    // Starts the session; the avatar and the recording sound device.
    bool Start(hxtest::Session& session)
    {
        if (!session.Begin())
            return false;
        puppet_ = zeph_cast<HxProjectPuppet>(session.User()->GetPuppet());
        sound_ = zeph_cast<RecordingSoundDevice>(session.User()->GetSpectator()->GetAudioDevice());
        if (sound_)
            sound_->TakeCalls();
        return puppet_ && sound_;
    }

    // The waves the avatar played (or stopped) since the last look, by name.
    std::vector<std::string> Played()
    {
        std::vector<std::string> played;
        for (const std::string& call : sound_->TakeCalls()) {
            if (call.rfind("PlaySound", 0) == 0 || call.rfind("StopSound", 0) == 0) {
                const XoSoundWave* wave = puppet_->GetSound().GetWave();
                played.push_back(call.substr(0, call.find(' ')) + " " + (wave ? wave->GetName() : "none"));
            }
        }
        return played;
    }

    std::string Selected() const
    {
        if (puppet_->GetSelectedCount() == 0)
            return "none";
        const char* name = puppet_->GetSelectedNo(0)->GetName();
        return name ? name : "(unnamed)";
    }

    HxProjectPuppet* puppet_ = nullptr;
    RecordingSoundDevice* sound_ = nullptr;
};

} // namespace

TEST_F(ProjectPuppet, ItsRootGroup)
{
    hxtest::Session session(ProjectOptions());
    ASSERT_TRUE(Start(session));
    EXPECT_STREQ(puppet_->GetRoot()->GetName(), "ProjectPuppet");
}

// The door from the first camera: a click selects it and runs its select
// trigger (the door swings), a second click unselects it; both play the
// pick sound. The space bar picks the wall in the middle.
TEST_F(ProjectPuppet, PickingTheSampleDoor)
{
    hxtest::Session session(ProjectOptions());
    ASSERT_TRUE(Start(session));
    XoEntity* door = session.World()->FindChildByName("Door");
    ASSERT_NE(door, nullptr);
    const float closed = door->GetTransform().GetAz();

    // Both clicks hit the door: the pick under the mouse is taken once a
    // frame.
    session.Run("mouse 0.8 -0.2\nframes 1\nclick");
    EXPECT_EQ(Selected(), "Door");
    EXPECT_EQ(Played(), (std::vector<std::string>{"PlaySound pick"}));
    session.Run("click");
    EXPECT_EQ(Selected(), "none") << "a second pick unselects";
    EXPECT_EQ(Played(), (std::vector<std::string>{"PlaySound pick"}));
    session.Run("frames 25");
    EXPECT_GT(std::fabs(door->GetTransform().GetAz() - closed), 0.3f) << "the select trigger swings it";

    session.Run("mouse -1 -1\nkey down 32\nkey up 32");
    EXPECT_EQ(Selected(), "Wall_North") << "the space bar picks the middle";
    EXPECT_EQ(Played(), (std::vector<std::string>{"PlaySound pick"}));
}

// Empty space plays the miss sound and clears the selection; a selected
// entity that goes leaves the selection; the right button, a double click
// and other keys do nothing here.
TEST_F(ProjectPuppet, EmptySpaceOtherInputAndAnEntityThatGoes)
{
    worldtest::TempDir folder;
    StrongPtr<XoGroup> model = new XoGroup("box");
    worldtest::MakeCube("Box", model, 1.0f, zephTypes::DColorA(1, 0, 0, 1), zephTypes::Vector3(0, 1.7f, 5));
    (new XoCamera("Cam", model))->MoveTo(0, 1.7f, 0);
    ASSERT_TRUE(worldtest::Save(model, folder / "box.tre"));
    hxtest::Session session(ProjectOptions(projecttest::SampleProject(), {{"MainModel", folder / "box.tre"}}));
    ASSERT_TRUE(Start(session));

    // The pick under the mouse is taken once a frame: a frame after each
    // move.
    session.Run("mouse 0 0.9\nframes 1\nclick");
    EXPECT_EQ(Selected(), "none");
    EXPECT_EQ(Played(), (std::vector<std::string>{"PlaySound wrong"})) << "nothing selected, still the sound";

    session.Run("mouse 0 0\nframes 1\nclick");
    EXPECT_EQ(Selected(), "Box");
    EXPECT_EQ(Played(), (std::vector<std::string>{"PlaySound pick"}));

    for (const char* script : {"click 2", "click 4", "key down 13\nkey up 13", "key down 65\nkey up 65"}) {
        SCOPED_TRACE(script);
        session.Run(script);
        EXPECT_EQ(Selected(), "Box");
        EXPECT_TRUE(Played().empty());
    }

    session.Run("mouse 0 0.9\nframes 1\nclick");
    EXPECT_EQ(Selected(), "none") << "empty space unselects";
    EXPECT_EQ(Played(), (std::vector<std::string>{"PlaySound wrong"}));

    session.Run("mouse 0 0\nframes 1\nclick");
    ASSERT_EQ(Selected(), "Box");
    XoEntity* box = session.World()->FindChildByName("Box");
    ASSERT_NE(box, nullptr);
    box->RemoveFromWorld(0);
    EXPECT_EQ(puppet_->GetSelectedCount(), 0) << "the deleted box left the selection";
}

// A wave that cannot be loaded stops the avatar's sound instead.
TEST_F(ProjectPuppet, AMissingSoundStops)
{
    hxtest::Session session(ProjectOptions());
    ASSERT_TRUE(Start(session));
    puppet_->PlaySound("nosuch.wav");
    EXPECT_EQ(Played(), (std::vector<std::string>{"StopSound none"}));
}
