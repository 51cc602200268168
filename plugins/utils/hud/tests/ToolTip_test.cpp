// Tool tips against a stand-in for the image plug-in's text importer (a
// class registered here under its name, "XoText32Import", that draws a
// bitmap of a chosen size): what the tip asks the importer for, the face
// sized to the text and widened to an even size on a power-of-two texture,
// texts and fonts that change nothing, and the tip hidden while no importer
// can be had.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/kernel/ZephClasses.h"
#include "core/object/DProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "core/types/DBitmap.h"
#include "plugins/utils/hud/XoToolTip.h"
#include "plugins/utils/hud/tests/HudTestSupport.h"

using zephTypes::Color32;
using zephTypes::DColorA;

ZEPH_CLASS_DESC(XoText32Import)

// Draws every text as a bitmap of the chosen size: grey text pixels in its
// first column, white elsewhere.
class XoText32Import : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoText32Import)

    bool HandlesProtocol(const char* url) override { return url && std::string(url).rfind("text://", 0) == 0; }

    static inline int32_t width = 37;
    static inline int32_t height = 13;
    static inline int imports = 0;
    static inline std::string url;
    static inline std::string asked; // the properties as the importer got them

protected:
    bool DoImport(const char* text) override
    {
        ++imports;
        url = text;
        asked.clear();
        for (const char* name : {"DimX", "DimY", "MarginX", "MarginY", "Power2", "FontName", "FontSize"}) {
            DProperty* p = GetPropertyByName(name);
            asked += std::string(name) + "=" + (p ? p->ToString().c_str() : "?") + " ";
        }
        if (width <= 0)
            return false;
        auto bitmap = std::make_unique<zephTypes::DBitmap>();
        bitmap->Create(width, height, Color32(0xFFFFFFFFu));
        for (int32_t y = 0; y < height; ++y)
            bitmap->SetPixel(0, y, Color32(0xFF202020u));
        auto* texture = new XoTexture;
        texture->SetData(std::move(bitmap));
        SetTexture(texture);
        return true;
    }
};

ZEPH_IMPLEMENT_CLASS(XoText32Import, XoBitmapImport, "Text importer stand-in", "zeph test")

namespace {

// The stand-in is known to the class manager for the life of the object.
struct TextImporter {
    TextImporter(int32_t w = 37, int32_t h = 13)
    {
        XoText32Import::width = w;
        XoText32Import::height = h;
        XoText32Import::imports = 0;
        zeph_RegisterClass(&XoText32Import::_CD);
    }
    ~TextImporter() { zeph_UnregisterClass(&XoText32Import::_CD); }
};

XoTextureProperty* TextureProperty(XoToolTip& tip)
{
    return static_cast<XoTextureProperty*>(tip.GetRenderState()->FindRenderProperty(&XoTextureProperty::_CD));
}

} // namespace

TEST(ToolTip, SizedToItsTextOnAPowerOfTwoTexture)
{
    TextImporter importer(37, 13);
    hudtest::Screen screen;
    StrongPtr<XoToolTip> tip = new XoToolTip;
    EXPECT_EQ(tip->GetColor(), DColorA(1.0f, 1.0f, 225.0f / 255.0f, 1.0f)) << "the tool-tip background";
    tip->SetText("Open the door");
    tip->MoveTo(0.0f, 0.0f, 0.0f);
    const auto draws = screen.Render(tip);

    EXPECT_EQ(XoText32Import::url, "text://Open the door");
    EXPECT_EQ(XoText32Import::asked,
              "DimX=1 DimY=1 MarginX=2 MarginY=0 Power2=0 FontName=Trebuchet MS FontSize=10 ");
    EXPECT_TRUE(tip->IsAutoSize());
    EXPECT_EQ(tip->GetPixelWidth(), 38);
    EXPECT_EQ(tip->GetPixelHeight(), 14);
    XoTexture* texture = tip->GetTexture();
    ASSERT_NE(texture, nullptr);
    zephTypes::DBitmap* bitmap = texture->GetData();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 64);
    EXPECT_EQ(bitmap->GetHeight(), 16);
    EXPECT_EQ(bitmap->GetPixel(0, 12).argb, 0xFF202020u) << "the text in the top-left corner";
    EXPECT_EQ(bitmap->GetPixel(0, 13).argb, 0xFFFFFFFFu) << "opaque white around it";
    EXPECT_EQ(bitmap->GetPixel(63, 0).argb, 0xFFFFFFFFu);
    EXPECT_FALSE(texture->IsFiltered());
    EXPECT_EQ(texture->GetMipMaps(), 1);
    EXPECT_EQ(texture->GetPropertyByName("XPixels")->ToInt(), 38);
    EXPECT_EQ(texture->GetPropertyByName("YPixels")->ToInt(), 14);

    const float* uv = tip->GetQuad()->GetTextureSetNo(0);
    const float expected[8] = {0, 0, 38.0f / 64, 0, 38.0f / 64, 14.0f / 16, 0, 14.0f / 16};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(uv[i], expected[i]) << "coordinate " << i;
    XoTextureProperty* maps = TextureProperty(*tip);
    ASSERT_NE(maps, nullptr);
    ASSERT_NE(maps->GetMap(0), nullptr);
    EXPECT_EQ(maps->GetMap(0)->GetTexture(), texture);

    // The face and the outline, both 38 x 14 pixels of the 800 x 600 screen.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].geomType, VD_GEOM_LINE_STRIP);
    EXPECT_EQ(draws[1].indices, 5);
    for (const auto& d : draws) {
        EXPECT_NEAR(d.matrix[0][0], 38 * 2.0f / 800, 1e-6f);
        EXPECT_NEAR(d.matrix[1][1], 14 * 2.0f / 600, 1e-6f);
        EXPECT_NE(d.state.find("flags=0x628"), std::string::npos) << "no depth test: " << d.state;
    }
    const DColorA* black = tip->GetOutline()->GetColors();
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(black[v], DColorA(0, 0, 0, 1));

    // Later frames use the texture made once; a colour change keeps the
    // text's part of it.
    tip->SetColor(DColorA(1, 1, 1, 1));
    screen.Render(tip);
    EXPECT_EQ(XoText32Import::imports, 1);
    EXPECT_FLOAT_EQ(tip->GetQuad()->GetTextureSetNo(0)[2], 38.0f / 64);
}

TEST(ToolTip, ATextThatFillsItsTextureKeepsTheWholeOfIt)
{
    TextImporter importer(32, 16);
    hudtest::Screen screen;
    StrongPtr<XoToolTip> tip = new XoToolTip;
    tip->SetText("Exactly");
    screen.Render(tip);
    EXPECT_EQ(tip->GetPixelWidth(), 32);
    EXPECT_EQ(tip->GetPixelHeight(), 16);
    EXPECT_EQ(tip->GetTexture()->GetData()->GetWidth(), 32);
    EXPECT_FLOAT_EQ(tip->GetQuad()->GetTextureSetNo(0)[2], 1.0f);
    EXPECT_FLOAT_EQ(tip->GetQuad()->GetTextureSetNo(0)[5], 1.0f);
}

TEST(ToolTip, SameOrEmptyTextsAndUnchangedFontsChangeNothing)
{
    TextImporter importer;
    hudtest::Screen screen;
    StrongPtr<XoToolTip> tip = new XoToolTip;
    tip->SetText("Lamp");
    screen.Render(tip);
    XoTexture* texture = tip->GetTexture();
    ASSERT_NE(texture, nullptr);

    tip->Hide();
    tip->SetText("Lamp");
    tip->SetText("");
    tip->SetText(nullptr);
    EXPECT_STREQ(tip->GetText(), "Lamp");
    EXPECT_EQ(tip->GetTexture(), texture);
    EXPECT_TRUE(tip->IsHidden()) << "an unchanged text does not show the tip";
    tip->SetFont("trebuchet ms", 10);
    EXPECT_EQ(tip->GetTexture(), texture);
    EXPECT_EQ(XoText32Import::imports, 1);

    // A new text, or a new font, makes the texture again at the next frame.
    tip->SetText("Lamp on");
    EXPECT_FALSE(tip->IsHidden());
    EXPECT_EQ(tip->GetTexture(), nullptr);
    EXPECT_EQ(TextureProperty(*tip), nullptr);
    screen.Render(tip);
    EXPECT_EQ(XoText32Import::imports, 2);
    tip->SetFont("Liberation Sans", 12);
    EXPECT_EQ(tip->GetTexture(), nullptr);
    screen.Render(tip);
    EXPECT_NE(XoText32Import::asked.find("FontName=Liberation Sans FontSize=12"), std::string::npos);
}

TEST(ToolTip, HiddenWhileNoTextCanBeMade)
{
    hudtest::Screen screen;
    StrongPtr<XoToolTip> tip = new XoToolTip;
    tip->SetText("Nobody draws this");
    EXPECT_EQ(screen.Render(tip).size(), 0u);
    EXPECT_TRUE(tip->IsHidden()) << "no importer class";
    EXPECT_FALSE(tip->IsAutoSize());
    EXPECT_EQ(screen.Render(tip).size(), 0u);

    {
        // The importer fails: hidden again; a new text tries once more.
        TextImporter failing(0, 0);
        tip->SetText("Still nobody");
        EXPECT_FALSE(tip->IsHidden());
        EXPECT_EQ(screen.Render(tip).size(), 0u);
        EXPECT_TRUE(tip->IsHidden());
        EXPECT_EQ(XoText32Import::imports, 1);
    }

    TextImporter importer;
    tip->SetText("Now it shows");
    EXPECT_EQ(screen.Render(tip).size(), 2u);
    EXPECT_FALSE(tip->IsHidden());

    // A tip without text draws nothing.
    StrongPtr<XoToolTip> empty = new XoToolTip;
    EXPECT_EQ(screen.Render(empty).size(), 0u);
}

TEST(ToolTip, ACopyShowsTheSameTextWithATextureOfItsOwn)
{
    TextImporter importer;
    hudtest::Screen screen;
    StrongPtr<XoToolTip> tip = new XoToolTip;
    tip->SetFont("Liberation Serif", 14);
    tip->SetText("Copied");
    screen.Render(tip);
    ASSERT_NE(TextureProperty(*tip), nullptr);

    StrongPtr<XoToolTip> copy = static_cast<XoToolTip*>(tip->Copy());
    EXPECT_STREQ(copy->GetText(), "Copied");
    EXPECT_STREQ(copy->GetFontName(), "Liberation Serif");
    EXPECT_EQ(copy->GetFontSize(), 14);
    EXPECT_EQ(copy->GetTexture(), nullptr);
    EXPECT_NE(TextureProperty(*tip), nullptr) << "the source keeps its texture";
    EXPECT_EQ(screen.Render(copy).size(), 2u);
    EXPECT_EQ(copy->GetPixelWidth(), 38);
}
