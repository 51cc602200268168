// The PNG exporter as the screenshots use it: created by name from
// zephPNG.plug, exporting textures that ImageMagick reads back pixel for
// pixel, and failing cleanly (false, the framework's error line, the texture
// unlocked) where the file cannot be written, a pipe included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/PipeReader.h"
#include "core/types/tests/BitmapTestSupport.h"

namespace {

using bitmap_test::TempDir;
using zephTypes::Color32;
using zephTypes::DBitmap;

// Initialised before main, because GoogleTest wants a global environment registered ahead of
// RUN_ALL_TESTS; the pointer itself is never read.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

using zeph::testing::LogHas;

// A missing plug-in is reported here without stopping, since GoogleTest's ASSERT macros need a
// function returning void. Each caller therefore asserts on the returned pointer before using it.
StrongPtr<XoBitmapExport> NewPngExport()
{
    auto* exporter = zeph_cast<XoBitmapExport>(zeph_CreateClassByName("zephPNG.XoPNGExport"));
    EXPECT_NE(exporter, nullptr) << "zephPNG.plug not found beside libzephCore.so";
    return exporter;
}

// Takes the bitmap over, so a caller that still needs the pixels must copy them first.
StrongPtr<XoTexture> TextureOf(std::unique_ptr<DBitmap> bitmap)
{
    StrongPtr<XoTexture> texture = new XoTexture("test texture");
    texture->SetData(std::move(bitmap));
    return texture;
}

// Every channel varies, so a swapped or shifted byte shows.
std::unique_ptr<DBitmap> Pattern(int32_t width, int32_t height, bool alpha, bool colour)
{
    auto bitmap = std::make_unique<DBitmap>(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The casts wrap modulo 256: at (36, 22) red is 1507, kept as 227, and alpha is -179,
            // kept as 77. Grey pixels repeat red in all three channels, because the exporter
            // writes only the red byte for them and the comparison covers the whole pixel.
            const auto r = static_cast<uint8_t>(40 * x + 3 * y + 1);
            const auto g = static_cast<uint8_t>(50 * y + 7);
            const auto b = static_cast<uint8_t>(11 * x + 13 * y);
            // Without alpha the value must be 255: the file stores none, and the pixels read back
            // are expected to be opaque.
            const auto a = static_cast<uint8_t>(alpha ? 255 - 9 * x - 5 * y : 255);
            bitmap->SetPixel(x, y, colour ? Color32(a, r, g, b) : Color32(a, r, r, r));
        }
    }
    // The exporter picks the PNG colour type from these two flags, not from the pixel values.
    bitmap->SetAlpha(alpha);
    bitmap->SetColour(colour);
    return bitmap;
}

// Noise compresses badly: the file outgrows a pipe's buffer.
std::unique_ptr<DBitmap> Noise(int32_t width, int32_t height)
{
    auto bitmap = std::make_unique<DBitmap>(width, height);
    // A fixed start value gives the same noise on every run, and the unsigned arithmetic may
    // overflow freely.
    uint32_t x = 12345;
    for (int32_t i = 0; i < width * height; ++i) {
        x = x * 1664525u + 1013904223u;
        bitmap->GetPixels()[i] = Color32(x | 0xFF000000u);
    }
    return bitmap;
}

// Collects what the command prints, with its error output dropped. A command that cannot start or
// fails shows only as missing text, so callers must compare the result with something not empty.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// PNG stores its integers with the high byte first: 0, 0, 0, 37 gives 37. The caller makes sure
// that four bytes exist from the given offset. Each byte is widened before its shift, as a
// promoted signed int could overflow at 24 bits.
uint32_t BigEndian32(const std::vector<unsigned char>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

using zeph::testing::PipeReader;

TEST(PngExport, CreatedByNameFromItsPlugIn)
{
    StrongPtr<XoBitmapExport> exporter = NewPngExport();
    ASSERT_NE(exporter, nullptr);
    ClassDesc* cd = exporter->GetCD();
    EXPECT_STREQ(cd->GetNameText(), "XoPNGExport");
    EXPECT_TRUE(cd->IsKindOf(&XoBitmapExport::_CD));
    ASSERT_NE(cd->GetPlugInLib(), nullptr);
    EXPECT_STREQ(cd->GetPlugInLib()->GetName().c_str(), "zephPNG");
    // The exporter registers "png" in lower case, so this also checks that case is ignored.
    EXPECT_TRUE(exporter->HandlesExtension("PNG"));
    EXPECT_FALSE(exporter->HandlesExtension("jpg"));
}

// Each layout the bitmap flags choose, read back by ImageMagick: the file's
// own colour type, identify's view of it and every pixel.
TEST(PngExport, ImageMagickReadsEveryLayoutBack)
{
    StrongPtr<XoBitmapExport> exporter = NewPngExport();
    ASSERT_NE(exporter, nullptr);
    ASSERT_TRUE(bitmap_test::HaveConvert()) << "ImageMagick is missing (Debian package imagemagick)";
    // Three of the row lengths, 111, 38 and 19 bytes, are no multiple of four, so padding left in
    // a row would show; unequal width and height reveal swapped dimensions. The single pixel has
    // alpha 255 yet must still come out as RGBA, since the flag decides.
    const struct {
        const char* name;
        int32_t width, height;
        bool alpha, colour;
        int colour_type; // byte 25 of the file: 6 RGBA, 2 RGB, 4 grey and alpha, 0 grey
        const char* channels;
    } cases[] = {
        {"rgba", 37, 23, true, true, 6, "srgba"},
        {"rgb", 37, 23, false, true, 2, "srgb"},
        {"grey-alpha", 19, 7, true, false, 4, "graya"},
        {"grey", 19, 7, false, false, 0, "gray"},
        {"one-pixel", 1, 1, true, true, 6, "srgba"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zeph::testing::Log().clear();
        const std::string file = dir / (std::string(c.name) + ".png");
        std::unique_ptr<DBitmap> bitmap = Pattern(c.width, c.height, c.alpha, c.colour);
        // Copied before the texture takes the bitmap, which leaves the local pointer empty.
        const DBitmap expected(*bitmap);
        StrongPtr<XoTexture> texture = TextureOf(std::move(bitmap));
        ASSERT_TRUE(exporter->Export(file.c_str(), texture));
        EXPECT_TRUE(zeph::testing::Log().empty());
        EXPECT_EQ(texture->GetLockCount(), 0);

        const std::vector<unsigned char> bytes = bitmap_test::ReadBytes(file);
        // The signature takes 8 bytes and the whole IHDR chunk 25, so beyond 33 bytes the fixed
        // offsets read below all exist.
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(BigEndian32(bytes, 16), static_cast<uint32_t>(c.width));
        EXPECT_EQ(BigEndian32(bytes, 20), static_cast<uint32_t>(c.height));
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], c.colour_type);

        EXPECT_EQ(Output("identify -format '%m %w %h %[channels]' '" + file + "'"),
                  "PNG " + std::to_string(c.width) + " " + std::to_string(c.height) + " " + c.channels);
        // PAM can carry an alpha channel, so the comparison covers transparency as well as colour.
        const std::string pam = dir / (std::string(c.name) + ".pam");
        ASSERT_TRUE(bitmap_test::Convert("'" + file + "' PAM:'" + pam + "'"));
        std::unique_ptr<DBitmap> read = bitmap_test::ReadPam(pam);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetWidth(), c.width);
        ASSERT_EQ(read->GetHeight(), c.height);
        EXPECT_EQ(read->HasAlpha(), c.alpha);
        // Counting the mismatches gives one failure for a bad image instead of up to 851 for a 37
        // by 23 one.
        int wrong = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                wrong += read->GetPixel(x, y) != expected.GetPixel(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// One pixel through ImageMagick's text form: alpha 128 stays 128.
TEST(PngExport, HalfTransparentPixelInImageMagicksTextForm)
{
    StrongPtr<XoBitmapExport> exporter = NewPngExport();
    ASSERT_NE(exporter, nullptr);
    auto bitmap = std::make_unique<DBitmap>();
    // Color32 takes alpha first, so this is half transparent red; the second pixel then becomes
    // opaque blue. No flag is set here, so the 128 reaches the file only if a bitmap made this way
    // reports alpha.
    ASSERT_TRUE(bitmap->Create(2, 1, Color32(128, 255, 0, 0)));
    bitmap->SetPixel(1, 0, Color32(255, 0, 0, 255));
    TempDir dir;
    const std::string file = dir / "half.png";
    // The temporary texture lives until the end of the whole expression, so it outlasts the
    // export.
    ASSERT_TRUE(exporter->Export(file.c_str(), TextureOf(std::move(bitmap))));
    // A depth of 8 makes ImageMagick print the channels in the range 0 to 255 that the searches
    // below expect.
    const std::string text = Output(std::string(bitmap_test::kConvert) + " '" + file + "' -depth 8 txt:-");
    EXPECT_NE(text.find("0,0: (255,0,0,128)"), std::string::npos) << text;
    EXPECT_NE(text.find("1,0: (0,0,255,255)"), std::string::npos) << text;
}

TEST(PngExport, UnwritableTargetsAnswerFalseWithTheFrameworksLine)
{
    StrongPtr<XoBitmapExport> exporter = NewPngExport();
    ASSERT_NE(exporter, nullptr);
    StrongPtr<XoTexture> texture = TextureOf(Pattern(64, 64, false, true));
    TempDir dir;
    // An ordinary file used below as if it were a folder, so that opening a path beneath it must
    // fail.
    const std::string plain_file = dir / "plain.txt";
    std::FILE* f = std::fopen(plain_file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string locked = dir / "locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    struct Case {
        std::string file;
        std::string text;
    };
    // The first three targets fail when the file is created. /dev/full opens normally but refuses
    // the data with a "no space" error, so it alone reaches the failed write inside libpng's
    // callback and its longjmp.
    std::vector<Case> cases = {
        {"/nonexistent-folder/out.png", "Unable to create file: /nonexistent-folder/out.png"},
        {"/proc/out.png", "Unable to create file: /proc/out.png"},
        {plain_file + "/out.png", "Unable to create file: " + plain_file + "/out.png"},
        {"/dev/full", "Error while writing to file: /dev/full"},
    };
    // The superuser writes into a folder without write permission.
    if (::geteuid() != 0)
        cases.push_back({locked + "/out.png", "Unable to create file: " + locked + "/out.png"});
    // All cases share one texture, so a lock left behind by one failed export would show in the
    // count. Clearing the log keeps an earlier case's lines from satisfying a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        zeph::testing::Log().clear();
        EXPECT_FALSE(exporter->Export(c.file.c_str(), texture));
        EXPECT_TRUE(LogHas(c.text));
        EXPECT_TRUE(LogHas("Failed to export to file: " + c.file));
        EXPECT_EQ(texture->GetLockCount(), 0);
    }
    // A texture without pixels cannot even be locked: nothing is written.
    StrongPtr<XoTexture> empty = new XoTexture("no pixels");
    // The folder is writable, so the file's absence shows that the export gave up before creating
    // it.
    EXPECT_FALSE(exporter->Export((dir / "empty.png").c_str(), empty));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

// A pipe: with nobody reading the export fails at once; a reader that takes
// everything gets the same bytes as a file; a reader that goes early makes
// it fail as a write error, never a success and never the end of the
// program.
TEST(PngExport, IntoAPipeWorksOrFailsCleanly)
{
    StrongPtr<XoBitmapExport> exporter = NewPngExport();
    ASSERT_NE(exporter, nullptr);
    StrongPtr<XoTexture> texture = TextureOf(Noise(256, 256)); // about 200 KB, more than a pipe holds
    TempDir dir;
    const std::string file = dir / "file.png";
    // The reference for the pipe cases. Its size matters too: a Linux pipe holds 64 KiB by
    // default, so an export of over 150000 bytes cannot finish unless somebody reads.
    ASSERT_TRUE(exporter->Export(file.c_str(), texture));
    const std::vector<unsigned char> as_file = bitmap_test::ReadBytes(file);
    ASSERT_GT(as_file.size(), 150000u);
    const std::string fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    zeph::testing::Log().clear();
    // A plain blocking open for writing would wait here for a reader and hang the test; the export
    // has to report a create error instead.
    EXPECT_FALSE(exporter->Export(fifo.c_str(), texture)) << "nobody reads";
    EXPECT_TRUE(LogHas("Unable to create file: " + fifo));
    EXPECT_TRUE(LogHas("Failed to export to file: " + fifo));

    {
        // The reader must be open before the export starts, or this would repeat the case above.
        PipeReader reader(fifo);
        ASSERT_TRUE(reader.IsOpen());
        zeph::testing::Log().clear();
        EXPECT_TRUE(exporter->Export(fifo.c_str(), texture));
        // Byte equality can be asked for because the exporter writes no time stamp or other data
        // that changes between runs.
        EXPECT_EQ(reader.Finish(), as_file);
        EXPECT_TRUE(zeph::testing::Log().empty());
    }
    {
        // This reader stops after 16 bytes. The rest cannot fit into the pipe, so the exporter is
        // sure to write to a pipe without a reader, where an unhandled SIGPIPE would end the test
        // program.
        PipeReader reader(fifo, 16);
        ASSERT_TRUE(reader.IsOpen());
        zeph::testing::Log().clear();
        EXPECT_FALSE(exporter->Export(fifo.c_str(), texture));
        EXPECT_EQ(reader.Finish().size(), 16u);
        EXPECT_TRUE(LogHas("Error while writing to file: " + fifo));
        EXPECT_TRUE(LogHas("Failed to export to file: " + fifo));
    }
    // Checked after two successful and two failed exports of the same texture, so each must have
    // given back its lock.
    EXPECT_EQ(texture->GetLockCount(), 0);
}

} // namespace
