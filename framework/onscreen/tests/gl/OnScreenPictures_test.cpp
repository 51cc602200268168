// Picking and on-screen buttons drawn by the OpenGL device in an 800 x 600
// window (under with-xvfb.sh, Mesa's software renderer), in scripted
// sessions of 20 ms frames: picks at the centres of pixels name what those
// pixels show, and a button shows its atlas frames, its tool tip and its
// disabled colour. The pictures are kept in build/screenshots/onscreen_*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "core/render/XoBasicSpectator.h"
#include "core/testing/Pictures.h"
#include "framework/HxMessages.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/utils/hud/XoToolTip.h"

using hxtest::ScriptResult;
using hxtest::Session;
using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr Color32 kBackground{0xFF203040u};
const std::string kAtlas = std::string(ZEPH_ONSCREEN_DATA_DIR) + "/buttons.bmp";

// The normalised screen point at the centre of a pixel (x from the left, y
// from the top).
float ScreenX(int32_t px) { return (static_cast<float>(px) + 0.5f) * 2.0f / kWidth - 1.0f; }
float ScreenY(int32_t py) { return 1.0f - (static_cast<float>(py) + 0.5f) * 2.0f / kHeight; }

bool IsBackground(Color32 c) { return Near(c, 0x20, 0x30, 0x40, 4); }

struct GLSession {
    GLSession()
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        user->GetSpectator()->GetViewport().SetBackgroundColor(kBackground);
    }
    // The picture after the script, kept as onscreen_<name>.png.
    std::unique_ptr<DBitmap> Shot(const std::string& script, const std::string& name)
    {
        ScriptResult result = session.Run(script + "\nscreenshot onscreen_" + name);
        EXPECT_TRUE(result.ok) << result.Text();
        std::unique_ptr<DBitmap> picture = std::move(result.pictures["onscreen_" + name]);
        EXPECT_TRUE(picture && picture->GetWidth() == kWidth && picture->GetHeight() == kHeight);
        return picture;
    }
    Session session;
    bool ok = false;
    HxUser* user = nullptr;
};

} // namespace

TEST(OnScreenPictures, PicksNameWhatThePixelsShow)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    // Three unlit squares: red at the origin, green nearer and overlapping
    // it, blue farther off to the right; a button over the red square.
    XoGroup* world = s.session.World();
    XoGeometry* red = picktest::Square(world, "red", 2.0f, DColorA(1, 0, 0, 1));
    XoGeometry* green = picktest::Square(world, "green", 1.3f, DColorA(0, 1, 0, 1));
    green->MoveTo(1.7f, -0.9f, -3.0f);
    XoGeometry* blue = picktest::Square(world, "blue", 1.6f, DColorA(0, 0, 1, 1));
    blue->MoveTo(-3.1f, 1.4f, 4.0f);
    blue->SetEuler(0.4f, 0.2f, 0.0f);
    StrongPtr<Hx2DInterFace> button = new Hx2DInterFace;
    button->SetColors(DColorA(1, 1, 1, 1), DColorA(1, 1, 1, 1), DColorA(1, 1, 1, 1), DColorA(1, 1, 1, 1));
    button->SetColor(DColorA(1, 1, 1, 1));
    button->MoveTo(-0.3f, -0.3f, 0.0f);
    button->ScaleTo(Vector3(0.2f, 0.2f, 1.0f));
    button->SetUser(s.user);
    const auto picture = s.Shot("frames 2", "picks");
    ASSERT_NE(picture, nullptr);

    // Every 7th pixel both ways: the pick answers what the pixel shows.
    int32_t counts[5] = {};
    for (int32_t py = 3; py < kHeight; py += 7) {
        for (int32_t px = 3; px < kWidth; px += 7) {
            const Color32 c = At(*picture, px, py);
            XoEntity* expected = nullptr;
            int kind = 0;
            if (IsBackground(c)) {
                kind = 0;
            } else if (Near(c, 255, 0, 0)) {
                expected = red;
                kind = 1;
            } else if (Near(c, 0, 255, 0)) {
                expected = green;
                kind = 2;
            } else if (Near(c, 0, 0, 255)) {
                expected = blue;
                kind = 3;
            } else if (Near(c, 255, 255, 255)) {
                kind = 4; // the button: its zone, no entity
            } else {
                ADD_FAILURE() << "unexpected colour at " << px << ", " << py;
                continue;
            }
            ++counts[kind];
            EXPECT_EQ(s.user->GetPick(ScreenX(px), ScreenY(py)), expected) << "pixel " << px << ", " << py;
        }
    }
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_GT(counts[kind], 20) << "kind " << kind << " is seen";
}

TEST(OnScreenPictures, AButtonsFramesTipAndDisabledColour)
{
    GLSession s;
    ASSERT_TRUE(s.ok);
    // The fixture's atlas: green (normal), red (down), blue, grey
    // (disabled), 64 x 64 pixels each; the button in the middle.
    StrongPtr<Hx2DInterFace> button = new Hx2DInterFace;
    ASSERT_TRUE(button->LoadTexture(kAtlas.c_str(), 2, 2, 0, 1, 3));
    const DColorA white(1, 1, 1, 1);
    button->SetColors(white, white, white, DColorA(1.0f, 0.25f, 0.25f, 1.0f));
    button->SetColor(white);
    button->SetClickMessage("PRESSED");
    button->toolTipText = "Paint it red";
    button->SetUser(s.user);
    button->StartAutoStateCheck();
    // Covers pixels 368..431 by 268..331.
    const auto button_pixel = [](const DBitmap& p, int r, int g, int b) {
        bool all = true;
        for (auto [x, y] : {std::pair{370, 270}, {400, 300}, {429, 329}})
            all = all && Near(At(p, x, y), r, g, b, 10);
        return all && IsBackground(At(p, 366, 300)) && IsBackground(At(p, 400, 334));
    };

    const auto normal = s.Shot("mouse 0.9 -0.9\nframes 3", "button_normal");
    ASSERT_NE(normal, nullptr);
    EXPECT_TRUE(button_pixel(*normal, 0, 160, 0)) << "the normal frame";

    s.session.Run("mouse 0 0");
    s.user->OnInput(HXEV_BUTTONDOWN, HxEventData(1));
    const auto down = s.Shot("frames 2", "button_down");
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(button_pixel(*down, 200, 0, 0)) << "the down frame while the left button is held";
    s.user->OnInput(HXEV_BUTTONUP, HxEventData(1));

    // After the press no tip, however long the mouse rests.
    const auto pressed = s.Shot("frames 75", "button_no_tip_after_press");
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(button->GetToolTip(), nullptr);
    EXPECT_TRUE(button_pixel(*pressed, 0, 160, 0));

    // Left and back: no tip after 0.9 s, one after 1.1 s, at the mouse.
    const auto waiting = s.Shot("mouse 0.9 -0.9\nframes 1\nmouse 0.05 0.05\nframes 45", "button_waiting");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(button->GetToolTip(), nullptr);
    const auto tip = s.Shot("frames 10", "button_tip");
    ASSERT_NE(tip, nullptr);
    ASSERT_NE(button->GetToolTip(), nullptr);
    // The tip's box of the tool-tip colour around the mouse (420, 285),
    // edged in black, with dark text pixels inside.
    const int32_t mx = 420, my = 285;
    int32_t left = mx, right = mx, top = my, bottom = my;
    const auto info = [&](int32_t x, int32_t y) { return Near(At(*tip, x, y), 255, 255, 225, 6); };
    int32_t info_pixels = 0, dark_pixels = 0;
    for (int32_t y = my - 30; y <= my + 30; ++y) {
        for (int32_t x = mx - 120; x <= mx + 120; ++x) {
            if (info(x, y)) {
                ++info_pixels;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GT(info_pixels, 100) << "the tip's background";
    EXPECT_LE(left, mx);
    EXPECT_GE(right, mx);
    EXPECT_LE(top, my);
    EXPECT_GE(bottom, my);
    EXPECT_NEAR((left + right) / 2.0, mx, 3.0) << "centred on the mouse";
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            if (At(*tip, x, y).R() < 100 && At(*tip, x, y).G() < 100)
                ++dark_pixels;
    EXPECT_GT(dark_pixels, 10) << "text";
    EXPECT_TRUE(Near(At(*tip, left - 1, my), 0, 0, 0, 40)) << "the outline";

    // Disabled under the mouse: the tip goes at once, the disabled frame
    // shows and fades to the disabled colour.
    button->Disable();
    const auto fading = s.Shot("frames 2", "button_disabled_fading");
    ASSERT_NE(fading, nullptr);
    EXPECT_EQ(button->GetToolTip(), nullptr);
    const Color32 mid = At(*fading, 400, 300);
    EXPECT_TRUE(Near(mid, 128, 128 * 0.64 + 32 * 0.36, 128 * 0.64 + 32 * 0.36, 6)) << "two fifths of the way";
    EXPECT_FALSE(Near(At(*fading, mx, my), 255, 255, 225, 6)) << "no tip";
    const auto disabled = s.Shot("frames 40", "button_disabled");
    ASSERT_NE(disabled, nullptr);
    EXPECT_TRUE(button_pixel(*disabled, 128, 32, 32));
    button->StopAutoStateCheck();
}
