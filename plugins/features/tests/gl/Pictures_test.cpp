// Pictures drawn by the OpenGL device in an 800 x 600 window (under
// with-xvfb.sh): the debug HUD's cyan lines over a session's view, gone after
// 20 s of fake time, and the plug-in's four bitmap resources shown as HUD
// faces at their own sizes. The screenshots are kept in build/screenshots.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/render/XoMaterialProperty.h"
#include "core/scene/XoGroup.h"
#include "core/testing/Pictures.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/features/hud/HxDebugHUD.h"
#include "plugins/features/hud/HxHUDFrontEnd.h"
#include "plugins/features/tests/gl/HudFont.h"
#include "plugins/utils/hud/Xo2DFace.h"
#include "platform/DebugOutput.h"

using hxtest::ScriptResult;
using hxtest::Session;
using zeph::testing::At;
using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kBoxes = std::string(ZEPH_TEST_DATA_DIR) + "/boxes.tre";

void Prepare()
{
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    featurestest::MakeHudFont();
}

// Pixels of the HUD's colour (cyan: little red, much green and blue) in a
// rectangle of the picture.
int CyanPixels(const DBitmap& picture, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int n = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            const Color32 c = At(picture, x, y);
            n += c.R() < 90 && c.G() > 170 && c.B() > 170;
        }
    return n;
}

// A HUD face blended over the view: standard alpha blending, or one and
// one-minus-source-alpha for a premultiplied picture (the laser's glow).
class BlendedFace : public Xo2DFace {
public:
    explicit BlendedFace(bool premultiplied)
    {
        flags_property_->ClearFlag(RF_NOT_BLENDED);
        if (premultiplied)
            alpha_property_->SetFactors(AF_ONE, AF_ONE_MINUS_SRC_ALPHA);
    }
};

} // namespace

TEST(FeaturesPictures, TheDebugHudShowsCyanLinesAtTheBottomLeftFor20Seconds)
{
    Prepare();
    hxtest::SessionOptions options;
    options.model = kBoxes;
    options.frame_ms = 100;
    Session session(options);
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    user->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF203040u));
    // Added once the user runs, so that only this test's lines are shown.
    StrongPtr<HxDebugHUD> added = zeph_create<HxDebugHUD>(&HxDebugHUD::_CD);
    user->AddInputHandler(added.get());
    auto* handler = static_cast<HxDebugHUD*>(user->FindHandler(&HxDebugHUD::_CD));
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->GetFrontEnd(), nullptr);
    const XoMessageHud* hud = handler->GetFrontEnd()->GetMessageHud();

    StrongPtr<XoGroup> door = new XoGroup("door");
    zeph_Error("cannot open door.wav", door);
    {
        zeph::platform::DebugCapture debugOutputOn;
        zeph_Debug("3 boxes in view");
    }
    ScriptResult shown = session.Run("frames 3\nscreenshot features_debug_hud");
    ASSERT_TRUE(shown.ok) << shown.Text();
    const DBitmap* picture = shown.Picture("features_debug_hud");
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(hud->GetLineCount(), 2);
    // Two lines of 1/15 viewport units (20 pixels) each at the bottom left.
    EXPECT_GT(CyanPixels(*picture, 0, 520, 400, 600), 400) << "the lines' glyphs";
    EXPECT_EQ(CyanPixels(*picture, 0, 0, 800, 500), 0) << "nothing above them";
    EXPECT_EQ(CyanPixels(*picture, 600, 520, 800, 600), 0) << "the lines are shorter than the view";

    // The lines entered at 0 and 0.2 s; each is gone 20 s later.
    ASSERT_TRUE(session.Run("frames 190").ok);
    EXPECT_EQ(hud->GetLineCount(), 2) << "still there at 19.3 s";
    ScriptResult gone = session.Run("frames 12\nscreenshot features_debug_hud_gone");
    ASSERT_TRUE(gone.ok) << gone.Text();
    EXPECT_EQ(hud->GetLineCount(), 0);
    const DBitmap* after = gone.Picture("features_debug_hud_gone");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(CyanPixels(*after, 0, 0, 800, 600), 0);
}

TEST(FeaturesPictures, TheBitmapResourcesAsFacesAtTheirSizes)
{
    Prepare();
    Session session;
    ASSERT_TRUE(session.Begin());
    DViewport& viewport = session.User()->GetSpectator()->GetViewport();
    viewport.SetBackgroundColor(Color32(0xFF808080u));

    // Bottom-left corners in pixels from the bottom left of the view.
    const struct {
        int number;
        int32_t width, height, x, y;
    } bitmaps[] = {
        {101, 512, 50, 144, 20}, {102, 128, 128, 40, 300}, {103, 128, 64, 240, 300}, {104, 128, 128, 440, 300}};
    std::vector<StrongPtr<Xo2DFace>> faces;
    for (const auto& b : bitmaps) {
        StrongPtr<XoTexture> texture = zeph_LoadTexture(("res://HxFeatures.plug/" + std::to_string(b.number)).c_str());
        ASSERT_NE(texture, nullptr) << b.number;
        texture->SetFiltered(false);
        texture->SetMipMaps(1);
        // Read now: the stage takes the texture's alpha only when the texture
        // has it at SetMap.
        ASSERT_TRUE(texture->Lock());
        texture->Unlock();
        StrongPtr<XoTextureProperty> maps = new XoTextureProperty;
        maps->SetMap(0, texture.get());
        StrongPtr<Xo2DFace> face = new BlendedFace(b.number == 102);
        face->GetRenderState()->SetRenderProperty(maps.get());
        face->SetAutoSize(b.width, b.height);
        face->SetCentred(false);
        face->SetAutoPos(b.x, b.y, Xo2DFace::REL_LEFT, Xo2DFace::REL_BOTTOM);
        viewport.AddDrawable(face, XoProcess::PASS_LAST);
        faces.push_back(face);
    }
    ScriptResult drawn = session.Run("frames 2\nscreenshot features_bitmaps");
    ASSERT_TRUE(drawn.ok) << drawn.Text();
    const DBitmap* picture = drawn.Picture("features_bitmaps");
    ASSERT_NE(picture, nullptr);
    const auto is_grey = [](Color32 c) { return zeph::testing::Near(c, 128, 128, 128, 2); };
    // The toolbar's cell 0 (pan up, top left of the atlas): a white arrow on
    // a dark face; between two cells the background shows.
    EXPECT_TRUE(zeph::testing::Near(At(*picture, 440 + 16, 600 - 300 - 128 + 12), 255, 255, 255, 40));
    EXPECT_TRUE(is_grey(At(*picture, 440 + 32, 600 - 300 - 128 + 16)));
    // The glow's centre is bright, its corner clear.
    const Color32 glow = At(*picture, 40 + 64, 600 - 300 - 64);
    EXPECT_GT(glow.R(), 240);
    EXPECT_TRUE(is_grey(At(*picture, 40 + 1, 600 - 300 - 127)));
    // The key strip: the gap at its left end, the face of the first key.
    EXPECT_TRUE(is_grey(At(*picture, 144, 600 - 20 - 25)));
    EXPECT_FALSE(is_grey(At(*picture, 144 + 8, 600 - 20 - 25)));
    for (const auto& face : faces)
        viewport.RemoveDrawable(face);
}
