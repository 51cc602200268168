// The HUD classes drawn by the OpenGL device (RT_GL.plug, loaded by name,
// on Xvfb with Mesa's software renderer, 800 x 600) through a spectator's
// viewport on engine frames of a fixed length, with the image plug-in
// (zephIO.plug) rendering the tool tips' texts. Pixels are read back at
// chosen points; the pictures are kept in build/screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/CellTexture.h"
#include "core/testing/FixedFrames.h"
#include "core/types/DBitmap.h"
#include "plugins/utils/hud/Xo2DFace.h"
#include "plugins/utils/hud/XoMessageHud.h"
#include "plugins/utils/hud/XoObjectBlinker.h"
#include "plugins/utils/hud/XoToolTip.h"
#include "plugins/utils/tests/PictureSupport.h"
#include "plugins/utils/tests/UtilsTestSupport.h"

using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

constexpr int32_t kWidth = utilstest::kPictureWidth;
constexpr int32_t kHeight = utilstest::kPictureHeight;
using utilstest::IsBackground;
using utilstest::Near;

// After the core's environment (registered by the support file first).
[[maybe_unused]] const bool core = utilstest::AddEnvironment();
[[maybe_unused]] const bool plugins = utilstest::AddPictureEnvironment();

// The pictures are kept as build/screenshots/hud_<name>.png.
struct Stage : utilstest::PictureStage {
    Stage() : PictureStage("hud_") {}
};

// A texture of 4 x 2 cells of 8 x 8 pixels, cell i in kCells[i].
constexpr uint32_t kCells[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                0xFFFF00FFu, 0xFF00FFFFu, 0xFF808080u, 0xFFFFFFFFu};

StrongPtr<XoTexture> Atlas() { return zeph::testing::CellTexture(4, 2, kCells); }

// The message HUD's font: a texture of 10 x 10 glyph cells (codes 32 to 131
// down the columns) in which every letter is a block of opaque white ink.
StrongPtr<XoTexture> Font()
{
    constexpr int32_t side = 320;
    constexpr int32_t cell = side * 3 / 32;
    StrongPtr<XoTexture> font = zeph_CreateTexture("lucidash");
    auto bitmap = std::make_unique<DBitmap>();
    bitmap->Create(side, side, Color32(0x00000000u));
    for (int ch = 'A'; ch <= 'Z'; ++ch) {
        const int k = ch - 32;
        for (int32_t y = (k % 10) * cell + 2; y < (k % 10 + 1) * cell - 2; ++y)
            for (int32_t x = (k / 10) * cell + 4; x < (k / 10 + 1) * cell - 4; ++x)
                bitmap->SetPixel(x, y, Color32(0xFFFFFFFFu));
    }
    bitmap->SetAlpha(true);
    font->SetData(std::move(bitmap));
    return font;
}

} // namespace

TEST(HudPictures, AFacePlacedInPixelsIntoTheTopLeftCorner)
{
    Stage stage;
    StrongPtr<Xo2DFace> face = new Xo2DFace;
    face->SetColor(DColorA(0.0f, 0.8f, 0.2f, 1.0f));
    face->SetAutoSize(80, 60);
    face->SetAutoPos(10, 20, Xo2DFace::REL_LEFT, Xo2DFace::REL_TOP);
    stage.Draw(face);
    zeph_DoFrame();
    auto picture = stage.Picture("face_corner");
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->GetWidth(), kWidth);
    ASSERT_EQ(picture->GetHeight(), kHeight);
    // Kept on the screen: the face covers pixels 0..79 and 0..59.
    for (auto [x, y] : {std::pair{1, 1}, {78, 58}, {0, 0}, {79, 59}})
        EXPECT_TRUE(Near(picture->GetPixel(x, y), 0, 204, 51)) << x << ", " << y;
    for (auto [x, y] : {std::pair{81, 30}, {40, 61}, {80, 0}, {0, 60}})
        EXPECT_TRUE(IsBackground(picture->GetPixel(x, y))) << x << ", " << y;
}

TEST(HudPictures, AFaceShowsItsAtlasCell)
{
    Stage stage;
    StrongPtr<XoTexture> atlas = Atlas();
    StrongPtr<Xo2DFace> face = new Xo2DFace;
    StrongPtr<XoTextureProperty> maps = new XoTextureProperty;
    maps->SetMap(0, atlas.get());
    face->GetRenderState()->SetRenderProperty(maps.get());
    face->SetAtlas(4, 2);
    face->SetAutoSize(64, 64);
    face->SetAutoPos(400, 300, Xo2DFace::REL_LEFT, Xo2DFace::REL_BOTTOM);
    stage.Draw(face);
    for (int32_t frame : {5, 0, 3, 6}) {
        SCOPED_TRACE(frame);
        face->SetFrame(frame);
        zeph_DoFrame();
        auto picture = stage.Picture(frame == 5 ? "face_atlas_cell5" : "");
        ASSERT_NE(picture, nullptr);
        const Color32 cell(kCells[frame]);
        // The face covers 368..431 and 268..331; its corners and centre.
        for (auto [x, y] : {std::pair{400, 300}, {370, 270}, {429, 329}})
            EXPECT_TRUE(Near(picture->GetPixel(x, y), cell.R(), cell.G(), cell.B())) << x << ", " << y;
        EXPECT_TRUE(IsBackground(picture->GetPixel(366, 300)));
        EXPECT_TRUE(IsBackground(picture->GetPixel(400, 333)));
    }
}

TEST(HudPictures, AToolTipIsABoxOfTheTipColourWithABlackOutlineAndText)
{
    Stage stage;
    StrongPtr<XoToolTip> tip = new XoToolTip;
    tip->SetText("Open the door");
    tip->SetAutoPos(200, 100, Xo2DFace::REL_LEFT, Xo2DFace::REL_TOP);
    stage.Draw(tip);
    zeph_DoFrame();
    auto picture = stage.Picture("tooltip");
    ASSERT_NE(picture, nullptr);
    XoTexture* texture = tip->GetTexture();
    ASSERT_NE(texture, nullptr) << "the image plug-in rendered the text";

    // The text's bitmap widened to even sides on a power-of-two texture
    // (the glyphs are whatever font fontconfig gives for "Trebuchet MS").
    const int32_t w = tip->GetPixelWidth();
    const int32_t h = tip->GetPixelHeight();
    const DBitmap* bitmap = texture->GetData();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(w % 2, 0);
    EXPECT_EQ(h % 2, 0);
    EXPECT_GT(w, 4 * h) << "one line of thirteen characters";
    for (int32_t side : {bitmap->GetWidth(), bitmap->GetHeight()})
        EXPECT_EQ(side & (side - 1), 0) << side;
    EXPECT_GE(bitmap->GetWidth(), w);
    EXPECT_LT(bitmap->GetWidth(), 2 * w);
    EXPECT_FLOAT_EQ(tip->GetQuad()->GetTextureSetNo(0)[2], static_cast<float>(w) / bitmap->GetWidth());

    // The box: w x h pixels around (200, 100); the outline lies on its
    // edges, a line on each side within one pixel of the edge.
    const int32_t x0 = 200 - w / 2, x1 = x0 + w - 1;
    const int32_t y0 = 100 - h / 2, y1 = y0 + h - 1;
    const auto black = [&](int32_t x, int32_t y) { return Near(picture->GetPixel(x, y), 0, 0, 0, 4); };
    for (int32_t y = y0 + 1; y < y1; ++y) {
        EXPECT_TRUE(black(x0 - 1, y) || black(x0, y)) << "left edge, row " << y;
        EXPECT_TRUE(black(x1, y) || black(x1 + 1, y)) << "right edge, row " << y;
    }
    for (int32_t x = x0 + 1; x < x1; ++x) {
        EXPECT_TRUE(black(x, y0 - 1) || black(x, y0)) << "top edge, column " << x;
        EXPECT_TRUE(black(x, y1) || black(x, y1 + 1)) << "bottom edge, column " << x;
    }
    // Inside: the tool-tip colour, and the darker pixels of the text in it.
    const Color32 tip_colour = XoToolTip::kInfoBackground;
    int dark = 0, other = 0;
    for (int32_t y = y0 + 1; y < y1; ++y) {
        for (int32_t x = x0 + 1; x < x1; ++x) {
            const Color32 c = picture->GetPixel(x, y);
            if (c.R() < 128)
                ++dark;
            else if (!Near(c, tip_colour.R(), tip_colour.G(), tip_colour.B(), 4) && (c.R() != c.G() || c.B() > c.R()))
                ++other; // neither the background colour nor a shade of it
        }
    }
    EXPECT_TRUE(Near(picture->GetPixel(x0 + 1, y0 + 1), tip_colour.R(), tip_colour.G(), tip_colour.B(), 2));
    EXPECT_GT(dark, 30) << "the text";
    EXPECT_EQ(other, 0);
    for (auto [x, y] : {std::pair{x0 - 2, 100}, {x1 + 2, 100}, {200, y0 - 2}, {200, y1 + 2}})
        EXPECT_TRUE(IsBackground(picture->GetPixel(x, y))) << x << ", " << y;

    // A second tip of the same text gets the importer's kept texture, already
    // widened: it finds the text's extent on it and is sized the same.
    StrongPtr<XoToolTip> again = new XoToolTip;
    again->SetText("Open the door");
    again->SetAutoPos(200, 300, Xo2DFace::REL_LEFT, Xo2DFace::REL_TOP);
    stage.Draw(again);
    zeph_DoFrame();
    EXPECT_EQ(again->GetTexture(), texture);
    EXPECT_EQ(again->GetPixelWidth(), w);
    EXPECT_EQ(again->GetPixelHeight(), h);
    EXPECT_FLOAT_EQ(again->GetQuad()->GetTextureSetNo(0)[2], static_cast<float>(w) / bitmap->GetWidth());
    auto both = stage.Picture("tooltip_twice");
    ASSERT_NE(both, nullptr);
    for (int32_t x = x0 + 1; x < x1; ++x)
        for (int32_t y = 1; y < h - 1; ++y)
            ASSERT_EQ(both->GetPixel(x, y0 + y).argb, both->GetPixel(x, y0 + y + 200).argb) << x << ", " << y;
}

TEST(HudPictures, AMessageLineFadesInAndIsGoneAfterItsLifetime)
{
    Stage stage;
    StrongPtr<XoTexture> font = Font();
    zeph::testing::FixedFrames frames(37);
    StrongPtr<XoMessageHud> hud = new XoMessageHud;
    hud->Init();
    stage.Draw(hud);
    hud->AddLine("HELLO", DColor(1.0f, 1.0f, 0.0f));

    // The brightest red in the bottom-left corner: the yellow line blended
    // over the background by its alpha.
    const auto brightest = [](const DBitmap& picture) {
        int red = 0;
        for (int32_t y = kHeight - 60; y < kHeight; ++y)
            for (int32_t x = 0; x < 200; ++x)
                red = std::max(red, static_cast<int>(picture.GetPixel(x, y).R()));
        return red;
    };
    const auto blended = [](float alpha) { return static_cast<int>(std::lround(alpha * 255 + (1 - alpha) * 0x20)); };
    const struct {
        int frames; // of 37 ms
        float alpha;
    } table[] = {{3, 1.0f / 3}, {6, 2.0f / 3}, {9, 1.0f}, {157, (6000 - 5809) / 333.0f}, {163, 0.0f}};
    int run = 0;
    for (const auto& row : table) {
        frames.Run(row.frames - run);
        run = row.frames;
        const int32_t ms = row.frames * 37;
        SCOPED_TRACE(testing::Message() << ms << " ms");
        auto picture = stage.Picture("message_" + std::to_string(ms));
        ASSERT_NE(picture, nullptr);
        EXPECT_NEAR(brightest(*picture), blended(row.alpha), 6);
        if (row.alpha > 0.0f) {
            // A pixel inside the first letter, wherever the line is now.
            const Vector3 at = hud->GetLineText(0)->GetPosition();
            const int32_t x = static_cast<int32_t>((at.x + 1) * kWidth / 2) + 8;
            const int32_t y = kHeight - static_cast<int32_t>((at.y + 1) * kHeight / 2) - 9;
            if (y < kHeight) {
                EXPECT_NEAR(picture->GetPixel(x, y).R(), blended(row.alpha), 6) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(hud->GetLineCount(), 0);
}

TEST(HudPictures, ABlinkingBoxAlternatesBetweenItsColourAndTheHighlight)
{
    Stage stage;
    auto* box = new XoDrawable("box", stage.world);
    box->SetShape(new XoBox(Vector3(4, 4, 4)));
    StrongPtr<XoMaterialProperty> red = new XoMaterialProperty;
    red->SetDiffuse(DColor(1, 0, 0));
    red->SetAmbient(DColor(0, 0, 0));
    box->CreateRenderState()->Push(red.get());
    // The sun shines straight on the face the camera sees; its light is on
    // the world group, so that the box keeps it under the highlight.
    auto* sun = new XoLight(nullptr, stage.world);
    sun->SetDirection(Vector3(0, 0, 1));
    sun->SetColor(DColor(1, 1, 1));
    sun->IncludeObject(stage.world);
    stage.world->UpdateTreeWorldSpace();

    zeph::testing::FixedFrames frames(200);
    StrongPtr<XoObjectBlinker> blinker = new XoObjectBlinker;
    blinker->blinkPeriod = 500;
    blinker->SetObject(box, DColor(0, 1, 1), false, true);
    // Highlight: cyan x 0.5 lit, plus cyan x 0.25 emissive: (0, 0.75, 0.75).
    std::string shown;
    for (int i = 1; i <= 8; ++i) {
        frames.Run();
        auto picture = stage.Picture(i == 2 || i == 3 ? "blink_frame" + std::to_string(i) : "");
        ASSERT_NE(picture, nullptr);
        const Color32 c = picture->GetPixel(kWidth / 2, kHeight / 2);
        shown += Near(c, 0, 191, 191, 3) ? 'H' : Near(c, 255, 0, 0, 3) ? 'o' : '?';
        EXPECT_TRUE(IsBackground(picture->GetPixel(10, 10)));
    }
    EXPECT_EQ(shown, "HHooHHHo") << "toggles after the third and fifth frames";
    blinker->Clear();
    zeph_DoFrame();
    auto after = stage.Picture("");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(Near(after->GetPixel(kWidth / 2, kHeight / 2), 255, 0, 0, 3)) << "its own state again";
}
