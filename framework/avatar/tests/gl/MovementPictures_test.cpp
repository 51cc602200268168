// The walking movement drawn by the OpenGL device in an 800 x 600 window
// (under with-xvfb.sh): walking up to a cube makes it bigger, the right
// button's red cross-hair stands at the mouse, the joystick's aim circle at
// the centre of the view. Pictures go to build/screenshots as walk_*.png.
#include <gtest/gtest.h>

#include <string>

#include "core/render/XoBasicSpectator.h"
#include "core/testing/Pictures.h"
#include "framework/avatar/tests/MovementSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"

using zeph::testing::At;
using zeph::testing::Near;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kBoxes = std::string(ZEPH_TEST_DATA_DIR) + "/boxes.tre";
constexpr int kBackground[3] = {0x20, 0x30, 0x40};

int CountWhite(const zephTypes::DBitmap& picture)
{
    int n = 0;
    for (int32_t y = 0; y < picture.GetHeight(); ++y)
        for (int32_t x = 0; x < picture.GetWidth(); ++x)
            n += Near(At(picture, x, y), 255, 255, 255) ? 1 : 0;
    return n;
}

// A red pixel within `reach` of (x, y), y from the top.
bool RedNear(const zephTypes::DBitmap& picture, int32_t x, int32_t y, int32_t reach = 2)
{
    for (int32_t j = y - reach; j <= y + reach; ++j)
        for (int32_t i = x - reach; i <= x + reach; ++i)
            if (Near(At(picture, i, j), 255, 0, 0, 40))
                return true;
    return false;
}

struct PictureSession {
    hxtest::Session session;
    StrongPtr<movetest::Walker> walker;

    PictureSession() : session(Options())
    {
        EXPECT_TRUE(session.Begin());
        session.User()->GetSpectator()->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF203040u));
        walker = new movetest::Walker(session.World());
        walker->GetCamera()->MoveTo(0.0f, 0.0f, -10.0f);
        walker->Join(session.User());
    }
    ~PictureSession() { session.User()->RemoveInputHandler(walker); }
    static hxtest::SessionOptions Options()
    {
        hxtest::SessionOptions options;
        options.model = kBoxes;
        return options;
    }
};

} // namespace

TEST(WalkingPictures, WalkingUpToTheCubeMakesItBigger)
{
    PictureSession s;
    const hxtest::ScriptResult result = s.session.Run(
        "frames 2\nscreenshot walk_before\nkey down 38\nframes 60\nkey up 38\nframes 1\nscreenshot walk_after");
    ASSERT_TRUE(result.ok) << result.Text();
    const zephTypes::DBitmap* before = result.Picture("walk_before");
    const zephTypes::DBitmap* after = result.Picture("walk_after");
    ASSERT_TRUE(before && after);
    const int near = CountWhite(*after), far = CountWhite(*before);
    EXPECT_GT(far, 0);
    EXPECT_GT(near, far * 3) << "5 m closer to a cube 10 m away";
    EXPECT_TRUE(Near(At(*after, 400, 300), 255, 255, 255)) << "still straight ahead";
}

TEST(WalkingPictures, CrossHairAtTheMouseAndAimCircleAtTheCentre)
{
    PictureSession s;
    s.walker->GetCamera()->SetAz(3.1415927f); // the cubes behind
    // Mouse (0.5, 0.5) is pixel (600, 150); the X is 9 pixels each way
    // (0.03 high, 0.03 / (4 / 3) wide, in viewport units of 300 and 400).
    hxtest::ScriptResult steering = s.session.Run("mouse 0.5 0.5\nclick 2\nframes 2\nscreenshot walk_crosshair");
    ASSERT_TRUE(steering.ok) << steering.Text();
    const zephTypes::DBitmap* cross = steering.Picture("walk_crosshair");
    ASSERT_NE(cross, nullptr);
    EXPECT_TRUE(RedNear(*cross, 600, 150)) << "the crossing";
    EXPECT_TRUE(RedNear(*cross, 605, 145)) << "an arm towards the top right";
    EXPECT_TRUE(RedNear(*cross, 595, 155)) << "an arm towards the bottom left";
    EXPECT_TRUE(Near(At(*cross, 600, 140), kBackground[0], kBackground[1], kBackground[2])) << "above the X";
    EXPECT_TRUE(Near(At(*cross, 400, 300), kBackground[0], kBackground[1], kBackground[2])) << "no aim circle";

    // Off again: the mark goes. The joystick's look button shows the aim
    // circle (radius 0.06: 18 pixels) and its cross (9 pixels each way).
    XoUserJoystickHWIO::Register();
    ASSERT_NE(s.walker->movement.ObtainJoystick(), nullptr);
    XoUserJoystickHWIO::Rest();
    XoUserJoystickHWIO::buttons[1] = true;
    hxtest::ScriptResult aiming = s.session.Run("click 2\nframes 2\nscreenshot walk_aimpoint");
    XoUserJoystickHWIO::Rest();
    s.walker->movement.ReleaseJoystick();
    ASSERT_TRUE(aiming.ok) << aiming.Text();
    const zephTypes::DBitmap* aim = aiming.Picture("walk_aimpoint");
    ASSERT_NE(aim, nullptr);
    EXPECT_FALSE(RedNear(*aim, 600, 150, 9)) << "the cross-hair is gone";
    EXPECT_TRUE(RedNear(*aim, 400, 300)) << "the centre cross";
    for (const auto& [x, y] : {std::pair{418, 300}, std::pair{382, 300}, std::pair{400, 282}, std::pair{400, 318}})
        EXPECT_TRUE(RedNear(*aim, x, y)) << "the circle at " << x << "," << y;
    EXPECT_TRUE(Near(At(*aim, 412, 288), kBackground[0], kBackground[1], kBackground[2])) << "inside the circle";
}
