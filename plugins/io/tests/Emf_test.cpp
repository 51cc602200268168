// Enhanced metafiles drawn into textures: the sizes the settings give
// (supersampling, aspect lock, powers of two), black and white against
// colour, the pixels of known shapes through mapping modes, transforms and
// saved states, and damaged files refused with their reason. The drawings
// are written by the tests' own small writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "EmfWriter.h"
#include "IOTestSupport.h"
#include "core/object/SmartRegistry.h"

using namespace iotest;
using namespace emftest;

namespace {

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

Pixel At(XoTexture* texture, int32_t x, int32_t y)
{
    const zephTypes::Color32 c = texture->GetData()->GetPixel(x, y);
    return {c.R(), c.G(), c.B()};
}

constexpr Pixel kWhite{255, 255, 255};
constexpr Pixel kBlack{0, 0, 0};

class EmfImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        importer = NewImporter("XoEMFImport");
        ASSERT_NE(importer, nullptr);
    }
    XoTexture* Import(const EmfWriter& writer) { return Import(writer.Bytes()); }
    XoTexture* Import(const std::vector<uint8_t>& bytes)
    {
        WriteFile(file, bytes);
        return ImportWith(importer, file);
    }
    void Set(const char* name, const char* value) { ASSERT_TRUE(importer->SetProperty(name, value)) << name; }

    TempDir dir;
    std::string file = dir / "drawing.emf";
    StrongPtr<XoBitmapImport> importer;
};

// Darkness (255 - grey) summed down one column: how many drawn pixels of
// full darkness a horizontal line leaves in it.
int ColumnDarkness(XoTexture* texture, int32_t x)
{
    int sum = 0;
    for (int32_t y = 0; y < texture->GetData()->GetHeight(); ++y)
        sum += 255 - At(texture, x, y).g;
    return sum;
}

} // namespace

TEST_F(EmfImport, SettingsAreKeptInTheSettingsFileWithTheirDefaults)
{
    const std::pair<const char*, const char*> defaults[] = {
        {"Resolution", "512"}, {"Color", "False"}, {"MultiSample", "2"}, {"LockAspectRatio", "True"}, {"Power2", "False"}};
    for (const auto& [name, value] : defaults) {
        DProperty* p = importer->GetPropertyByName(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_STREQ(p->ToString().c_str(), value) << name;
        EXPECT_TRUE(p->IsPersistent()) << name;
    }

    // A new importer takes what the settings file holds.
    const std::string settings = dir / "settings.ini";
    std::ofstream(settings) << "[XoEMFImport]\nResolution=64\nColor=1\n";
    const zephTypes::String saved = DSmartRegistry::DefaultKey;
    DSmartRegistry::SetDefaultKey(settings.c_str());
    StrongPtr<XoBitmapImport> configured = NewImporter("XoEMFImport");
    DSmartRegistry::DefaultKey = saved;
    EXPECT_STREQ(configured->GetPropertyByName("Resolution")->ToString().c_str(), "64");
    EXPECT_STREQ(configured->GetPropertyByName("Color")->ToString().c_str(), "True");
}

TEST_F(EmfImport, SizesFollowResolutionAspectLockAndPowersOfTwo)
{
    const struct {
        int32_t width, height; // of the drawing
        std::vector<std::pair<const char*, const char*>> settings;
        int32_t texture_width, texture_height;
        float aspect;
    } cases[] = {
        {400, 100, {}, 512, 128, 1.0f},
        {400, 100, {{"LockAspectRatio", "0"}}, 512, 512, 4.0f},
        {100, 400, {}, 128, 512, 1.0f},
        {100, 400, {{"LockAspectRatio", "0"}}, 512, 512, 0.25f},
        {400, 100, {{"Resolution", "256"}}, 256, 64, 1.0f},
        // No supersampling and room enough: nothing is reduced.
        {400, 100, {{"Resolution", "1024"}, {"MultiSample", "0"}}, 1024, 256, 1.0f},
        // 2048 x 682 drawn, 2048 x 1024 bitmap, reduced to fit 512.
        {300, 100, {{"Power2", "1"}}, 512, 256, 1.0f},
        {300, 100, {{"Power2", "1"}, {"Resolution", "100"}, {"MultiSample", "0"}, {"LockAspectRatio", "0"}},
         128, 128, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " case " +
                     std::to_string(&c - cases));
        importer = NewImporter("XoEMFImport");
        for (const auto& [name, value] : c.settings)
            Set(name, value);
        EmfWriter w(c.width, c.height);
        w.Select(kBlackBrush);
        w.Rectangle(0, 0, c.width / 2, c.height / 2);
        XoTexture* texture = Import(w);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetData()->GetWidth(), c.texture_width);
        EXPECT_EQ(texture->GetData()->GetHeight(), c.texture_height);
        EXPECT_FLOAT_EQ(texture->GetAspectRatio(), c.aspect);
        EXPECT_EQ(std::string(texture->GetName()), file);
    }
}

TEST_F(EmfImport, TheDispatcherChoosesItByExtensionAndPassesItsSettings)
{
    EmfWriter w(400, 100);
    w.Select(kBlackBrush);
    w.Rectangle(0, 0, 400, 100);
    WriteFile(file, w.Bytes());
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;
    ASSERT_TRUE(io->Import(file.c_str()));
    EXPECT_EQ(io->GetTexture()->GetData()->GetWidth(), 512);
    EXPECT_EQ(io->GetTexture()->GetData()->GetHeight(), 128);
    io->SetProperty("LockAspectRatio", "0");
    ASSERT_TRUE(io->Import(file.c_str()));
    EXPECT_EQ(io->GetTexture()->GetData()->GetHeight(), 512);
    EXPECT_FLOAT_EQ(io->GetTexture()->GetAspectRatio(), 4.0f);
}

TEST_F(EmfImport, DrawsAtResolutionTimesTwoToTheMultiSample)
{
    // A one-pixel line across a 400 x 100 drawing: drawn at 2048 x 512 and
    // reduced four times, it leaves a quarter of a pixel's darkness in each
    // column; drawn at 512 x 128 directly, a whole pixel's.
    EmfWriter w(400, 100);
    w.Pen(1, 0, 0, Rgb(0, 0, 0));
    w.Select(1);
    w.MoveTo(0, 50);
    w.LineTo(400, 50);
    Set("Color", "1");
    XoTexture* texture = Import(w);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetData()->GetHeight(), 128);
    EXPECT_NEAR(ColumnDarkness(texture, 200), 255 / 4, 8);

    Set("MultiSample", "0");
    texture = Import(w);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetData()->GetHeight(), 128);
    EXPECT_NEAR(ColumnDarkness(texture, 200), 255, 8);
}

TEST_F(EmfImport, ColorOffGivesABlackAndWhiteTextureMarkedGrayscale)
{
    // Red is dark enough to turn black, yellow light enough to vanish. The
    // shapes' edges fall on whole texture pixels (a drawing unit is 1.28
    // texture pixels).
    EmfWriter w(400, 100);
    w.Select(kNullPen);
    w.Brush(1, 0, Rgb(255, 0, 0));
    w.Select(1);
    w.Rectangle(100, 25, 200, 75);
    w.Brush(2, 0, Rgb(255, 255, 0));
    w.Select(2);
    w.Rectangle(250, 25, 350, 75);

    XoTexture* grey = Import(w);
    ASSERT_NE(grey, nullptr);
    EXPECT_TRUE(grey->IsGrayscale());
    EXPECT_EQ(grey->GetAlphaQuality(), 0);
    EXPECT_EQ(grey->GetColorQuality(), 8);
    EXPECT_FALSE(grey->GetData()->IsColour());
    int black = 0;
    for (int32_t y = 0; y < 128; ++y) {
        for (int32_t x = 0; x < 512; ++x) {
            const Pixel p = At(grey, x, y);
            ASSERT_TRUE(p == kBlack || p == kWhite) << x << ", " << y << " " << p;
            black += p == kBlack;
        }
    }
    EXPECT_EQ(black, 128 * 64) << "the red rectangle, x 128..255, y 32..95";
    EXPECT_EQ(At(grey, 128, 32), kBlack);
    EXPECT_EQ(At(grey, 255, 95), kBlack);
    EXPECT_EQ(At(grey, 127, 32), kWhite);
    EXPECT_EQ(At(grey, 256, 64), kWhite);
    EXPECT_EQ(At(grey, 128, 96), kWhite);

    Set("Color", "1");
    XoTexture* colour = Import(w);
    ASSERT_NE(colour, nullptr);
    EXPECT_FALSE(colour->IsGrayscale());
    EXPECT_TRUE(colour->GetData()->IsColour());
    EXPECT_EQ(At(colour, 192, 64), (Pixel{255, 0, 0}));
    EXPECT_EQ(At(colour, 384, 64), (Pixel{255, 255, 0}));
    EXPECT_EQ(At(colour, 300, 64), kWhite);
    EXPECT_FALSE(colour->GetData()->HasAlpha());
    EXPECT_EQ(colour->GetData()->GetPixel(0, 0).A(), 255);
}

TEST_F(EmfImport, DrawsShapesThroughMappingTransformsAndSavedStates)
{
    // Probe points are in drawing units; the texture is 512 x 128 for the
    // 400 x 100 drawing, 1.28 texture pixels a unit.
    const Pixel red{255, 0, 0}, blue{0, 0, 255}, green{0, 128, 0};
    EmfWriter w(400, 100);
    w.Brush(1, 0, Rgb(255, 0, 0));
    w.Brush(2, 0, Rgb(0, 0, 255));
    w.Pen(3, 0, 4, Rgb(0, 128, 0));
    w.Select(kNullPen);
    w.Select(1);
    // An ellipse fills its middle, not its box's corners.
    w.Ellipse(10, 10, 90, 90);
    // Ten logical units a drawing unit, the origin moved by 100 units.
    w.Add(kSaveDC, {});
    w.Select(2);
    w.Add(kSetMapMode, {8});
    w.Add(kSetWindowExt, {1000, 1000});
    w.Add(kSetViewportExt, {100, 100});
    w.Add(kSetViewportOrg, {100, 0});
    w.Poly(kPolygon16, {{0, 100}, {800, 100}, {800, 900}, {0, 900}});
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    // Back to the red brush and one unit a unit; a world transform moves
    // the 32-bit polygon 200 units right.
    w.Transform(kSetWorldTransform, 1, 0, 0, 1, 200, 0);
    w.Poly(kPolygon, {{0, 10}, {40, 10}, {40, 90}, {0, 90}});
    w.Transform(kModifyWorldTransform, 1, 0, 0, 1, 0, 0, 1);
    // A wide green line along y = 50 from x = 300 to 390.
    w.Select(3);
    w.Poly(kPolyline, {{300, 50}, {390, 50}});
    XoTexture* texture = nullptr;
    Set("Color", "1");
    texture = Import(w);
    ASSERT_NE(texture, nullptr);

    const struct {
        int32_t x, y; // drawing units
        Pixel expected;
    } probes[] = {
        {50, 50, red},   {12, 12, kWhite}, {88, 88, kWhite}, // ellipse
        {140, 50, blue}, {95, 50, kWhite}, {185, 50, kWhite}, {140, 5, kWhite}, {140, 95, kWhite},
        {220, 50, red},  {195, 50, kWhite}, {245, 50, kWhite}, // moved polygon
        {340, 50, green}, {340, 45, kWhite}, {395, 50, kWhite},
    };
    for (const auto& p : probes)
        EXPECT_EQ(At(texture, static_cast<int32_t>(p.x * 1.28), static_cast<int32_t>(p.y * 1.28)), p.expected)
            << p.x << ", " << p.y;
}

TEST_F(EmfImport, DrawsTheWholeRecordSetWithText)
{
    Set("Color", "1");
    XoTexture* texture = Import(EveryRecord());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_TRUE(LogHas("records not drawn: record type 99999")) << "only the unknown record";
    // The filled rectangle and the text's dark pixels near (340..380, 70..90).
    EXPECT_EQ(At(texture, 45, 32), (Pixel{0, 0, 200}));
    int dark = 0;
    for (int32_t y = 85; y < 118; ++y)
        for (int32_t x = 435; x < 500; ++x)
            dark += At(texture, x, y).g < 100;
    EXPECT_GT(dark, 20) << "text drawn";
}

TEST_F(EmfImport, RefusesDamagedFilesWithTheirReason)
{
    EmfWriter base(400, 100);
    base.Select(kBlackBrush);
    base.Rectangle(10, 10, 20, 20);
    const std::vector<uint8_t> good = base.Bytes();
    ASSERT_NE(Import(good), nullptr);
    const size_t record = 88; // the first record after the header

    auto with_word = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    auto drawing = [](auto add) {
        EmfWriter w(400, 100);
        add(w);
        return w.Bytes();
    };
    auto with_bounds = [](int32_t width, int32_t height) { return EmfWriter(width, height).Bytes(); };

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
        bool corrupt;
    } cases[] = {
        {"empty bounds", with_bounds(0, 0), "empty drawing bounds (0 x 0)", true},
        {"no width", with_bounds(0, 100), "empty drawing bounds (0 x 100)", true},
        {"no height", with_bounds(400, 0), "empty drawing bounds (400 x 0)", true},
        {"record size below 8", with_word(record + 4, 4), "has a size of 4 bytes", true},
        {"record size not a multiple of 4", with_word(record + 4, 14), "has a size of 14 bytes", true},
        {"record past the end", with_word(record + 4, 0x10000), "runs past the end of the file", true},
        {"huge record", with_word(record + 4, 0xFFFFFFFC), "runs past the end of the file", true},
        {"header past the end", with_word(4, 0x1000), "header of 4096 bytes", true},
        {"cut off", std::vector<uint8_t>(good.begin(), good.end() - 16), "is cut off", true},
        {"no end-of-file record", std::vector<uint8_t>(good.begin(), good.end() - 20), "no end-of-file record", true},
        {"not a metafile", with_word(40, 0x20202020), "not an enhanced metafile", false},
        {"32-bit points past the record",
         drawing([](EmfWriter& w) { w.Add(kPolygon, {0, 0, 0, 0, 3, 1, 1, 2, 2}); }), "holds 3 points in 44 bytes", true},
        {"16-bit points past the record",
         drawing([](EmfWriter& w) { w.Add(kPolyline16, {0, 0, 0, 0, 0x40000000, 1}); }), "holds 1073741824 points",
         true},
        {"parts past the record",
         drawing([](EmfWriter& w) { w.Add(kPolyPolygon16, {0, 0, 0, 0, 0x7FFFFFFF, 3, 3}); }), "parts in 36 bytes",
         true},
        {"parts not adding up",
         drawing([](EmfWriter& w) { w.Add(kPolyPolyline, {0, 0, 0, 0, 1, 1, 2, 0, 0, 1, 1}); }),
         "parts of 2 points in all, not 1", true},
        {"short rectangle", drawing([](EmfWriter& w) { w.Add(kRectangle, {1, 2}); }), "is too short (16 bytes)", true},
        {"text past the record",
         drawing([](EmfWriter& w) { w.Add(kTextOutW, {0, 0, 0, 0, 1, 0, 0, 0, 0, 100, 76, 0, 0, 0, 0, 0, 0}); }),
         "holds 100 characters at 76 in 76 bytes", true},
        {"short arc", drawing([](EmfWriter& w) { w.Add(kArc, {1, 2, 3, 4}); }), "is too short (24 bytes)", true},
        {"short bitmap record", drawing([](EmfWriter& w) { w.Add(kBitBlt, {0, 0, 0, 0}); }),
         "is too short (24 bytes)", true},
        {"bitmap past the record", drawing([](EmfWriter& w) {
             w.Add(kStretchDIBits, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0x10000, 40, 0x10028, 4, 0, kSrcCopy, 10, 10});
         }),
         "bitmap header or pixels at 65536 and 65576 run past the record of 80 bytes", true},
        {"bitmap header longer than given", drawing([](EmfWriter& w) {
             w.Add(kStretchDIBits, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 80, 8, 88, 0, 0, kSrcCopy, 10, 10, 40, 2});
         }),
         "bitmap header of 40 bytes in 8", true},
        {"bitmap pixels cut short", drawing([](EmfWriter& w) {
             Dib dib = Dib32(20, 20, std::vector<uint32_t>(400, 0xFF0000));
             dib.bits.resize(10);
             w.StretchDIBits(0, 0, 20, 20, 0, 0, 20, 20, dib);
         }),
         "bitmap: pixel data past the end of the file", true},
        {"bitmaps beyond the pixels of a whole file", drawing([](EmfWriter& w) {
             // Run-length data claims 9000 x 9000 pixels in a few bytes.
             w.PatternBrush(1, Dib{DibHeader(9000, 9000, 8, 1, 1), {0, 0x0100}});
         }),
         "bitmap pixels exceed 67108864 for the whole file", true},
        {"pattern brush past the record",
         drawing([](EmfWriter& w) { w.Add(kCreateDibPatternBrush, {1, 0, 32, 40, 72, 0x7FFFFFFF}); }),
         "run past the record of 32 bytes", true},
        {"style entries past the record",
         drawing([](EmfWriter& w) { w.Add(kExtCreatePen, {1, 0, 0, 0, 0, 0x10007, 1, 0, 0, 0, 1000}); }),
         "holds 1000 style entries in 52 bytes", true},
        {"region data past the record", drawing([](EmfWriter& w) { w.Add(kExtSelectClipRgn, {1000, kRgnCopy}); }),
         "holds 1000 bytes of region in 16", true},
        {"region data too short", drawing([](EmfWriter& w) { w.Add(kExtSelectClipRgn, {8, kRgnAnd, 0, 0}); }),
         "holds a region of 8 bytes", true},
        {"region rectangles past the record", drawing([](EmfWriter& w) {
             w.Add(kExtSelectClipRgn, {48, kRgnCopy, 32, 1, 5, 80, 0, 0, 0, 0, 1, 1, 2, 2});
         }),
         "holds 5 rectangles in 48 bytes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        EXPECT_EQ(Import(c.bytes), nullptr);
        EXPECT_TRUE(LogHas(c.corrupt ? "File is corrupt" : "Unsupported file format"));
        EXPECT_TRUE(LogHas(c.reason)) << (Log().empty() ? "" : Log().front());
        EXPECT_TRUE(LogHas(file));
    }

    // A missing file is not this importer's error to report.
    ClearLog();
    EXPECT_EQ(ImportWith(importer, dir / "missing.emf"), nullptr);
    EXPECT_TRUE(Log().empty());
}

namespace {

// The texture saved as build/screenshots/<name>.png for a person to look at.
void SaveScreenshot(XoTexture* texture, const std::string& name)
{
    const std::filesystem::path dir(ZEPH_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    const std::string pam = (dir / (name + ".pam")).string();
    ASSERT_TRUE(bitmap_test::WritePam(pam, *texture->GetData()));
    EXPECT_TRUE(bitmap_test::Convert(pam + " " + (dir / (name + ".png")).string()));
    std::filesystem::remove(pam);
}

} // namespace

TEST_F(EmfImport, EveryNewlyPlayedRecordKindInOnePicture)
{
    // Two texture pixels a unit.
    Set("Color", "1");
    Set("Resolution", "800");
    Set("MultiSample", "0");
    XoTexture* texture = Import(NewRecordKinds());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(Log().empty()) << Log().front();
    SaveScreenshot(texture, "emf_record_kinds");

    // Chosen points, in drawing units (cells 55 apart from x = 10; rows at
    // y = 10, 75, 140, 205, 270).
    const Pixel red{210, 30, 30}, blue{30, 90, 210}, green{20, 150, 60}, orange{240, 150, 0};
    const struct {
        const char* what;
        int32_t x, y;
        Pixel expected;
    } probes[] = {
        {"chord, upper half", 87, 22, blue},      {"chord, lower half", 87, 45, kWhite},
        {"pie, the quarter left out", 150, 20, kWhite}, {"pie", 130, 40, green},
        {"rounded corner", 176, 11, kWhite},       {"rounded rectangle", 197, 32, orange},
        {"clockwise pie", 372, 20, red},          {"clockwise pie, left out", 350, 45, kWhite},
        {"BITBLT", 15, 80, red},                  {"BITBLT", 25, 80, green},
        {"BITBLT, source inverted", 37, 102, Pixel{45, 225, 225}},
        {"STRETCHDIBITS of the top left quarter", 140, 95, red},
        {"BLACKNESS", 350, 85, kBlack},           {"DSTINVERT", 375, 110, Pixel{15, 105, 255}},
        {"PATCOPY", 375, 85, blue},               {"what the operations left", 350, 110, orange},
        {"clip rectangle", 30, 290, blue},        {"outside it", 12, 272, kWhite},
        {"excluded", 87, 292, kWhite},            {"beside it", 67, 272, blue},
        {"clip path", 142, 275, blue},            {"its hole", 142, 292, kWhite}, {"its corner", 122, 272, kWhite},
        {"saved clip", 250, 280, blue},           {"not the inner one", 250, 300, kWhite},
    };
    for (const auto& p : probes)
        EXPECT_EQ(At(texture, 2 * p.x + 1, 2 * p.y + 1), p.expected) << p.what << " at " << p.x << ", " << p.y;
    // Hatch lines every 8 pixels, at rows 3, 11, ...
    EXPECT_EQ(At(texture, 60, 283), blue);
    EXPECT_EQ(At(texture, 60, 285), kWhite);
}

namespace {

constexpr Pixel kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kOrange{255, 128, 0};

struct Probe {
    int32_t x, y;
    Pixel expected;
};

// One texture pixel a unit: the 400 x 100 drawings come out 400 x 100.
class EmfRecords : public EmfImport {
protected:
    XoTexture* Draw(const EmfWriter& writer)
    {
        Set("Color", "1");
        Set("Resolution", "400");
        Set("MultiSample", "0");
        XoTexture* texture = Import(writer);
        EXPECT_NE(texture, nullptr);
        if (texture) {
            EXPECT_EQ(texture->GetData()->GetWidth(), 400);
        }
        return texture;
    }
    XoTexture* texture_ = nullptr;
    void Expect(XoTexture* texture, std::initializer_list<Probe> probes)
    {
        ASSERT_NE(texture, nullptr);
        for (const Probe& p : probes)
            EXPECT_EQ(At(texture, p.x, p.y), p.expected) << "at " << p.x << ", " << p.y;
    }
};

} // namespace

TEST_F(EmfRecords, PiesChordsAndRoundedRectanglesTurnCounterclockwiseUnlessTold)
{
    EmfWriter w(400, 100);
    w.Select(kNullPen);
    w.Brush(1, 0, Rgb(255, 0, 0));
    w.Select(1);
    // From the ray to 3 o'clock to the ray to 12 o'clock: the upper right
    // quarter, and clockwise the other three.
    w.ArcLike(kPie, 10, 10, 90, 90, 90, 50, 50, 10);
    w.Add(kSetArcDirection, {2});
    w.ArcLike(kPie, 110, 10, 190, 90, 190, 50, 150, 10);
    w.Add(kSetArcDirection, {1});
    // From 3 to 9 o'clock: the upper half, closed by its chord.
    w.ArcLike(kChord, 210, 10, 290, 90, 290, 50, 210, 50);
    // Corners cut by ellipses 40 units across.
    w.Brush(2, 0, Rgb(0, 0, 255));
    w.Select(2);
    w.RoundRect(310, 10, 390, 90, 40, 40);
    Expect(Draw(w), {{70, 30, kRed},   {30, 30, kWhite},  {30, 70, kWhite},  {70, 70, kWhite},
                     {170, 30, kWhite}, {130, 30, kRed},   {130, 70, kRed},   {170, 70, kRed},
                     {250, 30, kRed},  {250, 47, kRed},   {250, 53, kWhite}, {250, 70, kWhite},
                     {350, 50, kBlue}, {350, 12, kBlue},  {312, 50, kBlue},  {313, 13, kWhite}, {387, 87, kWhite}});

    // Turned over (y upwards) the same pie is still counterclockwise as
    // seen: from 3 o'clock to the ray that now points to 6 o'clock, all but
    // the lower right quarter.
    EmfWriter flipped(400, 100);
    flipped.Select(kNullPen);
    flipped.Select(kBlackBrush);
    flipped.Transform(kSetWorldTransform, 1, 0, 0, -1, 0, 100);
    flipped.ArcLike(kPie, 10, 10, 90, 90, 90, 50, 50, 10);
    Expect(Draw(flipped), {{70, 70, kWhite}, {70, 30, kBlack}, {30, 30, kBlack}, {30, 70, kBlack}});
}

TEST_F(EmfRecords, ArcsDrawOutlinesAndMoveTheCurrentPosition)
{
    EmfWriter w(400, 100);
    w.Pen(1, 0, 6, Rgb(0, 0, 0));
    w.Select(1);
    // A line from the current position to the arc's start at 9 o'clock,
    // a quarter turn counterclockwise to 6 o'clock, then a line on from
    // there.
    w.MoveTo(10, 90);
    w.AngleArc(50, 50, 30, 180, 90);
    w.LineTo(90, 80);
    // The same with a box: a line to 3 o'clock, over the top to 9 o'clock.
    w.MoveTo(110, 10);
    w.ArcLike(kArcTo, 110, 10, 190, 90, 190, 50, 110, 50);
    w.LineTo(110, 90);
    // A lone arc from 12 o'clock round to 3 o'clock: all but the upper
    // right quarter, and no lines.
    w.ArcLike(kArc, 210, 10, 290, 90, 250, 10, 290, 50);
    XoTexture* texture = Draw(w);
    const auto dark = [&](int32_t x, int32_t y) { return At(texture, x, y).g < 100; };
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(dark(15, 70)) << "line to the angle arc";
    EXPECT_TRUE(dark(29, 71)) << "lower left of the angle arc";
    EXPECT_FALSE(dark(29, 29)) << "upper left: not turned clockwise";
    EXPECT_TRUE(dark(70, 80)) << "the line goes on from the arc's end";
    EXPECT_TRUE(dark(150, 30)) << "line to the arc's start";
    EXPECT_TRUE(dark(150, 10)) << "top of the arc";
    EXPECT_FALSE(dark(150, 90)) << "bottom of the box";
    EXPECT_TRUE(dark(110, 70)) << "the line goes on from 9 o'clock";
    EXPECT_TRUE(dark(222, 22));
    EXPECT_TRUE(dark(250, 90));
    EXPECT_FALSE(dark(278, 22)) << "the quarter left out";
    EXPECT_FALSE(dark(250, 50)) << "no chord or pie lines";
}

TEST_F(EmfRecords, BitmapRecordsCopyStretchAndCombine)
{
    // Top row red and green, bottom row blue and yellow.
    const Dib quad = Dib32(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00});
    const Dib quad_top_down = Dib32(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}, false);
    std::vector<uint32_t> halves(20 * 20);
    for (size_t i = 0; i < halves.size(); ++i)
        halves[i] = i % 20 < 10 ? 0xFF0000 : 0x0000FF;
    const Dib red_blue = Dib32(20, 20, halves);
    Dib bottom_half = red_blue; // rows 0 to 9 counted from the bottom
    bottom_half.bits.resize(20 * 10);
    for (uint32_t& p : bottom_half.bits)
        p = 0x00FF00;

    EmfWriter w(400, 100);
    w.StretchDIBits(10, 10, 40, 40, 0, 0, 2, 2, quad);
    // Source rectangles of DIB records count rows from the bottom of a
    // bottom-up bitmap, from the top of a top-down one; those of BITBLT
    // and STRETCHBLT from the top.
    w.StretchDIBits(60, 10, 10, 10, 1, 0, 1, 1, quad);
    w.StretchDIBits(60, 30, 10, 10, 1, 0, 1, 1, quad_top_down);
    w.Blt(60, 50, 10, 10, kSrcCopy, 1, 0, &quad, 1, 1);
    // Mirrored by a negative width.
    w.StretchDIBits(120, 10, -40, 40, 0, 0, 2, 2, quad);
    // One unit a pixel, from a source corner; the rows a part holds.
    w.Blt(130, 10, 10, 20, kSrcCopy, 5, 0, &red_blue);
    w.SetDIBitsToDevice(150, 10, 0, 0, 20, 20, 0, 20, red_blue);
    w.SetDIBitsToDevice(150, 40, 0, 0, 20, 20, 0, 10, bottom_half);
    // Raster operations over orange.
    w.Select(kNullPen);
    w.Brush(1, 0, Rgb(255, 128, 0));
    w.Select(1);
    w.Rectangle(200, 0, 400, 100);
    w.Blt(200, 10, 20, 20, kBlackness);
    w.Blt(230, 10, 20, 20, kDstInvert);
    w.Brush(2, 0, Rgb(0, 0, 255));
    w.Select(2);
    w.Blt(260, 10, 20, 20, kPatCopy);
    w.StretchDIBits(300, 10, 40, 40, 0, 0, 2, 2, quad, kSrcAnd);
    w.StretchDIBits(350, 10, 40, 40, 0, 0, 2, 2, quad, kNotSrcCopy);
    const Pixel cyan{0, 255, 255}, magenta{255, 0, 255};
    Expect(Draw(w), {
                        {20, 20, kRed}, {40, 20, kGreen}, {20, 40, kBlue}, {40, 40, kYellow}, {55, 55, kWhite},
                        {65, 15, kYellow}, // (1, 0) from the bottom
                        {65, 35, kGreen},  // (1, 0) from the top
                        {65, 55, kGreen},
                        {90, 20, kGreen}, {110, 20, kRed}, // mirrored
                        {132, 20, kRed}, {138, 20, kBlue}, {145, 20, kWhite},
                        {155, 20, kRed}, {165, 20, kBlue}, {175, 20, kWhite},
                        {155, 55, kGreen}, {155, 45, kWhite}, // rows not given stay as they were
                        {210, 20, kBlack}, {240, 20, Pixel{0, 127, 255}}, {270, 20, kBlue}, {290, 20, kOrange},
                        {310, 20, kRed}, {330, 20, Pixel{0, 128, 0}}, {310, 40, kBlack}, {330, 40, kOrange},
                        {360, 20, cyan}, {380, 20, magenta}, {360, 40, kYellow}, {380, 40, kBlue},
                    });
}

TEST_F(EmfRecords, HatchedAndPatternBrushesFillInBitmapPixelsFromTheBrushOrigin)
{
    EmfWriter w(400, 100);
    w.Select(kNullPen);
    w.Add(kSetBkColor, {Rgb(255, 255, 0)});
    // Lines in the brush's colour every 8 pixels, the rest in the
    // background colour while the background is opaque.
    w.Brush(1, kBsHatched, Rgb(0, 0, 255), kHsHorizontal);
    w.Select(1);
    w.Rectangle(0, 0, 40, 100);
    w.Brush(2, kBsHatched, Rgb(0, 0, 255), kHsVertical);
    w.Select(2);
    w.Rectangle(40, 0, 80, 100);
    w.Add(kSetBrushOrg, {2, 0});
    w.Rectangle(80, 0, 120, 100);
    w.Add(kSetBrushOrg, {0, 0});
    w.Select(kBlackBrush);
    w.Rectangle(120, 0, 160, 100);
    w.Add(kSetBkMode, {kTransparent});
    w.Brush(3, kBsHatched, Rgb(255, 0, 0), kHsDiagCross);
    w.Select(3);
    w.Rectangle(120, 0, 160, 100);
    w.Add(kSetBkMode, {2});
    // A colour pattern repeats pixel by pixel; a monochrome one takes the
    // text colour for its 0 bits and the background colour for its 1 bits.
    w.PatternBrush(4, Dib32(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}));
    w.Select(4);
    w.Rectangle(160, 0, 200, 100);
    w.PatternBrush(5, Dib1({"0011", "0011", "1100", "1100"}), true);
    w.Select(5);
    w.Add(kSetTextColor, {Rgb(0, 255, 0)});
    w.Rectangle(200, 0, 240, 100);
    // A table of palette indices: the default palette's red and blue.
    Dib indices = Dib1({"01", "10"});
    indices.header.resize(10);
    indices.header.push_back(13 | 16 << 16);
    w.PatternBrush(6, indices, false, 1);
    w.Select(6);
    w.Rectangle(240, 0, 280, 100);
    // Through a pattern-only raster operation too.
    w.Select(1);
    w.Blt(280, 0, 40, 100, kPatCopy);
    Expect(Draw(w), {
                        {20, 19, kBlue},   {20, 20, kYellow}, {20, 27, kBlue}, // rows 3, 11, 19, 27 ...
                        {44, 50, kBlue},   {45, 50, kYellow}, {52, 50, kBlue},
                        {86, 50, kBlue},   {84, 50, kYellow}, // moved by the brush origin
                        {128, 8, kRed},    {130, 8, kBlack},  {127, 9, kBlack}, {126, 9, kRed}, // no background
                        {170, 50, kRed},   {171, 50, kGreen}, {170, 51, kBlue}, {171, 51, kYellow},
                        {200, 0, kGreen},  {202, 0, kYellow}, {200, 2, kYellow}, {202, 2, kGreen},
                        {240, 0, kRed},    {241, 0, kBlue},   {240, 1, kBlue},
                        {300, 19, kBlue},  {300, 20, kYellow},
                    });
}

TEST_F(EmfRecords, PenStylesHaveTheirDashesWidthsAndEndCaps)
{
    EmfWriter w(400, 100);
    w.Add(kSetBkColor, {Rgb(255, 255, 0)});
    // Half a unit down and right: one-pixel lines cover whole pixels.
    w.Transform(kSetWorldTransform, 1, 0, 0, 1, 0.5f, 0.5f);
    const auto line = [&](uint32_t pen, int32_t x0, int32_t y, int32_t x1) {
        w.Select(pen);
        w.MoveTo(x0, y);
        w.LineTo(x1, y);
    };
    // Cosmetic dashes (18 on, 6 off) and dots (3, 3) in pixels, the gaps
    // in the background colour; without it the gaps stay.
    w.Pen(1, kPsDash, 0, Rgb(0, 0, 0));
    w.Pen(2, kPsDot, 0, Rgb(0, 0, 0));
    line(1, 0, 10, 100);
    line(2, 0, 20, 100);
    w.Add(kSetBkMode, {kTransparent});
    line(1, 0, 40, 100);
    w.Add(kSetBkMode, {2});
    // Geometric pens: dashes three widths on and one off, and user styles
    // in widths; flat ends.
    w.ExtPen(3, kPsGeometric | kPsDash | kPsEndcapFlat, 4, Rgb(0, 0, 0));
    line(3, 100, 30, 200);
    w.ExtPen(4, kPsGeometric | kPsUserStyle | kPsEndcapFlat, 2, Rgb(0, 0, 0), {3, 2});
    line(4, 0, 50, 100);
    // End caps of a 10-wide line from 200 to 250.
    w.ExtPen(5, kPsGeometric | kPsEndcapFlat, 10, Rgb(0, 0, 0));
    w.ExtPen(6, kPsGeometric | kPsEndcapSquare, 10, Rgb(0, 0, 0));
    w.ExtPen(7, kPsGeometric, 10, Rgb(0, 0, 0));
    line(5, 200, 20, 250);
    line(6, 200, 45, 250);
    line(7, 200, 70, 250);
    // A plain pen six units wide.
    w.Pen(8, 0, 6, Rgb(0, 0, 0));
    line(8, 300, 90, 390);
    texture_ = Draw(w);
    Expect(texture_, {
                        {9, 10, kBlack},    {21, 10, kYellow}, {30, 10, kBlack}, {45, 10, kYellow},
                        {2, 20, kBlack},    {5, 20, kYellow},  {8, 20, kBlack},
                        {9, 40, kBlack},    {21, 40, kWhite},
                        {106, 30, kBlack},  {114, 30, kYellow}, {120, 30, kBlack}, {106, 27, kWhite},
                        {3, 50, kBlack},    {8, 50, kYellow},  {13, 50, kBlack},
                        {197, 20, kWhite},  {203, 20, kBlack}, {253, 20, kWhite},
                        {197, 45, kBlack},  {197, 41, kBlack}, {253, 49, kBlack},
                        {197, 70, kBlack},  {257, 70, kWhite},
                        {340, 88, kBlack},  {340, 92, kBlack}, {340, 86, kWhite},
                    });
    // The round end leaves the corner that the square end fills.
    EXPECT_GT(At(texture_, 196, 66).g, 240);
}

TEST_F(EmfRecords, ClippingByRectanglesRegionsAndPathsIsKeptAcrossSavedStates)
{
    // Each case clips, then fills (0, 0, 100, 100) black; `inside` pixels
    // come out black, `outside` ones white.
    using Points = std::vector<std::pair<int32_t, int32_t>>;
    const auto rect = [](uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b) {
        return [=](EmfWriter& w) { w.Add(type, {U(l), U(t), U(r), U(b)}); };
    };
    const struct {
        const char* name;
        std::function<void(EmfWriter&)> clip;
        Points inside, outside;
        bool blit = false; // filled by a raster operation instead
    } cases[] = {
        {"intersect", rect(kIntersectClipRect, 10, 10, 50, 50), {{20, 20}, {49, 49}}, {{60, 20}, {5, 5}, {50, 50}}},
        {"exclude", rect(kExcludeClipRect, 10, 10, 50, 50), {{60, 20}, {5, 5}}, {{20, 20}}},
        {"intersect, then exclude",
         [](EmfWriter& w) {
             w.Add(kIntersectClipRect, {0, 0, 80, 80});
             w.Add(kExcludeClipRect, {20, 20, 40, 40});
         },
         {{10, 10}, {70, 70}},
         {{30, 30}, {90, 90}}},
        {"a raster operation is clipped too", rect(kIntersectClipRect, 10, 10, 50, 50), {{20, 20}}, {{60, 20}}, true},
        {"restored to the clip of the saved state",
         [](EmfWriter& w) {
             w.Add(kIntersectClipRect, {0, 0, 50, 100});
             w.Add(kSaveDC, {});
             w.Add(kIntersectClipRect, {0, 0, 100, 20});
             w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
         },
         {{40, 50}},
         {{60, 50}}},
        {"restored to no clip",
         [](EmfWriter& w) {
             w.Add(kSaveDC, {});
             w.Add(kSaveDC, {});
             w.Add(kIntersectClipRect, {0, 0, 50, 100});
             w.Add(kSaveDC, {});
             w.Add(kExcludeClipRect, {0, 0, 100, 100});
             w.Add(kRestoreDC, {1}); // the first saved level
         },
         {{40, 50}, {60, 50}},
         {}},
        {"a path, even-odd",
         [](EmfWriter& w) {
             w.Add(kBeginPath, {});
             w.Ellipse(0, 0, 100, 100);
             w.Rectangle(40, 40, 60, 60);
             w.Add(kEndPath, {});
             w.Add(kSelectClipPath, {kRgnCopy});
         },
         {{50, 20}, {30, 50}},
         {{5, 5}, {95, 95}, {50, 50}}},
        {"a path and a rectangle",
         [](EmfWriter& w) {
             w.Add(kIntersectClipRect, {0, 0, 50, 100});
             w.Add(kBeginPath, {});
             w.Ellipse(0, 0, 100, 100);
             w.Add(kEndPath, {});
             w.Add(kSelectClipPath, {kRgnAnd});
         },
         {{30, 50}},
         {{5, 5}, {70, 50}}},
        {"a region", [](EmfWriter& w) { w.ClipRegion(kRgnCopy, {{0, 0, 20, 20}, {50, 50, 70, 70}}); },
         {{10, 10}, {60, 60}},
         {{30, 30}, {80, 80}}},
        {"a region added",
         [](EmfWriter& w) {
             w.Add(kIntersectClipRect, {0, 0, 20, 100});
             w.ClipRegion(kRgnOr, {{80, 0, 100, 100}});
         },
         {{10, 50}, {90, 50}},
         {{50, 50}}},
        {"regions exclusive-or'ed",
         [](EmfWriter& w) {
             w.ClipRegion(kRgnCopy, {{0, 0, 60, 60}});
             w.ClipRegion(kRgnXor, {{40, 40, 100, 100}});
         },
         {{20, 20}, {80, 80}},
         {{50, 50}, {20, 80}}},
        {"a region taken away",
         [](EmfWriter& w) {
             w.ClipRegion(kRgnCopy, {{0, 0, 100, 100}});
             w.ClipRegion(kRgnDiff, {{20, 20, 40, 40}});
         },
         {{10, 10}, {50, 50}},
         {{30, 30}}},
        {"a copy of no region is no clip",
         [](EmfWriter& w) {
             w.Add(kIntersectClipRect, {0, 0, 20, 20});
             w.ClipRegion(kRgnCopy, {}, true);
         },
         {{90, 90}},
         {}},
        {"moved",
         [](EmfWriter& w) {
             w.Add(kIntersectClipRect, {0, 0, 20, 20});
             w.Add(kOffsetClipRgn, {50, 0});
         },
         {{60, 10}},
         {{10, 10}}},
        // Half a unit a logical unit: rectangles are logical, regions in
        // the reference device's pixels.
        {"a rectangle in logical units",
         [](EmfWriter& w) {
             w.Add(kSetMapMode, {8});
             w.Add(kSetWindowExt, {200, 200});
             w.Add(kSetViewportExt, {100, 100});
             w.Add(kIntersectClipRect, {0, 0, 100, 100});
             w.Add(kSetMapMode, {1});
         },
         {{40, 40}},
         {{60, 60}}},
        {"a region in device pixels",
         [](EmfWriter& w) {
             w.Add(kSetMapMode, {8});
             w.Add(kSetWindowExt, {200, 200});
             w.Add(kSetViewportExt, {100, 100});
             w.ClipRegion(kRgnCopy, {{0, 0, 20, 20}});
             w.Add(kSetMapMode, {1});
         },
         {{15, 15}},
         {{25, 25}}},
        {"turned by the world transform",
         [](EmfWriter& w) {
             // Turned 45 degrees, the square's centre to (50, 50): a diamond.
             const float c = 0.70710678f;
             w.Transform(kSetWorldTransform, c, c, -c, c, 50, 50 - 25 * 1.41421356f);
             w.Add(kIntersectClipRect, {0, 0, 50, 50});
             w.Transform(kModifyWorldTransform, 1, 0, 0, 1, 0, 0, 1);
         },
         {{50, 20}, {40, 50}, {50, 80}},
         {{20, 20}, {80, 20}, {80, 80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmfWriter w(400, 100);
        w.Select(kNullPen);
        w.Select(kBlackBrush);
        c.clip(w);
        if (c.blit)
            w.Blt(0, 0, 100, 100, kBlackness);
        else
            w.Rectangle(0, 0, 100, 100);
        XoTexture* texture = Draw(w);
        ASSERT_NE(texture, nullptr);
        for (const auto& [x, y] : c.inside)
            EXPECT_EQ(At(texture, x, y), kBlack) << "inside " << x << ", " << y;
        for (const auto& [x, y] : c.outside)
            EXPECT_EQ(At(texture, x, y), kWhite) << "outside " << x << ", " << y;
    }
}

TEST_F(EmfRecords, EscapementTurnsTextCounterclockwiseAboutItsReferencePoint)
{
    // The dark pixels' box of one word on its baseline at (200, 80).
    const auto box = [&](int32_t escapement) {
        EmfWriter w(400, 100);
        w.Font(1, -20, "Liberation Sans", escapement);
        w.Select(1);
        w.Add(kSetBkMode, {kTransparent});
        w.Add(kSetTextAlign, {24});
        w.Text(200, 80, "Turned");
        XoTexture* texture = Draw(w);
        std::array<int32_t, 4> b{400, 100, -1, -1};
        for (int32_t y = 0; texture && y < 100; ++y)
            for (int32_t x = 0; x < 400; ++x)
                if (At(texture, x, y).g < 128)
                    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
        return b;
    };
    const auto level = box(0);
    EXPECT_GT(level[2] - level[0], 2 * (level[3] - level[1])) << "wide";
    EXPECT_GE(level[0], 199);
    EXPECT_LE(level[3], 86) << "on the baseline";
    // Up the page, the letters' tops to the left of the baseline.
    const auto up = box(900);
    EXPECT_GT(up[3] - up[1], 2 * (up[2] - up[0])) << "tall";
    EXPECT_LE(up[3], 81);
    EXPECT_LE(up[2], 206);
    EXPECT_GE(up[0], 175);
    // Down the page the other way round.
    const auto down = box(-900);
    EXPECT_GE(down[1], 79);
    EXPECT_GE(down[0], 194);
}

TEST_F(EmfImport, RecordsNotDrawnAreLoggedOncePerFileByName)
{
    EmfWriter w(400, 100);
    w.Add(kSetRop2, {7}); // exclusive-or pens
    w.Add(kSetRop2, {7});
    w.Add(kSetRop2, {13}); // copying pens: drawn
    w.Add(kGdiComment, {4, 0x41424344});
    w.Add(99999, {});
    w.Add(102, {0, 0, 0, 0}); // EMR_GLSRECORD
    w.Add(99999, {});
    // A bitmap compressed as JPEG: the reader does not take it.
    Dib jpeg{DibHeader(2, 2, 24, 4), {0xE0FFD8FF}};
    w.StretchDIBits(0, 0, 10, 10, 0, 0, 2, 2, jpeg);
    w.Select(kBlackBrush);
    w.Rectangle(10, 10, 50, 50);
    Set("Color", "1");
    XoTexture* texture = Import(w);
    ASSERT_NE(texture, nullptr) << "the rest is drawn";
    EXPECT_EQ(At(texture, 40, 40), kBlack);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_NE(Log()[0].find(file + ": records not drawn: EMR_SETROP2, record type 99999, EMR_GLSRECORD, "
                                   "EMR_STRETCHDIBITS"),
              std::string::npos)
        << Log()[0];

    // Once for each file read.
    ASSERT_NE(Import(w), nullptr);
    EXPECT_EQ(Log().size(), 2u);
    ClearLog();
    EmfWriter plain(400, 100);
    plain.Add(kSetRop2, {13});
    plain.Add(kGdiComment, {0});
    ASSERT_NE(Import(plain), nullptr);
    EXPECT_TRUE(Log().empty());
}

TEST_F(EmfRecords, AnEndedPathOutlivesOtherDrawingUntilItIsUsed)
{
    // Text and bitmaps drawn inside the path's brackets and a rectangle
    // drawn after them leave the path as it was.
    EmfWriter w(400, 100);
    w.Select(kNullPen);
    w.Select(kBlackBrush);
    w.Add(kBeginPath, {});
    w.MoveTo(10, 10);
    w.LineTo(90, 10);
    w.Font(1, -20, "Liberation Sans");
    w.Select(1);
    w.Text(200, 50, "x");
    w.Blt(300, 10, 10, 10, kBlackness);
    w.LineTo(90, 90);
    w.LineTo(10, 90);
    w.Add(kCloseFigure, {});
    w.Add(kEndPath, {});
    w.Rectangle(150, 10, 160, 20);
    w.Add(kFillPath, {0, 0, 0, 0});
    Expect(Draw(w), {{50, 50, kBlack}, {305, 15, kBlack}, {155, 15, kBlack}, {120, 50, kWhite}});
}

TEST_F(EmfRecords, ScalingTheWindowOrViewportExtentMovesWhatFollows)
{
    // Window and viewport both 400 x 100: a unit a pixel until an extent is
    // scaled. Halving the window or doubling the viewport makes a unit two
    // pixels, so the rectangle (150, 37)-(200, 50) covers (300, 75).
    const struct {
        uint32_t type;
        std::array<int32_t, 4> factors; // x numerator, x denominator, y numerator, y denominator
        bool scaled;
    } cases[] = {
        {kScaleWindowExt, {1, 2, 1, 2}, true},
        {kScaleViewportExt, {2, 1, 2, 1}, true},
        {kScaleViewportExt, {4, 2, 6, 3}, true},
        {kScaleWindowExt, {1, 0, 1, 2}, false}, // no denominator: nothing changes
        {kScaleViewportExt, {0, 1, 2, 1}, false}, // an extent of 0: refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        EmfWriter w(400, 100);
        w.Add(kSetMapMode, {8});
        w.Add(kSetWindowExt, {400, 100});
        w.Add(kSetViewportExt, {400, 100});
        w.Add(c.type, {U(c.factors[0]), U(c.factors[1]), U(c.factors[2]), U(c.factors[3])});
        w.Select(kNullPen);
        w.Select(kBlackBrush);
        w.Rectangle(150, 37, 200, 50);
        XoTexture* texture = Draw(w);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(At(texture, 300, 75), c.scaled ? kBlack : kWhite);
        EXPECT_EQ(At(texture, 390, 95), c.scaled ? kBlack : kWhite);
        EXPECT_EQ(At(texture, 175, 45), c.scaled ? kWhite : kBlack);
        EXPECT_TRUE(Log().empty()) << Log().front();
    }
}

TEST_F(EmfRecords, StateOnlyRecordsAreAppliedOrAcceptedWithoutAWarning)
{
    // A sharp corner of a wide pen joined by mitres: the mitre reaches
    // above the corner unless the limit cuts it to a bevel. The limit is
    // written as a float, or by some writers as a whole number.
    const struct {
        std::optional<uint32_t> limit;
        bool mitre;
    } cases[] = {{std::nullopt, true}, {FloatBits(1.0f), false}, {1u, false}, {FloatBits(20.0f), true}, {10u, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        EmfWriter w(400, 100);
        // Palettes: made, filled, resized, selected and realised.
        w.Add(kCreatePalette, {1, 0x300 | 2u << 16, 0x0000FF, 0x00FF00});
        w.Add(kSetPaletteEntries, {1, 0, 1, 0xFF0000});
        w.Add(kResizePalette, {1, 4});
        w.Add(kSelectPalette, {1});
        w.Add(kRealizePalette, {});
        w.Add(kSetColorAdjustment, {24, 0, 0, 1, 10000, 10000, 10000, 0, 10000, 0, 0});
        if (c.limit)
            w.Add(kSetMiterLimit, {*c.limit});
        w.ExtPen(1, kPsGeometric | kPsEndcapFlat | kPsJoinMiter, 20, Rgb(0, 0, 0));
        w.Select(1);
        w.Poly(kPolyline, {{50, 95}, {100, 45}, {150, 95}});
        XoTexture* texture = Draw(w);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(At(texture, 100, 50), kBlack) << "the corner itself";
        EXPECT_EQ(At(texture, 100, 35), c.mitre ? kBlack : kWhite) << "the mitre's tip";
        EXPECT_TRUE(Log().empty()) << Log().front();
    }
}

namespace {

// Pixels darker than mid-grey in the box (x0, y0)-(x1, y1), ends excluded.
int DarkIn(XoTexture* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            n += At(texture, x, y).g < 128;
    return n;
}

::testing::AssertionResult Close(const Pixel& seen, const Pixel& expected, int tolerance = 3)
{
    if (std::abs(seen.r - expected.r) <= tolerance && std::abs(seen.g - expected.g) <= tolerance &&
        std::abs(seen.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seen << " is not near " << expected;
}

} // namespace

TEST_F(EmfRecords, TextRecordsOfEveryKindDrawTheirTexts)
{
    // EXTTEXTOUTW, POLYTEXTOUTW with two texts, POLYTEXTOUTA, and the short
    // record with 8-bit and UTF-16 characters, with and without its
    // clipping rectangle: each text on its baseline.
    EmfWriter w(400, 100);
    w.Font(1, -30, "Liberation Sans");
    w.Select(1);
    w.Add(kSetBkMode, {kTransparent});
    w.Add(kSetTextAlign, {24});
    w.Text(10, 40, "EX");
    w.PolyText(true, {{110, 40, "PW"}, {110, 90, "HW"}});
    w.PolyText(false, {{210, 40, "PA"}});
    w.SmallText(210, 90, "SC", true, false);
    w.SmallText(310, 40, "SW", false, true);
    w.SmallText(310, 90, "SN", false, false);
    XoTexture* texture = Draw(w);
    ASSERT_NE(texture, nullptr);
    SaveScreenshot(texture, "emf_text_records");
    EXPECT_TRUE(Log().empty()) << Log().front();
    const std::pair<int32_t, int32_t> baselines[] = {{10, 40}, {110, 40}, {110, 90}, {210, 40},
                                                      {210, 90}, {310, 40}, {310, 90}};
    for (const auto& [x, y] : baselines) {
        EXPECT_GT(DarkIn(texture, x, y - 25, x + 70, y), 60) << "text at " << x << ", " << y;
        EXPECT_EQ(DarkIn(texture, x + 75, y - 25, x + 95, y), 0) << "after the text at " << x << ", " << y;
    }
    EXPECT_EQ(DarkIn(texture, 0, 45, 400, 60), 0) << "nothing between the rows";
}

TEST_F(EmfRecords, AlphaTransparentMaskedAndParallelogramBitmaps)
{
    EmfWriter w(400, 100);
    w.Select(kNullPen);
    // Alpha blends: half of a red bitmap, then a 32-bit bitmap's own
    // (premultiplied) alpha: opaque, half and none.
    w.StretchLike(kAlphaBlend, 10, 10, 40, 40, 0x00800000, 0, 0, 2, 2, Dib32(2, 2, std::vector<uint32_t>(4, 0xFF0000)));
    w.StretchLike(kAlphaBlend, 60, 10, 60, 40, 0x01FF0000, 0, 0, 3, 2,
                  Dib32(3, 2, {0xFF0000FF, 0x80000080, 0x00000000, 0x00000000, 0x00000000, 0xFF0000FF}));
    // A transparent copy over black: green is left out.
    w.Select(kBlackBrush);
    w.Rectangle(130, 10, 171, 51);
    w.StretchLike(kTransparentBlt, 130, 10, 40, 40, Rgb(0, 255, 0), 0, 0, 2, 2,
                  Dib32(2, 2, {0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000}));
    // Masked copies over orange: blue where the mask is set; elsewhere the
    // picture stays, or (second) turns black.
    w.Brush(1, 0, Rgb(255, 128, 0));
    w.Select(1);
    w.Rectangle(190, 10, 261, 31);
    std::vector<std::string> rows(20);
    for (int y = 0; y < 20; ++y)
        rows[static_cast<size_t>(y)] = y < 10 ? "11111111110000000000" : "00000000001111111111";
    const Dib blue = Dib32(20, 20, std::vector<uint32_t>(400, 0x0000FF));
    w.MaskBlt(190, 10, 20, 20, 0xAA000000u | kSrcCopy, 0, 0, blue, 0, 0, Dib1(rows));
    w.MaskBlt(240, 10, 20, 20, 0x00000000u | kSrcCopy, 0, 0, blue, 0, 0, Dib1(rows));
    // The four colours sheared onto a parallelogram, then again through a
    // mask that keeps the red and yellow quarters.
    const Dib quad = Dib32(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00});
    w.PlgBlt({{{300, 10}, {340, 10}, {320, 50}}}, 0, 0, 2, 2, quad);
    const Dib diagonal = Dib1({"10", "01"});
    w.PlgBlt({{{300, 55}, {340, 55}, {320, 95}}}, 0, 0, 2, 2, quad, &diagonal);
    XoTexture* texture = Draw(w);
    ASSERT_NE(texture, nullptr);
    SaveScreenshot(texture, "emf_bitmap_kinds");
    EXPECT_TRUE(Log().empty()) << Log().front();

    EXPECT_TRUE(Close(At(texture, 30, 30), {255, 128, 128})) << "half of red over white";
    EXPECT_TRUE(Close(At(texture, 70, 20), kBlue)) << "opaque";
    EXPECT_TRUE(Close(At(texture, 90, 20), {127, 127, 255})) << "half its own alpha";
    EXPECT_EQ(At(texture, 110, 20), kWhite) << "none of its own alpha";
    EXPECT_EQ(At(texture, 70, 40), kWhite) << "the bottom row's own alpha";
    EXPECT_TRUE(Close(At(texture, 110, 40), kBlue)) << "the bottom row's own alpha";
    Expect(texture, {{140, 20, kRed}, {160, 20, kBlack}, {140, 40, kBlack}, {160, 40, kRed},
                     {195, 15, kBlue}, {205, 15, kOrange}, {195, 25, kOrange}, {205, 25, kBlue},
                     {245, 15, kBlue}, {255, 15, kBlack}, {245, 25, kBlack}, {255, 25, kBlue},
                     {310, 15, kRed}, {335, 15, kGreen}, {325, 45, kBlue}, {350, 45, kYellow}, {302, 45, kWhite},
                     {310, 60, kRed}, {335, 60, kWhite}, {350, 90, kYellow}, {325, 90, kWhite}});
}

TEST_F(EmfRecords, RegionsAreFilledPaintedInvertedAndFramed)
{
    EmfWriter w(400, 100);
    w.Select(kNullPen);
    w.Brush(1, 0, Rgb(255, 0, 0));
    w.Brush(2, 0, Rgb(0, 255, 0));
    w.Brush(3, 0, Rgb(0, 0, 255));
    w.RegionRecord(kFillRgn, {{10, 10, 40, 40}, {40, 60, 70, 90}}, 1);
    w.Select(3);
    w.RegionRecord(kPaintRgn, {{90, 10, 130, 50}});
    w.Select(kBlackBrush);
    w.Rectangle(150, 10, 191, 51);
    w.RegionRecord(kInvertRgn, {{150, 10, 170, 50}});
    // Frames 3 across and 5 down; the L of two rectangles has no frame
    // where they meet.
    w.RegionRecord(kFrameRgn, {{210, 10, 270, 60}}, 2, 3, 5);
    w.RegionRecord(kFrameRgn, {{290, 10, 330, 50}, {290, 50, 390, 90}}, 2, 3, 5);
    XoTexture* texture = Draw(w);
    ASSERT_NE(texture, nullptr);
    SaveScreenshot(texture, "emf_region_records");
    EXPECT_TRUE(Log().empty()) << Log().front();
    Expect(texture, {{20, 20, kRed},     {50, 70, kRed},      {50, 20, kWhite},   {100, 20, kBlue},
                     {155, 20, kWhite},  {180, 20, kBlack},   {211, 30, kGreen},  {212, 30, kGreen},
                     {214, 30, kWhite},  {268, 30, kGreen},   {240, 12, kGreen},  {240, 14, kGreen},
                     {240, 16, kWhite},  {240, 57, kGreen},   {240, 30, kWhite},  {310, 50, kWhite},
                     {310, 48, kWhite},  {388, 70, kGreen},   {385, 70, kWhite},  {340, 53, kGreen},
                     {340, 88, kGreen}});
}

TEST_F(EmfRecords, PixelsFloodFillsAndGradients)
{
    EmfWriter w(400, 100);
    w.Add(kSetPixelV, {10, 10, Rgb(255, 0, 0)});
    // A flood fill inside a smoothed outline stops at it.
    w.Pen(1, 0, 0, Rgb(0, 0, 0));
    w.Select(1);
    w.Select(kNullBrush);
    w.Ellipse(30, 10, 91, 91);
    w.Brush(2, 0, Rgb(0, 0, 255));
    w.Select(2);
    w.Add(kExtFloodFill, {60, 50, Rgb(0, 0, 0), 0});
    // One of the surface's colour; one started on the border fills nothing.
    w.Select(kNullPen);
    w.Brush(3, 0, Rgb(255, 0, 0));
    w.Select(3);
    w.Rectangle(110, 10, 150, 50);
    w.Brush(4, 0, Rgb(0, 255, 0));
    w.Select(4);
    w.Add(kExtFloodFill, {130, 30, Rgb(255, 0, 0), 1});
    w.Add(kExtFloodFill, {130, 70, Rgb(255, 255, 255), 0});
    // Gradients: across, down, and a triangle.
    w.Gradient(0, {{170, 10, Rgb(0, 0, 0)}, {250, 40, Rgb(255, 255, 255)}}, {{0, 1}});
    w.Gradient(1, {{170, 50, Rgb(255, 0, 0)}, {250, 90, Rgb(0, 0, 255)}}, {{0, 1}});
    w.Gradient(2, {{270, 10, Rgb(255, 0, 0)}, {390, 10, Rgb(0, 255, 0)}, {330, 90, Rgb(0, 0, 255)}}, {{0, 1, 2}});
    XoTexture* texture = Draw(w);
    ASSERT_NE(texture, nullptr);
    SaveScreenshot(texture, "emf_pixel_fill_gradient");
    EXPECT_TRUE(Log().empty()) << Log().front();
    Expect(texture, {{10, 10, kRed}, {11, 10, kWhite}, {10, 11, kWhite},
                     {60, 50, kBlue}, {40, 50, kBlue}, {60, 20, kBlue}, {25, 50, kWhite}, {33, 13, kWhite},
                     {130, 30, kGreen}, {112, 12, kGreen}, {155, 30, kWhite}, {130, 70, kWhite}});
    EXPECT_TRUE(Close(At(texture, 172, 25), kBlack, 10));
    EXPECT_TRUE(Close(At(texture, 210, 25), {128, 128, 128}, 6));
    EXPECT_TRUE(Close(At(texture, 248, 25), kWhite, 10));
    EXPECT_TRUE(Close(At(texture, 210, 51), kRed, 10));
    EXPECT_TRUE(Close(At(texture, 210, 70), {128, 0, 128}, 6));
    EXPECT_TRUE(Close(At(texture, 210, 89), kBlue, 10));
    EXPECT_TRUE(Close(At(texture, 275, 12), kRed, 20));
    EXPECT_TRUE(Close(At(texture, 385, 12), kGreen, 20));
    EXPECT_TRUE(Close(At(texture, 330, 85), kBlue, 20));
    EXPECT_EQ(At(texture, 280, 60), kWhite) << "outside the triangle";
    // No trace of the blue fill outside the outline.
    EXPECT_EQ(DarkIn(texture, 12, 0, 28, 100), 0);
}

TEST_F(EmfRecords, PointKindsFlattenedAndWidenedPaths)
{
    EmfWriter w(400, 100);
    w.Pen(1, 0, 3, Rgb(0, 0, 0));
    w.Select(1);
    // A closed triangle of moves and lines, then a curve.
    w.PolyDraw(false, {{10, 10}, {50, 10}, {50, 50}}, {6, 2, 2 | 1});
    w.PolyDraw(true, {{70, 50}, {70, 10}, {110, 10}, {110, 50}}, {6, 4, 4, 4});
    // A flattened ellipse still fills.
    w.Select(kBlackBrush);
    w.Add(kBeginPath, {});
    w.Ellipse(130, 10, 190, 70);
    w.Add(kEndPath, {});
    w.Add(kFlattenPath, {});
    w.Add(kFillPath, {0, 0, 0, 0});
    // A line widened by a 20-unit pen with flat ends: filled, it is a band.
    w.ExtPen(2, kPsGeometric | kPsEndcapFlat, 20, Rgb(0, 0, 0));
    w.Select(2);
    w.Brush(3, 0, Rgb(255, 0, 0));
    w.Select(3);
    w.Add(kBeginPath, {});
    w.MoveTo(210, 50);
    w.LineTo(290, 50);
    w.Add(kEndPath, {});
    w.Add(kWidenPath, {});
    w.Add(kFillPath, {0, 0, 0, 0});
    // Stroked, its outline.
    w.Add(kBeginPath, {});
    w.MoveTo(310, 30);
    w.LineTo(390, 30);
    w.Add(kEndPath, {});
    w.Add(kWidenPath, {});
    w.Select(1);
    w.Add(kStrokePath, {0, 0, 0, 0});
    // As a clipping path, what it covers.
    w.Select(2);
    w.Add(kBeginPath, {});
    w.MoveTo(310, 75);
    w.LineTo(390, 75);
    w.Add(kEndPath, {});
    w.Add(kWidenPath, {});
    w.Add(kSelectClipPath, {kRgnCopy});
    w.Select(kNullPen);
    w.Brush(4, 0, Rgb(0, 0, 255));
    w.Select(4);
    w.Rectangle(300, 55, 400, 100);
    XoTexture* texture = Draw(w);
    ASSERT_NE(texture, nullptr);
    SaveScreenshot(texture, "emf_path_kinds");
    EXPECT_TRUE(Log().empty()) << Log().front();
    const auto dark = [&](int32_t x, int32_t y) { return At(texture, x, y).g < 128; };
    EXPECT_TRUE(dark(30, 10) && dark(50, 30) && dark(30, 30)) << "the triangle, closed back to its start";
    EXPECT_FALSE(dark(40, 20));
    EXPECT_TRUE(dark(90, 20)) << "the curve's top";
    EXPECT_FALSE(dark(90, 45));
    Expect(texture, {{160, 40, kBlack}, {132, 12, kWhite},
                     {250, 42, kRed}, {250, 58, kRed}, {250, 63, kWhite}, {205, 50, kWhite}, {295, 50, kWhite},
                     {350, 75, kBlue}, {350, 68, kBlue}, {350, 62, kWhite}, {305, 75, kWhite}, {350, 90, kWhite}});
    EXPECT_TRUE(dark(350, 20) && dark(350, 40)) << "the band's edges";
    EXPECT_FALSE(dark(350, 30)) << "inside the band";
}

TEST_F(EmfRecords, PaletteIndicesTakeTheSelectedPalettesColours)
{
    // Colours given as palette indices (top byte 1) come from the selected
    // palette as its records left it, from the default palette when none
    // is selected, and from its first entry past its end.
    const auto index = [](uint32_t i) { return 0x01000000u | i; };
    EmfWriter w(400, 100);
    w.Select(kNullPen);
    w.Brush(9, 0, index(13)); // the default palette's red
    w.Select(9);
    w.Rectangle(10, 10, 50, 50);
    w.Add(kCreatePalette, {1, 0x300 | 3u << 16, Rgb(0, 0, 255), Rgb(0, 255, 0), Rgb(255, 255, 255)});
    w.Add(kSetPaletteEntries, {1, 2, 2, Rgb(255, 128, 0), Rgb(1, 2, 3)}); // the second entry is past the end
    w.Add(kSelectPalette, {1});
    w.Add(kRealizePalette, {});
    w.Brush(2, 0, index(2));
    w.Select(2);
    w.Rectangle(60, 10, 100, 50);
    w.Brush(3, 0, index(7));
    w.Select(3);
    w.Rectangle(110, 10, 150, 50);
    w.Add(kResizePalette, {1, 8});
    w.Rectangle(160, 10, 200, 50); // entry 7 now exists, black
    w.Pen(4, 0, 10, index(1));
    w.Select(4);
    w.MoveTo(210, 30);
    w.LineTo(250, 30);
    // A bitmap whose colour table holds palette indices: 0 and 1.
    Dib indexed{DibHeader(2, 1, 8, 0, 2), {}};
    indexed.header.push_back(0x00010000);
    indexed.bits.push_back(0x0100);
    w.StretchDIBits(310, 10, 40, 40, 0, 0, 2, 1, indexed, kSrcCopy, 1);
    w.Add(kSelectPalette, {0x8000000F});
    w.StretchDIBits(360, 10, 40, 40, 0, 0, 2, 1, indexed, kSrcCopy, 1);
    w.Select(9);
    w.Select(kNullPen);
    w.Rectangle(260, 10, 300, 50);
    w.Add(kDeleteObject, {1});
    XoTexture* texture = Draw(w);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(Log().empty()) << Log().front();
    Expect(texture, {{30, 30, kRed}, {80, 30, kOrange}, {130, 30, kBlue}, {180, 30, kBlack}, {230, 30, kGreen},
                     {280, 30, kRed}, {320, 30, kBlue}, {340, 30, kGreen}, {370, 30, kBlack},
                     {390, 30, Pixel{128, 0, 0}}});
}
