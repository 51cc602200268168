/*
 * Owns one child window of the main window and registers it as a dock page for as long as the
 * object lives. Create is the way in and yields either a complete window, still hidden, or null;
 * the other methods pass their calls on to that window.
 */
#include "control/HostWnd.h"

#include "platform/DockWindows.h"
#include "platform/gtk/GtkUi.h"

namespace viewhost {

namespace pf = zeph::platform;

std::unique_ptr<CHostWnd> CHostWnd::Create(WindowId mainWindow, int32_t x, int32_t y, int32_t width,
                                           int32_t height)
{
    std::unique_ptr<CHostWnd> self(new CHostWnd);
    // White as a control's window is; the window does nothing else itself.
    self->window_ = pf::ui::CreateHostChild(mainWindow, x, y, width, height, 0xFFFFFF,
                                            [](const pf::Message&) -> intptr_t { return 0; });
    // Returning here destroys self, whose destructor finds no window and leaves the dock registry
    // alone.
    if (!self->window_)
        return nullptr;
    pf::ui::ShowHostChild(self->window_, false);
    pf::ui::NameHostChild(self->window_, "", kHostWndClass);
    pf::ui::SetHostChildText(self->window_, kHostWndText);
    pf::RegisterDockWindow(self->window_, pf::DockWindowKind::Page);
    return self;
}

CHostWnd::~CHostWnd()
{
    if (!window_)
        return;
    // Unregistered first, so that the registry does not hold a window that has already been
    // destroyed.
    pf::UnregisterDockWindow(window_);
    pf::ui::DestroyHostChild(window_);
}

std::string CHostWnd::get_Title() const { return pf::ui::HostChildTitle(window_); }

void CHostWnd::put_Title(const std::string& title) { pf::ui::SetHostChildTitle(window_, title); }

void CHostWnd::Place(int32_t x, int32_t y, int32_t width, int32_t height)
{
    pf::ui::MoveHostChild(window_, x, y, width, height);
}

void CHostWnd::Show(bool shown) { pf::ui::ShowHostChild(window_, shown); }

void CHostWnd::Raise() { pf::ui::RaiseHostChild(window_); }

} // namespace viewhost
