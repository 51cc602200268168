// BMP import and export: files in every variant ImageMagick writes, and a
// few made here (RLE4, top-down rows), read pixel for pixel as ImageMagick
// reads them; bitmap resources of "res://" names from loaded modules only;
// the exported header's bytes and ImageMagick reading the export; damaged
// and hostile files.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "IOTestSupport.h"
#include "core/types/LittleEndian.h"
#include "plugins/io/BmpCodec.h"
#include "plugins/io/IOErrors.h"

using namespace iotest;
using zephTypes::GetU16LE;
using zephTypes::GetU32LE;
using zephTypes::PutU32LE;

extern "C" int zephio_restest_marker();

namespace {

// The fixed seed makes the random image repeatable. Seven pixels leave rows that need padding: at
// 24 bits they take 21 bytes, stored as 24.
constexpr const char* kPlasma = "-seed 3 -size 7x5 plasma:fractal";
// Column i gets the alpha i/7, from 0 in the first column to 6/7 in the last of a 7-pixel row. The
// closing +channel ends the restriction to alpha for the arguments that follow.
constexpr const char* kAlphaRamp = "-alpha set -channel A -fx 'i/7' +channel";

// A 24-bit file of ImageMagick's, 7 x 5 (rows padded to 24 bytes).
std::vector<uint8_t> Bmp24(const TempDir& dir)
{
    Magick(std::string(kPlasma) + " -type TrueColor BMP3:" + (dir / "base.bmp"));
    return ReadFile(dir / "base.bmp");
}

// The same image with its rows stored top-down (negative height).
std::vector<uint8_t> TopDown(const std::vector<uint8_t>& bmp)
{
    std::vector<uint8_t> out(bmp);
    // Needs a bottom-up file whose pixels start at byte 54 and end the file. For the 7 x 5 image
    // that is (174 - 54) / 5 = 24 bytes a row.
    const int32_t height = static_cast<int32_t>(GetU32LE(&bmp[22]));
    const size_t stride = (bmp.size() - 54) / height;
    for (int32_t r = 0; r < height; ++r)
        std::copy_n(&bmp[54 + stride * r], stride, &out[54 + stride * (height - 1 - r)]);
    // The sign of the height gives the row order: 5 becomes -5, stored as 0xFFFFFFFB. Rows and
    // sign must change together, or the picture would be upside down.
    PutU32LE(&out[22], static_cast<uint32_t>(-height));
    return out;
}

// A 4-bit run-length file: 6 x 3, a 16-entry grey palette. Its rows show a
// run crossing the right edge (clipped), literal nibbles with padding, a
// delta that leaves pixels out and the end of the bitmap before the top row
// is complete.
std::vector<uint8_t> Rle4()
{
    // 14 bytes of file header, 40 of info header and 16 palette entries of 4 bytes, which puts the
    // pixel data at 118. Fields not set below stay zero.
    std::vector<uint8_t> b(54 + 64, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU32LE(&b[10], 54 + 64);
    PutU32LE(&b[14], 40);
    PutU32LE(&b[18], 6);
    PutU32LE(&b[22], 3);
    b[26] = 1;
    b[28] = 4;
    PutU32LE(&b[30], 2); // RLE4
    PutU32LE(&b[46], 16);
    // Blue, green and red all get index x 17, so 15 becomes 255 and a pixel's grey level divided
    // by 17 gives back its palette index.
    for (int i = 0; i < 16; ++i)
        b[54 + 4 * i] = b[54 + 4 * i + 1] = b[54 + 4 * i + 2] = static_cast<uint8_t>(i * 17);
    // A pair starting with a count repeats its two nibbles in turn. A pair starting with 0 is an
    // escape: 0 ends the line, 1 ends the bitmap, 2 is followed by a step right and up, and 3 or
    // more counts literal nibbles. In the top row, 9 fills column 0, the step of 3 moves from
    // column 1 to column 4, and A lands there; columns 1 to 3 and 5 are never written.
    const uint8_t data[] = {
        8, 0x1F, 0, 0,                   // bottom row: 1 F 1 F 1 F, two more clipped; end of line
        0, 5, 0x23, 0x45, 0x60, 0,       // five literal nibbles in three bytes and a pad byte
        1, 0x70, 0, 0,                   // 7; end of line
        1, 0x90, 0, 2, 3, 0, 1, 0xA0,    // top row: 9, three columns skipped, A
        0, 1,                            // end of the bitmap
        0, 0};                           // ImageMagick reads two bytes ahead
    b.insert(b.end(), std::begin(data), std::end(data));
    // Both sizes are known only once the data is appended: 26 bytes of data, the two trailing ones
    // included, and 118 + 26 = 144 for the file.
    PutU32LE(&b[2], static_cast<uint32_t>(b.size()));
    PutU32LE(&b[34], sizeof data);
    return b;
}

// One row of the variant table: how to have the file written, what its header must then say, and
// how the pixels are to be compared.
struct Variant {
    const char* name;
    std::string make; // convert arguments before the output name
    bool alpha;       // bit-field files keep alpha
    uint16_t bpp;
    // 0 is uncompressed, 1 is RLE8 and 3 is bit fields. It is not compared for core headers, which
    // have no such field.
    uint32_t compression;
    // ImageMagick leaves 4-bit channels at v x 16; they are widened here by
    // repeating their bits, so that 15 becomes 255.
    bool four_bit_channels = false;
};

} // namespace

TEST(BmpImport, ReadsEveryVariantAsImageMagickDoes)
{
    const std::string plasma = kPlasma;
    const std::string ramp = std::string(kAlphaRamp);
    // The colour counts force the depth: 200 colours need 8 bits and 12 fit in 4. The uncompressed
    // 32-bit file carries the alpha ramp in its fourth byte, yet must come out opaque. The 5-6-5
    // and 5-5-5 files have no ramp, yet must report alpha, because the flag follows the bit fields
    // and not the pixels.
    const Variant variants[] = {
        {"24 bits", plasma + " -type TrueColor BMP3:", false, 24, 0},
        {"8 bits", plasma + " -colors 200 -type Palette -compress None BMP3:", false, 8, 0},
        {"4 bits", plasma + " -colors 12 -type Palette BMP3:", false, 4, 0},
        {"1 bit", plasma + " -monochrome BMP3:", false, 1, 0},
        {"RLE8", "-seed 3 -size 40x9 plasma:fractal -colors 200 -type Palette -compress RLE BMP3:", false, 8, 1},
        {"32 bits, no compression", plasma + " " + ramp + " -define bmp3:alpha=true BMP3:", false, 32, 0},
        {"32 bits, bit fields", plasma + " " + ramp + " BMP:", true, 32, 3},
        {"16 bits 5-6-5", plasma + " -define bmp:subtype=RGB565 BMP:", true, 16, 3},
        {"16 bits 5-5-5", plasma + " -define bmp:subtype=RGB555 BMP:", true, 16, 3},
        {"16 bits 1-5-5-5", plasma + " " + ramp + " -define bmp:subtype=ARGB1555 BMP:", true, 16, 3},
        {"16 bits 4-4-4-4", plasma + " " + ramp + " -define bmp:subtype=ARGB4444 BMP:", true, 16, 3, true},
        {"core header, 24 bits", plasma + " -type TrueColor BMP2:", false, 24, 0},
        {"core header, 8 bits", plasma + " -colors 200 -type Palette BMP2:", false, 8, 0},
    };
    TempDir dir;
    StrongPtr<XoBitmapImport> importer = NewImporter("XoBMPImport");
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string file = dir / "variant.bmp";
        // The arguments end in a format prefix such as "BMP3:", so the file name must follow
        // without a space.
        Magick(v.make + file);
        const std::vector<uint8_t> bytes = ReadFile(file);
        // The header's own size, at offset 14, tells the two layouts apart. A 12-byte core header
        // has its bit depth at offset 24 instead of 28 and ends at 26, so offset 30 would already
        // be palette or pixel data.
        const bool core = GetU32LE(&bytes[14]) == 12;
        ASSERT_EQ(core ? GetU16LE(&bytes[24]) : GetU16LE(&bytes[28]), v.bpp) << "ImageMagick wrote another variant";
        if (!core) {
            ASSERT_EQ(GetU32LE(&bytes[30]), v.compression);
        }

        XoTexture* texture = ImportWith(importer, file);
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->GetName(), file.c_str());
        EXPECT_EQ(texture->GetData()->HasAlpha(), v.alpha);
        std::vector<uint8_t> expected = MagickBgra(file);
        if (!v.alpha) // every pixel of a file without bit fields is opaque
            for (size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 255;
        // A channel of 10 arrives from ImageMagick as 0xA0 and becomes 0xA0 | 0x0A = 0xAA. Alpha
        // bytes are widened in the same way.
        if (v.four_bit_channels)
            for (uint8_t& byte : expected)
                byte = static_cast<uint8_t>(byte | byte >> 4);
        EXPECT_EQ(Bgra(texture), expected);
    }
}

TEST(BmpImport, ReadsRle4AndTopDownRowsAsImageMagickDoes)
{
    TempDir dir;
    StrongPtr<XoBitmapImport> importer = NewImporter("XoBMPImport");
    // The second entry writes its base file into the folder while the table is built, so the
    // folder must be declared first.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"rle4.bmp", Rle4()}, {"topdown.bmp", TopDown(Bmp24(dir))}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteFile(dir / f.name, f.bytes);
        XoTexture* texture = ImportWith(importer, dir / f.name);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Bgra(texture), MagickBgra(dir / f.name));
    }
    // The run-length rows, bottom row last, as grey levels of 17.
    XoTexture* texture = ImportWith(importer, dir / "rle4.bmp");
    ASSERT_NE(texture, nullptr);
    // Palette indices with the top row first, the reverse of their order in the data. The zeros
    // are pixels the data skips or never reaches. Fixed values pin the result down independently
    // of ImageMagick.
    const int expected[3][6] = {{9, 0, 0, 0, 10, 0}, {2, 3, 4, 5, 6, 7}, {1, 15, 1, 15, 1, 15}};
    const zephTypes::DBitmap* bitmap = texture->GetData();
    ASSERT_EQ(bitmap->GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bitmap->GetPixel(x, y).R(), expected[y][x] * 17) << x << "," << y;
}

TEST(BmpImport, TwentyFourBitFilesAreOpaqueThroughTheDispatcher)
{
    // The texture service loads every image through the bitmap dispatcher;
    // S1's 1024 x 1024 terrain texture of the benchmark scenes stands for
    // the files it meets.
    const std::string perf = ZEPH_PERF_DIR;
    // The benchmark folder is optional, so its absence skips the test instead of failing it.
    if (perf.empty())
        GTEST_SKIP() << "shared/perf (the benchmark scenes) is not beside the repository";
    TempDir dir;
    const std::string file = dir / "s1_terrain.bmp";
    // Both paths stand in single-quoted Python strings within a double-quoted shell argument, so
    // they must contain no quotes themselves.
    const std::string command = "python3 -c \"import sys; sys.path.insert(0, '" + perf +
                                "'); import gen_scenes; gen_scenes.write_bmp('" + file + "', 1024, 1024)\"";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // No importer class is named here: the dispatcher has to find the one that takes the file.
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;
    ASSERT_TRUE(io->Import(file.c_str()));
    XoTexture* texture = io->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetData()->GetWidth(), 1024);
    EXPECT_EQ(texture->GetData()->GetHeight(), 1024);
    EXPECT_FALSE(texture->GetData()->HasAlpha());
    EXPECT_EQ(Bgra(texture), MagickBgra(file)); // alpha 255 everywhere
}

TEST(BmpImport, ResourcesComeFromModulesAlreadyLoaded)
{
    // Resources are looked up only in loaded modules. Without a used symbol, a linker that drops
    // unneeded libraries could leave the cases below with nothing to find.
    ASSERT_EQ(zephio_restest_marker(), 101); // keeps the module linked
    StrongPtr<XoBitmapImport> importer = NewImporter("XoBMPImport");
    EXPECT_TRUE(importer->HandlesProtocol("res://x/1"));
    // The protocol is matched with regard to case, unlike the module and resource names below.
    EXPECT_FALSE(importer->HandlesProtocol("RES://x/1"));
    EXPECT_FALSE(importer->HandlesProtocol("text://x"));

    // Red, green; blue, white.
    const std::vector<uint8_t> logo = {0, 0, 0xFF, 255, 0, 0xFF, 0, 255, 0xFF, 0, 0, 255, 0xFF, 0xFF, 0xFF, 255};
    const std::vector<uint8_t> banner = {0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 255,
                                         0x90, 0x80, 0x70, 255, 0xC0, 0xB0, 0xA0, 255};
    // The module is found whatever its folder, "lib" prefix, extension or case. Numbers follow C
    // notation: 0x65 and 0145 are both 101. The name "logo" leads to the same pixels as 101.
    const struct {
        const char* url;
        const std::vector<uint8_t>* pixels; // null: nothing found
    } cases[] = {
        {"res://zephio_restest.dll/101", &logo},
        {"res://libzephio_restest.so/101", &logo},
        {"res://C:\\Program Files\\app\\ZEPHIO_RESTEST.DLL\\101", &logo},
        {"res://zephio_restest/0x65", &logo},
        {"res://zephio_restest/0145", &logo},
        {"res://zephio_restest/logo", &logo},
        {"res://zephio_restest/Banner", &banner},
        {"res://zephio_restest/102", nullptr},
        {"res://zephio_restest/0", nullptr},
        {"res://zephio_restest/", nullptr},
        {"res://101", nullptr},
        {"res://zephCore/101", nullptr}, // loaded, but without a table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ClearLog();
        XoTexture* texture = ImportWith(importer, c.url);
        if (!c.pixels) {
            EXPECT_EQ(texture, nullptr);
            EXPECT_TRUE(Log().empty()) << "a missing resource is no error of its own";
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->GetName(), c.url);
        EXPECT_EQ(Bgra(texture), *c.pixels);
    }
}

TEST(BmpImport, ResourceNamesNeverLoadALibrary)
{
    // A texture URL can come from scene data: naming a library must not run
    // its initialisers.
    const std::string module = std::string(ZEPH_OUTPUT_DIR) + "/libzephio_unloaded.so";
    // If the module had not been built, the imports would fail for that reason alone and the test
    // would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(module));
    StrongPtr<XoBitmapImport> importer = NewImporter("XoBMPImport");
    for (const std::string& url : {"res://" + module + "/101", std::string("res://zephio_unloaded/101"),
                                  "res://" + std::string(ZEPH_OUTPUT_DIR) + "\\zephio_unloaded.dll/LOGO"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ImportWith(importer, url), nullptr);
    }
    EXPECT_EQ(std::getenv("ZEPHIO_UNLOADED_MODULE_RAN"), nullptr);
    // RTLD_NOLOAD asks whether the module is resident without loading it. A handle that does come
    // back holds a reference, which is why it is closed even though the test has failed by then.
    void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr);
    if (handle)
        dlclose(handle);
}

TEST(BmpExport, WritesTheThirtyTwoBitHeaderAndBottomUpRows)
{
    TempDir dir;
    StrongPtr<XoTexture> texture = TextureOf(*Pattern(3, 2, false));
    // A ratio other than 1 makes the two resolution fields differ: 2835 at offset 38 and twice
    // that, 5670, at offset 42.
    texture->SetAspectRatio(2.0f);
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoBMPExport");
    EXPECT_TRUE(exporter->HandlesExtension("BMP"));
    ASSERT_TRUE(exporter->Export((dir / "out.bmp").c_str(), texture));
    // The exporter must have given back any lock it took on the texture.
    EXPECT_EQ(texture->GetLockCount(), 0);

    const std::vector<uint8_t> b = ReadFile(dir / "out.bmp");
    // Rows of 3 x 4 = 12 bytes need no padding, so the file has 54 + 24 = 78 bytes, the value also
    // expected at offset 2.
    ASSERT_EQ(b.size(), 54u + 3 * 2 * 4);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    const struct {
        size_t at;
        uint32_t value;
    } fields32[] = {{2, 78}, {6, 0}, {10, 54}, {14, 40}, {18, 3},  {22, 2}, {30, 0},
                    {34, 24}, {38, 2835}, {42, 5670}, {46, 0}, {50, 0}};
    for (const auto& f : fields32)
        EXPECT_EQ(GetU32LE(&b[f.at]), f.value) << "offset " << f.at;
    EXPECT_EQ(GetU16LE(&b[26]), 1);
    EXPECT_EQ(GetU16LE(&b[28]), 32);
    // Last row first, blue, green, red, alpha.
    const std::vector<uint8_t> pixels = Bgra(texture);
    // The texture's bytes run top row first. File bytes 54 to 65 must therefore equal its second
    // row, which starts at 12, and the rest its first row.
    EXPECT_TRUE(std::equal(b.begin() + 54, b.begin() + 66, pixels.begin() + 12));
    EXPECT_TRUE(std::equal(b.begin() + 66, b.end(), pixels.begin()));

    EXPECT_EQ(MagickBgra(dir / "out.bmp"), pixels);
    // And back in through the importer.
    StrongPtr<XoBitmapImport> importer = NewImporter("XoBMPImport");
    // The importer makes uncompressed 32-bit files opaque, so this equality holds only while the
    // pattern itself is opaque.
    EXPECT_EQ(Bgra(ImportWith(importer, dir / "out.bmp")), pixels);
}

TEST(BmpExport, WriteFailuresAreReportedAndLeaveTheTextureUnlocked)
{
    StrongPtr<XoTexture> texture = TextureOf(*Pattern(64, 64, false));
    StrongPtr<XoBitmapExport> exporter = NewExporter("XoBMPExport");
    // The two files fail at different stages: /dev/full can be opened but refuses the data, while
    // the missing folder already prevents creation. Both cases use one texture, so a lock left by
    // the first would still show in the second.
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"/dev/full", "Error while writing to file: /dev/full"}, // a full disk
        {"/nonexistent-folder/out.bmp", "Unable to create file: /nonexistent-folder/out.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ClearLog();
        EXPECT_FALSE(exporter->Export(c.file, texture));
        EXPECT_FALSE(exporter->GetSuccess());
        EXPECT_TRUE(LogHas(c.text));
        EXPECT_TRUE(LogHas(std::string("Failed to export to file: ") + c.file));
        EXPECT_EQ(texture->GetLockCount(), 0);
    }
}

TEST(BmpImport, DamagedAndHostileFilesGiveClearErrors)
{
    TempDir dir;
    const std::vector<uint8_t> base = Bmp24(dir);
    // Each change is made to a fresh copy of the 174-byte file, so damage does not add up from
    // case to case.
    auto with = [&base](auto change) {
        std::vector<uint8_t> b = base;
        change(b);
        return b;
    };
    auto palette8 = [&](uint32_t colours) {
        return with([colours](std::vector<uint8_t>& b) {
            b[28] = 8;
            PutU32LE(&b[46], colours);
        });
    };
    const int32_t corrupt = zephio::kFileIsCorrupt;
    const int32_t unsupported = zephio::kUnsupportedFileFormat;
    // Several values sit where arithmetic could overflow. The height 0x80000000 is -2147483648,
    // whose magnitude does not fit in 32 signed bits, yet the reason must show it as 2147483648. A
    // 100000 x 100000 image at 24 bits needs 30,000,000,000 bytes, more than 32 bits can count,
    // and must still be found larger than the file.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t word;
        const char* reason;
    } cases[] = {
        {"empty", {}, unsupported, "not a bitmap file"},
        {"truncated file header", std::vector<uint8_t>(base.begin(), base.begin() + 10), unsupported,
         "not a bitmap file"},
        {"not a bitmap", with([](auto& b) { b[0] = 'P'; }), unsupported, "not a bitmap file"},
        {"header size 7", with([](auto& b) { PutU32LE(&b[14], 7); }), corrupt, "bitmap header of 7 bytes"},
        {"header size past the file", with([](auto& b) { PutU32LE(&b[14], 124); b.resize(60); }), corrupt,
         "bitmap header past the end"},
        {"truncated info header", std::vector<uint8_t>(base.begin(), base.begin() + 40), corrupt,
         "bitmap header past the end"},
        {"width 0", with([](auto& b) { PutU32LE(&b[18], 0); }), corrupt, "image size 0 x 5"},
        {"negative width", with([](auto& b) { PutU32LE(&b[18], 0xFFFFFFF0u); }), corrupt, "image size -16 x 5"},
        {"height 0", with([](auto& b) { PutU32LE(&b[22], 0); }), corrupt, "image size 7 x 0"},
        {"lowest height", with([](auto& b) { PutU32LE(&b[22], 0x80000000u); }), corrupt,
         "image size 7 x 2147483648"},
        {"huge dimensions", with([](auto& b) { PutU32LE(&b[18], 100000); PutU32LE(&b[22], 100000); }), corrupt,
         "pixel data past the end"},
        {"huge run-length image",
         with([](auto& b) {
             // The length of run-length data does not tell how many pixels it covers, so a short
             // file cannot disprove 60000 x 60000. The image size needs a limit of its own.
             b[28] = 8;
             PutU32LE(&b[30], 1);
             PutU32LE(&b[18], 60000);
             PutU32LE(&b[22], 60000);
         }),
         corrupt, "too large"},
        {"pixels cut short", std::vector<uint8_t>(base.begin(), base.end() - 30), corrupt,
         "pixel data past the end"},
        {"offset past the file", with([](auto& b) { PutU32LE(&b[10], 100000); }), corrupt, "pixel offset 100000"},
        {"offset inside the header", with([](auto& b) { PutU32LE(&b[10], 20); }), corrupt, "pixel offset 20"},
        {"palette past 256", palette8(300), corrupt, "palette of 300 entries"},
        {"7 bits per pixel", with([](auto& b) { b[28] = 7; }), unsupported, "7 bits per pixel"},
        {"JPEG inside", with([](auto& b) { PutU32LE(&b[30], 4); }), unsupported, "compression 4"},
        {"run-length data of 24 bits", with([](auto& b) { PutU32LE(&b[30], 1); }), corrupt,
         "run-length data with 24 bits"},
        {"run-length data top-down",
         with([](auto& b) {
             b[28] = 8;
             PutU32LE(&b[30], 1);
             // This is -5, the base image's height with its rows marked as top-down.
             PutU32LE(&b[22], 0xFFFFFFFBu);
         }),
         corrupt, "stored top-down"},
        {"run-length data cut short",
         with([](auto& b) {
             b[28] = 8;
             PutU32LE(&b[30], 1);
             // The pixels are cut off and replaced by a run of 5 for a row of 7 and a line end.
             // Unfinished rows are accepted when an end-of-bitmap mark follows, as in the RLE4
             // file; here the data stops without one.
             b.resize(54);
             b.insert(b.end(), {5, 1, 0, 0}); // one run, one line end, nothing more
         }),
         corrupt, "run-length data ends early"},
        {"bit fields of 24 bits", with([](auto& b) { PutU32LE(&b[30], 3); }), unsupported,
         "bit fields with 24 bits"},
        {"bit-field masks past the file",
         with([](auto& b) {
             b[28] = 32;
             PutU32LE(&b[30], 3);
             // Three masks of 4 bytes after the 54 header bytes would end at 66.
             b.resize(60);
         }),
         corrupt, "masks past the end"},
        {"scattered bit-field mask",
         with([](auto& b) {
             b[28] = 16;
             PutU32LE(&b[30], 3);
             // Moving the pixels to 66 makes room for the masks. Rows of 16 bytes then end at 66 +
             // 80 = 146, within the file, so the mask is what gets refused: 0x0505 sets bits 0, 2,
             // 8 and 10, with gaps between them.
             PutU32LE(&b[10], 66);
             PutU32LE(&b[54], 0x0505);
         }),
         unsupported, "not contiguous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zephio::CodecError error;
        EXPECT_EQ(zephio::DecodeBmp(c.bytes.data(), c.bytes.size(), error), nullptr);
        EXPECT_EQ(error.word, c.word);
        // Only a part of the reason is compared, so its wording may grow around that part.
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    }

    // Through the importer the error reaches the log with the file's name.
    StrongPtr<XoBitmapImport> importer = NewImporter("XoBMPImport");
    WriteFile(dir / "bad.bmp", palette8(300));
    ClearLog();
    EXPECT_EQ(ImportWith(importer, dir / "bad.bmp"), nullptr);
    EXPECT_TRUE(LogHas("File is corrupt: " + (dir / "bad.bmp") + ": palette of 300 entries"));
    EXPECT_EQ(importer->LastErrorCode(), corrupt);
    // A file that is not there is the caller's to report.
    ClearLog();
    // A null texture with an empty log is how the importer reports a missing file, in contrast to
    // the corrupt one above.
    EXPECT_EQ(ImportWith(importer, dir / "missing.bmp"), nullptr);
    EXPECT_TRUE(Log().empty());
}
