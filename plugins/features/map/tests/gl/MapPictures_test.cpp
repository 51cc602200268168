// The 3D overview map over the sample project, opened by the project
// application and drawn by the OpenGL device in an 800 x 600 window (under
// with-xvfb.sh): the cyan frame, the house's walls as grey lines and the red
// arrow at the centre pointing where the avatar looks (up). Kept as
// build/screenshots/map_sample.png.
#include <gtest/gtest.h>

#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/features/map/Hx3dMap.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

// Pixels of the rectangle where the map, added to the view, raised the
// picture's channels: by `red`, `green` and `blue` at least (0: any).
int Raised(const DBitmap& before, const DBitmap& after, int left, int top, int right, int bottom, int red, int green,
           int blue)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const Color32 b = before.GetPixel(x, y), a = after.GetPixel(x, y);
            const int dr = a.R() - b.R(), dg = a.G() - b.G(), db = a.B() - b.B();
            const bool any = dr > 8 || dg > 8 || db > 8;
            n += any && dr >= red && dg >= green && db >= blue;
        }
    return n;
}

} // namespace

TEST(MapPictures, TheSampleHousesWallsAroundTheRedArrow)
{
    projecttest::UseAvatarStandIn();
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    // The avatar without a body: a body's sides would be walls drawn over
    // its own arrow; no debug HUD, whose lines would cover the map's bottom
    // edge.
    hxtest::Session session(projecttest::ProjectOptions(
        projecttest::SampleProject(),
        {{"PuppetModels", ""}, {"Modules", "HxPuppetSelection2 HxOnScreenBall w9_FloorMap"}}));
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    const hxtest::ScriptResult plain = session.Run("frames 1\nscreenshot map_sample_before");
    ASSERT_TRUE(plain.ok) << plain.Text();
    StrongPtr<Hx3dMap> added = zeph_create<Hx3dMap>(&Hx3dMap::_CD);
    user->AddInputHandler(added.get());
    const hxtest::ScriptResult shown = session.Run("3DMAP SCALE 8\nframes 2\nscreenshot map_sample");
    ASSERT_TRUE(shown.ok) << shown.Text();
    auto* map = static_cast<Hx3dMap*>(user->FindHandler(&Hx3dMap::_CD));
    ASSERT_NE(map, nullptr) << "the sample has walls";
    EXPECT_GT(map->GetWallCount(), 20);
    const DBitmap* before = plain.Picture("map_sample_before");
    const DBitmap* picture = shown.Picture("map_sample");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(picture, nullptr);

    // The frame at +-0.95 (x 20 and 780, y 15 and 585) adds green and blue.
    EXPECT_GT(Raised(*before, *picture, 17, 100, 24, 500, 0, 0, 0), 350) << "left edge";
    EXPECT_GT(Raised(*before, *picture, 100, 582, 700, 589, 0, 0, 0), 550) << "bottom edge";
    EXPECT_EQ(Raised(*before, *picture, 17, 100, 24, 500, 1, 0, 0), 0) << "the frame adds no red";
    // The arrow, 0.03 units each way from the centre (12 pixels across, 9
    // up and down), added in red: narrow at its tip above the centre, wide
    // at its tail below.
    auto red = [&](int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const Color32 b = before->GetPixel(x, y), a = picture->GetPixel(x, y);
                n += a.R() - b.R() > 40 && a.G() - b.G() < 20 && a.B() - b.B() < 20;
            }
        return n;
    };
    EXPECT_GT(red(394, 288, 406, 296), 10) << "the tip above the centre";
    EXPECT_EQ(red(380, 286, 394, 296) + red(406, 286, 420, 296), 0) << "narrow at the tip";
    EXPECT_GT(red(385, 302, 393, 312), 3) << "left wing below the centre";
    EXPECT_GT(red(407, 302, 415, 312), 3) << "right wing below the centre";
    EXPECT_EQ(red(370, 314, 430, 340) + red(370, 260, 430, 286), 0) << "nothing beyond its ends";
    // The wall lines add grey (all three channels alike) inside the square.
    EXPECT_GT(Raised(*before, *picture, 30, 25, 770, 575, 20, 20, 20), 1500);
}
