// What the features plug-in asks of the X server, on one connection of its
// own that the thread running the toolkit (the 3D thread) uses: the client
// size of a window and the pointer's place in it for the on-screen ball, and
// the grab of the Print key that blocks it for every client of the display.
// It also makes the floor map's windows, children of a window of another
// connection (the host's), copies their pictures to them and hands on the
// input they receive.
// Only X11Display.cpp includes Xlib. Every X error these calls raise (a
// window that is gone, a key another client holds) is trapped and answered
// as a failure; none ends the process.
#pragma once

#include <cstdint>
#include <vector>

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

// --- windows of this connection ---

struct WindowStyle {
    bool visible = true;
    bool border = false;
    // The background the server clears to (0xRRGGBB), or none: the window
    // keeps what it shows until it is painted.
    bool clear = false;
    uint32_t background = 0;
};

// A child of `parent` (any window of the display) with the title; 0 when
// the parent does not exist.
uint32_t CreateChildWindow(uint32_t parent, int32_t x, int32_t y, int32_t width, int32_t height, const char* title,
                           const WindowStyle& style);
// Hidden, taken from its parent and destroyed; nothing for a window that
// is already gone.
void DestroyChildWindow(uint32_t window);
bool MoveResizeWindow(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height);
// The window's (any window of the display) size changes arrive as Resized
// events; false when it does not exist.
bool WatchSize(uint32_t window);
void RaiseWindow(uint32_t window);
void FocusWindow(uint32_t window);
bool WindowExists(uint32_t window);
// Whether one of the window's children has that title.
bool HasChildTitled(uint32_t window, const char* title);
// Cuts the window to a rectangle with rounded corners (X Shape extension).
bool ShapeRoundedWindow(uint32_t window, int32_t width, int32_t height, int32_t corner_w, int32_t corner_h);
// Copies 32-bit pixels (0xAARRGGBB in memory order of the machine, rows of
// `stride` bytes) to the window's top-left corner.
bool PutPixels(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

struct WindowEvent {
    enum class Kind { Exposed, Resized, ButtonDown, ButtonUp, Motion, Wheel, Destroyed };
    Kind kind = Kind::Exposed;
    uint32_t window = 0;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0; // Resized
    int32_t button = 0;            // 1 left, 2 middle, 3 right
    int32_t wheel = 0;             // +120 a notch away from the user
    bool left_held = false;        // Motion: only the left button is down
};
// The input and state changes of the windows made here, in order, since
// the last call.
std::vector<WindowEvent> TakeWindowEvents();

} // namespace hxfeatures::x11
