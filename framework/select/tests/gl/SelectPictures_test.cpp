// The selection handler drawn by the OpenGL device in an 800 x 600 window
// (under with-xvfb.sh, Mesa's software renderer): the dotted rectangle
// while the left button is held, and the selected objects in their green
// highlight. Pictures: build/screenshots/select_*.png.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/render/XoBasicSpectator.h"
#include "core/testing/Pictures.h"
#include "framework/pick/tests/PickSupport.h"
#include "framework/select/HxSelectHandler.h"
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

// Being initialised at namespace scope, the environment is registered before the tests run. The
// pointer itself is not read again, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

// Mouse coordinates run from -1 to 1 with y upwards, pixels from the top left corner with y
// downwards. In this test x -0.9 gives column 40 and x 0.2 column 480; y 0.5 gives row 150 and y
// -0.45 row 435.
int32_t PixelX(float mouse_x) { return static_cast<int32_t>((mouse_x + 1.0f) * 0.5f * kWidth); }
int32_t PixelY(float mouse_y) { return static_cast<int32_t>((1.0f - mouse_y) * 0.5f * kHeight); }

// The limit of 200 lies well above the objects' grey of 128 and the channels of the background, so
// neither counts as part of a line.
bool IsWhite(Color32 c) { return c.R() > 200 && c.G() > 200 && c.B() > 200; }

} // namespace

TEST(SelectPictures, TheDottedRectangleAndTheSelectedObjectsInGreen)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    user->GetSpectator()->GetViewport().SetBackgroundColor(Color32{0xFF203040u});
    StrongPtr<HxSelectHandler> handler = new HxSelectHandler;
    user->AddInputHandler(handler);
    const DColorA grey(0.5f, 0.5f, 0.5f, 1.0f);
    XoGroup* world = session.World();
    XoGroup* left = picktest::Object(world, "Left", Vector3(-2.5f, 0, 0), 0.75f, grey);
    XoGroup* middle = picktest::Object(world, "Middle", Vector3(0, 0, 0), 0.75f, grey);
    XoGroup* right = picktest::Object(world, "Right", Vector3(2.5f, 0, 0), 0.75f, grey);

    // From above left of Left to below right of Middle.
    const float x0 = -0.9f, y0 = 0.5f, x1 = 0.2f, y1 = -0.45f;
    // A frame passes at the start point before the button goes down, so that the drag begins
    // there. The first picture is taken with the button still held, the second two frames after
    // its release.
    hxtest::ScriptResult result =
        session.Run("frames 1\nmouse " + std::to_string(x0) + " " + std::to_string(y0) + "\nframes 1\nbutton down\n" +
                    "mouse " + std::to_string(x1) + " " + std::to_string(y1) +
                    "\nframes 3\nscreenshot select_rectangle\nbutton up\nframes 2\nscreenshot select_selected");
    ASSERT_TRUE(result.ok) << result.Text();
    const DBitmap* drawn = result.Picture("select_rectangle");
    const DBitmap* selected = result.Picture("select_selected");
    ASSERT_TRUE(drawn && selected);

    // The top edge: about three of every four pixels lit, in runs that
    // repeat every 8 pixels.
    const int32_t top = PixelY(y0);
    // The line may be rasterised a little off the computed row 150, so rows 148 to 152 are tried
    // and the one with the most lit pixels is kept. The row stays -1 if none has any.
    int32_t row = -1;
    int32_t best = 0;
    for (int32_t y = top - 2; y <= top + 2; ++y) {
        int32_t lit = 0;
        // Eight pixels are left out at both ends, which keeps the corners and the vertical edges
        // out of the count.
        for (int32_t x = PixelX(x0) + 8; x < PixelX(x1) - 8; ++x)
            lit += IsWhite(At(*drawn, x, y)) ? 1 : 0;
        if (lit > best) {
            best = lit;
            row = y;
        }
    }
    ASSERT_GE(row, 0);
    const int32_t from = PixelX(x0) + 8, to = PixelX(x1) - 8;
    const double share = static_cast<double>(best) / (to - from);
    EXPECT_GT(share, 0.6) << "lit share " << share;
    EXPECT_LT(share, 0.9) << "lit share " << share;
    int32_t same = 0, compared = 0;
    // A pixel is compared with the one 8 columns to its right; in a pattern of period 8 the two
    // agree.
    for (int32_t x = from; x + 8 < to; ++x, ++compared)
        same += IsWhite(At(*drawn, x, row)) == IsWhite(At(*drawn, x + 8, row)) ? 1 : 0;
    EXPECT_GT(static_cast<double>(same) / compared, 0.9) << "a period of 8 pixels";
    // Half a period further the dots must disagree often enough. With six lit and two dark pixels
    // in a run, four of eight would agree, while a solid line would agree everywhere.
    int32_t shifted = 0;
    for (int32_t x = from; x + 4 < to; ++x)
        shifted += IsWhite(At(*drawn, x, row)) == IsWhite(At(*drawn, x + 4, row)) ? 1 : 0;
    EXPECT_LT(static_cast<double>(shifted) / compared, 0.8) << "not a solid line";
    // The left edge is dotted too; nothing is drawn outside the rectangle.
    int32_t left_edge = 0;
    // A band five pixels wide, columns 38 to 42, stands for the edge. It covers 269 rows, so more
    // than 134 lit pixels are needed.
    for (int32_t y = PixelY(y0) + 8; y < PixelY(y1) - 8; ++y)
        for (int32_t x = PixelX(x0) - 2; x <= PixelX(x0) + 2; ++x)
            left_edge += IsWhite(At(*drawn, x, y)) ? 1 : 0;
    EXPECT_GT(left_edge, (PixelY(y1) - PixelY(y0) - 16) / 2);
    EXPECT_FALSE(IsWhite(At(*drawn, PixelX(x1) + 20, PixelY(y0))));

    // Left and Middle wholly inside: green; Right grey; no rectangle.
    ASSERT_EQ(handler->GetSelectionCount(), 2);
    EXPECT_TRUE(handler->Contains(left));
    EXPECT_TRUE(handler->Contains(middle));
    // Goes from a world position through mouse coordinates to the pixel there, so the samples
    // follow the camera's projection.
    const auto centre = [](const DBitmap& p, const Vector3& at) {
        return At(p, PixelX(picktest::MouseX(at)), PixelY(picktest::MouseY(at)));
    };
    const Color32 l = centre(*selected, Vector3(-2.5f, 0, 0));
    const Color32 m = centre(*selected, Vector3(0, 0, 0));
    // The highlight's emissive green (0, 0.25, 0) in this unlit scene.
    EXPECT_TRUE(Near(l, 0, 64, 0, 6)) << int(l.R()) << ", " << int(l.G()) << ", " << int(l.B());
    EXPECT_TRUE(Near(m, 0, 64, 0, 6));
    EXPECT_TRUE(Near(centre(*selected, Vector3(2.5f, 0, 0)), 128, 128, 128, 6));
    EXPECT_FALSE(handler->Contains(right));
    int32_t white = 0;
    // The same row and columns that held the dotted top edge before, so a rectangle still drawn
    // would show up here.
    for (int32_t x = from; x < to; ++x)
        white += IsWhite(At(*selected, x, row)) ? 1 : 0;
    EXPECT_EQ(white, 0) << "the rectangle is hidden again";
}
