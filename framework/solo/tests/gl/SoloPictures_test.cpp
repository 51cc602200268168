// The solo viewer drawn by the OpenGL device in an 800 x 600 window (under
// with-xvfb.sh, Mesa's software renderer): one object of a scene of three
// shown alone, centred and lit by the rig's lights; turned by the spin over
// frames; in free orbit the red cross-hair at the pointer and the green
// cross at the orbit's centre. Pictures: build/screenshots/soloview_*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/render/XoBasicSpectator.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoVisual.h"
#include "core/testing/Pictures.h"
#include "framework/safeptr/HxSafePointers.h"
#include "framework/scene/HxScene.h"
#include "framework/solo/HxSoloViewer.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::Session;
using zeph::testing::At;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
const Color32 kBackground{0xFF203040u};

XoDrawable* Box(XoGroup* world, const char* name, const Vector3& size, const Vector3& at, const DColor& colour)
{
    auto* box = new XoDrawable(name, world);
    box->SetShape(new XoBox(size));
    box->MoveTo(at);
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetColor(colour);
    box->CreateRenderState()->Push(material.get());
    return box;
}

bool IsBackground(Color32 c)
{
    return std::abs(c.R() - kBackground.R()) < 6 && std::abs(c.G() - kBackground.G()) < 6 &&
           std::abs(c.B() - kBackground.B()) < 6;
}

// What is not background, the rectangle around it and the brightest
// channel sums of what it covers.
struct Silhouette {
    explicit Silhouette(const DBitmap& picture) : mask(static_cast<size_t>(kWidth * kHeight))
    {
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const Color32 c = At(picture, x, y);
                if (IsBackground(c))
                    continue;
                mask[static_cast<size_t>(y * kWidth + x)] = 1;
                ++count;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
                red += c.R();
                green += c.G();
                blue += c.B();
            }
    }
    int32_t Differences(const Silhouette& other) const
    {
        int32_t n = 0;
        for (size_t i = 0; i < mask.size(); ++i)
            n += mask[i] != other.mask[i] ? 1 : 0;
        return n;
    }
    std::vector<uint8_t> mask;
    int32_t count = 0;
    int32_t x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1;
    int64_t red = 0, green = 0, blue = 0;
};

// Pixels of the colour (one channel high, the others low) within r of (x, y).
int32_t Coloured(const DBitmap& picture, int32_t cx, int32_t cy, int32_t r, bool (*is)(Color32))
{
    int32_t n = 0;
    for (int32_t y = std::max(cy - r, 0); y <= std::min(cy + r, kHeight - 1); ++y)
        for (int32_t x = std::max(cx - r, 0); x <= std::min(cx + r, kWidth - 1); ++x)
            n += is(At(picture, x, y)) ? 1 : 0;
    return n;
}
bool IsRed(Color32 c) { return c.R() > 200 && c.G() < 60 && c.B() < 60; }
bool IsGreen(Color32 c) { return c.G() > 200 && c.R() < 60 && c.B() < 60; }

} // namespace

TEST(SoloPictures, OneObjectAloneLitTurnedAndTheFreeOrbitsMarks)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    user->GetSpectator()->GetViewport().SetBackgroundColor(kBackground);
    StrongPtr<HxSoloViewer> solo = new HxSoloViewer;
    user->AddInputHandler(solo);
    XoGroup* world = session.World();
    Box(world, "green", Vector3(2, 2, 2), Vector3(-4, 0, 2), DColor(0, 1, 0));
    XoDrawable* grey = Box(world, "grey", Vector3(4, 1.5f, 1.5f), Vector3(0, 1, 4), DColor(0.8f, 0.8f, 0.8f));
    grey->SetAz(0.3f);
    Box(world, "blue", Vector3(2, 2, 2), Vector3(4, 0, 2), DColor(0, 0, 1));
    auto* pointers = zeph_cast<HxSafePointers>(session.Scene()->FindObject(&HxSafePointers::_CD));
    ASSERT_NE(pointers, nullptr);
    const std::string handle = std::to_string(pointers->StorePointer(grey));

    hxtest::ScriptResult result = session.Run("frames 2\nscreenshot soloview_scene\nSOLOVIEW START " + handle +
                                              " 400\nframes 2\nscreenshot soloview_start\nframes 25\n"
                                              "screenshot soloview_spun");
    ASSERT_TRUE(result.ok) << result.Text();
    const DBitmap* scene = result.Picture("soloview_scene");
    const DBitmap* start = result.Picture("soloview_start");
    const DBitmap* spun = result.Picture("soloview_spun");
    ASSERT_TRUE(scene && start && spun);

    // The scene shows three objects; the view only the grey one, centred,
    // lit (not black), with no green or blue in it.
    const Silhouette before(*scene);
    const Silhouette alone(*start);
    ASSERT_GT(alone.count, 2000);
    EXPECT_NEAR((alone.x0 + alone.x1) / 2, kWidth / 2, 40);
    EXPECT_NEAR((alone.y0 + alone.y1) / 2, kHeight / 2, 40);
    EXPECT_GT(alone.red / alone.count, 60) << "lit by the rig's lights";
    EXPECT_NEAR(static_cast<double>(alone.green) / alone.count, static_cast<double>(alone.red) / alone.count, 12);
    EXPECT_NEAR(static_cast<double>(alone.blue) / alone.count, static_cast<double>(alone.red) / alone.count, 12);
    EXPECT_GT(before.count, alone.count / 2) << "the scene was drawn";
    EXPECT_TRUE(alone.x0 > 0 && alone.x1 < kWidth - 1 && alone.y0 > 0 && alone.y1 < kHeight - 1) << "whole";
    // Half a second of spin at 60 degrees a second turns the silhouette.
    EXPECT_GT(alone.Differences(Silhouette(*spun)), alone.count / 10);

    // Free orbit: a right click puts the red cross-hair at the pointer; the
    // green cross marks the centre, moved above the object, in the middle
    // of the view.
    result = session.Run("SOLOVIEW FREEORBIT\nSOLOVIEW SETCENTER 0 0 3 12\nframes 2\nmouse 0.5 0.5\nclick 2\n"
                         "frames 2\nscreenshot soloview_freeorbit");
    ASSERT_TRUE(result.ok) << result.Text();
    const DBitmap* orbit = result.Picture("soloview_freeorbit");
    ASSERT_NE(orbit, nullptr);
    EXPECT_GT(Coloured(*orbit, 600, 150, 8, IsRed), 8) << "the cross-hair at the pointer";
    EXPECT_EQ(Coloured(*orbit, 600, 150, 40, IsGreen), 0);
    EXPECT_GT(Coloured(*orbit, 400, 300, 12, IsGreen), 4) << "the orbit's centre";
    EXPECT_GT(Silhouette(*orbit).count, 2000) << "the object still in view";
}
