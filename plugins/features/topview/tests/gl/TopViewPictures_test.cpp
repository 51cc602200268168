// The top viewer over the sample project, opened by the project application
// and drawn by the OpenGL device in an 800 x 600 window (under
// with-xvfb.sh): the house from above in the volume view, its walls cut at
// knee height in the section view, and the layout view, each with the
// toolbar and the labels. Kept as build/screenshots/topview_iso.png,
// topview_sect.png and topview_layout.png.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/Xo3DText.h"
#include "core/scene/XoGroup.h"
#include "core/testing/Pictures.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/features/tests/gl/HudFont.h"
#include "plugins/features/topview/HxTopViewer.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const Color32 kBackground(0xFF102030u);

// The view: 14 m across 800 pixels, centred on the house (x 0..12,
// z 0..8), screen right along +x and screen up along +z.
constexpr float kSize = 14.0f, kCentreX = 6.0f, kCentreZ = 4.0f;
int ScreenX(float x) { return static_cast<int>(std::lround(400 + (x - kCentreX) * 800 / kSize)); }
int ScreenY(float z) { return static_cast<int>(std::lround(300 - (z - kCentreZ) * 800 / kSize)); }

bool IsBackground(Color32 c) { return zeph::testing::Near(c, kBackground.R(), kBackground.G(), kBackground.B(), 12); }

// Of the points along a line from (x0, y0) to (x1, y1), how many have a
// pixel that is not the background within `reach` pixels across the line.
int MarkedAlong(const DBitmap& picture, int x0, int y0, int x1, int y1, int reach)
{
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const bool horizontal = std::abs(x1 - x0) >= std::abs(y1 - y0);
    int marked = 0;
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + (x1 - x0) * i / std::max(steps, 1);
        const int y = y0 + (y1 - y0) * i / std::max(steps, 1);
        for (int d = -reach; d <= reach; ++d) {
            const int px = horizontal ? x : x + d, py = horizontal ? y + d : y;
            if (px >= 0 && py >= 0 && px < picture.GetWidth() && py < picture.GetHeight() &&
                !IsBackground(picture.GetPixel(px, py))) {
                ++marked;
                break;
            }
        }
    }
    return marked;
}

int NotBackground(const DBitmap& picture, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += !IsBackground(picture.GetPixel(x, y));
    return n;
}

// Light pixels (the labels' white glyphs) in a rectangle.
int White(const DBitmap& picture, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const Color32 c = picture.GetPixel(x, y);
            n += c.R() > 220 && c.G() > 220 && c.B() > 220;
        }
    return n;
}

std::string MouseOn(HxTopViewer* viewer, HxTopViewer::button_t which)
{
    const Hx2DPickZone* zone = viewer->GetButton(which)->GetPickZone();
    if (!zone)
        return "mouse 0 0";
    return "mouse " + std::to_string((zone->min_x + zone->max_x) / 2) + " " +
           std::to_string((zone->min_y + zone->max_y) / 2);
}

} // namespace

TEST(TopViewPictures, TheSampleHouseFromAboveInItsThreeViews)
{
    projecttest::UseAvatarStandIn();
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    featurestest::MakeHudFont();
    hxtest::Session session(projecttest::ProjectOptions());
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    user->GetSpectator()->GetViewport().SetBackgroundColor(kBackground);
    StrongPtr<HxTopViewer> added = zeph_create<HxTopViewer>(&HxTopViewer::_CD);
    user->AddInputHandler(added.get());
    auto* viewer = static_cast<HxTopViewer*>(user->FindHandler(&HxTopViewer::_CD));
    ASSERT_NE(viewer, nullptr);

    // Volume view from above the upper floor's ceiling.
    const hxtest::ScriptResult iso = session.Run("TOPVIEW ON\nTOPVIEW DIR 0 -1 0\nTOPVIEW POS 6 8 4\n"
                                                 "TOPVIEW FAR 9\nTOPVIEW SIZE 14\nmouse 0 0.9\nframes 3\n"
                                                 "screenshot topview_iso");
    ASSERT_TRUE(iso.ok) << iso.Text();
    const DBitmap* picture = iso.Picture("topview_iso");
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(viewer->GetMaxLabel()->GetText(), "Max: 8000mm");
    // The house fills its rectangle; outside it the background shows.
    EXPECT_GT(NotBackground(*picture, ScreenX(1), ScreenY(7), ScreenX(11), ScreenY(1)), 300 * 300);
    EXPECT_EQ(NotBackground(*picture, 0, 0, 40, 40), 0);
    // The toolbar at the bottom right, the labels above it at the right.
    EXPECT_GT(NotBackground(*picture, 600, 530, 800, 600), 2000);
    EXPECT_GT(White(*picture, 560, 350, 800, 470), 200);

    // Section at knee height: the plane one step below a camera at 1.5 m.
    std::string script = "TOPVIEW POS 6 1.5 4\nTOPVIEW FAR 3\nTOPVIEW SECT\nframes 2\n";
    session.Run(script);
    const hxtest::ScriptResult sect = session.Run(MouseOn(viewer, HxTopViewer::INCREASE_DEPTH) +
                                                  "\nbutton down 1\nframes 1\nbutton up 1\nmouse 0 0.9\n"
                                                  "frames 2\nscreenshot topview_sect");
    ASSERT_TRUE(sect.ok) << sect.Text();
    EXPECT_NEAR(viewer->GetSectionPosition(), 0.04f, 1e-6f);
    EXPECT_STREQ(viewer->GetMidLabel()->GetText(), "Section: 1380mm");
    picture = sect.Picture("topview_sect");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(viewer->GetSectionGroup(), nullptr);
    EXPECT_GE(viewer->GetSectionGroup()->GetChildCount(), 8) << "walls, stairs, furniture";
    EXPECT_NE(viewer->GetSectionGroup()->FindChildByName("Wall_East"), nullptr);
    // The outer walls' inner faces and the faces of the wall between hall
    // and living room on both sides of its doorway (where the closed door
    // stands).
    const struct {
        const char* wall;
        float x0, z0, x1, z1;
    } walls[] = {
        {"west", 0, 0.5f, 0, 7.5f},         {"east", 12, 0.5f, 12, 7.5f},
        {"south", 0.5f, 0, 11.5f, 0},        {"north", 0.5f, 8, 11.5f, 8},
        {"hall south", 3.9f, 0.3f, 3.9f, 2.7f}, {"hall north", 4.1f, 4.3f, 4.1f, 7.7f},
    };
    for (const auto& w : walls) {
        const int x0 = ScreenX(w.x0), y0 = ScreenY(w.z0), x1 = ScreenX(w.x1), y1 = ScreenY(w.z1);
        const int length = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
        EXPECT_GE(MarkedAlong(*picture, x0, y0, x1, y1, 3), length * 9 / 10) << w.wall;
    }
    // Inside the wall, between its faces, and in the middle of a room: nothing.
    EXPECT_EQ(NotBackground(*picture, ScreenX(3.95f), ScreenY(2.5f), ScreenX(4.05f), ScreenY(0.5f)), 0);
    EXPECT_EQ(NotBackground(*picture, ScreenX(7.5f), ScreenY(2.5f), ScreenX(8.5f), ScreenY(1.5f)), 0);
    EXPECT_GT(White(*picture, 560, 350, 800, 470), 100) << "the section's label";

    // Layout: the world again, with the width label.
    const hxtest::ScriptResult layout =
        session.Run("TOPVIEW LAYOUT\nTOPVIEW POS 6 8 4\nTOPVIEW FAR 9\nframes 2\nscreenshot topview_layout");
    ASSERT_TRUE(layout.ok) << layout.Text();
    picture = layout.Picture("topview_layout");
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(viewer->GetMinLabel()->GetText(), "14000mm");
    EXPECT_GT(NotBackground(*picture, ScreenX(1), ScreenY(7), ScreenX(11), ScreenY(1)), 300 * 300);
    EXPECT_GT(White(*picture, 560, 250, 800, 470), 200);

    // Back to walking: the avatar's view, no toolbar.
    session.Run("TOPVIEW OFF\nframes 1");
    EXPECT_FALSE(viewer->IsActive());
    EXPECT_EQ(viewer->GetButton(HxTopViewer::BACK)->GetUser(), nullptr);
}
