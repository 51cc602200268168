// HxFeatures as the plug-in manager loads it from HxFeatures.plug, after the
// framework and the image plug-in as a program loads them: its library
// object, its class list in order, its answer to other core versions, and its
// four bitmap resources as textures through "res://" names, pixel for pixel
// as ImageMagick reads the same pictures from the files the build wrote.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoBasic.h"
#include "core/render/XoTexture.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/tests/BitmapTestSupport.h"

namespace {

// Initialised before main for the effect of the call; the pointer is not read afterwards.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// Must name the same file that the manager loads, because the version test opens it with
// RTLD_NOLOAD, which finds only a library already in the process.
const std::string kFile = std::string(ZEPH_OUTPUT_DIR) + "/HxFeatures.plug";

// Loads the plug-in once for all tests and returns the same object each time. A failure is kept
// too: after a null result later calls do not try again, and each test stops at its own assertion.
XoPlugInLib* Load()
{
    static XoPlugInLib* lib = [] {
        // The framework first: the plug-in requires its version.
        if (!zeph_LoadPlugIn("HxCore") || !zeph_LoadPlugIn("zephIO"))
            return static_cast<XoPlugInLib*>(nullptr);
        return zeph_LoadPlugIn("HxFeatures");
    }();
    return lib;
}

// ImageMagick's reading of a file as 8-bit BGRA, top row first.
std::vector<uint8_t> MagickBgra(const std::string& file)
{
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's output.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("hxfeatures-" + std::to_string(getpid()) + ".bgra");
    // Stays empty when the conversion fails. The comparison with the texture's pixels then fails
    // as well, so a missing tool cannot pass for a match.
    std::vector<uint8_t> bytes;
    if (bitmap_test::Convert("'" + file + "' -depth 8 BGRA:'" + out.string() + "'"))
        bytes = bitmap_test::ReadBytes(out.string());
    std::filesystem::remove(out);
    return bytes;
}

// Writes the pixels in the byte order of MagickBgra, row 0 first and four bytes a pixel, so that
// the two vectors can be compared whole. The alpha of pixel k is at byte 4k + 3.
std::vector<uint8_t> Bgra(const zephTypes::DBitmap& bitmap)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const zephTypes::Color32 c = bitmap.GetPixel(x, y);
            out.insert(out.end(), {c.B(), c.G(), c.R(), c.A()});
        }
    return out;
}

} // namespace

// Checks the library's own descriptor first, then each class against a table in which the position
// counts: class i of the library must match row i.
TEST(FeaturesPlugIn, ItsObjectAndClassesInOrder)
{
    XoPlugInLib* lib = Load();
    ASSERT_NE(lib, nullptr) << "HxFeatures.plug not found beside libzephCore.so";
    EXPECT_EQ(lib->GetName(), zephTypes::String("HxFeatures"));
    ClassDesc* own = lib->GetCD();
    EXPECT_STREQ(own->GetNameText(), "HxFeatures");
    EXPECT_EQ(own->GetID(), 0u);
    EXPECT_EQ(std::string(own->GetDesc().c_str()), "HxFeatures plug-in");
    EXPECT_EQ(own->GetInheritedCD(), &XoPlugInLib::_CD);

    // The classes built so far, each in its place of the list.
    const struct {
        const char* name;
        const char* base;
        const char* description;
        // Rows that stop early take these defaults. Fields are filled by position, so
        // HxOnScreenBall has to spell out its owner and product to reach its id.
        const char* owner = "waymark on-screen features team";
        const char* product = "HxFeatures";
        uint32_t id = 0; // 0: the name's CRC-32
    } classes[] = {
        {"HxLaserPointer", "HxUserInputHandler", "Skylume LaserPointer"},
        {"HxTopViewer", "HxUserOutputHandler", "Skylume TopViewer"},
        {"HxHUDFrontEnd", "HxFrontEnd", "Skylume HUD FrontEnd"},
        {"HxDebugHUD", "HxUserInputHandler", "Skylume Debug HUD"},
        {"HxHandlerMenu", "HxUserOutputHandler", "Skylume Handler Menu"},
        {"HxBGColorPicker", "HxUserInputHandler", "Skylume Background Color Picker"},
        {"Hx3dMap", "HxUserInputHandler", "Skylume 3dMap", "waymark maps team"},
        {"HxHeadLight", "HxUserInputHandler", "Skylume Head Light"},
        {"HxOnScreenKeys", "HxUserInputHandler", "Skylume On-Screen Keys", "waymark on-screen controls team",
         "HxCore"},
        {"HxOnScreenBall", "HxUserInputHandler", "Skylume On-Screen Ball", "waymark on-screen controls team",
         "HxCore", 0xFEF826FEu},
        {"HxAutoCursor", "HxUserInputHandler", "Skylume Auto Cursor"},
        {"w9_FloorMap", "HxUserInputHandler", "2D FloorMap", "waymark maps team"},
        {"w9_HiResShotHandler", "HxUserInputHandler", "Skylume HiRes Screenshot", "waymark on-screen controls team"},
        {"HxPuppetSelection2", "HxUserOutputHandler", "Skylume Project Puppet Selection2",
         "waymark on-screen features team", "Skylume Windows"},
        {"Sys_PrintScreenKey", "HxUserInputHandler", "Skylume PrintScreen Key", "waymark on-screen controls team"},
    };
    // Fatal, as the loop runs to the library's count and indexes the table with it; one class more
    // would read past the last row.
    ASSERT_EQ(lib->GetClassCount(), static_cast<int32_t>(std::size(classes)));
    for (int32_t i = 0; i < lib->GetClassCount(); ++i) {
        ClassDesc* cd = lib->GetClassNo(i);
        SCOPED_TRACE(classes[i].name);
        EXPECT_STREQ(cd->GetNameText(), classes[i].name);
        EXPECT_STREQ(cd->GetInheritedCD()->GetNameText(), classes[i].base);
        EXPECT_EQ(std::string(cd->GetDesc().c_str()), classes[i].description);
        EXPECT_STREQ(cd->GetProductName(), classes[i].product);
        // A row without an id expects the one computed from its name; HxOnScreenBall is the one
        // row that sets its own.
        EXPECT_EQ(cd->GetID(), classes[i].id ? classes[i].id : zeph::ClassId(classes[i].name));
        EXPECT_EQ(cd->GetBuild(), 2600);
        EXPECT_FALSE(cd->IsAbstract());
        EXPECT_EQ(cd->GetPlugInLib(), lib);
        EXPECT_EQ(zeph_FindClassDesc(cd->GetID()), cd) << "registered";
        // Stops here on null, because the next check reads the owner through this pointer.
        ASSERT_NE(cd->GetCopyright(), nullptr);
        EXPECT_EQ(std::string(cd->GetCopyright()->GetOwner().c_str()), classes[i].owner);
    }
}

// The project plug-in registers its own cloak room under the same name:
// with both loaded the name makes a screen, and with either one's classes
// gone the other's copy takes over.
TEST(FeaturesPlugIn, TheCloakRoomWithTheProjectPlugInsLoadedToo)
{
    XoPlugInLib* features = Load();
    ASSERT_NE(features, nullptr);
    XoPlugInLib* project = zeph_LoadPlugIn("HxProject");
    ASSERT_NE(project, nullptr);
    // Finds the class by name, makes an object of it and returns the name of the library the class
    // came from. The two failure texts match neither library, so a failed comparison shows which
    // step went wrong. The object is released on return, before classes are taken away.
    const auto makes = [] {
        ClassDesc* cd = zeph_FindClassDescByName("HxPuppetSelection2");
        if (!cd)
            return std::string("no class");
        StrongPtr<XoReferenced> screen = zeph_create<XoReferenced>(cd);
        if (!screen)
            return std::string("nothing made");
        return std::string(cd->GetPlugInLib()->GetName().c_str());
    };
    const std::string both = makes();
    // Which copy answers while both are registered is left open, so either is accepted.
    EXPECT_TRUE(both == "HxFeatures" || both == "HxProject") << both;
    // Takes away the classes only; the library object stays usable and registers them again below.
    project->UnregisterClasses();
    EXPECT_EQ(makes(), "HxFeatures");
    // Fatal, since the next step removes the other copy and the name would then have no class at
    // all.
    ASSERT_TRUE(project->RegisterClasses());
    features->UnregisterClasses();
    EXPECT_EQ(makes(), "HxProject");
    // The other tests share this library through Load, so its classes have to be back when this
    // test ends.
    ASSERT_TRUE(features->RegisterClasses());
    // Either library name contains "Hx", while "no class" and "nothing made" do not.
    EXPECT_NE(makes().find("Hx"), std::string::npos);
}

// Calls the exported entry point directly, past the plug-in manager, to see its answer to versions
// the manager would not pass.
TEST(FeaturesPlugIn, AnswersOnlyItsOwnCoreVersion)
{
    ASSERT_NE(Load(), nullptr);
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is resident, so Load has to
    // come first. It also takes a reference, which dlclose gives back at the end.
    void* handle = dlopen(kFile.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto entry = reinterpret_cast<zeph_DllMain2_t>(dlsym(handle, "zeph_DllMain2"));
    ASSERT_NE(entry, nullptr);
    // dlsym on a handle searches the libraries it depends on as well, so a symbol was found even
    // if the plug-in had none. Comparing with the object from Load settles whose entry this is.
    EXPECT_EQ(entry(559), Load()) << "its own entry, not that of a library it links";
    // The neighbours rule out a range check, -559 one that drops the sign, and 1559 one that looks
    // at the last digits only.
    for (int32_t other : {0, 558, 560, -559, 1559})
        EXPECT_EQ(entry(other), nullptr) << other;
    // Looked up by its plain name, so the function must be exported without C++ name mangling.
    EXPECT_NE(dlsym(handle, "RegisterPlugInClasses_HxFeatures"), nullptr);
    dlclose(handle);
}

TEST(FeaturesPlugIn, ServesItsFourBitmapsAsTextures)
{
    ASSERT_NE(Load(), nullptr);
    const struct {
        int number;
        int32_t width, height;
    } bitmaps[] = {{101, 512, 50}, {102, 128, 128}, {103, 128, 64}, {104, 128, 128}};
    for (const auto& b : bitmaps) {
        const std::string url = "res://HxFeatures.plug/" + std::to_string(b.number);
        SCOPED_TRACE(url);
        StrongPtr<XoTexture> texture = zeph_LoadTexture(url.c_str());
        ASSERT_NE(texture, nullptr);
        // The pixels are read between Lock and Unlock. Bgra copies them, so the comparisons after
        // Unlock no longer touch the texture.
        ASSERT_TRUE(texture->Lock());
        const zephTypes::DBitmap* bitmap = texture->GetData();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetWidth(), b.width);
        EXPECT_EQ(bitmap->GetHeight(), b.height);
        EXPECT_TRUE(bitmap->HasAlpha()) << "the alpha channel kept";
        const std::vector<uint8_t> pixels = Bgra(*bitmap);
        texture->Unlock();
        const std::string file = std::string(HXFEATURES_BITMAPS_DIR) + "/" + std::to_string(b.number) + ".bmp";
        EXPECT_EQ(pixels, MagickBgra(file)) << "as ImageMagick reads " << file;

        // A picture of ours, not a blank: some pixels opaque, some clear.
        size_t opaque = 0, clear = 0;
        // Starts at byte 3 and steps by 4, which visits the alpha of each pixel. The comparisons
        // add 1 or 0, and values between 0 and 255 count for neither total.
        for (size_t i = 3; i < pixels.size(); i += 4) {
            opaque += pixels[i] == 255;
            clear += pixels[i] == 0;
        }
        EXPECT_GT(opaque, 0u);
        EXPECT_GT(clear, 0u);
    }
    // No such resource: the texture service says so (and would stand its
    // default texture in).
    zeph::testing::Log().clear();
    StrongPtr<XoTexture> missing = zeph_LoadTexture("res://HxFeatures.plug/105");
    // The failure may show at the load or only when the data is wanted, so the texture is locked
    // too before the log is read. A lock that succeeds is paired with an unlock.
    if (missing && missing->Lock())
        missing->Unlock();
    // The log was cleared just before the request, so the message can only come from this attempt.
    EXPECT_TRUE(zeph::testing::Logged("Failed to import: res://HxFeatures.plug/105"));
}
