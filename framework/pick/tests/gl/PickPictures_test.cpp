// The pick information tool drawn by the OpenGL device in an 800 x 600
// window (under with-xvfb.sh, Mesa's software renderer): the selected
// object in the highlight material, the two measuring crosses with the line
// between them, and the drag grid. Pictures: build/screenshots/pickinfo_*.png.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/render/XoBasicSpectator.h"
#include "core/testing/Pictures.h"
#include "framework/pick/HxPickInfo.h"
#include "framework/pick/tests/PickSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::Session;
using picktest::MouseAt;
using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

// These tests read pixels, so the environment is asked for an OpenGL device and a directory for
// the pictures, which the build passes in as a macro.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

// Must agree with the size of the session's window: the pixel positions and the bounds in Count
// are computed from it.
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

// The pixel at which the camera sees the world point (x from the left, y
// from the top).
int32_t PixelX(const Vector3& p) { return static_cast<int32_t>((picktest::MouseX(p) + 1.0f) * 0.5f * kWidth); }
// Mouse y grows upwards and pixel rows grow downwards, hence the subtraction. For (-1.5, 0, 0) the
// mouse is at about (-0.26, 0), which gives pixel (296, 300).
int32_t PixelY(const Vector3& p) { return static_cast<int32_t>((1.0f - picktest::MouseY(p)) * 0.5f * kHeight); }

struct GLSession {
    GLSession()
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        // A fixed background of (32, 48, 64), since the highlight is translucent and the expected
        // colour depends on it.
        user->GetSpectator()->GetViewport().SetBackgroundColor(Color32{0xFF203040u});
        tool = new HxPickInfo;
        user->AddInputHandler(tool);
    }
    std::unique_ptr<DBitmap> Shot(const std::string& script, const std::string& name)
    {
        hxtest::ScriptResult result = session.Run(script + "\nscreenshot pickinfo_" + name);
        EXPECT_TRUE(result.ok) << result.Text();
        // The picture is moved out of the result, so the caller owns it. Tests check it for null
        // before reading pixels.
        return std::move(result.pictures["pickinfo_" + name]);
    }
    // Pixels near (x, y) within the radius that the test accepts.
    template <class Test>
    int32_t Count(const DBitmap& picture, int32_t x, int32_t y, int32_t radius, Test test)
    {
        // The area is a square of 2 * radius + 1 pixels a side, 13 by 13 for radius 6; pixels
        // outside the picture are left out.
        int32_t n = 0;
        for (int32_t py = y - radius; py <= y + radius; ++py)
            for (int32_t px = x - radius; px <= x + radius; ++px)
                if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && test(At(picture, px, py)))
                    ++n;
        return n;
    }
    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    StrongPtr<HxPickInfo> tool;
};

} // namespace

TEST(PickInfoPictures, TheSelectedObjectInTheHighlightColour)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    const DColorA half(0.5f, 0.5f, 0.5f, 1.0f);
    XoGroup* grey = picktest::Object(s.session.World(), "Grey", Vector3(-1.5f, 0, 0), 1.0f, half);
    picktest::Object(s.session.World(), "Other", Vector3(1.5f, 0, 0), 1.0f, half);
    const auto before = s.Shot("PICKINFO START\n" + MouseAt(Vector3(-1.5f, 0, 0)) + "\nframes 2", "before");
    ASSERT_NE(before, nullptr);
    const auto selected = s.Shot("click\nframes 2", "selected");
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(s.tool->GetSelected(), grey);
    const Color32 was = At(*before, PixelX(Vector3(-1.5f, 0, 0)), PixelY(Vector3(-1.5f, 0, 0)));
    // Expected here is red 0.9 * 127.5 + 0.1 * 32 = 118, green 0.9 * 63.75 + 0.1 * 48 = 62 and
    // blue 0.1 * 64 = 6. The object's own grey has no part in it.
    const Color32 lit = At(*selected, PixelX(Vector3(-1.5f, 0, 0)), PixelY(Vector3(-1.5f, 0, 0)));
    const Color32 other = At(*selected, PixelX(Vector3(1.5f, 0, 0)), PixelY(Vector3(1.5f, 0, 0)));
    EXPECT_TRUE(Near(was, 128, 128, 128, 6));
    EXPECT_TRUE(Near(other, 128, 128, 128, 6)) << "the other object keeps its colour";
    // The highlight colour (0.5, 0.25, 0) at alpha 0.9 over the background
    // (32, 48, 64).
    EXPECT_TRUE(Near(lit, 118, 62, 6, 6));
    // The mouse has not moved, so this click hits the selected object again and deselects it.
    const auto after = s.Shot("click\nframes 2", "deselected");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(Near(At(*after, PixelX(Vector3(-1.5f, 0, 0)), PixelY(Vector3(-1.5f, 0, 0))), 128, 128, 128, 6));
}

TEST(PickInfoPictures, TwoMeasuringCrossesAndTheLineBetweenThem)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    // The wall stands at z = 1 like both points, so that the picks land exactly on them. Its dark
    // grey, about 64 in each channel, passes neither colour test below.
    picktest::Object(s.session.World(), "Wall", Vector3(0, 0, 1), 5.0f, DColorA(0.25f, 0.25f, 0.25f, 1));
    const Vector3 p0(-1.5f, -0.5f, 1), p1(1.5f, 0.5f, 1);
    const auto picture = s.Shot("PICKINFO START\nPICKINFO MEASURE ON\n" + MouseAt(p0) + "\nframes 1\nclick\n" +
                                    MouseAt(p1) + "\nframes 1\nclick\nframes 2",
                                "measure");
    ASSERT_NE(picture, nullptr);
    const auto green = [](Color32 c) { return c.G() > 150 && c.R() < 60 && c.B() < 60; };
    const auto blue = [](Color32 c) { return c.B() > 100 && c.R() < 60 && c.G() < 60; };
    EXPECT_GT(s.Count(*picture, PixelX(p0), PixelY(p0), 6, green), 6) << "the first cross";
    EXPECT_GT(s.Count(*picture, PixelX(p1), PixelY(p1), 6, green), 6) << "the second cross";
    const Vector3 middle = (p0 + p1) * 0.5f;
    EXPECT_GT(s.Count(*picture, PixelX(middle), PixelY(middle), 3, blue), 2) << "the line between them";
    // Forty pixels above the line there must be no blue, which shows that the count before did not
    // come from the wall.
    EXPECT_EQ(s.Count(*picture, PixelX(middle), PixelY(middle) - 40, 3, blue), 0);
}

TEST(PickInfoPictures, TheDragGrid)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    picktest::Object(s.session.World(), "Crate", Vector3(0, -2, 0), 1.0f, DColorA(0.5f, 0.5f, 0.5f, 1));
    // Thirty frames are 0.6 s with the mouse at rest, so the drag starts by holding and the grid
    // appears under an unmoved crate.
    const auto held = s.Shot("PICKINFO START\n" + MouseAt(Vector3(0, -2, 0)) + "\nframes 1\nbutton down\nframes 30",
                             "drag_grid");
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(s.tool->IsMoving());
    // Green grid lines over the floor below the crate, none above the
    // horizon.
    const auto grid = [](Color32 c) { return c.G() > 120 && c.R() < 40 && c.G() > c.B() + 40; };
    int32_t below = 0, above = 0;
    // The camera looks level, so the horizon lies at half height and a floor below the eye can
    // appear only in the lower half. Every second column is enough, which makes the counts about
    // half the real number of pixels.
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; x += 2)
            (y > kHeight / 2 ? below : above) += grid(At(*held, x, y)) ? 1 : 0;
    EXPECT_GT(below, 500);
    EXPECT_EQ(above, 0);
    const auto moved = s.Shot(MouseAt(Vector3(1.5f, -2, 2)) + "\nframes 2", "drag_moved");
    ASSERT_NE(moved, nullptr);
    const auto released = s.Shot("button up\nframes 2", "drag_released");
    ASSERT_NE(released, nullptr);
    // Only the lower half is searched, as the grid was never drawn above it.
    int32_t left = 0;
    for (int32_t y = kHeight / 2; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; x += 2)
            left += grid(At(*released, x, y)) ? 1 : 0;
    EXPECT_EQ(left, 0) << "the grid leaves with the release";
}
