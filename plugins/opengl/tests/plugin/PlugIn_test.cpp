// The plug-in as the plug-in manager loads it from RT_GL.plug: its library
// object, the classes it registers, its answer to other core versions, and
// a device made through the device service and reached only through the
// render target contract.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/XoDeviceManager.h"
#include "core/object/DProperty.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/PlugInChecks.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "platform/MessageBox.h"

namespace {

bitmap_test::TempDir& Folder()
{
    static bitmap_test::TempDir dir;
    return dir;
}

class PlugInEnvironment : public zeph::testing::CoreEnvironment {
public:
    PlugInEnvironment() : zeph::testing::CoreEnvironment(zeph::testing::Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        zeph_Settings((Folder() / "zeph.ini").c_str());
        ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr) << "RT_GL.plug not found beside libzephCore.so";
    }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PlugInEnvironment);

XoPlugInLib* Library() { return zeph::testing::LoadedPlugIn("RT_GL"); }

} // namespace

TEST(RTGLPlugIn, RegistersItsClassesInOrder)
{
    XoPlugInLib* lib = Library();
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(lib->GetCD()->GetNameText(), "RT_GL");
    EXPECT_EQ(lib->GetCD()->GetID(), 0u);
    EXPECT_EQ(std::string(lib->GetCD()->GetDesc().c_str()), "RT_GL plug-in");
    const zeph::testing::ListedClass classes[] = {
        {"XoOpenGLRenderer", "XoRenderTarget", "OpenGL Renderer (RT)", "zeph3D"},
        {"XoOpenGLMouse", "XoHardwareIO", "OpenGL Mouse Device", "zeph3D"},
        {"XoDShowMediaPlayer", "XoAVPlayer", "Media playback", "OpenGL Render Target"},
    };
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectClassList(lib, classes));
}

TEST(RTGLPlugIn, AnswersOnlyItsOwnCoreVersion)
{
    const zeph::testing::MappedPlugIn file("RT_GL");
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectEntryAnswersOnly(file, Library(), {558}));
    EXPECT_NE(file.Symbol("RegisterPlugInClasses_RT_GL"), nullptr);
}

// First of the device tests: the device service holds no device yet.
TEST(RTGLPlugIn, AMouseWithoutRendererWaitsForOne)
{
    zeph::testing::Log().clear();
    DevicePtr<XoHardwareIO> waiting;
    EXPECT_EQ(waiting.ObtainByName("XoOpenGLMouse"), nullptr);
    EXPECT_TRUE(zeph::testing::Logged("No XoOpenGLRenderer found"));
    // The mouse stays with the device service, unpaired.
    auto* devices = zeph_cast<XoDeviceManager>(zeph_GetService(&XoDeviceManager::_CD));
    ASSERT_NE(devices, nullptr);
    XoHardwareIO* mouse = nullptr;
    for (int32_t i = 0; i < devices->GetDeviceCount(); ++i)
        if (XoDevice* d = devices->GetDevice(i); d && std::string(d->GetCD()->GetNameText()) == "XoOpenGLMouse")
            mouse = static_cast<XoHardwareIO*>(d);
    ASSERT_NE(mouse, nullptr);
    auto paired_renderer = [mouse] {
        DProperty* p = mouse->GetPropertyByName("VideoDev");
        return p ? *static_cast<XoBasic**>(p->GetPointer()) : nullptr;
    };
    EXPECT_EQ(paired_renderer(), nullptr);

    zeph::platform::MessageBoxCapture boxes;
    DevicePtr<XoRenderTarget> target;
    ASSERT_NE(target.ObtainByName("XoOpenGLRenderer"), nullptr);
    EXPECT_EQ(paired_renderer(), target.get()) << "the renderer's start paired the waiting mouse";
    // Now the mouse starts.
    EXPECT_EQ(waiting.ObtainByName("XoOpenGLMouse"), mouse);
    waiting.Release();
    target.Release();
    EXPECT_EQ(paired_renderer(), nullptr) << "the stopped renderer let go";
}

TEST(RTGLPlugIn, ADeviceFromTheDeviceServiceDraws)
{
    zeph::platform::MessageBoxCapture boxes;
    DevicePtr<XoRenderTarget> target;
    ASSERT_NE(target.ObtainByName("XoOpenGLRenderer"), nullptr);
    EXPECT_FALSE(target->IsOpen());
    ASSERT_TRUE(target->Open());
    int32_t w = 0, h = 0;
    ASSERT_TRUE(target->GetResolution(w, h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    auto picture = target->GrabBitmapFull();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 400);
    EXPECT_EQ(picture->GetPixel(200, 150).argb & 0xFFFFFFu, 0u) << "cleared to black at open";
    EXPECT_TRUE(target->Close());
}

namespace {

// Whether a library whose file name holds `name` is mapped into this process.
bool Mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace

// The plug-in loads without FFmpeg and OpenAL (the viewer's start pays for
// neither); they come with the player's decoding module when a player first
// opens a clip, from the folder the plug-in was loaded from.
TEST(RTGLPlugIn, LoadsTheDecoderOnlyWhenAPlayerOpensAClip)
{
    ASSERT_NE(Library(), nullptr);
    EXPECT_FALSE(Mapped("libavformat")) << "loading RT_GL.plug pulled FFmpeg in";
    EXPECT_FALSE(Mapped("libopenal")) << "loading RT_GL.plug pulled OpenAL in";
    EXPECT_FALSE(Mapped("RT_GL_media.so"));

    const std::string clip = Folder() / "tone.wav";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.2 '" + clip + "'").c_str()), 0);
    zeph::platform::MessageBoxCapture boxes;
    DevicePtr<XoAVPlayer> player;
    ASSERT_NE(player.ObtainByName("XoDShowMediaPlayer"), nullptr);
    zeph::testing::Log().clear();
    EXPECT_FALSE(player->Load((Folder() / "no such clip.wav").c_str()));
    EXPECT_TRUE(zeph::testing::Logged("could not render the video file"));
    EXPECT_TRUE(Mapped("libavformat")) << "a load, even a failing one, brings the decoder";
    ASSERT_TRUE(player->Load(clip.c_str()));
    EXPECT_GT(player->GetDuration(), 150);
    EXPECT_TRUE(Mapped(std::string(ZEPH_OUTPUT_DIR) + "/RT_GL_media.so"));
    EXPECT_TRUE(player->Stop());
    player.Release();
}
