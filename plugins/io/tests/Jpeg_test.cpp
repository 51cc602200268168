// JPEG import and export through libjpeg-turbo: ImageMagick's files decoded
// exactly as ImageMagick decodes them, exports read back by libjpeg and by
// ImageMagick within a stated error, the quality from the settings, the EXIF
// block as exiftool reads it, write failures, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "IOTestSupport.h"
#include "plugins/io/ExifBlock.h"
#include "plugins/io/IOErrors.h"
#include "plugins/io/JpegCodec.h"

using namespace iotest;

namespace {

// Error over the colour bytes only, in steps of 0 to 255; the defaults describe two equal images.
struct ErrorStats {
    double mean = 0;
    int max = 0;
};

// Differences of blue, green and red between two BGRA images of one size.
ErrorStats Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    ErrorStats s;
    // A size mismatch or an empty image gets values beyond the limits used in the tests. A reading
    // that failed and came back empty therefore fails the comparison instead of passing with no
    // error.
    if (a.size() != b.size() || a.empty())
        return {1e9, 255};
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Every fourth byte is alpha and counts neither in the sum nor in n, so two pixels give n
        // = 6.
        if (i % 4 == 3)
            continue;
        // The bytes are promoted to int before the subtraction, so 10 - 250 gives 240 and does not
        // wrap.
        const int d = std::abs(a[i] - b[i]);
        sum += d;
        s.max = std::max(s.max, d);
        ++n;
    }
    s.mean = sum / static_cast<double>(n);
    return s;
}

// Opaque linear ramps without sharp edges, which JPEG reproduces with little error. The divisions
// round down: at width 96, column 48 gets 127 and the last column 252.
std::unique_ptr<zephTypes::DBitmap> Smooth(int32_t width, int32_t height)
{
    auto bitmap = std::make_unique<zephTypes::DBitmap>(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap->SetPixel(x, y, zephTypes::Color32(255, static_cast<uint8_t>(x * 255 / width),
                                                      static_cast<uint8_t>(y * 255 / height),
                                                      static_cast<uint8_t>((x + y) * 127 / (width + height))));
    return bitmap;
}

// Null when the file can't be opened or decoded; the reason in the codec error is dropped. The
// file is closed here after decoding, whatever the result.
std::unique_ptr<zephTypes::DBitmap> DecodeWithLibjpeg(const std::string& file)
{
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return nullptr;
    zephio::CodecError error;
    auto bitmap = zephio::DecodeJpegFile(f, error);
    std::fclose(f);
    return bitmap;
}

// The tags of the file's first image directory in file order, as exiftool's
// verbose listing shows them.
std::vector<std::string> ExifTagOrder(const std::string& file)
{
    std::string listing = CommandOutput("exiftool -v3 '" + file + "'");
    const size_t ifd0 = listing.find("IFD0 directory");
    // Anything listed before the directory is cut off. Without a directory the listing becomes
    // empty, so no tags are returned.
    listing = ifd0 == std::string::npos ? std::string() : listing.substr(ifd0);
    std::vector<std::string> tags;
    // The iterator refers to both the expression and the listing, so both are named variables that
    // outlive the loop. Group 1 is the tag number alone, such as 0x0131.
    const std::regex tag(R"(- Tag (0x[0-9a-f]{4}))");
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), tag); it != std::sregex_iterator(); ++it)
        tags.push_back((*it)[1]);
    return tags;
}

// The -s3 option prints the bare value, and the line end is stripped so that the result compares
// equal to a plain literal. An absent tag gives an empty string.
std::string ExifValue(const std::string& file, const std::string& tag)
{
    std::string out = CommandOutput("exiftool -s3 -" + tag + " '" + file + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The shell returns a non-zero status when the program isn't found, so only a working exiftool
// gives 0.
bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

} // namespace

TEST(JpegImport, DecodesAsImageMagickDoes)
{
    // The fixed seed gives each case the same picture. 33 x 17 is no multiple of the block size:
    // with 4:2:0 the 16 x 16 units make a 3 x 2 grid whose right and bottom units are only partly
    // used.
    const std::string plasma = "-seed 3 -size 33x17 plasma:fractal ";
    const struct {
        const char* name;
        std::string make;
        bool grey;
    } cases[] = {
        {"4:2:0", plasma + "-sampling-factor 2x2 -quality 90", false},
        {"4:4:4", plasma + "-sampling-factor 1x1 -quality 75", false},
        {"progressive", plasma + "-interlace JPEG -quality 80", false},
        {"grey", plasma + "-colorspace Gray -quality 85", true},
    };
    TempDir dir;
    // One importer serves all the cases and the file name is reused, so each import has to replace
    // the result of the one before.
    StrongPtr<XoBitmapImport> importer = NewImporter("XoJpegImport");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "in.jpg";
        Magick(c.make + " JPEG:" + file);
        XoTexture* texture = ImportWith(importer, file);
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->GetName(), file.c_str());
        const std::vector<uint8_t> pixels = Bgra(texture);
        // Equality is byte for byte, alpha included, so even a rounding difference in the decoder
        // or in the chroma upsampling would fail.
        EXPECT_EQ(pixels, MagickBgra(file));
        EXPECT_EQ(texture->GetAlphaQuality(), 0);
        EXPECT_EQ(texture->GetColorQuality(), 8);
        EXPECT_FALSE(texture->IsGrayscale()); // a grey file makes an RGB texture
        EXPECT_FALSE(texture->GetData()->HasAlpha());
        if (c.grey) {
            // Steps from pixel to pixel and requires blue, green and red to be equal; the first
            // offset that differs ends the test.
            for (size_t i = 0; i < pixels.size(); i += 4)
                ASSERT_TRUE(pixels[i] == pixels[i + 1] && pixels[i + 1] == pixels[i + 2]) << i;
        }
    }
}

TEST(JpegExport, ReadsBackWithinTheStatedErrorAtTheDefaultQuality)
{
    // Stated error at quality 85 for a smooth image: mean channel error
    // below 2, none above 24.
    TempDir dir;
    const std::string file = dir / "out.jpg";
    auto bitmap = Smooth(96, 64);
    const std::vector<uint8_t> original = Bgra(*bitmap);
    StrongPtr<XoTexture> texture = TextureOf(*bitmap);
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoJpegExport");
    // Read before any setting is made, so this is the default that the limits below are stated
    // for.
    EXPECT_STREQ(exporter->GetPropertyByName("Quality")->ToString().c_str(), "85");
    ASSERT_TRUE(exporter->Export(file.c_str(), texture));
    // The export must release every lock it takes on the texture.
    EXPECT_EQ(texture->GetLockCount(), 0);

    auto decoded = DecodeWithLibjpeg(file);
    ASSERT_NE(decoded, nullptr);
    // The file is judged by two readers, the plug-in's decoder and ImageMagick, each against the
    // original pixels rather than against each other.
    const ErrorStats ours = Compare(Bgra(*decoded), original);
    EXPECT_LT(ours.mean, 2.0);
    EXPECT_LE(ours.max, 24);
    const ErrorStats magick = Compare(MagickBgra(file), original);
    EXPECT_LT(magick.mean, 2.0);
    EXPECT_LE(magick.max, 24);

    // A JPEG file doesn't store its quality; ImageMagick derives the 85 from the quantisation
    // tables. The factors 2x2,1x1,1x1 mean chroma at half size both ways, 48 x 32 samples for this
    // 96 x 64 image.
    EXPECT_EQ(CommandOutput("identify -format '%Q %[colorspace] %[jpeg:sampling-factor]' '" + file + "'"), "85 sRGB 2x2,1x1,1x1");
    EXPECT_EQ(CommandOutput("identify -format '%[interlace]' '" + file + "'"), "None") << "baseline";
}

TEST(JpegExport, TakesTheQualitySettingAndWritesGreyBitmapsAsOneComponent)
{
    TempDir dir;
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoJpegExport");
    ASSERT_TRUE(exporter->SetProperty("Quality", "40"));
    auto bitmap = Smooth(40, 24);
    // Only the bitmap's colour flag changes. The pixels keep different values in their channels,
    // which lets the comparison below tell which channel was written.
    bitmap->SetColour(false);
    StrongPtr<XoTexture> texture = TextureOf(*bitmap);
    ASSERT_TRUE(exporter->Export((dir / "grey.jpg").c_str(), texture));
    EXPECT_EQ(CommandOutput("identify -format '%Q %[colorspace] %[channels]' '" + (dir / "grey.jpg") + "'"), "40 Gray gray");
    // The red bytes were written.
    auto decoded = DecodeWithLibjpeg(dir / "grey.jpg");
    ASSERT_NE(decoded, nullptr);
    // Builds the expected grey image by copying the third byte of each BGRA pixel over the first
    // two: (10, 20, 30) becomes (30, 30, 30).
    std::vector<uint8_t> reds = Bgra(*bitmap);
    for (size_t i = 0; i < reds.size(); i += 4)
        reds[i] = reds[i + 1] = reds[i + 2];
    EXPECT_LT(Compare(Bgra(*decoded), reds).mean, 3.0);
}

TEST(JpegExport, ExifBlockCarriesTheObjectsTextsInTagOrder)
{
    // A missing exiftool skips this test, whereas a missing convert counts as a failure.
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is missing (Debian package libimage-exiftool-perl)";
    TempDir dir;
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoJpegExport");

    // Without any of the five properties: Software alone.
    StrongPtr<XoTexture> plain = TextureOf(*Smooth(16, 16));
    ASSERT_TRUE(exporter->Export((dir / "plain.jpg").c_str(), plain));
    EXPECT_EQ(ExifTagOrder(dir / "plain.jpg"), std::vector<std::string>({"0x0131"}));
    EXPECT_EQ(ExifValue(dir / "plain.jpg", "Software"), "waymark");

    StrongPtr<XoTexture> texture = TextureOf(*Smooth(16, 16));
    // The properties are set in a different order from the one expected in the file: Subject comes
    // first here but has the highest tag, 0x9c9f. TIFF directories require ascending tags.
    texture->SetProperty("Subject", "Façade Nord");
    texture->SetProperty("Comment", "Grüße aus 東京");
    texture->SetProperty("Author", "A. Builder");
    texture->SetProperty("Title", "North elevation");
    texture->SetProperty("Copyright", "(c) 2024 The Office");
    ASSERT_TRUE(exporter->Export((dir / "texts.jpg").c_str(), texture));
    const std::string file = dir / "texts.jpg";
    EXPECT_EQ(ExifTagOrder(file),
              std::vector<std::string>({"0x010e", "0x0131", "0x013b", "0x8298", "0x9c9c", "0x9c9f"}));
    EXPECT_EQ(ExifValue(file, "ImageDescription"), "North elevation");
    EXPECT_EQ(ExifValue(file, "Software"), "waymark");
    EXPECT_EQ(ExifValue(file, "Artist"), "A. Builder");
    EXPECT_EQ(ExifValue(file, "Copyright"), "(c) 2024 The Office");
    EXPECT_EQ(ExifValue(file, "XPComment"), "Grüße aus 東京");
    EXPECT_EQ(ExifValue(file, "XPSubject"), "Façade Nord");
    // exiftool's validation finds nothing wrong with the order or the
    // offsets; it only misses tags the block never carries.
    const std::string warnings = CommandOutput("exiftool -validate -warning -a -s3 '" + file + "'");
    std::istringstream lines(warnings);
    std::string line;
    std::getline(lines, line); // the count
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    while (std::getline(lines, line))
        EXPECT_EQ(line.rfind("Missing required JPEG IFD0 tag", 0), 0u) << line;
    // The block follows the JFIF header.
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xE0);
    // The segment length is big-endian and counts its own two bytes but not the marker. The
    // header's marker is at byte 2 and its length at byte 4, so a length of 16 puts the next
    // marker at byte 20.
    const size_t app1 = 4 + (bytes[4] << 8 | bytes[5]);
    EXPECT_EQ(bytes[app1], 0xFF);
    EXPECT_EQ(bytes[app1 + 1], 0xE1);
}

TEST(JpegExport, ExifBlockLayout)
{
    zephio::ExifTexts texts;
    texts.software = "waymark";  // 8 bytes: after the directory
    texts.author = "Bob";        // 4 bytes: inside its entry
    texts.comment = "é";         // 4 bytes of UTF-16: inside its entry
    texts.title = "Odd";         // 4 bytes with the zero
    texts.copyright = "Hello";   // 6 bytes: after the directory
    const std::vector<uint8_t> b = zephio::BuildExifBlock(texts);
    // Six bytes of Exif signature, then the TIFF header: II for little-endian, 42, the directory's
    // offset 8, and after it the entry count 5.
    const uint8_t head[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0};
    ASSERT_GE(b.size(), sizeof head);
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), b.begin()));
    // An entry holds the tag, the type (2 for ASCII, 1 for bytes), the count and four bytes that
    // are either the value or its offset. "waymark" takes 8 bytes at 74, so "Hello" starts at 82.
    const uint8_t entries[5][12] = {
        {0x0E, 0x01, 2, 0, 4, 0, 0, 0, 'O', 'd', 'd', 0},
        {0x31, 0x01, 2, 0, 8, 0, 0, 0, 74, 0, 0, 0},    // 14 + 12 x 5 = 74, counted from the TIFF header
        {0x3B, 0x01, 2, 0, 4, 0, 0, 0, 'B', 'o', 'b', 0},
        {0x98, 0x82, 2, 0, 6, 0, 0, 0, 82, 0, 0, 0},
        {0x9C, 0x9C, 1, 0, 4, 0, 0, 0, 0xE9, 0, 0, 0},
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(std::equal(std::begin(entries[i]), std::end(entries[i]), b.begin() + 16 + 12 * i)) << i;
    // The signature, header and count take 16 bytes, the entries 60 and the link to a next
    // directory 4. The values thus start at byte 80 of the block, which is offset 74 plus the 6
    // signature bytes.
    const size_t values = 16 + 12 * 5 + 4;
    ASSERT_EQ(b.size(), values + 8 + 6);
    // The explicit length keeps the terminating zero in the expected string; without it the
    // literal would end at seven characters.
    EXPECT_EQ(std::string(b.begin() + values, b.begin() + values + 8), std::string("waymark\0", 8));
    EXPECT_EQ(std::string(b.begin() + values + 8, b.end()), std::string("Hello\0", 6));
}

TEST(JpegExport, WriteFailuresAreReportedAndLeaveTheTextureUnlocked)
{
    StrongPtr<XoTexture> texture = TextureOf(*Smooth(256, 256));
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoJpegExport");
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"/dev/full", "/dev/full"}, // a full disk: the library's write error or the close
        {"/nonexistent-folder/out.jpg", "Unable to create file: /nonexistent-folder/out.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ClearLog();
        // Both messages must be logged, the specific cause and the general export failure, and the
        // texture must be unlocked on the error path too.
        EXPECT_FALSE(exporter->Export(c.file, texture));
        EXPECT_TRUE(LogHas(c.text));
        EXPECT_TRUE(LogHas(std::string("Failed to export to file: ") + c.file));
        EXPECT_EQ(texture->GetLockCount(), 0);
    }
    // The loop has already logged texts that contain /dev/full, so without clearing the log the
    // check below would pass on an old entry.
    ClearLog();
    StrongPtr<XoTexture> small = TextureOf(*Smooth(8, 8)); // fits the stream's buffer
    EXPECT_FALSE(exporter->Export("/dev/full", small));
    EXPECT_TRUE(LogHas("/dev/full")) << "a failed close is a failed write";
}

TEST(JpegImport, DamagedAndHostileFilesGiveClearErrors)
{
    TempDir dir;
    Magick("-seed 3 -size 16x8 plasma:fractal JPEG:" + (dir / "base.jpg"));
    const std::vector<uint8_t> base = ReadFile(dir / "base.jpg");
    // The frame header's height and width (SOF0 is the only frame marker).
    size_t sof = 0;
    // The search starts after the two-byte start marker, and 0 stands for not found. The bound i +
    // 9 keeps the size bytes, up to sof + 8, inside the data.
    for (size_t i = 2; i + 9 < base.size() && !sof; ++i)
        if (base[i] == 0xFF && base[i + 1] == 0xC0)
            sof = i;
    ASSERT_NE(sof, 0u);
    // Patches a copy and leaves the base file's bytes alone. Height comes before width, each with
    // the high byte first: 60000 is written as EA 60.
    auto sized = [&](uint16_t w, uint16_t h) {
        std::vector<uint8_t> b = base;
        b[sof + 5] = static_cast<uint8_t>(h >> 8);
        b[sof + 6] = static_cast<uint8_t>(h);
        b[sof + 7] = static_cast<uint8_t>(w >> 8);
        b[sof + 8] = static_cast<uint8_t>(w);
        return b;
    };
    Magick("-seed 3 -size 16x8 plasma:fractal -colorspace CMYK JPEG:" + (dir / "cmyk.jpg"));
    // Each reason is matched as a part of the decoder's text. The huge case claims 3.6 billion
    // pixels, about 14.4 GB at four bytes each, while the file still holds data for only 16 x 8.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "empty file"},
        {"not a JPEG", std::vector<uint8_t>(64, 'x'), "Not a JPEG file"},
        {"truncated header", std::vector<uint8_t>(base.begin(), base.begin() + 40), "contains no image"},
        {"huge dimensions", sized(60000, 60000), "image of 60000 x 60000 pixels is too large"},
        {"height 0", sized(16, 0), "Empty JPEG image"},
        {"CMYK", ReadFile(dir / "cmyk.jpg"), "Unsupported color conversion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh error for each case, so a reason left over from the case before can't satisfy
        // the checks.
        zephio::CodecError error;
        EXPECT_EQ(zephio::DecodeJpegMemory(c.bytes.data(), c.bytes.size(), error), nullptr);
        EXPECT_EQ(error.word, zephio::kJpegError);
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    }

    StrongPtr<XoBitmapImport> importer = NewImporter("XoJpegImport");
    // The same damage now goes through the importer, whose log text puts the error word and the
    // file's path before the decoder's reason.
    WriteFile(dir / "huge.jpg", sized(60000, 60000));
    ClearLog();
    EXPECT_EQ(ImportWith(importer, dir / "huge.jpg"), nullptr);
    // After a failed import the importer must not offer a texture either.
    EXPECT_EQ(importer->GetTexture(), nullptr);
    EXPECT_TRUE(LogHas("JPEG error: " + (dir / "huge.jpg") + ": image of 60000 x 60000 pixels is too large"));
    // The entry from the huge file has to go first, because the last check requires a completely
    // empty log.
    ClearLog();
    EXPECT_EQ(ImportWith(importer, dir / "missing.jpg"), nullptr);
    EXPECT_TRUE(Log().empty()) << "an unopenable file is the caller's to report";
}
