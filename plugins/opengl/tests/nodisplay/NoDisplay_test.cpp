// The OpenGL device without a display, as a program meets it that loads
// RT_GL and lets a spectator render: DISPLAY unset, or naming no server
// (ctest runs this program once each way). The device stays closed, the
// spectator falls back to off, and the reason is said once, with the
// display's name, however often the device is tried.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/tests/BitmapTestSupport.h"

namespace {

bitmap_test::TempDir& Folder()
{
    static bitmap_test::TempDir dir;
    return dir;
}

class NoDisplayEnvironment : public zeph::testing::CoreEnvironment {
public:
    NoDisplayEnvironment() : zeph::testing::CoreEnvironment(zeph::testing::Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        zeph_Settings((Folder() / "zeph.ini").c_str());
        ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr) << "RT_GL.plug not found beside libzephCore.so";
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new NoDisplayEnvironment);

int Count(const std::string& prefix)
{
    int n = 0;
    for (const std::string& line : zeph::testing::Log())
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

} // namespace

TEST(NoDisplay, TheDeviceStaysClosedAndSaysWhyOnce)
{
    const char* name = std::getenv("DISPLAY");
    const std::string expected = name && *name ? std::string("GL: cannot open display ") + name + "."
                                               : std::string("GL: cannot open display (DISPLAY is not set).");
    StrongPtr<XoGroup> world = new XoGroup("world");
    auto* camera = new XoCamera("camera", world);
    camera->MoveTo(0, 0, -10);
    auto* box = new XoDrawable("box", world);
    box->SetShape(new XoBox(zephTypes::Vector3(1, 1, 1)));
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    spectator->SetCamera(camera);
    ASSERT_TRUE(spectator->RegisterWithService());

    // Tried again and again: each time enabled, the spectator falls back
    // to off after its first frame; the engine carries on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        spectator->Enable();
        for (int frame = 0; frame < 3; ++frame)
            zeph_DoFrame();
        EXPECT_FALSE(spectator->IsEnabled());
        EXPECT_FALSE(spectator->IsActive());
    }
    // The device itself, asked directly, opens no more than before.
    auto* device =
        static_cast<XoRenderTarget*>(DevicePtrStuff::_ObtainDevice(nullptr, XoRenderTarget::_ID, -1, false));
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->Open());
    EXPECT_FALSE(device->Open());
    DevicePtrStuff::_Release(device);

    EXPECT_EQ(Count(expected), 1) << "said once, with the display's name";
    EXPECT_EQ(Count("GL: cannot open display"), 1);
    EXPECT_EQ(Count("GL: Failed to register the window class"), 0);
    EXPECT_EQ(Count("Cannot create necessary Video-device"), 0) << "the device exists; it cannot open";
    spectator->UnregisterWithService();
}
