// The on-screen ball and keys drawn by the OpenGL device in an 800 x 600
// window (under with-xvfb.sh), laid out for a window of this process of the
// same size: the ball at the bottom centre with its top-left colour keyed
// out, a ball image that is not square, the toggle and two extra buttons at
// the bottom right, the key strip. Kept in build/screenshots.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoBasicSpectator.h"
#include "core/testing/Pictures.h"
#include "framework/HxMessages.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoTexture.h"
#include "plugins/features/controls/HxHandlerMenu.h"
#include "plugins/features/controls/HxOnScreenBall.h"
#include "plugins/features/controls/HxOnScreenKeys.h"
#include "plugins/features/controls/tests/ControlsSupport.h"

using controlstest::Convert;
using controlstest::TempFolder;
using controlstest::TestWindow;
using hxtest::ScriptResult;
using hxtest::Session;
using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

constexpr const char* kProps = "SET_OSK_PROPS 100 60 30 220 261 96 145 160 202 337 21 275 321 37 82";

// Images without alpha, keyed on their top-left pixel (magenta).
bool MakeImages(const std::filesystem::path& folder, const std::string& ball)
{
    return Convert(ball + " -type TrueColor", folder / "osk_image.tga") &&
           Convert("-size 48x32 xc:magenta -fill green -draw 'rectangle 4,4 43,27' -type TrueColor",
                   folder / "osk_btn_show.tga") &&
           Convert("-size 40x40 xc:magenta -fill red -draw 'rectangle 4,4 35,35' -type TrueColor",
                   folder / "osk_btn_hide.tga") &&
           Convert("-size 64x24 xc:magenta -fill yellow -draw 'rectangle 2,2 61,21' -type TrueColor",
                   folder / "ext_a.tga") &&
           Convert("-size 64x24 xc:magenta -fill cyan -draw 'rectangle 2,2 61,21' -type TrueColor",
                   folder / "ext_b.tga");
}

// A session on a grey background with a ball made of the image.
struct Drawn {
    explicit Drawn(const std::string& ball_image) : window(800, 600)
    {
        ok = window.Id() != 0 && zeph_LoadPlugIn("HxFeatures") && MakeImages(folder.path, ball_image) &&
             session.Begin();
        if (!ok)
            return;
        session.User()->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF808080u));
        ball = new HxOnScreenBall;
        session.User()->AddInputHandler(ball.get());
    }
    ScriptResult Run(const std::string& script)
    {
        ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        return result;
    }
    std::string SetUp() const
    {
        return "OSK_IMG_FOLDER " + folder.path.string() + "/\n" + kProps + "\nOSBALL_WINDOW " +
               std::to_string(window.Id()) + "\n";
    }

    TempFolder folder;
    TestWindow window;
    Session session;
    bool ok = false;
    StrongPtr<HxOnScreenBall> ball;
};

} // namespace

TEST(ControlsPictures, TheBallTheToggleAndTwoExtraButtons)
{
    Drawn d("-size 240x240 xc:magenta -fill blue -draw 'circle 120,120 120,10'");
    ASSERT_TRUE(d.ok);
    const ScriptResult drawn = d.Run(d.SetUp() +
                                     "SET_EXT_BTN_FLAG 0 first\nSET_EXT_BTN_IMG 0 1 ext_a.tga\n"
                                     "SET_EXT_BTN_IMG 0 2 ext_b.tga\nSET_EXT_BTN_STATUS 0 1\n"
                                     "SET_EXT_BTN_FLAG 1 second\nSET_EXT_BTN_IMG 1 1 ext_a.tga\n"
                                     "SET_EXT_BTN_IMG 1 2 ext_b.tga\nSET_EXT_BTN_STATUS 1 0\n"
                                     "OSK_ACTIVE 1\nframes 2\nscreenshot controls_ball");
    const DBitmap* picture = drawn.Picture("controls_ball");
    ASSERT_NE(picture, nullptr);
    // The ball: rows 360 to 599 from the top, columns 280 to 519.
    EXPECT_TRUE(Near(At(*picture, 400, 480), 0, 0, 255)) << "the disc's centre";
    EXPECT_TRUE(Near(At(*picture, 400, 372), 0, 0, 255)) << "near its top";
    EXPECT_TRUE(Near(At(*picture, 284, 364), 128, 128, 128)) << "the keyed corner shows the background";
    EXPECT_TRUE(Near(At(*picture, 515, 595), 128, 128, 128));
    EXPECT_TRUE(Near(At(*picture, 400, 340), 128, 128, 128)) << "nothing above it";
    // The hide button at the bottom right (40 x 40), the show button hidden.
    EXPECT_TRUE(Near(At(*picture, 780, 580), 255, 0, 0));
    // Extra buttons stacked above it: the first in state 1 (yellow) on rows
    // 534 to 557, the second in state 2 (cyan) 26 rows higher.
    EXPECT_TRUE(Near(At(*picture, 770, 546), 255, 255, 0));
    EXPECT_TRUE(Near(At(*picture, 770, 520), 0, 255, 255));
    EXPECT_TRUE(Near(At(*picture, 700, 546), 128, 128, 128)) << "left of the buttons";

    // Hidden with its button: the show button in its place.
    d.window.MovePointer(790, 590);
    d.session.User()->OnInput(HXEV_BUTTONDOWN, HxEventData(1));
    d.session.User()->OnInput(HXEV_BUTTONUP, HxEventData(1));
    const ScriptResult hidden = d.Run("frames 2\nscreenshot controls_ball_hidden");
    const DBitmap* after = hidden.Picture("controls_ball_hidden");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(Near(At(*after, 400, 480), 128, 128, 128)) << "the ball is gone";
    EXPECT_TRUE(Near(At(*after, 780, 590), 0, 128, 0)) << "the show button";
}

TEST(ControlsPictures, ANonSquareBallIsCentred)
{
    Drawn d("-size 300x120 xc:magenta -fill blue -draw 'rectangle 10,10 289,109'");
    ASSERT_TRUE(d.ok);
    const ScriptResult drawn = d.Run(d.SetUp() + "OSK_ACTIVE 1\nframes 2\nscreenshot controls_ball_wide");
    const DBitmap* picture = drawn.Picture("controls_ball_wide");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(d.ball->CenterY(), 600 - 2 - 60);
    // Columns 250 to 549, rows 480 to 599; blue inside its magenta frame.
    EXPECT_TRUE(Near(At(*picture, 265, 495), 0, 0, 255));
    EXPECT_TRUE(Near(At(*picture, 530, 580), 0, 0, 255));
    EXPECT_TRUE(Near(At(*picture, 255, 485), 128, 128, 128)) << "the keyed frame";
    EXPECT_TRUE(Near(At(*picture, 245, 540), 128, 128, 128));
    EXPECT_TRUE(Near(At(*picture, 554, 540), 128, 128, 128));
    EXPECT_TRUE(Near(At(*picture, 400, 470), 128, 128, 128));
}

TEST(ControlsPictures, TheKeyStripAtTheBottomCentre)
{
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    Session session;
    ASSERT_TRUE(session.Begin());
    session.User()->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF808080u));
    StrongPtr<HxOnScreenKeys> keys = new HxOnScreenKeys;
    session.User()->AddInputHandler(keys.get());
    const ScriptResult off = session.Run("frames 2\nscreenshot controls_keys_off");
    const ScriptResult on = session.Run("OSK_ACTIVE 1\nframes 2\nscreenshot controls_keys");
    const DBitmap* without = off.Picture("controls_keys_off");
    const DBitmap* with = on.Picture("controls_keys");
    ASSERT_TRUE(without && with);
    // The strip covers columns 144 to 655 of rows 548 to 597.
    int changed = 0, outside = 0;
    for (int32_t y = 400; y < 600; ++y)
        for (int32_t x = 0; x < 800; ++x) {
            const bool differs = !Near(At(*with, x, y), At(*without, x, y).R(), At(*without, x, y).G(),
                                       At(*without, x, y).B(), 2);
            const bool in_strip = x >= 144 && x < 656 && y >= 548 && y < 598;
            (in_strip ? changed : outside) += differs;
        }
    EXPECT_GT(changed, 512 * 50 / 4) << "the strip is drawn";
    EXPECT_EQ(outside, 0) << "and nothing else";
}

// The sample project's images and set-up: the ball with its six zone marks
// and the toggle, over the key strip's place; the set-up file's values as
// the host sends them.
TEST(ControlsPictures, TheSampleProjectsBallAndKeys)
{
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    TestWindow window(800, 600);
    ASSERT_NE(window.Id(), 0u);
    Session session;
    ASSERT_TRUE(session.Begin());
    session.User()->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF808080u));
    StrongPtr<HxOnScreenBall> ball = new HxOnScreenBall;
    session.User()->AddInputHandler(ball.get());
    const std::string folder = std::string(ZEPH_SAMPLE_DIR) + "/osk/";
    const ScriptResult drawn = session.Run(
        "OSK_IMG_FOLDER " + folder + "\nSET_OSK_PROPS 62 38 20 220 261 96 145 160 202 337 21 275 321 37 82\n"
        "OSBALL_WINDOW " + std::to_string(window.Id()) + "\nOSK_ACTIVE 1\nframes 2\nscreenshot controls_sample_ball");
    ASSERT_TRUE(drawn.ok) << drawn.Text();
    ASSERT_TRUE(ball->IsGenerated());
    const DBitmap* picture = drawn.Picture("controls_sample_ball");
    ASSERT_NE(picture, nullptr);
    // 128 x 128 at columns 336 to 463, rows 472 to 599; centre (400, 534).
    EXPECT_EQ(ball->CenterY(), 600 - 2 - 64);
    EXPECT_TRUE(Near(At(*picture, 400, 536), 205, 214, 230)) << "the centre";
    EXPECT_TRUE(Near(At(*picture, 338, 474), 128, 128, 128)) << "the keyed corner";
    EXPECT_TRUE(Near(At(*picture, 400 - 50, 536), 220, 228, 240)) << "the left zone's mark";
    EXPECT_TRUE(Near(At(*picture, 790, 590), 52, 66, 92)) << "the hide button";
}

// The handler menu over the view: its lines in the sample's bitmap font from
// the top left, one row every 0.075 of the view's height.
TEST(ControlsPictures, TheHandlerMenu)
{
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    StrongPtr<XoTexture> font = zeph_CreateTexture("ShadowFont128");
    ASSERT_TRUE(zeph_LoadTexture(font.get(), (std::string(ZEPH_SAMPLE_DIR) + "/textures/ShadowFont128.tga").c_str()));
    Session session;
    ASSERT_TRUE(session.Begin());
    session.User()->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF203040u));
    StrongPtr<HxHandlerMenu> menu = new HxHandlerMenu;
    session.User()->AddInputHandler(menu.get());
    const ScriptResult drawn = session.Run("frames 2\nscreenshot controls_handler_menu");
    ASSERT_TRUE(drawn.ok) << drawn.Text();
    const DBitmap* picture = drawn.Picture("controls_handler_menu");
    ASSERT_NE(picture, nullptr);
    // Light glyph pixels: in the rows of the entries, none right of the
    // first column's longest line nor below the closing entry.
    const auto light = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                n += At(*picture, x, y).G() > 150;
        return n;
    };
    const int rows = static_cast<int>(menu->GetEntries().size());
    const int32_t bottom = static_cast<int32_t>(rows * 0.075 * 300) + 2;
    EXPECT_GT(light(0, 0, 400, 22), 50) << "the first line";
    EXPECT_GT(light(0, bottom - 22, 400, bottom), 30) << "the closing line";
    EXPECT_EQ(light(0, bottom + 4, 800, 600), 0) << "nothing below";
}
