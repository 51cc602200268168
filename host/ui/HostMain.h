// The program's spine on the UI thread: the start-up up to the shown main
// window, the lifecycle handler, the message loop and the shutdown.
#pragma once

#include <cstdint>

namespace waymark {

// Runs the viewer: start-up, message loop, shutdown; the exit code.
// `logon` ("name@host[:port]", checked by the caller) wins over the
// configuration's session log-on.
int HostMain(const char* logon = nullptr);
// Whether the loop is running (set from the main window's creation until
// quit is asked for).
bool IsHostRunning();
// Asks the running viewer to quit as the window's close does.
void RequestQuit();

} // namespace waymark
