// Quitting: SIGTERM ends the viewer with code 0 and removes its (empty)
// temporary folder; File/Exit takes the window's destroy path through the
// handler table and ends the message loop with code 0.
#include "ViewerRun.h"
#include "host/ui/StdWinUIApp.h"
#include "platform/WindowMessages.h"
#include "platform/gtk/GtkUi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace viewertest {
namespace {

namespace fs = std::filesystem;
namespace pf = zeph::platform;

TEST(ViewerQuit, SigtermEndsWithCodeZeroAndTheTemporaryFolderGoes)
{
    // Every plug-in of the product loaded beside the tests' own.
    ViewerOptions options;
    options.settings = {"Plugins=HxViewerTest Audex HxProject HxFeatures HxDemo zephNet zephRSA zephPNG zephUnrar "
                        "zephDownload"};
    ViewerRun run("quit", options);
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    // The run's own folder (a fresh id) exists while it runs.
    EXPECT_FALSE(fs::is_empty(run.TempFolder()));
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
    EXPECT_TRUE(fs::is_empty(run.TempFolder()));
    EXPECT_NE(run.Output().find("Out of 3D message loop"), std::string::npos);
    for (const char* name : {"Audex", "HxProject", "HxFeatures", "HxDemo", "zephNet", "zephRSA", "zephPNG",
                             "zephUnrar", "zephDownload"})
        EXPECT_NE(run.Output().find(std::string("Plug-in: ") + name + "\n"), std::string::npos) << name;
}

std::vector<std::pair<uint32_t, uintptr_t>> g_seen;

bool Record(pf::WindowId, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == pf::kWmDestroy || message == pf::kWmCommand)
        g_seen.emplace_back(message, wParam);
    return false;
}

TEST(ViewerQuit, FileExitTakesTheDestroyPath)
{
    ASSERT_TRUE(pf::ui::Init());
    waymark::StdWinUIApp* app = waymark::UIAppNew();
    ASSERT_TRUE(waymark::UIAppCreateWindow(app, {}));
    ASSERT_TRUE(waymark::AddHandler(app, Record, 0));
    ASSERT_TRUE(pf::ui::ActivateMenuItem(app->mainWindow, waymark::kMenuExit));
    pf::Message m;
    int messages = 0;
    while (pf::ui::GetMessage(m) && ++messages < 1000)
        pf::DispatchMessage(m);
    // The loop ended on the quit message the destroy path posted.
    EXPECT_EQ(m.message, pf::kWmQuit);
    EXPECT_EQ(m.wParam, 0u);
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], (std::pair<uint32_t, uintptr_t>{pf::kWmDestroy, waymark::kMenuExit}));
    EXPECT_EQ(g_seen[1].first, pf::kWmCommand);
    waymark::UIAppDestroy(app);
}

} // namespace
} // namespace viewertest
