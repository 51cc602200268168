// What the features plug-in asks of the X server, on one connection of its
// own that the thread running the toolkit (the 3D thread) uses: the client
// size of a window and the pointer's place in it for the on-screen ball, and
// the grab of the Print key that blocks it for every client of the display.
// Only X11Display.cpp includes Xlib. Every X error these calls raise (a
// window that is gone, a key another client holds) is trapped and answered
// as a failure; none ends the process.
#pragma once

#include <cstdint>

namespace hxfeatures::x11 {

// Whether the display can be reached (the connection is opened on first use).
bool DisplayAvailable();
// The window's inside size in pixels; false for a window that does not exist.
bool GetClientSize(uint32_t window, int32_t& width, int32_t& height);
// The pointer relative to the window's top-left corner (y down), also when
// it is outside the window; false for a window that does not exist.
bool GetPointer(uint32_t window, int32_t& x, int32_t& y);

enum class GrabResult { Grabbed, HeldByAnother, NoKey, NoDisplay };
// Grabs Print with any modifiers on the root window, so that its presses
// and releases come to this connection (which drops them) and to no other
// client.
GrabResult GrabPrintKey();
void UngrabPrintKey();
bool IsPrintKeyGrabbed();

} // namespace hxfeatures::x11
