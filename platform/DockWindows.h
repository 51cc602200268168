// The windows of this process that a floor map may dock into: the map host
// windows ("Orvane.HostWnd") that pages hold, in the order they were made,
// then the host's own. Only windows registered here are ever searched, so a
// window of that class made by another client of the display never receives
// the map or its clicks.
//
// The viewer program exports these functions (waymark.exports): a plug-in's
// own copy of the platform layer binds to the program's registry.
#pragma once

#include <cstdint>
#include <vector>

namespace zeph::platform {

using WindowId = uint32_t;

enum class DockWindowKind : int32_t { Page, Host };

// Adds the window (0 is ignored; a window registered again keeps its place).
void RegisterDockWindow(WindowId window, DockWindowKind kind);
void UnregisterDockWindow(WindowId window);
// The page windows in the order they were registered, then the host's.
std::vector<WindowId> DockWindows();
bool IsDockWindow(WindowId window);

} // namespace zeph::platform
