// Input that the program emulates for itself, posted into one of its own
// windows: the key presses and the pointer move of the on-screen navigation
// ball go into the render window's message queue and come back as that
// window's key events, like real ones, so they reach this viewer only and
// never another client of the display (no XTest, no synthetic events sent
// through the X server).
//
// The host's message queues are the real back end: the host installs it
// (SetWindowInputBackEnd) once its windows and queues run. Until then a
// stand-in serves: windows registered with it count as this process's own,
// and what is posted to one waits in its queue until the owner takes it
// (tests drain it into the user's input chain as the host would).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zeph::platform {

// A window: an X11 window id.
using WindowId = uint32_t;

struct WindowInput {
    enum Kind : int32_t { KeyDown, KeyUp, MouseMove };
    Kind kind = KeyDown;
    int32_t key = 0; // the virtual-key code of a key press or release
    int32_t x = 0;   // the pointer of a move, in client pixels, y down
    int32_t y = 0;
};

// Whether the window is one of this process's own windows; 0 never is.
bool IsOwnWindow(WindowId window);
// Appends the input to the window's queue; false (nothing posted) for a
// window that is not ours.
bool PostWindowInput(WindowId window, const WindowInput& input);

// The back end of the two calls above. Empty functions restore the
// stand-in. Returns the previous back end. Safe from any thread.
struct WindowInputBackEnd {
    std::function<bool(WindowId)> is_own_window;
    std::function<bool(WindowId, const WindowInput&)> post;
};
WindowInputBackEnd SetWindowInputBackEnd(WindowInputBackEnd back_end);

// The stand-in's registry and queues.
void RegisterInputWindow(WindowId window);
// Forgets the window and drops what waits for it.
void UnregisterInputWindow(WindowId window);
// What was posted to the window since the last call, oldest first.
std::vector<WindowInput> TakeWindowInput(WindowId window);

} // namespace zeph::platform
