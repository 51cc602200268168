// The floor map's windows on the test's X server: it docks only into map
// host windows registered by this process (never into a window of that
// class that another client made), skips one that holds a floor map
// already, searches again when its host window vanishes, moves to the first
// window a search would choose when shown again, keeps filling its host
// window as that is resized, and its control
// turns a click (xdotool, a real pointer event) into a walk and a wheel
// notch into one step of the zoom slider.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/ZephPlugIns.h"
#include "core/testing/WaitUntil.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/DockWindows.h"
#include "plugins/features/floormap/w9_FloorMap.h"
#include "plugins/features/floormap/tests/FloorMapSupport.h"

namespace fm = hxfeatures::floormap;
namespace pf = zeph::platform;
using floormaptest::ChildTitles;
using floormaptest::HostWindow;

namespace {

bool HoldsFloorMap(uint32_t window)
{
    for (const std::string& title : ChildTitles(window))
        if (title == "Floor Map")
            return true;
    return false;
}

struct DockSession {
    DockSession()
    {
        EXPECT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        StrongPtr<floormaptest::TextRecorder> recorder =
            zeph_create<floormaptest::TextRecorder>(&floormaptest::TextRecorder::_CD);
        user->AddInputHandler(recorder.get());
        texts = static_cast<floormaptest::TextRecorder*>(user->FindHandler(&floormaptest::TextRecorder::_CD));
    }
    w9_FloorMap* AddMap()
    {
        StrongPtr<w9_FloorMap> created = zeph_create<w9_FloorMap>(&w9_FloorMap::_CD);
        user->AddInputHandler(created.get());
        return static_cast<w9_FloorMap*>(user->FindHandler(&w9_FloorMap::_CD));
    }
    // Frames of 20 ms for the seconds.
    void Wait(float seconds) { ASSERT_TRUE(session.Run("frames " + std::to_string(int(seconds * 50))).ok); }

    hxtest::Session session;
    bool ok = false;
    HxUser* user = nullptr;
    floormaptest::TextRecorder* texts = nullptr;
};

bool Xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(FloorMapDock, OnlyIntoThisProcesssRegisteredWindows)
{
    DockSession s;
    ASSERT_TRUE(s.ok);
    // Another client's window of the class, listed first on the display.
    HostWindow foreign(0, 0, 320, 320);
    ASSERT_NE(foreign.Id(), 0u);
    w9_FloorMap* map = s.AddMap();
    ASSERT_NE(map, nullptr);
    s.Wait(2.0f);
    EXPECT_FALSE(map->GetWindow().Exists());
    EXPECT_FALSE(HoldsFloorMap(foreign.Id()));
    // Given by handle: refused too.
    ASSERT_TRUE(s.session.Run("MAP ATTACH " + std::to_string(foreign.Id())).ok);
    EXPECT_FALSE(map->GetWindow().Exists());
    EXPECT_FALSE(HoldsFloorMap(foreign.Id()));

    // Registered windows: the first that holds no floor map yet.
    HostWindow taken(400, 0, 320, 320), page(800, 0, 320, 320);
    floormaptest::MakeTitledChild(taken.Id(), "Floor Map");
    pf::RegisterDockWindow(taken.Id(), pf::DockWindowKind::Page);
    pf::RegisterDockWindow(page.Id(), pf::DockWindowKind::Page);
    EXPECT_EQ(fm::FindDockWindow(), page.Id());
    s.Wait(2.0f);
    ASSERT_TRUE(map->GetWindow().Exists());
    EXPECT_EQ(map->GetWindow().Parent(), page.Id());
    EXPECT_TRUE(HoldsFloorMap(page.Id()));
    EXPECT_EQ(ChildTitles(map->GetWindow().Window()), (std::vector<std::string>{"FloorMapControl", "w9uiSliderCtrl"}));
    EXPECT_FALSE(HoldsFloorMap(foreign.Id()));

    // The page's window goes (the page closed): the map searches again and
    // docks in the next registered one.
    HostWindow host(0, 400, 320, 320);
    pf::RegisterDockWindow(host.Id(), pf::DockWindowKind::Host);
    pf::UnregisterDockWindow(page.Id());
    page.Destroy();
    s.Wait(2.0f);
    ASSERT_TRUE(map->GetWindow().Exists());
    EXPECT_EQ(map->GetWindow().Parent(), host.Id());

    // MAP ATTACH with a registered handle moves it.
    HostWindow other(400, 400, 300, 200);
    pf::RegisterDockWindow(other.Id(), pf::DockWindowKind::Page);
    ASSERT_TRUE(s.session.Run("MAP ATTACH " + std::to_string(other.Id())).ok);
    EXPECT_EQ(map->GetWindow().Parent(), other.Id());
    EXPECT_FALSE(HoldsFloorMap(host.Id()));

    for (uint32_t id : {taken.Id(), host.Id(), other.Id()})
        pf::UnregisterDockWindow(id);
}

// At start-up the map is active and docks into the host's own window, still
// hidden; a page then makes its map host window. Shown, the map moves there,
// as a search would have chosen it.
TEST(FloorMapDock, ShownAgainItMovesToTheFirstWindowASearchWouldChoose)
{
    DockSession s;
    ASSERT_TRUE(s.ok);
    HostWindow host(0, 0, 320, 320);
    pf::RegisterDockWindow(host.Id(), pf::DockWindowKind::Host);
    w9_FloorMap* map = s.AddMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetWindow().Parent(), host.Id());
    ASSERT_TRUE(s.session.Run("MAP ACTIVE 0").ok);

    HostWindow page(400, 0, 320, 320);
    pf::RegisterDockWindow(page.Id(), pf::DockWindowKind::Page);
    s.Wait(2.0f);
    EXPECT_EQ(map->GetWindow().Parent(), host.Id()) << "inactive, it stays";
    ASSERT_TRUE(s.session.Run("map active 1").ok);
    EXPECT_EQ(map->GetWindow().Parent(), page.Id());
    EXPECT_TRUE(HoldsFloorMap(page.Id()));
    EXPECT_FALSE(HoldsFloorMap(host.Id()));

    // Shown again where a search would choose it: the same frame stays.
    const uint32_t frame = map->GetWindow().Window();
    ASSERT_TRUE(s.session.Run("MAP ACTIVE 1").ok);
    EXPECT_EQ(map->GetWindow().Window(), frame);

    for (uint32_t id : {host.Id(), page.Id()})
        pf::UnregisterDockWindow(id);
}

// A host window docked into before it got its size (the host's own, still
// hidden) or resized with its page: the frame keeps filling it.
TEST(FloorMapDock, TheFrameFollowsItsHostsSize)
{
    DockSession s;
    ASSERT_TRUE(s.ok);
    HostWindow host(0, 0, 1, 1);
    pf::RegisterDockWindow(host.Id(), pf::DockWindowKind::Host);
    w9_FloorMap* map = s.AddMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetWindow().Parent(), host.Id());
    for (const auto& [width, height] : {std::pair{300, 200}, std::pair{180, 240}}) {
        ASSERT_TRUE(Xdotool("windowsize " + std::to_string(host.Id()) + " " + std::to_string(width) + " " +
                            std::to_string(height)));
        zeph::testing::WaitUntil([&] {
            return s.session.Run("frames 1").ok && map->GetWindow().Ctrl().Width() == width - 2;
        });
        EXPECT_EQ(map->GetWindow().Ctrl().Width(), width - 2);
        EXPECT_EQ(map->GetWindow().Ctrl().Height(), height - 8 - 2);
    }
    pf::UnregisterDockWindow(host.Id());
}

TEST(FloorMapDock, ClickWalksAndWheelZooms)
{
    floormaptest::TempFolder folder;
    ASSERT_TRUE(floormaptest::Convert("-size 200x200 xc:'rgb(20,40,100)' -fill 'rgb(0,160,0)' -draw 'rectangle 90,90 110,110' BMP3:",
                                      folder.path / "plan.bmp"));
    // 20 m square from (-10, -10).
    std::ofstream(folder.path / "plan.bmp.dat") << "-10000\n10000\n10000\n-10000\n";
    DockSession s;
    ASSERT_TRUE(s.ok);
    HostWindow host(100, 100, 320, 320);
    pf::RegisterDockWindow(host.Id(), pf::DockWindowKind::Host);
    w9_FloorMap* map = s.AddMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->GetWindow().Exists());
    ASSERT_TRUE(s.session.Run("MAP LOAD " + (folder.path / "plan.bmp").string() + "\nSET PUPPET DISPLAY NAME Ann\nframes 2").ok);
    ASSERT_TRUE(map->HasMap());
    // The control fills the frame above the slider.
    EXPECT_EQ(map->GetWindow().Ctrl().Width(), 318);
    EXPECT_EQ(map->GetWindow().Ctrl().Height(), 320 - 8 - 2);
    s.user->GetPuppet()->SetWorldPosition(zephTypes::Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(s.session.Run("frames 2").ok);

    const floormaptest::Surface shown = floormaptest::Grab(host.Id(), "floormap_docked");
    // The centre square (the avatar stands on it) with the yellow marker.
    const float zoom = map->GetWindow().Ctrl().GetZoom();
    EXPECT_NEAR(zoom, 318.0f / 200.0f, 1e-4);
    const floormaptest::Rgb marker = floormaptest::Pixel(shown.get(), 1 + 159, 1 + 155);
    EXPECT_GT(marker.r, 200);
    EXPECT_GT(marker.g, 200);
    EXPECT_LT(marker.b, 90);

    // A click on the control at its pixel (40, 60), 10 cm a bitmap pixel.
    s.texts->heard.clear();
    const uint32_t ctrl = map->GetWindow().Ctrl().Window();
    ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(ctrl) + " 40 60 click 1"));
    bool walked = false;
    std::string heard;
    for (int i = 0; i < 200 && !walked; ++i) {
        ASSERT_TRUE(s.session.Run("frames 1").ok);
        for (const std::string& text : s.texts->heard)
            if (text.starts_with("GOTO XZ")) {
                walked = true;
                heard = text;
            }
    }
    ASSERT_TRUE(walked);
    // The avatar at bitmap (100, 100) pans the plan up by 4 pixels.
    const fm::Point o = fm::MapOrigin(318, 310, zoom, 200, 200, {100, 100});
    EXPECT_FLOAT_EQ(o.x, 0.0f);
    EXPECT_FLOAT_EQ(o.y, -4.0f);
    const int px = static_cast<int>((40 - o.x) / zoom), py = static_cast<int>((60 - o.y) / zoom);
    char want[64];
    std::snprintf(want, sizeof want, "GOTO XZ %f %f", (px / 200.0 * 20000 - 10000) * 0.001,
                  ((200 - py) / 200.0 * 20000 - 10000) * 0.001);
    EXPECT_EQ(heard, want);

    // One wheel notch up: the slider moves by 1 and the zoom grows.
    ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(ctrl) + " 100 100 click 4"));
    for (int i = 0; i < 200 && map->GetWindow().Slider().GetValue() == 0; ++i)
        ASSERT_TRUE(s.session.Run("frames 1").ok);
    EXPECT_EQ(map->GetWindow().Slider().GetValue(), 1);
    EXPECT_NEAR(map->GetWindow().Ctrl().GetZoom(), zoom + (4.0f - zoom) / 100.0f, 1e-4);

    // A drag on the slider to its right end: zoom 4.
    const uint32_t slider = map->GetWindow().Slider().Window();
    ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(slider) + " 10 4 mousedown 1 mousemove --window " +
                        std::to_string(slider) + " 400 4 mouseup 1"));
    for (int i = 0; i < 200 && map->GetWindow().Slider().GetValue() != 100; ++i)
        ASSERT_TRUE(s.session.Run("frames 1").ok);
    EXPECT_EQ(map->GetWindow().Slider().GetValue(), 100);
    EXPECT_FLOAT_EQ(map->GetWindow().Ctrl().GetZoom(), 4.0f);
    ASSERT_TRUE(s.session.Run("frames 1").ok);
    floormaptest::Grab(host.Id(), "floormap_zoomed");

    pf::UnregisterDockWindow(host.Id());
}
