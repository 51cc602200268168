// Enhanced metafiles drawn into textures: the sizes the settings give
// (supersampling, aspect lock, powers of two), black and white against
// colour, the pixels of known shapes through mapping modes, transforms and
// saved states, and damaged files refused with their reason. The drawings
// are written by the tests' own small writer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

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
    EXPECT_TRUE(Log().empty()) << Log().front();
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
         drawing([](EmfWriter& w) { w.Add(kTextOutW, {1, 0, 0, 0, 0, 100, 76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }),
         "holds 100 characters at 76 in 76 bytes", true},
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
    SaveScreenshot(texture, "emf-record-kinds");
}
