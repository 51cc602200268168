/*
 * Keeps one map host window for the process, a child of the main window that starts hidden and
 * sits at its top right corner when shown. ShowMapHost creates it on demand, and DestroyMapHost
 * clears the shared state so that a later call can create it anew.
 */
#include "host/web/MapHost.h"

#include "host/config/HostConfig.h"
#include "platform/DebugOutput.h"
#include "platform/DockWindows.h"
#include "platform/gtk/GtkUi.h"

#include <string>

namespace waymark {

namespace pf = zeph::platform;

namespace {

struct MapHostState {
    pf::WindowId window = 0;
    bool shown = false;
};

MapHostState& M()
{
    static MapHostState state;
    return state;
}

} // namespace

bool CreateMapHost(pf::WindowId mainWindow)
{
    if (M().window)
        return true;
    // The default procedure: the window does nothing of its own.
    M().window = pf::ui::CreateHostChild(mainWindow, 0, 0, 320, 320, 0x000000,
                                         [](const pf::Message&) -> intptr_t { return 0; });
    if (!M().window)
        return false;
    pf::ui::NameHostChild(M().window, kMapHostName, kMapHostName);
    pf::ui::ShowHostChild(M().window, false);
    // Hidden, it is still where a floor map docks when no page holds one.
    pf::RegisterDockWindow(M().window, pf::DockWindowKind::Host);
    return true;
}

void ShowMapHost(pf::WindowId mainWindow)
{
    if (!M().window && !CreateMapHost(mainWindow))
        return;
    const HostConfig& config = TheHostConfig();
    int32_t width = 0, height = 0;
    pf::ui::GetClientSize(mainWindow, width, height);
    // Right-aligned: a client width of 1280 and a mapWidth of 400 give x = 880. The position is
    // worked out per call, so calling again after a resize realigns the window.
    pf::ui::MoveHostChild(M().window, width - config.mapWidth, 0, config.mapWidth, config.mapHeight);
    pf::DebugOutput(("Map window at " + std::to_string(width - config.mapWidth) + ", 0\n").c_str());
    pf::ui::ShowHostChild(M().window, true);
    pf::ui::RaiseHostChild(M().window);
    M().shown = true;
}

void HideMapHost()
{
    if (M().window)
        pf::ui::ShowHostChild(M().window, false);
    M().shown = false;
}

// Answers what the last show, hide or destroy recorded, without asking the window itself.
bool MapHostShown() { return M().shown; }

void DestroyMapHost()
{
    if (M().window) {
        // Unregistered while the handle is still valid, so docking is not left with a destroyed
        // window.
        pf::UnregisterDockWindow(M().window);
        pf::ui::DestroyHostChild(M().window);
    }
    M().window = 0;
    M().shown = false;
}

pf::WindowId MapHostWindow() { return M().window; }

} // namespace waymark
