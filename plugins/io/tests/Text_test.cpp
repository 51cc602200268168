// Text rendered into textures: the layout rules (escapes, word breaking,
// margins and powers of two, the font of UTF-16 files), the colours of
// "text://" and "itext://", the cache and what it matches on, and text files
// in UTF-16 and code page 936. Fonts are Debian's (Liberation, WenQuanYi);
// sizes and colours are checked, never glyph shapes.
#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/types/Crc32.h"
#include "plugins/io/TextRender.h"

using namespace iotest;

namespace {

// Tests text rendering on two levels: the layout and decoding functions called directly, and the
// importer that turns text names and text files into textures. The fixture gives each test a fresh
// importer, whose properties stay set from one import to the next, so the order of the Set calls
// matters. Sizes of rendered text are mostly compared with one another rather than with fixed
// numbers, as they depend on the font. Since rendered textures are cached, a test that needs a new
// rendering changes a property the cache compares.
struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

Size SizeOf(XoTexture* texture)
{
    // A failed import gives 0 x 0 instead of a crash. Two failures would therefore compare equal,
    // which is why some tests first require a size above 0.
    if (!texture || !texture->GetData())
        return {};
    return {texture->GetData()->GetWidth(), texture->GetData()->GetHeight()};
}

// Counts of pixels at most `dark` and at least `light` in every channel.
std::pair<int, int> DarkAndLight(XoTexture* texture, int dark = 5, int light = 250)
{
    // Alpha is ignored, and the blended pixels at glyph edges count on neither side, so the two
    // numbers need not add up to the area.
    std::pair<int, int> counts{0, 0};
    const std::vector<uint8_t> p = Bgra(texture);
    for (size_t i = 0; i < p.size(); i += 4) {
        if (p[i] <= dark && p[i + 1] <= dark && p[i + 2] <= dark)
            ++counts.first;
        if (p[i] >= light && p[i + 1] >= light && p[i + 2] >= light)
            ++counts.second;
    }
    return counts;
}

class TextImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        importer = NewImporter("XoText32Import");
        // A fatal failure in SetUp keeps the test body from running with a null importer.
        ASSERT_NE(importer, nullptr);
    }
    // The caller does not own the result. Tests that need a texture beyond the next import put it
    // into a StrongPtr.
    XoTexture* Import(const std::string& url) { return ImportWith(importer, url); }
    void Set(const char* name, const char* value) { ASSERT_TRUE(importer->SetProperty(name, value)) << name; }

    StrongPtr<XoBitmapImport> importer;
};

} // namespace

TEST(TextLayout, EscapesSizesAndFileTexts)
{
    EXPECT_EQ(zephio::UnescapeUrlText("a\\nb\\tc"), "a\nb\tc");
    // A doubled backslash is no escape: the first one stays and the second joins the n to make a
    // line break. An unknown escape such as \x and a backslash at the end are kept as they are.
    EXPECT_EQ(zephio::UnescapeUrlText("\\\\n \\x \\"), "\\\n \\x \\");

    // The margin counts twice on each axis: 100 + 2 * 2 = 104 and 30 + 2 * 3 = 36, rounded up to
    // 128 and 64. Exact powers stay. A negative margin can push a side below zero, 10 - 12 = -2,
    // which is returned as it is unless rounding to powers of two raises it to 1.
    const struct {
        zephio::TextSize measured;
        int32_t margin_x, margin_y;
        bool power2;
        int32_t width, height;
    } sizes[] = {
        {{100, 30}, 2, 3, true, 128, 64},
        {{100, 30}, 2, 3, false, 104, 36},
        {{128, 64}, 0, 0, true, 128, 64},
        {{0, 0}, 0, 0, true, 1, 1},
        {{10, 10}, -6, 0, false, -2, 10},
        {{10, 10}, -6, 0, true, 1, 16},
    };
    for (const auto& s : sizes) {
        const zephio::TextSize got = zephio::TextureSize(s.measured, s.margin_x, s.margin_y, s.power2);
        EXPECT_EQ(got.width, s.width);
        EXPECT_EQ(got.height, s.height);
    }

    // The character 0x672C is stored as 2C 67 or 67 2C depending on the byte order mark. A byte
    // invalid in code page 936 becomes U+FFFD, in UTF-8 EF BF BD; that literal is split because
    // the B after it would otherwise be read as another hex digit.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* utf8;
        bool wide;
    } files[] = {
        {"UTF-16LE", {0xFF, 0xFE, 'A', 0, 0x2C, 0x67, 'b', 0}, "A本b", true},
        {"UTF-16BE", {0xFE, 0xFF, 0, 'A', 0x67, 0x2C, 0, 'b'}, "A本b", true},
        {"UTF-16 stops at a zero", {0xFF, 0xFE, 'A', 0, 0, 0, 'b', 0}, "A", true},
        {"code page 936", {0xC4, 0xE3, 0xBA, 0xC3, '!'}, "你好!", false},
        {"not code page 936", {'A', 0xFF, 'B'}, "A\xEF\xBF\xBD" "B", false},
        {"empty", {}, "", false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // Starts with the wrong answer, so the check below fails if the function leaves the flag
        // unset.
        bool wide = !f.wide;
        EXPECT_EQ(zephio::DecodeTextFile(f.bytes.data(), f.bytes.size(), wide), f.utf8);
        EXPECT_EQ(wide, f.wide);
    }
}

TEST_F(TextImport, DrawsBlackOnWhiteAndItextWhiteOnBlack)
{
    EXPECT_TRUE(importer->HandlesProtocol("text://x"));
    EXPECT_TRUE(importer->HandlesProtocol("itext://x"));
    EXPECT_FALSE(importer->HandlesProtocol("res://x/1"));
    EXPECT_TRUE(importer->HandlesExtension("TXT"));

    StrongPtr<XoTexture> text = Import("text://Hello");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetName(), "text://Hello");
    EXPECT_FALSE(text->GetData()->IsColour());
    EXPECT_FALSE(text->GetData()->HasAlpha());
    EXPECT_EQ(text->GetAlphaQuality(), 0);
    EXPECT_EQ(text->GetColorQuality(), 3);
    EXPECT_TRUE(text->IsGrayscale());
    EXPECT_EQ(text->GetMipMaps(), 1);
    EXPECT_EQ(text->GetUMode(), 1);
    EXPECT_EQ(text->GetVMode(), 1);
    EXPECT_EQ(text->GetData()->GetPixel(0, 0), zephTypes::Color32(0xFFFFFFFFu));
    auto [dark, light] = DarkAndLight(text);
    // Twenty dark pixels show that glyphs were drawn at all; the background must still cover more
    // than they do.
    EXPECT_GT(dark, 20);
    EXPECT_GT(light, dark);

    StrongPtr<XoTexture> inverse = Import("itext://Hello");
    ASSERT_NE(inverse, nullptr);
    // Swapping the colours must not affect the layout.
    EXPECT_EQ(SizeOf(inverse).width, SizeOf(text).width);
    EXPECT_EQ(inverse->GetData()->GetPixel(0, 0), zephTypes::Color32(0xFF000000u));
    auto [inverse_dark, inverse_light] = DarkAndLight(inverse);
    EXPECT_GT(inverse_light, 20);
    EXPECT_GT(inverse_dark, inverse_light);

    // Property values are text, and colours are decimal. A red glyph colour forces the texture out
    // of greyscale.
    Set("TextColor", "16711680"); // 0xFF0000
    StrongPtr<XoTexture> red = Import("text://Red");
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->GetData()->IsColour());
    EXPECT_FALSE(red->IsGrayscale());
    // Only pixels fully covered by a glyph have the exact text colour, as edges blend with the
    // background; one such pixel is enough.
    bool saw_red = false;
    for (int32_t x = 0; x < SizeOf(red).width && !saw_red; ++x)
        for (int32_t y = 0; y < SizeOf(red).height && !saw_red; ++y)
            saw_red = red->GetData()->GetPixel(x, y) == zephTypes::Color32(0xFFFF0000u);
    EXPECT_TRUE(saw_red);
}

TEST_F(TextImport, LayoutFollowsEscapesWordBreaksMarginsAndPowersOfTwo)
{
    const Size one = SizeOf(Import("text://ab"));
    const Size two_lines = SizeOf(Import("text://a\\nb"));
    const Size tabbed = SizeOf(Import("text://a\\tb"));
    ASSERT_GT(one.height, 0);
    // The two pixels of slack allow for line spacing that is not exactly the height of a single
    // line.
    EXPECT_GE(two_lines.height, one.height * 2 - 2);
    EXPECT_LT(two_lines.width, one.width);
    EXPECT_GT(tabbed.width, one.width);
    EXPECT_EQ(tabbed.height, one.height);

    const char* words = "text://one two three four five";
    Set("DimX", "120");
    const Size unbroken = SizeOf(Import(words));
    // DimX alone limits nothing: without WordBreak the text runs past 120 on one line.
    EXPECT_GT(unbroken.width, 120);
    EXPECT_EQ(unbroken.height, one.height);
    Set("WordBreak", "1");
    Set("DimY", "100"); // another look, so the cache does not answer
    const Size broken = SizeOf(Import(words));
    EXPECT_LE(broken.width, 120);
    EXPECT_GE(broken.height, one.height * 3 - 3);

    // Margins on both sides, then each side rounded up to a power of two.
    Set("WordBreak", "0");
    Set("DimY", "101");
    Set("MarginX", "2");
    Set("MarginY", "3");
    const Size margins = SizeOf(Import("text://ab"));
    EXPECT_EQ(margins.width, one.width + 4);
    EXPECT_EQ(margins.height, one.height + 6);
    // Power2 is not part of the cache match, so without a new DimY the texture of the previous
    // import could come back unrounded. The margins are still set and count in the sizes below.
    Set("DimY", "102");
    Set("Power2", "1");
    const Size power2 = SizeOf(Import("text://ab"));
    // Smallest power of two not below v, worked out apart from the code under test.
    const auto next = [](int32_t v) {
        int32_t p = 1;
        while (p < v)
            p *= 2;
        return p;
    };
    EXPECT_EQ(power2.width, next(one.width + 4));
    EXPECT_EQ(power2.height, next(one.height + 6));
}

TEST_F(TextImport, CacheMatchesNameAndLookButNotLayoutOptions)
{
    // The cache holds no reference: the texture lives while someone holds
    // it (the texture service, here the test).
    StrongPtr<XoTexture> first = Import("text://cached");
    ASSERT_NE(first, nullptr);
    const Size size = SizeOf(first);
    EXPECT_EQ(Import("text://cached"), first) << "rendered once";

    // WordBreak, Power2 and the margins are not part of the match.
    Set("WordBreak", "1");
    Set("Power2", "1");
    Set("MarginX", "7");
    Set("MarginY", "9");
    EXPECT_EQ(Import("text://cached"), first);
    EXPECT_EQ(SizeOf(first).width, size.width);
    Set("FontName", "ARIAL"); // face names match without regard to case
    EXPECT_EQ(Import("text://cached"), first);

    // Everything else of the look is.
    const struct {
        const char* property;
        const char* value;
    } changes[] = {{"FontSize", "20"}, {"DimX", "300"}, {"DimY", "300"},
                   {"TextColor", "255"}, {"BackColor", "0"}, {"FontName", "Liberation Mono"}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.property);
        // A fresh importer has defaults for everything else, so each property is tried alone. As
        // first stays referenced, its cache entry remains and no new texture can take its address.
        StrongPtr<XoBitmapImport> other = NewImporter("XoText32Import");
        ASSERT_TRUE(other->SetProperty(c.property, c.value));
        XoTexture* again = ImportWith(other, "text://cached");
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, first.get());
    }
}

TEST_F(TextImport, TwoNamesWithOneCrcNeverShareATexture)
{
    // A known CRC-32 collision; equal lengths keep it after any prefix and
    // the terminating zero.
    const std::string a = "text://plumless";
    const std::string b = "text://buckeroo";
    // If the checksums differed, the rest would prove nothing about collisions. The length
    // includes the terminating zero.
    ASSERT_EQ(zephTypes::Crc32(a.c_str(), a.size() + 1), zephTypes::Crc32(b.c_str(), b.size() + 1));
    // Kept alive so that an entry with the same checksum is in the cache when the second name is
    // looked up.
    StrongPtr<XoTexture> first = Import(a);
    ASSERT_NE(first, nullptr);
    StrongPtr<XoTexture> second = Import(b);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second.get(), first.get());
    EXPECT_STREQ(second->GetName(), b.c_str());
    StrongPtr<XoTexture> third = Import(a);
    EXPECT_STREQ(third->GetName(), a.c_str());
    EXPECT_NE(third.get(), second.get());
}

TEST_F(TextImport, DeletedTexturesLeaveTheCache)
{
    {
        StrongPtr<XoBitmapImport> other = NewImporter("XoText32Import");
        ASSERT_NE(ImportWith(other, "text://short-lived"), nullptr);
    } // the importer held the only reference
    XoTexture* again = Import("text://short-lived");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetData(), nullptr);
    // The cache must add no reference of its own, and a stale entry for the deleted texture must
    // not be found.
    EXPECT_EQ(again->GetRefCount(), 1);
}

TEST_F(TextImport, FilesWithAByteOrderMarkUseTheWideFont)
{
    TempDir dir;
    // Monospaced "i"s are far wider than proportional ones.
    Set("FontName", "Liberation Sans");
    Set("FontNameW", "Liberation Mono");
    WriteFile(dir / "wide.txt", {0xFF, 0xFE, 'i', 0, 'i', 0, 'i', 0, 'i', 0});
    WriteFile(dir / "narrow.txt", {'i', 'i', 'i', 'i'});
    const Size wide = SizeOf(Import(dir / "wide.txt"));
    const Size narrow = SizeOf(Import(dir / "narrow.txt"));
    EXPECT_EQ(narrow.width, SizeOf(Import("text://iiii")).width);
    // With the proportional font replaced, the same letters from a text name must match the UTF-16
    // file, which shows that the file took FontNameW. The line above shows the plain file took
    // FontName.
    Set("FontName", "Liberation Mono");
    EXPECT_EQ(wide.width, SizeOf(Import("text://iiii")).width);
    EXPECT_GT(wide.width, narrow.width);

    // Chinese in a UTF-16 file and in code page 936 both reach the font as
    // characters, not bytes: two characters, two glyphs' width either way.
    Set("FontNameW", "SimHei");
    Set("FontName", "SimHei");
    // Both files spell the same two characters: 4F60 and 597D low byte first here, C4E3 and BAC3
    // in code page 936.
    WriteFile(dir / "zh16.txt", {0xFF, 0xFE, 0x60, 0x4F, 0x7D, 0x59});
    WriteFile(dir / "zh936.txt", {0xC4, 0xE3, 0xBA, 0xC3});
    const Size zh16 = SizeOf(Import(dir / "zh16.txt"));
    const Size zh936 = SizeOf(Import(dir / "zh936.txt"));
    // Rules out two failed imports that would agree on width 0.
    EXPECT_GT(zh16.width, 0);
    EXPECT_EQ(zh16.width, zh936.width);

    ClearLog();
    EXPECT_EQ(Import(dir / "missing.txt"), nullptr);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(Import("text://"), nullptr) << "nothing to draw";
}

TEST_F(TextImport, TheDispatcherChoosesItByProtocolAndPassesItsSettings)
{
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;
    ASSERT_TRUE(io->Import("text://dispatched"));
    // The size is copied now, since the next import replaces the texture the dispatcher holds.
    const Size plain = SizeOf(io->GetTexture());
    // Set on the dispatcher, not on the importer, so the smaller height below appears only if the
    // setting is passed on. FontSize is part of the cache match, so the same name is rendered
    // anew.
    io->SetProperty("FontSize", "20");
    ASSERT_TRUE(io->Import("text://dispatched"));
    EXPECT_LT(SizeOf(io->GetTexture()).height, plain.height);
}
