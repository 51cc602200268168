// The sample project opened by the project application as a host opens it,
// walked with the on-screen controls alone: the key strip's Up key, and the
// ball's up zone (its Shift and Up presses come back from the window's queue
// as the host hands them on) and its look-up zone. Pictures:
// build/screenshots/controls_walk_*.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/kernel/ZephPlugIns.h"
#include "core/scene/XoCamera.h"
#include "core/testing/Pictures.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/WindowInput.h"
#include "plugins/features/controls/HxOnScreenBall.h"
#include "plugins/features/controls/HxOnScreenKeys.h"
#include "plugins/features/controls/tests/ControlsSupport.h"

using controlstest::TestWindow;
using hxtest::ScriptResult;
using zeph::platform::WindowInput;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

// What the host does with the window's queue each frame: its key presses go
// to the user as key events.
void HandOn(HxUser* user, uint32_t window)
{
    for (const WindowInput& input : zeph::platform::TakeWindowInput(window))
        if (input.kind != WindowInput::MouseMove)
            user->OnInput(input.kind == WindowInput::KeyDown ? HXEV_KEYDOWN : HXEV_KEYUP, HxEventData(input.key));
}

// Where the avatar stands, as "PRINT XYZ" tells it.
Vector3 Place(hxtest::Session& session)
{
    const ScriptResult printed = session.Run("PRINT XYZ");
    Vector3 p;
    for (const std::string& line : printed.transcript)
        if (std::sscanf(line.c_str(), "DEBUG: XYZ=\"%f,%f,%f", &p.x, &p.y, &p.z) == 3)
            return p;
    ADD_FAILURE() << printed.Text();
    return p;
}

} // namespace

TEST(ControlsWalk, TheSampleHouseWalkedWithTheKeysAndTheBall)
{
    TestWindow window(800, 600);
    ASSERT_NE(window.Id(), 0u);
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    hxtest::SessionOptions options;
    options.application = "HxProject.HxProjectApplication";
    options.project = ZEPH_SAMPLE_DIR;
    hxtest::Session session(options);
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    ASSERT_NE(user->GetPuppet(), nullptr);
    // The sample project names the ball among its modules: the user made it.
    StrongPtr<HxOnScreenBall> ball = zeph_cast<HxOnScreenBall>(user->FindHandler(&HxOnScreenBall::_CD));
    ASSERT_NE(ball.get(), nullptr);
    StrongPtr<HxOnScreenKeys> keys = new HxOnScreenKeys;
    // The ball first: it takes "OSK_ACTIVE" in the chain, so the keys are
    // switched on directly.
    user->AddInputHandler(keys.get());
    keys->OnInput(HXMSG_TEXT, "OSK_ACTIVE 1");
    const std::string setup = "OSK_IMG_FOLDER " + std::string(ZEPH_SAMPLE_DIR) +
                              "/osk/\nSET_OSK_PROPS 62 38 20 220 261 96 145 160 202 337 21 275 321 37 82\n"
                              "OSBALL_WINDOW " + std::to_string(window.Id()) + "\nOSK_ACTIVE 1\n";
    // In the hall, under the beam, facing along it.
    const std::string place = "GOTO XYZD 8.0 1.68 4.0 -90\n";
    ScriptResult start = session.Run(setup + place + "frames 2\nscreenshot controls_walk_start");
    ASSERT_TRUE(start.ok) << start.Text();
    ASSERT_TRUE(keys->IsShown()) << "the avatar is steered with the keys";
    ASSERT_TRUE(ball->IsGenerated());
    const Vector3 before = Place(session);
    const auto moved = [&](const Vector3& to) { return std::hypot(to.x - before.x, to.z - before.z); };

    // The ball's left zone: Shift and Left (a step sideways) through the
    // window's queue, at the ball's walking speed (1 m/s) for 0.8 s.
    const int32_t cx = ball->CenterX(), cy = ball->CenterY();
    window.MovePointer(cx - 50, cy);
    EXPECT_TRUE(user->OnInput(HXEV_BUTTONDOWN, HxEventData(1))) << "taken by the ball";
    for (int i = 0; i < 40; ++i) {
        HandOn(user, window.Id());
        session.Frame();
    }
    user->OnInput(HXEV_BUTTONUP, HxEventData(1));
    HandOn(user, window.Id());
    session.Run("frames 2");
    const float by_ball = moved(Place(session));
    EXPECT_GT(by_ball, 0.5f) << "walked with the ball";
    EXPECT_LT(by_ball, 1.0f) << "at its speed";
    EXPECT_FALSE(user->GetInput().GetKeyState(0x10)) << "Shift let go";
    EXPECT_FALSE(user->GetInput().GetKeyState(0x25)) << "Left let go";

    // The strip's Up key (the third; 512 x 50 centred two pixels above the
    // bottom: its middle at x 297, y 27 from the bottom left), from the same
    // place; the pointer and the user's mouse agree, as they do for a host.
    window.MovePointer(297, 600 - 27);
    ScriptResult walked = session.Run(place + "frames 1\nmouse " + std::to_string(297 / 400.0 - 1.0) + " " +
                                      std::to_string(27 / 300.0 - 1.0) + "\nbutton down\nframes 10\nbutton up\nframes 2");
    ASSERT_TRUE(walked.ok) << walked.Text();
    EXPECT_GT(moved(Place(session)), 0.3f) << "walked with the key";

    ScriptResult end = session.Run("screenshot controls_walk_end");
    ASSERT_TRUE(end.ok);
    user->RemoveInputHandler(ball.get());
    user->RemoveInputHandler(keys.get());
    session.End();
}
