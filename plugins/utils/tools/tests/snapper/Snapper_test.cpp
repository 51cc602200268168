// The frame snapper on a real OpenGL device (RT_GL.plug, loaded by name, on
// Xvfb with Mesa's software renderer) writing numbered files through the
// image plug-in's exporters (zephIO.plug), read back with ImageMagick; the
// engine's constant frame time while it lives; patterns it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/kernel/XoEngineManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/BoxStage.h"
#include "core/testing/KeepMapped.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "platform/MessageBox.h"
#include "plugins/utils/tests/UtilsTestSupport.h"
#include "plugins/utils/tools/DSnapper.h"

using zephTypes::Color32;
using zephTypes::Vector3;

namespace {

bitmap_test::TempDir& Folder()
{
    static bitmap_test::TempDir dir;
    return dir;
}

class PlugInsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-xvfb.sh";
        zeph_Settings((Folder() / "zeph.ini").c_str());
        ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr);
        ASSERT_NE(zeph_LoadPlugIn("zephIO"), nullptr);
        // Kept mapped when the core lets go of them, so that the leak check
        // at exit still knows the libraries (fontconfig, Mesa) whose
        // allocations live for the process.
        zeph::testing::KeepMapped({"/RT_GL.plug", "/zephIO.plug"});
    }
};

// After the core's environment (registered by the support file first).
[[maybe_unused]] const bool core = utilstest::AddEnvironment();
[[maybe_unused]] ::testing::Environment* const plugins = ::testing::AddGlobalTestEnvironment(new PlugInsEnvironment);

using Stage = zeph::testing::BoxStage;

int32_t EngineSetting(const char* name)
{
    auto* engine = zeph_cast<XoEngineManager>(zeph_FindService(&XoEngineManager::_CD));
    DProperty* p = engine ? engine->GetPropertyByName(name) : nullptr;
    return p ? p->ToInt() : -1;
}

} // namespace

TEST(Snapper, WritesNumberedFilesOfTheDevicesPicture)
{
    Stage stage;
    zeph_DoFrame();
    XoRenderTarget* device = stage.Device();
    ASSERT_NE(device, nullptr);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(device->GetResolution(width, height));

    const std::string pattern = Folder() / "shot%03d.tga";
    {
        DSnapper snapper("xotargaexport"); // the class name without regard to case
        ASSERT_NE(snapper.GetExporter(), nullptr);
        ASSERT_TRUE(snapper.Init(pattern.c_str(), device, 25));
        EXPECT_EQ(DSnapper::FrameTimeFor(25), 40.5);
        EXPECT_EQ(EngineSetting("FrameTimeL"), 40) << "40.5 as the engine keeps it";
        EXPECT_EQ(EngineSetting("ConstantFrameTime"), 1);
        for (int i = 0; i < 3; ++i) {
            zeph_DoFrame();
            snapper.Snap();
        }
        EXPECT_EQ(snapper.GetCounter(), 3);
        EXPECT_EQ(EngineSetting("ConstantFrameTime"), 1) << "until the snapper goes";
        utilstest::ClearLogs();
    }
    EXPECT_EQ(EngineSetting("ConstantFrameTime"), 0);
    bool exit_line = false;
    for (const std::string& line : utilstest::DebugLines())
        exit_line = exit_line || line == "Exit Snapper";
    EXPECT_TRUE(exit_line);

    ASSERT_TRUE(bitmap_test::HaveConvert());
    std::filesystem::create_directories(ZEPH_SCREENSHOT_DIR);
    for (const char* number : {"000", "001", "002"}) {
        SCOPED_TRACE(number);
        const std::string file = Folder() / (std::string("shot") + number + ".tga");
        ASSERT_TRUE(std::filesystem::exists(file));
        const std::string pam = Folder() / (std::string("shot") + number + ".pam");
        ASSERT_TRUE(bitmap_test::Convert("'" + file + "' -depth 8 -type TrueColor '" + pam + "'"));
        auto picture = bitmap_test::ReadPam(pam);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetWidth(), width);
        EXPECT_EQ(picture->GetHeight(), height);
        const uint32_t corner = picture->GetPixel(2, 2).argb & 0xFFFFFFu;
        EXPECT_EQ(corner, 0x203040u) << "the cleared colour";
        const uint32_t centre = picture->GetPixel(width / 2, height / 2).argb & 0xFFFFFFu;
        EXPECT_NE(centre, 0x203040u) << "the box";
        bitmap_test::Convert("'" + file + "' '" + std::string(ZEPH_SCREENSHOT_DIR) + "/snapper_" + number + ".png'");
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() / "shot003.tga"));
}

TEST(Snapper, APatternWithAnythingButTheFrameNumberIsRefused)
{
    Stage stage;
    zeph_DoFrame();
    const std::string dir = Folder() / "refused";
    std::filesystem::create_directories(dir);
    {
        DSnapper snapper; // the JPEG exporter
        ASSERT_NE(snapper.GetExporter(), nullptr);
        utilstest::ClearLogs();
        EXPECT_FALSE(snapper.Init((dir + "/%s-%d.jpg").c_str(), stage.Device(), 25));
        EXPECT_TRUE(utilstest::LogHas("Snapper: the file pattern must hold one frame number"));
        EXPECT_EQ(EngineSetting("ConstantFrameTime"), 0) << "nothing changed";
        snapper.Snap();
        snapper.Snap();
        EXPECT_EQ(snapper.GetCounter(), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no frame was taken";

    // A class that is no bitmap exporter leaves the snapper without one.
    DSnapper none("XoTexture");
    EXPECT_EQ(none.GetExporter(), nullptr);
    EXPECT_TRUE(none.Init((dir + "/x%d.jpg").c_str(), stage.Device(), 10));
    none.Snap();
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}
