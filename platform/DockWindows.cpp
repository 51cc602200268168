/*
 * Keeps the process's list of dockable windows, one entry for each window, behind a single mutex.
 * Registering appends, and DockWindows returns a copy grouped by kind that later changes do not
 * affect.
 */
#include "platform/DockWindows.h"

#include <algorithm>
#include <mutex>

namespace zeph::platform {
namespace {

struct Entry {
    WindowId window;
    DockWindowKind kind;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries; // in registration order
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void RegisterDockWindow(WindowId window, DockWindowKind kind)
{
    if (window == 0)
        return;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // A window that is already known keeps its first kind as well as its place.
    const bool known = std::any_of(r.entries.begin(), r.entries.end(),
                                   [window](const Entry& e) { return e.window == window; });
    if (!known)
        r.entries.push_back({window, kind});
}

void UnregisterDockWindow(WindowId window)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // An unknown window removes nothing.
    std::erase_if(r.entries, [window](const Entry& e) { return e.window == window; });
}

std::vector<WindowId> DockWindows()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<WindowId> windows;
    windows.reserve(r.entries.size());
    // One pass for each kind: Host 5, Page 7, Page 9 in registration order come out as 7, 9, 5.
    for (DockWindowKind kind : {DockWindowKind::Page, DockWindowKind::Host})
        for (const Entry& e : r.entries)
            if (e.kind == kind)
                windows.push_back(e.window);
    return windows;
}

bool IsDockWindow(WindowId window)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // 0 is never registered, so it is refused without a search.
    return window != 0 && std::any_of(r.entries.begin(), r.entries.end(),
                                       [window](const Entry& e) { return e.window == window; });
}

} // namespace zeph::platform
