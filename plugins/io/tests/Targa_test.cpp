// Targa import and export: ImageMagick's files in every variant it writes
// and a few made here (run packets crossing rows, top-down rows, 16-bit
// alpha), read pixel for pixel as ImageMagick reads them; the texture
// options of the identification field and the qualities found in the
// pixels; exports read back by ImageMagick; damaged and hostile files.
#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "core/types/LittleEndian.h"
#include "plugins/io/IOErrors.h"
#include "plugins/io/TargaCodec.h"

using namespace iotest;

namespace {

// Tests Targa decoding and encoding against ImageMagick and against files built byte by byte. The
// helpers start from Header() and assemble whole files in memory; the tests write them to a
// temporary folder, import them and compare the texture's BGRA bytes with ImageMagick's reading or
// with literal values. Exports go the opposite way, from a bitmap through a texture to a file that
// ImageMagick reads. The damaged files go straight to DecodeTarga, where the error word and reason
// are visible, and a few go through the importer for the logged text. The fixed seed here makes
// every plasma picture repeatable.
constexpr const char* kPlasma = "-seed 3 -size 7x5 plasma:fractal";

// Bytes not set here stay zero, which means no identification field and no colour map; callers
// patch bytes 0, 1, 5 and 7 when they need them. The sizes are stored low byte first. A descriptor
// of 0 puts the bottom row first and declares no alpha bits.
std::vector<uint8_t> Header(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor = 0)
{
    std::vector<uint8_t> h(18, 0);
    h[2] = type;
    zephTypes::PutU16LE(&h[12], width);
    zephTypes::PutU16LE(&h[14], height);
    h[16] = bits;
    h[17] = descriptor;
    return h;
}

// The first vector is taken by value, so a temporary from Header() can be extended directly and a
// named one stays unchanged for the caller.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The file with an identification field.
std::vector<uint8_t> WithId(const std::vector<uint8_t>& tga, const std::string& id)
{
    std::vector<uint8_t> out;
    // The length has a single byte, so an identification must stay within 255 characters or the
    // header would no longer match the data.
    out.push_back(static_cast<uint8_t>(id.size()));
    for (size_t i = 1; i < 18; ++i)
        out.push_back(tga[i]);
    out.insert(out.end(), id.begin(), id.end());
    // Starts after the source's own identification field, if it has one, so the new text replaces
    // the old one and the colour map and pixels follow unchanged.
    for (size_t i = 18u + tga[0]; i < tga.size(); ++i)
        out.push_back(tga[i]);
    return out;
}

// 24-bit run-length image, 3 x 2, bottom row first: a run of four pixels
// crosses from the bottom row into the top one.
std::vector<uint8_t> CrossingRuns()
{
    // The top bit of a packet byte marks a run, and the low seven bits hold the pixel count less
    // one: 0x83 repeats one pixel 3 + 1 = 4 times, 0x01 announces two raw pixels. Together they
    // fill the 3 x 2 = 6 pixels; the bottom row takes three of the run and the top row begins with
    // the fourth.
    return Join(Header(10, 3, 2, 24), {0x83, 10, 20, 30,            // four times (30, 20, 10)
                                       0x01, 1, 2, 3, 4, 5, 6});    // two raw pixels
}

// 16-bit pixels given as words, 2 x 2, top-down.
std::vector<uint8_t> Sixteen(std::initializer_list<uint16_t> words, uint8_t descriptor = 0x20)
{
    // The header is fixed at 2 x 2, so callers must pass exactly four words. Each is stored low
    // byte first: 0xFC00 becomes 00 FC.
    std::vector<uint8_t> b = Header(2, 2, 2, 16, descriptor);
    for (uint16_t w : words)
        b.insert(b.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    return b;
}

// 32-bit pixels of one row, with the given alpha values.
std::vector<uint8_t> AlphaRow(std::initializer_list<uint8_t> alphas)
{
    std::vector<uint8_t> b = Header(2, static_cast<uint16_t>(alphas.size()), 1, 32, 8);
    // Blue, green and red get v, v + 1 and v + 2, so no pixel has equal channels and the image
    // cannot be taken for a grey one. The pixels start at 10, 50, 90 and so on; an eighth would
    // wrap around.
    uint8_t v = 10;
    for (uint8_t a : alphas) {
        b.insert(b.end(), {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2), a});
        v += 40;
    }
    return b;
}

} // namespace

TEST(TargaImport, ReadsEveryVariantAsImageMagickDoes)
{
    const std::string plasma = kPlasma;
    // On a picture 7 pixels wide, i runs from 0 to 6, so alpha climbs from 0 to 6/7 of full.
    // Values strictly between the extremes are certain to occur.
    const std::string ramp = " -alpha set -channel A -fx 'i/7' +channel";
    const struct {
        const char* name;
        std::string make;
        uint8_t type;
        uint8_t bits;
        bool alpha;
        bool colour;
        // ImageMagick scales 5-bit channels by 255 / 31; they are widened
        // here by repeating their top bits, so such channels are compared
        // through their 5-bit values.
        bool five_bit_channels = false;
    } cases[] = {
        {"raw 24", plasma + " -type TrueColor", 2, 24, false, true},
        {"raw 32", plasma + ramp, 2, 32, true, true},
        {"run-length 24", plasma + " -compress RLE", 10, 24, false, true},
        {"run-length 32", plasma + ramp + " -compress RLE", 10, 32, true, true},
        {"colour-mapped", plasma + " -colors 20 -type Palette", 1, 8, false, true},
        {"run-length colour-mapped", plasma + " -colors 20 -type Palette -compress RLE", 9, 8, false, true},
        {"grey", plasma + " -colorspace Gray", 3, 8, false, false},
        {"run-length grey", plasma + " -colorspace Gray -compress RLE", 11, 8, false, false},
        {"16 bits", plasma + " -depth 5", 2, 16, false, true, true},
    };
    TempDir dir;
    StrongPtr<XoBitmapImport> importer = NewImporter("XoTargaImport");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "in.tga";
        Magick(c.make + " TGA:" + file);
        const std::vector<uint8_t> bytes = ReadFile(file);
        // Without these two checks a case could pass on a variant other than the one it names,
        // since ImageMagick picks the type and depth from the options and the picture.
        ASSERT_EQ(bytes[2], c.type) << "ImageMagick wrote another variant";
        ASSERT_EQ(bytes[16], c.bits);
        XoTexture* texture = ImportWith(importer, file);
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->GetName(), file.c_str());
        EXPECT_EQ(texture->GetData()->HasAlpha(), c.alpha);
        EXPECT_EQ(texture->GetData()->IsColour(), c.colour);
        std::vector<uint8_t> expected = MagickBgra(file);
        if (c.five_bit_channels) {
            for (size_t i = 0; i < expected.size(); ++i) {
                // Every fourth byte is alpha, which is not a five-bit channel and must stay as it
                // is.
                if (i % 4 == 3)
                    continue;
                // Recovers the five-bit value from ImageMagick's scaling, then widens it as the
                // importer does. For 3, ImageMagick gives 25; (25 * 31 + 127) / 255 is 3 again,
                // and 3 << 3 | 3 >> 2 is 24, the byte expected from the import.
                const int v5 = (expected[i] * 31 + 127) / 255;
                expected[i] = static_cast<uint8_t>(v5 << 3 | v5 >> 2);
            }
        }
        EXPECT_EQ(Bgra(texture), expected);
    }
}

TEST(TargaImport, ReadsRunsAcrossRowsAndTopDownRowsAsImageMagickDoes)
{
    TempDir dir;
    Magick(std::string(kPlasma) + " -type TrueColor TGA:" + (dir / "base.tga"));
    std::vector<uint8_t> top_down = ReadFile(dir / "base.tga");
    const size_t row = 7 * 3;
    // Turns the five rows upside down by swapping row 0 with 4 and row 1 with 3; row 2 stays in
    // the middle. The offset 18 relies on a file without identification field or colour map.
    for (int r = 0; r < 5 / 2; ++r)
        std::swap_ranges(top_down.begin() + 18 + row * r, top_down.begin() + 18 + row * (r + 1),
                         top_down.begin() + 18 + row * (4 - r));
    // Bit 0x20 declares the top row first. With the rows swapped as well, the file shows the same
    // picture as base.tga.
    top_down[17] |= 0x20;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"crossing.tga", CrossingRuns()}, {"topdown.tga", top_down}};
    StrongPtr<XoBitmapImport> importer = NewImporter("XoTargaImport");
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteFile(dir / f.name, f.bytes);
        XoTexture* texture = ImportWith(importer, dir / f.name);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Bgra(texture), MagickBgra(dir / f.name));
    }
    // Compares with the unflipped original, so the flag and the row swap must cancel out;
    // agreement on the flipped file alone would not show that.
    EXPECT_EQ(Bgra(ImportWith(importer, dir / "topdown.tga")), MagickBgra(dir / "base.tga"));
    // Top row: the run's fourth pixel, then the two raw ones.
    EXPECT_EQ(Bgra(ImportWith(importer, dir / "crossing.tga")),
              std::vector<uint8_t>({10, 20, 30, 255, 1, 2, 3, 255, 4, 5, 6, 255,
                                    10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}));
}

TEST(TargaImport, QualitiesFollowTheOptionsAndThePixels)
{
    TempDir dir;
    Magick(std::string(kPlasma) + " -alpha set -channel A -fx 'i/7' +channel TGA:" + (dir / "alpha.tga"));
    const std::vector<uint8_t> alpha32 = ReadFile(dir / "alpha.tga"); // alpha values between 0 and 255
    // The shrinking cases need a picture with room to shrink and with sides that are not powers of
    // two.
    Magick("-seed 3 -size 300x200 plasma:fractal TGA:" + (dir / "big.tga"));
    const std::vector<uint8_t> big = ReadFile(dir / "big.tga");
    Magick(std::string(kPlasma) + " -colors 20 -type Palette TGA:" + (dir / "mapped.tga"));
    Magick(std::string(kPlasma) + " -colorspace Gray TGA:" + (dir / "grey.tga"));
    // Three bytes per pixel are forced although the channels are equal, so the header says nothing
    // about grey and it has to be found in the pixels.
    Magick(std::string(kPlasma) + " -colorspace Gray -type TrueColor TGA:" + (dir / "grey24.tga"));
    Magick(std::string(kPlasma) + " -type TrueColor TGA:" + (dir / "colour24.tga"));
    // After the exact prefix "zeph ACG" the digits stand for alpha quality, colour quality and
    // grey; M adds mip-maps and S a shrink count. Thus "8811" gives 8, 8, grey and 1. Digits are
    // limited to 0 to 8: in "9x/" the 9 and the x become 8 and the slash, which sorts below '0',
    // becomes 0. A prefix without digits gives zeros, while other text changes nothing. Shrunk
    // sides are powers of two: one step takes 300 x 200 to 256 x 128, nine give 2 x 2.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // The alpha quality found in the pixels is 0 when only one of 0 and 255 occurs, 1 when
        // both do, and 8 once a value in between appears. An option only lowers it: "080" turns
        // the 1 of a 0 and 255 row into 0, and an 8 gives a picture without alpha nothing. Colour
        // quality without options is 5 for 16 bits, 3 for colour-mapped files and 8 otherwise.
        int32_t alpha_quality, colour_quality;
        bool grey;
        int32_t mip_maps = 0;
        int32_t width = 0, height = 0; // 0: unchanged
    } cases[] = {
        {"no options: alpha values seen", alpha32, 8, 8, false},
        {"zeph ACG:410", WithId(alpha32, "zeph ACG:410"), 4, 1, false},
        {"digits clamped", WithId(alpha32, "zeph ACG:9x/"), 8, 8, false},
        {"prefix alone", WithId(alpha32, "zeph ACG:"), 0, 0, false},
        {"grey by option, mip-maps", WithId(alpha32, "zeph ACGM:8811"), 8, 8, true, 1},
        {"shrunk by one", WithId(big, "zeph ACGMS:88021"), 0, 8, false, 2, 256, 128},
        {"shrunk by nine", WithId(big, "zeph ACGMS:88009"), 0, 8, false, 0, 2, 2},
        {"unknown text", WithId(alpha32, "made by hand ACG:000"), 8, 8, false},
        {"only 0", AlphaRow({0, 0}), 0, 8, false},
        {"only 255", AlphaRow({255, 255}), 0, 8, false},
        {"0 and 255", AlphaRow({0, 255, 0}), 1, 8, false},
        {"0, 255 and 128", AlphaRow({0, 255, 128}), 8, 8, false},
        {"alpha capped by the option", WithId(AlphaRow({0, 255}), "zeph ACG:080"), 0, 8, false},
        {"16 bits, all opaque", Sixteen({0x8000, 0xFC00, 0x83E0, 0xFFFF}), 0, 5, false},
        {"16 bits, both kinds", Sixteen({0x0000, 0xFC00, 0x03E0, 0xFFFF}), 1, 5, false},
        {"colour-mapped", ReadFile(dir / "mapped.tga"), 0, 3, false},
        {"grey", ReadFile(dir / "grey.tga"), 0, 8, true},
        {"24 bits with equal channels", ReadFile(dir / "grey24.tga"), 0, 8, true},
        {"24 bits in colour", ReadFile(dir / "colour24.tga"), 0, 8, false},
    };
    StrongPtr<XoBitmapImport> importer = NewImporter("XoTargaImport");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "case.tga", c.bytes);
        XoTexture* texture = ImportWith(importer, dir / "case.tga");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetAlphaQuality(), c.alpha_quality);
        EXPECT_EQ(texture->GetColorQuality(), c.colour_quality);
        EXPECT_EQ(texture->IsGrayscale(), c.grey);
        EXPECT_EQ(texture->GetMipMaps(), c.mip_maps);
        if (c.width) {
            EXPECT_EQ(texture->GetData()->GetWidth(), c.width);
            EXPECT_EQ(texture->GetData()->GetHeight(), c.height);
        }
    }

    // 16 bits: five bits widened by repeating their top three; bit 15 is
    // alpha only when both kinds occur.
    WriteFile(dir / "sixteen.tga", Sixteen({0x8000, 0xFC00, 0x83E0, 0x801F}));
    XoTexture* opaque = ImportWith(importer, dir / "sixteen.tga");
    ASSERT_NE(opaque, nullptr);
    // All four words have bit 15 set, so the bit tells nothing apart and every pixel comes out
    // opaque.
    EXPECT_FALSE(opaque->GetData()->HasAlpha());
    EXPECT_EQ(Bgra(opaque), std::vector<uint8_t>({0, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}));
    WriteFile(dir / "sixteen.tga", Sixteen({0x0000, 0xFC00, 0x03E0, 0x8010}));
    XoTexture* mixed = ImportWith(importer, dir / "sixteen.tga");
    ASSERT_NE(mixed, nullptr);
    EXPECT_TRUE(mixed->GetData()->HasAlpha());
    // Bit 15 is clear in 0x0000 and 0x03E0, whose alpha becomes 0, and set in the other two. The
    // last word, 0x8010, has blue 16, widened to 16 << 3 | 16 >> 2 = 132.
    EXPECT_EQ(Bgra(mixed), std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 0, 0, 132, 0, 0, 255}));
}

TEST(TargaExport, WritesFilesImageMagickReadsBack)
{
    TempDir dir;
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoTargaExport");
    auto grey = Pattern(5, 3, false);
    // Only the colour flag sets this bitmap apart from the first case, and the export has to
    // follow it: type 3 with 8 bits in place of type 2 with 24.
    grey->SetColour(false);
    const struct {
        const char* name;
        std::unique_ptr<zephTypes::DBitmap> bitmap;
        uint8_t type, bits;
    } cases[] = {
        {"colour", Pattern(5, 3, false), 2, 24},
        {"colour with alpha", Pattern(5, 3, true), 2, 32},
        {"grey", std::move(grey), 3, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<XoTexture> texture = TextureOf(*c.bitmap);
        const std::string file = dir / "out.tga";
        ASSERT_TRUE(exporter->Export(file.c_str(), texture));
        EXPECT_EQ(texture->GetLockCount(), 0);
        const std::vector<uint8_t> b = ReadFile(file);
        // The exact size rules out an identification field or a footer: 15 pixels of 24 bits make
        // 18 + 45 = 63 bytes.
        ASSERT_EQ(b.size(), 18u + 5 * 3 * (c.bits / 8));
        // Header() leaves the descriptor at 0, so this also fixes that rows are written bottom
        // first and that a 32-bit file declares no alpha bits.
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 18), Header(c.type, 5, 3, c.bits));
        std::vector<uint8_t> expected = Bgra(*c.bitmap);
        if (c.type == 3) // the red bytes were written
            for (size_t i = 0; i < expected.size(); i += 4)
                expected[i] = expected[i + 1] = expected[i + 2];
        EXPECT_EQ(MagickBgra(file), expected);
    }
}

TEST(TargaExport, WriteFailuresAreReportedAndLeaveTheTextureUnlocked)
{
    StrongPtr<XoTexture> texture = TextureOf(*Pattern(64, 64, true));
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoTargaExport");
    const struct {
        // /dev/full can be opened but refuses the data for lack of space, while the missing folder
        // already fails at opening. That is why the two messages differ.
        const char* file;
        const char* text;
    } cases[] = {
        {"/dev/full", "Error while writing to file: /dev/full"},
        {"/nonexistent-folder/out.tga", "Unable to create file: /nonexistent-folder/out.tga"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ClearLog();
        EXPECT_FALSE(exporter->Export(c.file, texture));
        EXPECT_TRUE(LogHas(c.text));
        // Both cases share one texture, so a lock left behind by the first failure would also show
        // in the second.
        EXPECT_EQ(texture->GetLockCount(), 0);
    }
}

TEST(TargaImport, DamagedAndHostileFilesGiveClearErrors)
{
    const int32_t corrupt = zephio::kFileIsCorrupt;
    const int32_t colour_format = zephio::kUnsupportedColorFormat;
    // Builds a 2 x 2 colour-mapped file with three bytes per entry and four index bytes. The data
    // is long enough for either entry size used, so a refusal must come from the entry size or
    // from the count: 300 entries are more than an 8-bit index can reach.
    auto mapped = [](uint16_t length, uint8_t entry_bits) {
        std::vector<uint8_t> h = Header(1, 2, 2, 8);
        h[1] = 1;
        zephTypes::PutU16LE(&h[5], length);
        h[7] = entry_bits;
        return Join(h, std::vector<uint8_t>(length * 3 + 4, 7));
    };
    // Each file breaks one rule, at the smallest step where that is possible: 47 bytes are one
    // short of 4 x 4 x 3 = 48, and 0x01 promises six raw bytes where two follow. The huge images
    // claim 65535 x 65535 pixels of four bytes, about 17 GB and past 32 bits, backed by a handful
    // of bytes; the size has to be weighed against the data given. The reason must appear
    // somewhere in the message, so the text around it may change.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t word;
        const char* reason;
    } cases[] = {
        {"empty", {}, corrupt, "header shorter than 18 bytes"},
        {"truncated header", std::vector<uint8_t>(17, 0), corrupt, "header shorter than 18 bytes"},
        {"identification past the end", [] { auto b = Header(2, 1, 1, 24); b[0] = 5; return b; }(), corrupt,
         "identification field"},
        {"7 bits per pixel", Join(Header(2, 1, 1, 7), {1}), colour_format, "7 bits per pixel"},
        {"colour map of 16-bit entries", mapped(4, 16), colour_format, "colour map of 16-bit entries"},
        {"colour map for 24-bit pixels", Join(Header(1, 1, 1, 24), {1, 2, 3}), colour_format, "for 24-bit pixels"},
        {"palette past 256", mapped(300, 24), corrupt, "colour map of 300 entries"},
        {"colour map past the end", [] { auto b = Header(1, 1, 1, 8); b[1] = 1; b[5] = 200; b[7] = 24; return b; }(),
         corrupt, "colour map past the end"},
        {"width 0", Join(Header(2, 0, 5, 24), {}), corrupt, "image size 0 x 5"},
        {"raw pixels cut short", Join(Header(2, 4, 4, 24), std::vector<uint8_t>(47, 1)), corrupt,
         "pixel data past the end"},
        {"huge raw image", Join(Header(2, 65535, 65535, 32), std::vector<uint8_t>(100, 1)), corrupt,
         "pixel data past the end"},
        {"huge run-length image", Join(Header(10, 65535, 65535, 32), {0xFF, 1, 2, 3, 4}), corrupt,
         "run-length data too short"},
        {"run-length data cut short", Join(Header(10, 4, 4, 24), {0x81, 1, 2, 3, 0x01, 4, 5}), corrupt,
         "run-length data ends early"},
        {"run pixel cut short", Join(Header(10, 1, 1, 24), {0x80, 1, 2}), corrupt, "run-length data ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zephio::TargaImage image;
        zephio::CodecError error;
        EXPECT_FALSE(zephio::DecodeTarga(c.bytes.data(), c.bytes.size(), image, error));
        // A failed decode must leave no partly filled bitmap behind for the caller.
        EXPECT_EQ(image.bitmap, nullptr);
        EXPECT_EQ(error.word, c.word);
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    }

    // The importer turns the error word into its text and appends the file name; the decoder's
    // reason is not needed for a match here.
    TempDir dir;
    StrongPtr<XoBitmapImport> importer = NewImporter("XoTargaImport");
    WriteFile(dir / "mapped16.tga", mapped(4, 16));
    ClearLog();
    EXPECT_EQ(ImportWith(importer, dir / "mapped16.tga"), nullptr);
    EXPECT_TRUE(LogHas("Unsupported color format: " + (dir / "mapped16.tga")));
    WriteFile(dir / "short.tga", std::vector<uint8_t>(10, 0));
    ClearLog();
    EXPECT_EQ(ImportWith(importer, dir / "short.tga"), nullptr);
    EXPECT_TRUE(LogHas("File is corrupt: " + (dir / "short.tga")));
    ClearLog();
    EXPECT_EQ(ImportWith(importer, dir / "missing.tga"), nullptr);
    // A missing file shows only in the null result; the importer logs nothing for it.
    EXPECT_TRUE(Log().empty());
}
