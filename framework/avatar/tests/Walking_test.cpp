// The model avatar walking through the sample house on fixed frames of
// 20 ms (keys held for n frames, positions from "PRINT XYZ"): stairs of
// 0.3 m climbed, the 0.51 m step and the 0.6 m ledge refused, sliding along
// an obstruction, a floor that keeps the height, the beam over the head and
// the floor that limits the eye, ducking, "IDCLIP", the floor triggers as
// the avatar enters and leaves, a trigger that moves the avatar while its
// collision check runs, and floors with a surface above them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

#include "core/render/XoGeometry.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"

using avatartest::SampleSession;
using zephTypes::Vector3;

namespace {

constexpr float kStepLength = DNormalMovement::kDefaultWalkSpeed * 0.02f;

const char* FloorName(const HxPuppet* puppet)
{
    const XoEntity* floor = puppet->GetCurrentFloor();
    return floor && floor->GetOwnName() ? floor->GetOwnName() : "";
}

} // namespace

TEST(Walking, StairsStepsAndLedges)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    const Vector3 start = s.Where();
    EXPECT_NEAR(start.x, 2.6f, 1e-3f);
    EXPECT_NEAR(start.y, 0.0f, 1e-3f);
    EXPECT_NEAR(s.Puppet()->GetEyeHeight(), 1.7f, 1e-4f) << "the first camera's height above the hall's floor";

    const struct {
        const char* name;
        float x, z, heading; // where the walk starts, and its heading (degrees)
        int frames;
        float y;       // where the walk ends: the height
        float reach;   // and how far along the heading it got (at least / at most)
        bool at_least; // the reach is a minimum (true) or a maximum
        const char* floor;
    } walks[] = {
        // Up the stairs along +z from the hall to the landing at 3 m.
        {"stairs", 0.6f, 1.0f, 0, 70, 3.0f, 5.0f, true, "Floor_Landing"},
        // 0.51 m is too high a step, as is the 0.6 m ledge from the floor.
        {"high step", 5.5f, 5.5f, 0, 30, 0.0f, 0.9f, false, "Floor_Living"},
        {"ledge from the floor", 11.0f, 3.0f, 180, 30, 0.0f, 1.0f, false, "Floor_Living"},
        // Onto the ledge by its 0.3 m step, then not down its far side.
        {"ledge by its step", 10.0f, 2.2f, 180, 12, 0.3f, 0.5f, true, "LedgeStep"},
    };
    for (const auto& w : walks) {
        SCOPED_TRACE(w.name);
        s.GoTo(w.x, w.z);
        s.Face(w.heading);
        const Vector3 from = s.Where();
        s.Hold(avatartest::kUp, w.frames);
        const Vector3 to = s.Where();
        EXPECT_NEAR(to.y, w.y, 1e-3f);
        const float along = w.heading == 0 ? to.z - from.z : from.z - to.z;
        if (w.at_least)
            EXPECT_GE(along, w.reach);
        else
            EXPECT_LE(along, w.reach);
        EXPECT_STREQ(FloorName(s.Puppet()), w.floor);
    }

    // From the ledge's step up onto the ledge (0.3 higher), along it, and
    // not off its far edge, 0.6 m down.
    s.GoTo(10.0f, 1.2f);
    s.Face(90);
    s.Hold(avatartest::kUp, 40);
    const Vector3 on_ledge = s.Where();
    EXPECT_NEAR(on_ledge.y, 0.6f, 1e-3f);
    EXPECT_STREQ(FloorName(s.Puppet()), "Ledge");
    EXPECT_LE(on_ledge.x, 11.8f) << "the 0.6 m drop is not walked off";
    EXPECT_GT(on_ledge.x, 11.5f);
}

TEST(Walking, IntoAnObstructionAtAnAngleSlidesAlongIt)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    // The wall between hall and living room stands at x 3.9 .. 4.1 up to
    // z 3; walking at 60 degrees from +z (30 from the wall's face) hits it.
    s.GoTo(3.5f, 0.5f);
    s.Face(60);
    s.Hold(avatartest::kUp, 6);
    const Vector3 at_wall = s.Where();
    s.Hold(avatartest::kUp, 20);
    const Vector3 slid = s.Where();
    EXPECT_LT(slid.x, 3.9f) << "not into the wall";
    EXPECT_NEAR(slid.x, at_wall.x, 0.08f);
    // The step without its larger part (x) is tried first: along z at half
    // the walking pace (cos 60).
    EXPECT_NEAR(slid.z - at_wall.z, 20 * kStepLength * 0.5f, 0.05f);

    // Walking freely ("IDCLIP") goes through it.
    s.Run("IDCLIP");
    EXPECT_TRUE(s.Puppet()->IsFreeWalking());
    s.Face(90);
    s.Hold(avatartest::kUp, 15);
    EXPECT_GT(s.Where().x, 4.1f);
    s.Run("IDCLIP");
    EXPECT_FALSE(s.Puppet()->IsFreeWalking());
}

TEST(Walking, AFloorThatKeepsTheHeight)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    // The podium (0.2 m, x 8.5 .. 11.5, z 2.6 .. 4.2) keeps the avatar's
    // height: walking onto it leaves the feet at 0.
    s.GoTo(10.0f, 1.9f);
    s.Face(0);
    EXPECT_STREQ(FloorName(s.Puppet()), "Floor_Living");
    s.Hold(avatartest::kUp, 20);
    EXPECT_STREQ(FloorName(s.Puppet()), "Podium");
    EXPECT_TRUE(s.Puppet()->IsKeepHeight());
    EXPECT_NEAR(s.Where().y, 0.0f, 1e-3f);
    // A jump onto it puts the avatar on it.
    s.GoTo(10.0f, 3.4f);
    EXPECT_NEAR(s.Where().y, 0.2f, 1e-3f);
    EXPECT_EQ(s.Puppet()->GetFloorSnapping(), 0) << "only during the jump";
}

TEST(Walking, TheEyeRisesAndSinksWithinTheFloorsLimits)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();

    // Under the beam (its underside 1.9, the face inside it 1.95): walked
    // to from the living room, the eye may not rise.
    s.GoTo(8.0f, 4.0f);
    s.Face(-90);
    s.Hold(avatartest::kUp, 12);
    ASSERT_NEAR(s.Where().x, 7.0f, 0.1f);
    EXPECT_STREQ(FloorName(puppet), "Floor_Living") << "under the beam the floor stays";
    const float eye = puppet->GetEyeHeight();
    s.Hold(avatartest::kPageUp, 10);
    EXPECT_FLOAT_EQ(puppet->GetEyeHeight(), eye) << "a ceiling is in the way";

    // Beside it the eye rises until the upper floor is in the way.
    s.GoTo(9.0f, 1.0f);
    s.Hold(avatartest::kPageUp, 40);
    EXPECT_GT(puppet->GetEyeHeight(), 2.4f);
    EXPECT_LT(puppet->GetEyeHeight(), 2.8f);

    // Ducking stops 0.3 above the floor, except in the quicksand.
    s.GoTo(9.0f, 1.0f);
    s.Hold(avatartest::kPageDown, 40);
    EXPECT_FLOAT_EQ(puppet->GetEyeHeight(), 0.3f);
    s.GoTo(9.8f, 5.8f);
    ASSERT_STREQ(FloorName(puppet), "QuickSand");
    s.Hold(avatartest::kPageDown, 40);
    EXPECT_LT(puppet->GetEyeHeight(), 0.0f);

    // On the bedroom's floor ("HxIsFloor=1800") the eye stops 1.8 above it
    // (within one frame's rise).
    s.Run("GOTO XYZ 8 4.7 4");
    ASSERT_STREQ(FloorName(puppet), "Floor_Bedroom");
    s.Hold(avatartest::kPageUp, 40);
    EXPECT_GT(puppet->GetEyeHeight(), 1.8f);
    EXPECT_LE(puppet->GetEyeHeight(), 1.8f + kStepLength + 1e-4f);
}

TEST(Walking, FloorTriggersFireOnEnteringAndLeaving)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    // Through the doorway (z 3 .. 4) from the hall into the living room.
    s.GoTo(3.0f, 3.5f);
    s.Face(90);
    s.Transcript();
    s.Hold(avatartest::kUp, 20);
    const std::vector<std::string> lines = s.Transcript();
    EXPECT_EQ(avatartest::CountOf(lines, "TEXT LEFT Hall"), 1) << "the hall's uncollide trigger";
    // The living room's collide trigger tells the front ends, and so does
    // the avatar for its new location.
    EXPECT_EQ(avatartest::CountOf(lines, "TEXT PUPPET LOCATION Area Living"), 2);
    EXPECT_EQ(avatartest::CountOf(lines, "From Floor_Hall TO Floor_Living"), 1);
    EXPECT_STREQ(s.Puppet()->GetLocationValue("area"), "Living");
    EXPECT_STREQ(s.Puppet()->GetLocationValue("Level"), "L1");
}

// A floor whose collide trigger moves the avatar: the check it asks for
// while the first one runs runs after it, once, for the new place.
TEST(Walking, ATriggerThatMovesTheAvatarDefersTheNextCheck)
{
    bitmap_test::TempDir dir;
    StrongPtr<XoGroup> model = new XoGroup("pads");
    avatartest::MakeFloor("Start", model, Vector3(0, 0, 0), 4.0f);
    XoGeometry* pad = avatartest::MakeFloor("Pad", model, Vector3(4, 0, 0), 4.0f);
    XoGeometry* target = avatartest::MakeFloor("Target", model, Vector3(20, 0, 0), 4.0f);
    pad->SetProperty("HxTrigger collide setcampos 20000 0", "");
    pad->SetProperty("HxTrigger collide frontend PAD DONE", "");
    target->SetProperty("HxTrigger collide frontend ON TARGET", "");
    const std::string file = dir / "pads.tre";
    ASSERT_TRUE(model->SaveTree(file.c_str(), 0x27));

    SampleSession s({.model = file, .variables = {}, .at_first_camera = false});
    ASSERT_TRUE(s.Started());
    s.Puppet()->SetWorld(s.Session().World());
    s.Run("GOTO XYZ 1 1.7 0");
    ASSERT_STREQ(FloorName(s.Puppet()), "Start");
    s.Face(90);
    s.Transcript();
    s.Hold(avatartest::kUp, 30);
    const std::vector<std::string> lines = s.Transcript();
    EXPECT_STREQ(FloorName(s.Puppet()), "Target");
    EXPECT_NEAR(s.Where().x, 20.0f + 0.0f, 1.5f);
    // The pad's triggers all ran before the target's check.
    ASSERT_TRUE(avatartest::AnyHas(lines, "TEXT PAD DONE"));
    ASSERT_TRUE(avatartest::AnyHas(lines, "TEXT ON TARGET"));
    const auto at = [&](const char* text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_LT(at("TEXT PAD DONE"), at("TEXT ON TARGET"));
    EXPECT_EQ(avatartest::CountOf(lines, "TEXT ON TARGET"), 1);
}

// A pad whose collide trigger sends the avatar to a floor 5 m higher: the
// check that the move asks for places it there, and the pad's check does
// not put it back onto the pad's height afterwards; it walks on from there.
TEST(Walking, ATriggerThatLiftsTheAvatarLeavesItOnTheNewFloor)
{
    bitmap_test::TempDir dir;
    StrongPtr<XoGroup> model = new XoGroup("lift");
    avatartest::MakeFloor("Start", model, Vector3(0, 0, 0), 4.0f);
    XoGeometry* pad = avatartest::MakeFloor("Pad", model, Vector3(4, 0, 0), 4.0f);
    avatartest::MakeFloor("Upstairs", model, Vector3(20, 5, 0), 8.0f);
    pad->SetProperty("HxTrigger collide setcampos 20000 0 5000", "");
    const std::string file = dir / "lift.tre";
    ASSERT_TRUE(model->SaveTree(file.c_str(), 0x27));

    SampleSession s({.model = file, .variables = {}, .at_first_camera = false});
    ASSERT_TRUE(s.Started());
    s.Puppet()->SetWorld(s.Session().World());
    s.Run("GOTO XYZ 1 1.7 0");
    ASSERT_STREQ(FloorName(s.Puppet()), "Start");
    s.Face(90);
    s.Hold(avatartest::kUp, 30);
    EXPECT_STREQ(FloorName(s.Puppet()), "Upstairs");
    const Vector3 lifted = s.Puppet()->GetRoot()->GetPosition();
    EXPECT_NEAR(lifted.y, 5.0f, 1e-3f) << "the avatar stands on the upper floor, not at the pad's height";
    EXPECT_FALSE(s.Puppet()->IsBlocked());
    // Later steps are not refused.
    s.Hold(avatartest::kUp, 10);
    const Vector3 walked = s.Puppet()->GetRoot()->GetPosition();
    EXPECT_GT(walked.x, lifted.x + 5 * kStepLength) << "stuck at " << walked.x;
    EXPECT_NEAR(walked.y, 5.0f, 1e-3f);
    EXPECT_STREQ(FloorName(s.Puppet()), "Upstairs");
}

// Two floors whose collide triggers send the avatar to each other: the
// frames end (run on a worker under a generous limit, reported as a
// failure rather than a hung suite), and the model is named in one warning.
TEST(Walking, FloorsThatSendTheAvatarToEachOtherDoNotFreezeTheFrame)
{
    bitmap_test::TempDir dir;
    StrongPtr<XoGroup> model = new XoGroup("pingpong");
    avatartest::MakeFloor("Start", model, Vector3(0, 0, 0), 4.0f);
    XoGeometry* ping = avatartest::MakeFloor("Ping", model, Vector3(4, 0, 0), 4.0f);
    XoGeometry* pong = avatartest::MakeFloor("Pong", model, Vector3(20, 0, 0), 4.0f);
    ping->SetProperty("HxTrigger collide setcampos 20000 0", "");
    pong->SetProperty("HxTrigger collide setcampos 4000 0", "");
    const std::string file = dir / "pingpong.tre";
    ASSERT_TRUE(model->SaveTree(file.c_str(), 0x27));

    SampleSession s({.model = file, .variables = {}, .at_first_camera = false});
    ASSERT_TRUE(s.Started());
    s.Puppet()->SetWorld(s.Session().World());
    s.Run("GOTO XYZ 1 1.7 0");
    ASSERT_STREQ(FloorName(s.Puppet()), "Start");
    s.Face(90);
    s.Transcript();

    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::thread frames([&] {
        s.Hold(avatartest::kUp, 30);
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        done_changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done_changed.wait_for(lock, std::chrono::seconds(120), [&] { return done; })) {
            // The frames never end: the worker cannot be stopped, so the
            // program ends here with the failure.
            std::fprintf(stderr, "FAILED: 30 frames did not end within 120 s; the avatar's floor check loops\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    frames.join();
    const std::string floor = FloorName(s.Puppet());
    EXPECT_TRUE(floor == "Ping" || floor == "Pong") << floor;
    const std::vector<std::string> lines = s.Transcript();
    EXPECT_EQ(avatartest::CountOf(lines, "keeps moving the avatar"), 1);
    EXPECT_TRUE(avatartest::AnyHas(lines, "collide trigger of Ping") || avatartest::AnyHas(lines, "collide trigger of Pong"));
}

// A surface above the floor the avatar enters leaves room for the head
// when it is at most 0.5 above; higher (within the eye height and 0.3) the
// floor counts as missing and the step is refused.
TEST(Walking, ASurfaceAboveTheFloorLeavesNoRoom)
{
    for (const auto& [height, entered] : {std::pair{0.6f, false}, std::pair{0.4f, true}}) {
        SCOPED_TRACE(height);
        bitmap_test::TempDir dir;
        StrongPtr<XoGroup> model = new XoGroup("shelf");
        XoGeometry* here = avatartest::MakeFloor("Here", model, Vector3(0, 0, 0), 4.0f);
        XoGeometry* there = avatartest::MakeFloor("There", model, Vector3(4, 0, 0), 4.0f);
        XoGeometry* shelf = avatartest::MakeFloor("Shelf", model, Vector3(4, height, 0), 4.0f);
        (void)here;
        (void)there;
        (void)shelf;
        const std::string file = dir / "shelf.tre";
        ASSERT_TRUE(model->SaveTree(file.c_str(), 0x27));

        SampleSession s({.model = file, .variables = {}, .at_first_camera = false});
        ASSERT_TRUE(s.Started());
        s.Puppet()->SetWorld(s.Session().World());
        s.Run("GOTO XYZ 1 0.35 0");
        ASSERT_STREQ(FloorName(s.Puppet()), "Here");
        // Ducked: the eye 0.35 above the floor, below the shelf.
        s.Puppet()->SetEyeHeight(0.35f);
        s.Face(90);
        s.Hold(avatartest::kUp, 30);
        EXPECT_EQ(std::string(FloorName(s.Puppet())), entered ? "There" : "Here");
        EXPECT_EQ(s.Where().x > 2.0f, entered);
    }
}

TEST(Walking, ANonFiniteFrameTimeCountsAsAHundredthOfASecond)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    s.GoTo(2.0f, 2.0f);
    s.Face(0);
    s.Run("key down 38");
    const Vector3 before = s.Puppet()->GetWorldPosition();
    s.Puppet()->OnFrame(NAN);
    const Vector3 after = s.Puppet()->GetWorldPosition();
    s.Run("key up 38");
    EXPECT_NEAR(after.z - before.z, DNormalMovement::kDefaultWalkSpeed * 0.01f, 1e-5f);
}
