// 3D text: glyphs cut from a font bitmap made here (fixed and proportional),
// the layout rules (advances, tabs, backspace, line breaks, the column
// marker, horizontal and vertical alignment), rebuilds only on real
// changes, moves of the base point, the background quad, shared fonts, and
// the two parts drawn on the recording render target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephResources.h"
#include "core/render/Xo3DText.h"
#include "core/scene/XoGroup.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/TestFrustum.h"
#include "core/types/DBitmap.h"
#include "core/types/DFrustum.h"

namespace {

using zephTypes::Color32;
using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Plane3;
using zephTypes::Vector3;

// These tests build a bitmap font in memory, lay out texts with it and read the resulting quads
// back from the vertex data. FontTexture registers the texture under a name, and Text loads it by
// that name, so no image file is needed. A test then changes settings, calls Layout to run the
// pending rebuild and compares what Quads returns. Positions are in units of the font size with y
// growing upwards, so lines further down have smaller y. The last test renders whole frames
// instead and compares the recorded draw calls.
constexpr int kFontSide = 320; // cells of 30 pixels

// A font texture: every glyph cell of the characters in `inked` holds
// opaque white ink in its columns 10 to 19, everything else is clear.
XoTexture* FontTexture(const char* name, const std::string& inked)
{
    XoTexture* texture = zeph_CreateTexture(name);
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(kFontSide, kFontSide, Color32(0x00000000));
    // A cell is 3/32 of the side, 320 * 3 / 32 = 30. Ten cells take 300 pixels, so the last 20
    // columns and rows stay unused. Multiplying first keeps the integer division exact.
    const int cell = kFontSide * 3 / 32;
    // The unsigned type keeps codes from 128 to 131 positive; as a signed char they would give a
    // negative cell number.
    for (unsigned char ch : inked) {
        // Cells run down the columns first: the tens of k choose the column, the units the row.
        // 'A' is 65, so k = 33 and its cell starts at pixel (90, 90); 'B' lies directly below at
        // (90, 120).
        const int k = ch - 32;
        const int x0 = (k / 10) * cell;
        const int y0 = (k % 10) * cell;
        // Two clear rows at the top and bottom of the cell keep the ink of cells stacked in one
        // column apart.
        for (int y = y0 + 2; y < y0 + cell - 2; ++y)
            for (int x = x0 + 10; x < x0 + 20; ++x)
                bitmap->SetPixel(x, y, Color32(0xFFFFFFFF));
    }
    bitmap->SetAlpha(true);
    texture->SetData(std::move(bitmap));
    // The caller gets a plain pointer and has to hold the texture itself, as the static in Text
    // does.
    return texture;
}

// A text with a fixed-width font, laid out by one Process without a context.
StrongPtr<Xo3DText> Text(const char* text, bool proportional = false)
{
    // Made on the first call and held until the program ends, so that later calls find the same
    // texture by name. Only A, B and X have ink, which decides the glyphs that a proportional text
    // gets.
    static StrongPtr<XoTexture> font = FontTexture("testfont", "ABX");
    StrongPtr<Xo3DText> t = new Xo3DText;
    EXPECT_TRUE(t->Load("testfont", proportional));
    // The text is returned with its rebuild still pending. Tests can therefore change settings
    // first and let one Layout take in everything.
    t->SetText(text);
    return t;
}

void Layout(Xo3DText* t)
{
    ProcessInfo_t pi;
    t->Process(pi);
}

// The x range and y range of glyph quad i.
struct Quad {
    float left, right, top, bottom;
    // The tolerance absorbs float rounding in summed advances. EXPECT_EQ on whole vectors of quads
    // uses this operator too.
    bool operator==(const Quad& o) const
    {
        return std::fabs(left - o.left) < 1e-5f && std::fabs(right - o.right) < 1e-5f &&
               std::fabs(top - o.top) < 1e-5f && std::fabs(bottom - o.bottom) < 1e-5f;
    }
};
// GoogleTest finds this operator through the namespace of Quad and prints readable ranges when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Quad& q)
{
    return out << "[" << q.left << ".." << q.right << " x " << q.top << ".." << q.bottom << "]";
}

std::vector<Quad> Quads(Xo3DText* t)
{
    std::vector<Quad> quads;
    const Vector3* p = t->GetTextVertexData()->GetVectors();
    // The four vertices of a glyph are top left, bottom left, top right and bottom right, so v and
    // v + 2 give the x range, v and v + 1 the y range. The fill count is the bound because the
    // vertex data also holds spare vertices that no glyph uses.
    for (int32_t v = 0; v + 3 < t->GetFillCount(); v += 4)
        quads.push_back({p[v].x, p[v + 2].x, p[v].y, p[v + 1].y});
    return quads;
}

TEST(Text3D, GlyphsOfFixedAndProportionalFonts)
{
    StrongPtr<Xo3DText> fixed = Text("A");
    EXPECT_FALSE(fixed->IsProportional());
    EXPECT_STREQ(fixed->GetName(), "Font testfont");
    EXPECT_STREQ(fixed->GetTextureName(), "testfont");
    EXPECT_EQ(fixed->GetTexture()->GetUMode(), 1) << "clamped";
    const Xo3DText::Glyph* a = fixed->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    // 'A' is in column 3 and row 3, so its cell starts at 90 / 320 = 0.28125 both ways.
    EXPECT_FLOAT_EQ(a->left, 0.28125f);
    EXPECT_FLOAT_EQ(a->right, 0.375f);
    // Top and bottom are moved half a pixel inwards, while left and right stay on the cell
    // borders.
    EXPECT_FLOAT_EQ(a->top, 0.28125f + 0.5f / kFontSide);
    EXPECT_FLOAT_EQ(a->bottom, 0.375f - 0.5f / kFontSide);
    EXPECT_EQ(a->width, 1.0f);
    EXPECT_NE(fixed->GetGlyph(' '), nullptr) << "every cell is a glyph of a fixed font";
    // The 100 cells hold the codes 32 to 131; the codes just outside, 31 and 132, must give null.
    EXPECT_NE(fixed->GetGlyph(131), nullptr);
    EXPECT_EQ(fixed->GetGlyph(31), nullptr);
    EXPECT_EQ(fixed->GetGlyph(132), nullptr);

    // Proportional: the ink's columns, widened by one on the left and two on
    // the right; cells without ink have no glyph.
    StrongPtr<Xo3DText> narrow = Text("A", true);
    const Xo3DText::Glyph* pa = narrow->GetGlyph('A');
    ASSERT_NE(pa, nullptr);
    const float cell = 30.0f;
    // The ink from column 10 to 19 grows to the range 9 to 21 within the cell, and the 3 is the
    // cell's column in the texture. The tolerance is one texture pixel.
    EXPECT_NEAR(pa->left, (9.0f / cell + 3) * Xo3DText::kCell, 1.0f / cell * Xo3DText::kCell);
    EXPECT_NEAR(pa->right, (21.0f / cell + 3) * Xo3DText::kCell, 1.0f / cell * Xo3DText::kCell);
    // The width is the texture range times 10: about 12 / 320 * 10 = 0.375, against 1 for a fixed
    // glyph.
    EXPECT_NEAR(pa->width, (pa->right - pa->left) * 10, 1e-6);
    EXPECT_EQ(narrow->GetGlyph(' '), nullptr);
    EXPECT_EQ(narrow->GetGlyph('C'), nullptr);

    // Switching the setting computes the glyphs again.
    narrow->UseFixedWidth();
    EXPECT_NE(narrow->GetGlyph(' '), nullptr);
    EXPECT_EQ(narrow->GetGlyph('A')->width, 1.0f);
}

TEST(Text3D, TextsWithTheSameFontShareItsGlyphs)
{
    StrongPtr<Xo3DText> first = Text("A", true);
    StrongPtr<Xo3DText> second = Text("B", true);
    // The name shows that the second text took its glyphs over from a text already loaded.
    EXPECT_STREQ(second->GetName(), "Copy of Font testfont");
    EXPECT_EQ(second->GetTexture(), first->GetTexture());
    EXPECT_EQ(second->GetGlyph('A')->width, first->GetGlyph('A')->width);
    StrongPtr<Xo3DText> copy = static_cast<Xo3DText*>(first->Copy());
    EXPECT_EQ(copy->GetTexture(), first->GetTexture());
    EXPECT_STREQ(copy->GetText(), "") << "the text itself is not copied";

    // A font whose image cannot be read leaves the text without glyphs.
    StrongPtr<Xo3DText> none = new Xo3DText;
    none->Load("no such font.img", false);
    EXPECT_STREQ(none->GetName(), "Empty font");
    EXPECT_EQ(none->GetGlyph('A'), nullptr);
    // The texture is looked up without ".img" because the service lists relative names without
    // their extension.
    EXPECT_EQ(zeph_FindTexture("no such font"), nullptr) << "the texture made for it went again";
    EXPECT_FALSE(none->LoadFrom(nullptr));
    EXPECT_STREQ(none->GetName(), "Empty font");
    EXPECT_FALSE(none->LoadFrom(none)) << "a text without font lends none";
}

TEST(Text3D, LayoutRules)
{
    // With size 1 and the base point at the origin, a fixed glyph is a unit square hanging below y
    // = 0. Spacing 2 leaves 0.5 on both sides of it, hence 0.5..1.5 and 2.5..3.5. A backspace
    // moves only the position, so the quad of the overdrawn letter remains. In the marker case B
    // ends at x = 1, where the marker stood, and the marker itself makes no quad.
    const struct {
        const char* what;
        const char* text;
        void (*setup)(Xo3DText&);
        std::vector<Quad> quads;
    } cases[] = {
        {"two letters", "AB", [](Xo3DText&) {}, {{0, 1, 0, -1}, {1, 2, 0, -1}}},
        {"a tab at 1.5", "A\tB", [](Xo3DText&) {}, {{0, 1, 0, -1}, {1.5f, 2.5f, 0, -1}}},
        {"backspace draws over", "ab\bX", [](Xo3DText&) {}, {{0, 1, 0, -1}, {1, 2, 0, -1}, {1, 2, 0, -1}}},
        {"a new line", "A\nB", [](Xo3DText&) {}, {{0, 1, 0, -1}, {0, 1, -1, -2}}},
        {"fixed line spacing", "A\nB", [](Xo3DText& t) { t.SetFixedVerSpacing(3); }, {{0, 1, 0, -1}, {0, 1, -3, -4}}},
        {"relative line spacing", "A\nB", [](Xo3DText& t) { t.SetFontSize(2, 2); },
         {{0, 2, 0, -2}, {0, 2, -2, -4}}},
        {"wider spacing keeps the glyph centred", "AB", [](Xo3DText& t) { t.SetHorSpacing(2); },
         {{0.5f, 1.5f, 0, -1}, {2.5f, 3.5f, 0, -1}}},
        {"bottom alignment", "A\nB", [](Xo3DText& t) { t.VerAlignBottom(); }, {{0, 1, 2, 1}, {0, 1, 1, 0}}},
        {"centred vertically", "A\nB", [](Xo3DText& t) { t.VerAlignCenter(); }, {{0, 1, 1, 0}, {0, 1, 0, -1}}},
        {"right alignment ends each line at the base", "AB\nA", [](Xo3DText& t) { t.HorAlignRight(); },
         {{-2, -1, 0, -1}, {-1, 0, 0, -1}, {-1, 0, -1, -2}}},
        {"centred lines", "AB\nA", [](Xo3DText& t) { t.HorAlignCenter(); },
         {{-1, 0, 0, -1}, {0, 1, 0, -1}, {-0.5f, 0.5f, -1, -2}}},
        {"total right: the widest line ends at the base", "AB\nA", [](Xo3DText& t) { t.HorAlignTotalRight(); },
         {{-2, -1, 0, -1}, {-1, 0, 0, -1}, {-2, -1, -1, -2}}},
        {"the column marker aligns what follows right", "A|B\rA", [](Xo3DText&) {},
         {{0, 1, 0, -1}, {0, 1, 0, -1}, {0, 1, 0, -1}}},
        {"line feed 11 and form feed 12", "A\vB\fA", [](Xo3DText&) {}, {{0, 1, 0, -1}, {0, 1, -1, -2}, {0, 1, 0, -1}}},
        {"the base point", "A", [](Xo3DText& t) { t.BasePointMoveTo(Vector3(5, 6, 7)); }, {{5, 6, 6, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<Xo3DText> t = Text(c.text);
        c.setup(*t);
        Layout(t);
        EXPECT_FALSE(t->IsRebuildPending());
        EXPECT_EQ(Quads(t), c.quads);
        EXPECT_EQ(t->GetTextVertexData()->GetIndexCount(), 6 * static_cast<int32_t>(c.quads.size()));
    }
    // A character without glyph in a proportional font advances 0.4.
    StrongPtr<Xo3DText> spaced = Text("A B", true);
    Layout(spaced);
    const std::vector<Quad> quads = Quads(spaced);
    // The space makes no quad, only a gap. This has to stop the test on failure because quads[1]
    // is read next.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_NEAR(quads[1].left - quads[0].right, 0.4f, 1e-5);
}

TEST(Text3D, VertexDataOfAGlyph)
{
    StrongPtr<Xo3DText> t = Text("A");
    t->SetColor(DColor(1, 0, 0));
    t->SetAlpha(0.5f);
    Layout(t);
    XoVertexData* vd = t->GetTextVertexData();
    // The vertex data starts with 24 vertices, room for six glyphs, although one glyph fills only
    // four.
    EXPECT_EQ(vd->GetVertexCount(), 24);
    EXPECT_EQ(vd->GetGeomType(), VD_GEOM_TRIANGLES);
    // Both triangles share the edge from vertex 1 to 2 and wind the same way, so culling treats
    // the halves of a glyph alike.
    const uint16_t expected[6] = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(vd->GetIndexCount(), 6);
    EXPECT_TRUE(std::equal(expected, expected + 6, vd->GetIndices()));
    const float* uv = vd->GetTextureSetNo(0);
    const Xo3DText::Glyph* a = t->GetGlyph('A');
    const float want[8] = {a->left, a->top, a->left, a->bottom, a->right, a->top, a->right, a->bottom};
    EXPECT_TRUE(std::equal(want, want + 8, uv));
    EXPECT_EQ(vd->GetColors()[3], DColorA(1, 0, 0, 0.5f)) << "the rebuild colours the vertices";

    // After the rebuild a colour goes straight into the vertices.
    t->SetColor(DColor(0, 1, 0));
    EXPECT_EQ(vd->GetColors()[0], DColorA(0, 1, 0, 0.5f));
    EXPECT_FALSE(t->IsRebuildPending());

    // Long texts grow the vertex data by 16 vertices at a time; 255 is the most.
    const std::string many(300, 'A');
    t->SetText(many.c_str());
    EXPECT_EQ(std::string(t->GetText()), many.substr(0, 255));
    Layout(t);
    EXPECT_EQ(t->GetFillCount(), 4 * 255);
    // 255 glyphs need 1020 vertices: 62 steps of 16 reach only 1016, so the 63rd is needed and
    // gives 1032. The vertex data object stays the same while it grows, which is why vd can still
    // be used here.
    EXPECT_EQ(vd->GetVertexCount(), 24 + 16 * 63);
    EXPECT_EQ(vd->GetIndexCount(), 6 * 255);
}

TEST(Text3D, RebuildsOnlyOnRealChanges)
{
    StrongPtr<Xo3DText> t = Text("A");
    EXPECT_TRUE(t->IsRebuildPending());
    Layout(t);
    // The rows run in order on one text, and each starts from the state the previous ones left.
    // "its colour again", for example, needs the background that the row before it turned on, so
    // reordering rows can change the expected results.
    const struct {
        const char* what;
        void (*change)(Xo3DText&);
        bool rebuild;
    } cases[] = {
        {"the same text", [](Xo3DText& x) { x.SetText("A"); }, false},
        {"another text", [](Xo3DText& x) { x.SetText("B"); }, true},
        {"a size change below 2^-16", [](Xo3DText& x) { x.SetFontSize(1.0f + 1e-6f); }, false},
        {"a size change", [](Xo3DText& x) { x.SetFontSize(2); }, true},
        {"the same alignment", [](Xo3DText& x) { x.HorAlignLeft(); }, false},
        {"right alignment", [](Xo3DText& x) { x.HorAlignRight(); }, true},
        {"a tab stop", [](Xo3DText& x) { x.SetTabStop(2); }, false},
        {"a colour", [](Xo3DText& x) { x.SetColor(DColor(1, 0, 1)); }, false},
        {"the background on", [](Xo3DText& x) { x.SetBackgroundColor(DColor(0, 0, 1)); }, true},
        {"its colour again", [](Xo3DText& x) { x.SetBackgroundColor(DColor(0, 1, 1)); }, false},
        {"the background flag", [](Xo3DText& x) { x.SetBackgroundProperties(DColor(0, 1, 1), 1, 0, true); }, true},
        {"fixed spacing", [](Xo3DText& x) { x.SetFixedVerSpacing(1); }, true},
        {"relative spacing again", [](Xo3DText& x) { x.SetVerSpacing(1); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the request left by the previous row; otherwise a row expecting no rebuild would
        // see the old one.
        Layout(t);
        c.change(*t);
        EXPECT_EQ(t->IsRebuildPending(), c.rebuild);
    }
    // A colour set before the first rebuild is only stored.
    StrongPtr<Xo3DText> fresh = Text("A");
    fresh->SetColor(DColor(0, 0, 1));
    // The vertices keep their initial opaque white until a rebuild writes the stored colour into
    // them.
    EXPECT_EQ(fresh->GetTextVertexData()->GetColors()[0], DColorA(1, 1, 1, 1));
}

TEST(Text3D, MovesAndTheBackground)
{
    StrongPtr<Xo3DText> t = Text("AB");
    t->SetBackgroundProperties(DColor(0.5f, 0, 0), 0.25f, 0.5f, false);
    Layout(t);
    const Vector3* bg = t->GetBackgroundVertexData()->GetVectors();
    // The text covers 0..2 by 0..-1, and the border of 0.5 widens that on all sides. Corner 2 is
    // opposite corner 0, so these vertices go round the quad, unlike those of a glyph.
    EXPECT_EQ(bg[0], Vector3(-0.5f, 0.5f, 0));
    EXPECT_EQ(bg[2], Vector3(2.5f, -1.5f, 0));
    EXPECT_EQ(t->GetBackgroundVertexData()->GetColors()[1], DColorA(0.5f, 0, 0, 0.25f));

    // A move without rebuild shifts both parts.
    t->BasePointMoveBy(Vector3(1, 0, 0));
    // Moves add up until the next Process, which shifts the existing vertices by the sum, here (1,
    // 2, 0).
    t->BasePointMoveBy(Vector3(0, 2, 0));
    EXPECT_FALSE(t->IsRebuildPending());
    Layout(t);
    EXPECT_EQ(t->GetBasePoint(), Vector3(1, 2, 0));
    EXPECT_EQ(bg[0], Vector3(0.5f, 2.5f, 0));
    EXPECT_EQ(Quads(t)[0], (Quad{1, 2, 2, 1}));
    t->BasePointMoveTo(Vector3(0, 0, 0));
    Layout(t);
    EXPECT_EQ(Quads(t)[0], (Quad{0, 1, 0, -1}));

    t->DisableBackground();
    EXPECT_FALSE(t->HasBackground());
}

TEST(Text3D, DrawsItsTwoPartsOnTheTarget)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    StrongPtr<Xo3DText> t = Text("");
    t->SetParent(root);
    t->MoveTo(0, 0, 5);
    t->SetBackgroundColor(DColor(0, 0, 0));

    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->Open();
    DRenderContext context;
    context.frustum = zeph::testing::FrustumDownZ();
    // The context receives plain pointers, so root and target must be held by the test for as long
    // as draws is called.
    context.root = root.get();
    context.target = target.get();
    // Renders one frame and returns only its draw calls. Old calls are cleared first so that
    // frames do not mix. The check inside is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    const auto draws = [&] {
        target->ClearCalls();
        EXPECT_TRUE(zeph_DoRenderContext(&context));
        std::vector<std::string> lines;
        for (const std::string& line : target->Calls())
            if (line.rfind("DrawVertexData", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    EXPECT_TRUE(draws().empty()) << "an empty text draws nothing, not even its background";

    // No Layout is needed here, since rendering the frame runs the pending rebuild.
    t->SetText("AB");
    t->UseViewportSpace();
    const std::vector<std::string> lines = draws();
    const std::string flags = "XoRenderFlagsProperty flags=0x420 masks=0x0";
    const std::string alpha = "XoAlphaProperty src=0x302 dest=0x303 alpha=1";
    ASSERT_EQ(lines.size(), 2u);
    // The background comes first so that the text lies over it. It has four vertices, no indices
    // and no texture, while the text passes all 24 vertices but only 2 * 6 = 12 indices.
    EXPECT_EQ(lines[0], "DrawVertexData c1 type=4 v=4 i=0 at=(0,0,5) state=[" + alpha + "; " + flags + "]");
    EXPECT_EQ(lines[1], "DrawVertexData c1 type=3 v=24 i=12 at=(0,0,5) state=[XoTextureProperty stages=[0 testfont "
                        "0x3000000 0x1000200 0x1000200] factor=(1,1,1,1); " +
                            alpha + "; " + flags + "]");
    t->UsePixelSpace();
    EXPECT_EQ(t->GetTextState()->GetCount(), 3);
    EXPECT_NE(draws()[0].find("flags=0x800"), std::string::npos);
    t->UseLocalSpace();
    t->SetDoubleSided(true);
    // The space after 0x1 belongs to the search text; without it, longer values such as 0x10 would
    // match as well.
    EXPECT_NE(draws()[1].find("flags=0x1 "), std::string::npos);
}

} // namespace
