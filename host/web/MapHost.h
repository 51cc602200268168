// The map host window: a plain child of the main window at its top right,
// titled and classed "Orvane.HostWnd", into which the floor map docks its
// own window. UI thread.
#pragma once

#include "platform/MessageQueue.h"

namespace waymark {

inline constexpr const char* kMapHostName = "Orvane.HostWnd";

// Makes it hidden at (0, 0), 320 x 320; false on failure.
bool CreateMapHost(zeph::platform::WindowId mainWindow);
// Makes it when missing, places it at the top right with the configured
// size and shows it on top.
void ShowMapHost(zeph::platform::WindowId mainWindow);
void HideMapHost();
bool MapHostShown();
void DestroyMapHost();
zeph::platform::WindowId MapHostWindow();

} // namespace waymark
