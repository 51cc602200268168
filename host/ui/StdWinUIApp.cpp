/*
 * Runs the main window on one process-wide StdWinUIApp: UIAppNew sets it, WindowProcedure finds it
 * again through g_app, and UIAppDestroy clears it. Window messages pass through WindowProcedure,
 * which adds the quit handling for Exit, close and destroy, and then through DispatchToHandlers to
 * the registered callbacks. The calls have an order: UIAppNew, then UIAppCreateWindow, then
 * AddHandler, which refuses entries while there is no window.
 */
#include "host/ui/StdWinUIApp.h"

#include "host/menu/MenuBuilder.h"
#include "host/menu/MenuModel.h"
#include "platform/WindowMessages.h"
#include "platform/gtk/GtkUi.h"

namespace waymark {

namespace pf = zeph::platform;

namespace {

StdWinUIApp* g_app = nullptr;

// Turns a menu of the model into the platform's description, calling itself for each submenu.
// Separators and entries with id 0 are left out, together with anything below them.
std::vector<pf::ui::MenuItemSpec> Specs(MenuHandle menu)
{
    std::vector<pf::ui::MenuItemSpec> specs;
    for (const MenuEntry& entry : MenuEntries(menu)) {
        if (entry.separator || entry.id == 0)
            continue;
        pf::ui::MenuItemSpec spec;
        spec.id = entry.id;
        spec.text = entry.text;
        if (entry.submenu)
            spec.children = Specs(entry.submenu);
        specs.push_back(std::move(spec));
    }
    return specs;
}

intptr_t WindowProcedure(const pf::Message& m)
{
    StdWinUIApp* app = g_app;
    if (!app)
        return 0;
    const WindowId window = m.window;
    switch (m.message) {
    case pf::kWmDestroy:
        // The quit message is only queued here, so the handlers below still do their stop work
        // before the message loop sees it.
        pf::PostQuitMessage(0);
        DispatchToHandlers(app, window, m.message, m.wParam, m.lParam);
        return 0;
    case pf::kWmCommand:
        // The command id is in the low 16 bits of wParam; kMenuExit, 41431, fits in them. The
        // handlers get the destroy message directly first, and the posted one brings them a second
        // call, so stop work must bear being run twice.
        if ((m.wParam & 0xFFFF) == static_cast<uintptr_t>(kMenuExit)) {
            DispatchToHandlers(app, window, pf::kWmDestroy, m.wParam, 0);
            pf::PostMessage(window, pf::kWmDestroy, 0, 0);
            DispatchToHandlers(app, window, m.message, m.wParam, m.lParam);
            return 0;
        }
        break;
    case pf::kWmSysCommand:
        // The low four bits of a system command's wParam are reserved for the system, so they are
        // masked off before the comparison.
        if ((m.wParam & 0xFFF0) == pf::kScClose && window == app->mainWindow) {
            DispatchToHandlers(app, window, pf::kWmDestroy, pf::kScClose, 0);
            pf::PostMessage(window, pf::kWmDestroy, 0, 0);
            DispatchToHandlers(app, window, m.message, m.wParam, m.lParam);
            return 0;
        }
        break;
    default:
        break;
    }
    DispatchToHandlers(app, window, m.message, m.wParam, m.lParam);
    return 0;
}

} // namespace

StdWinUIApp* UIAppNew()
{
    g_app = new StdWinUIApp;
    g_app->state = 1;
    return g_app;
}

StdWinUIApp* TheUIApp() { return g_app; }

void UIAppDestroy(StdWinUIApp* app)
{
    if (!app)
        return;
    MenuBuilderDestroy(app->menu);
    app->menu = nullptr;
    if (app->mainWindow)
        pf::ui::DestroyMainWindow(app->mainWindow);
    app->mainWindow = 0;
    // Cleared only after the window is destroyed, so a message sent during its destruction still
    // finds the table and g_app.
    app->handlers.clear();
    app->state = 2;
    if (g_app == app)
        g_app = nullptr;
    delete app;
}

bool UIAppCreateWindow(StdWinUIApp* app, const MainWindowSetup& setup)
{
    if (!app || app->mainWindow) {
        pf::PostQuitMessage(0);
        return false;
    }
    app->x = setup.x;
    app->y = setup.y;
    app->width = setup.width;
    app->height = setup.height;
    app->menu = MenuBuilderNew();
    MenuItem* file = MenuAddSubmenu(app->menu, nullptr, kMenuFile, "File");
    MenuAddSubmenu(app->menu, file, kMenuExit, "Exit");
    pf::ui::MainWindowSpec spec;
    spec.title = setup.title;
    spec.wmClass = "DlgAppMain";
    spec.background = setup.background;
    spec.x = setup.x;
    spec.y = setup.y;
    spec.width = setup.width;
    spec.height = setup.height;
    spec.menu = Specs(MenuBuilderTop(app->menu));
    app->mainWindow = pf::ui::CreateMainWindow(spec, WindowProcedure);
    if (!app->mainWindow) {
        pf::PostQuitMessage(0);
        return false;
    }
    return true;
}

bool AddHandler(StdWinUIApp* app, HandlerCallback callback, uint32_t message)
{
    if (!app || !app->mainWindow || !callback)
        return false;
    app->handlers.push_back(HandlerEntry{message, 0, 0, callback});
    return true;
}

bool DispatchToHandlers(StdWinUIApp* app, WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!app)
        return false;
    bool handled = false;
    // A handler may add handlers: walk by index over the entries there are.
    const size_t count = app->handlers.size();
    for (size_t i = 0; i < count && i < app->handlers.size(); ++i) {
        // Copied, because a callback that calls AddHandler can make the vector move its storage
        // and leave a reference dangling.
        const HandlerEntry entry = app->handlers[i];
        // Every matching callback runs, even after an earlier one has answered true.
        if ((entry.message == 0 || entry.message == message) && entry.callback(window, message, wParam, lParam))
            handled = true;
    }
    if (window == 0 && message == pf::kWmKeyDown) {
        if (wParam == 'F' && pf::ui::IsKeyHeld(pf::kVkControl))
            SetFullScreen(app, true);
        else if (wParam == static_cast<uintptr_t>(pf::kVkEscape))
            SetFullScreen(app, false);
    }
    return handled;
}

void SetFullScreen(StdWinUIApp* app, bool on)
{
    if (!app || !app->mainWindow || app->fullScreen == on)
        return;
    app->fullScreen = on;
    pf::ui::SetMenuVisible(app->mainWindow, false);
    pf::ui::SetFullScreen(app->mainWindow, on);
}

} // namespace waymark
