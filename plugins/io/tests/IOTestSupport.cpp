/*
 * Starts the core and the image plug-in once for the test program and gives the tests their shared
 * tools. Importers and exporters are created by class name, so they exist only after the
 * environment's set-up has loaded the plug-in. Pixels from either side of a comparison are brought
 * to one form, a byte vector of BGRA with rows top-down, so that a test can compare two images
 * with a plain equality. Shell commands supply fixtures and independent readings of the files, and
 * a failed helper mostly shows up as a null pointer or an empty result.
 */
#include "IOTestSupport.h"

#include <cstdio>
#include <fstream>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/testing/CoreTestEnvironment.h"

namespace iotest {
namespace {

// The core, then the plug-in from the output folder beside libzephCore.so.
class IOEnvironment : public zeph::testing::CoreEnvironment {
public:
    IOEnvironment() : zeph::testing::CoreEnvironment(Log()) {}
    void SetUp() override
    {
        // The core has to be running before a plug-in can be loaded into it. A fatal failure here
        // keeps GoogleTest from running the tests.
        zeph::testing::CoreEnvironment::SetUp();
        ASSERT_NE(zeph_LoadPlugIn("zephIO"), nullptr) << "zephIO.plug not found beside libzephCore.so";
    }
};

// The initialiser registers the environment before main runs, and GoogleTest then owns and deletes
// the object. The variable itself is not read.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new IOEnvironment);

} // namespace

void ClearLog() { Log().clear(); }

StrongPtr<XoBitmapImport> NewImporter(const char* class_name)
{
    XoBasic* object = zeph_CreateClassByName(class_name);
    auto* importer = zeph_cast<XoBitmapImport>(object);
    // A function that returns a value can't use ASSERT_, so the failure is recorded and the null
    // goes back to the caller.
    EXPECT_NE(importer, nullptr) << class_name;
    return importer;
}

StrongPtr<XoBitmapExport> NewExporter(const char* class_name)
{
    XoBasic* object = zeph_CreateClassByName(class_name);
    auto* exporter = zeph_cast<XoBitmapExport>(object);
    EXPECT_NE(exporter, nullptr) << class_name;
    return exporter;
}

XoTexture* ImportWith(XoBitmapImport* importer, const std::string& url)
{
    if (!importer || !importer->Import(url.c_str()))
        return nullptr;
    return importer->GetTexture();
}

std::vector<uint8_t> Bgra(const zephTypes::DBitmap& bitmap)
{
    std::vector<uint8_t> out;
    // The cast comes first so that the whole product is computed in size_t: 33 x 17 pixels need
    // 2244 bytes.
    out.reserve(static_cast<size_t>(bitmap.GetWidth()) * bitmap.GetHeight() * 4);
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const zephTypes::Color32 c = bitmap.GetPixel(x, y);
            out.insert(out.end(), {c.B(), c.G(), c.R(), c.A()});
        }
    }
    return out;
}

std::vector<uint8_t> Bgra(XoTexture* texture)
{
    const zephTypes::DBitmap* bitmap = texture ? texture->GetData() : nullptr;
    return bitmap ? Bgra(*bitmap) : std::vector<uint8_t>();
}

std::vector<uint8_t> MagickBgra(const std::string& file)
{
    TempDir dir;
    const std::string out = dir / "pixels.bgra";
    // Targa rows are stored bottom-up unless the file says otherwise, which
    // ImageMagick keeps as an orientation until asked to apply it.
    if (!bitmap_test::Convert("'" + file + "' -auto-orient -depth 8 BGRA:" + out))
        return {};
    return bitmap_test::ReadBytes(out);
}

void Magick(const std::string& args)
{
    ASSERT_TRUE(bitmap_test::HaveConvert()) << "ImageMagick's convert is missing (Debian package imagemagick)";
    ASSERT_TRUE(bitmap_test::Convert(args)) << "convert " << args;
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    // Standard error is dropped by the appended redirection, and the exit status is ignored, so a
    // failing command simply gives whatever it printed.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

StrongPtr<XoTexture> TextureOf(const zephTypes::DBitmap& bitmap)
{
    StrongPtr<XoTexture> texture = new XoTexture("test texture");
    // SetData takes a unique_ptr, hence the copy; the caller may pass a temporary bitmap.
    texture->SetData(std::make_unique<zephTypes::DBitmap>(bitmap));
    return texture;
}

std::unique_ptr<zephTypes::DBitmap> Pattern(int32_t width, int32_t height, bool alpha)
{
    auto bitmap = std::make_unique<zephTypes::DBitmap>(width, height);
    // The casts wrap modulo 256. Pixel (2, 1) with alpha gets the arguments 236, 83, 57 and 35.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap->SetPixel(x, y,
                             zephTypes::Color32(alpha ? static_cast<uint8_t>(255 - 9 * x - y) : 255,
                                                static_cast<uint8_t>(40 * x + 3), static_cast<uint8_t>(50 * y + 7),
                                                static_cast<uint8_t>(11 * x + 13 * y)));
    bitmap->SetAlpha(alpha);
    return bitmap;
}

std::vector<uint8_t> ReadFile(const std::string& path) { return bitmap_test::ReadBytes(path); }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream closes when the function returns, so a caller can read the file straight away.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace iotest
