// A child window with a GLX-capable visual and its own colormap, made by a
// thread on the render windows' X connection (not the UI thread's) (a render window inside a host
// window of another thread). Its events become messages of the creating
// thread's queue, in Windows terms: key messages carry virtual-key codes,
// mouse messages the client position (signed 16-bit words) and the key-state
// bits, double clicks come from the timing of presses. Client messages of
// other programs are ignored: nothing outside the process can inject input.
#pragma once

#include "platform/MessageQueue.h"
#include "platform/x11/GlxRequest.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zeph::platform {

enum class CursorKind : int32_t { Arrow = 0, Hand = 1, Wait = 2 };

class GlChildWindow {
public:
    // Opens the thread's connection and makes the window, mapped, as a child
    // of `parent` with the given client size; registers it with `procedure`
    // under the calling thread. Null, with the reason in `error`, on failure.
    static std::unique_ptr<GlChildWindow> Create(WindowId parent, int32_t width, int32_t height,
                                                 const GlxRequest& request, WindowProc procedure, std::string& error);
    ~GlChildWindow();
    GlChildWindow(const GlChildWindow&) = delete;
    GlChildWindow& operator=(const GlChildWindow&) = delete;

    WindowId Id() const { return window_; }
    // Sends WM_DESTROY to the procedure, destroys the window and forgets it.
    void Destroy();

    // The following may be called from any thread.
    void Resize(int32_t width, int32_t height);
    // On: the keyboard focus to this window; off: to the top-level window
    // of the host (when this window has it).
    void SetFocus(bool on);
    // A pointer grab for the window (SetCapture), or its release.
    void Capture(bool on);
    bool GetClientSize(int32_t& width, int32_t& height) const;
    void SetCursor(CursorKind kind);
    // Whether the pointer lies strictly inside the window.
    bool PointerInside() const;
    // Keeps the screen saver from starting while suspended; false when the
    // server has no screen saver extension.
    bool SuspendScreenSaver(bool suspend);

private:
    GlChildWindow() = default;
    void Pump();
    void Translate(void* event);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    WindowId window_ = 0;
    int pump_ = 0;
};

} // namespace zeph::platform
