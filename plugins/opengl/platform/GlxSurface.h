// The OpenGL device's window and drawing surface on X11 and GLX. This header
// is the whole of what the device sees of the window system: windows are
// X11 window ids (32-bit), messages come out already translated into the
// terms of the device's window procedure (virtual-key codes, key-state
// bits, double clicks), and a surface is a GLX context on a window or on a
// pbuffer. Only GlxSurface.cpp includes X11 and GLX headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rtgl {

class GLLog;

// What a surface asks for.
struct SurfaceRequest {
    uint8_t colorBits = 24;
    uint8_t alphaBits = 0;
    uint8_t depthBits = 24;
    uint8_t stencilBits = 0;
    int32_t multisamples = -1; // -1: left to the driver
    bool stereo = false;
    bool offscreen = false;
};

// One device window: an own window (remoteHandle 0) or one given by its id.
struct WindowRecord {
    uint32_t remoteHandle = 0;
    uint32_t window = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 320;
    uint32_t height = 240;
    bool fullscreen = false;
    uint8_t bpp = 24;
    bool drawBorders = true;
    bool show = true;
    bool sizeable = false;
    std::string title = "gldevwnd";
    std::string className = "OpenGL";
};

// A message of the device window, as the window procedure takes it.
struct WindowMessage {
    enum Kind : int32_t { kNone, kClose, kKeyDown, kKeyUp, kMouseMove, kButtonDown, kButtonUp, kDoubleClick };
    // Key-state bits of mouse messages.
    static constexpr uint32_t kLeft = 0x1, kRight = 0x2, kShift = 0x4, kControl = 0x8, kMiddle = 0x10;
    // Virtual-key codes of the keys the device cares about.
    static constexpr int32_t kVkShift = 0x10, kVkControl = 0x11, kVkLShift = 0xA0, kVkRShift = 0xA1,
                             kVkLControl = 0xA2, kVkRControl = 0xA3;

    Kind kind = kNone;
    int32_t key = 0;      // virtual-key code of a key message
    int32_t button = 0;   // 1 left, 2 right, 4 middle
    uint32_t keyState = 0;
    int32_t x = 0;        // pointer in client pixels, y downward
    int32_t y = 0;
};

// Turns presses into double clicks: a press of the same button within the
// double-click time and a few pixels of the previous press is a double
// click (and the press after a double click is a plain press again).
class ClickTimer {
public:
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int32_t kSlop = 4;

    bool IsDoubleClick(int32_t button, uint32_t time_ms, int32_t x, int32_t y);

private:
    int32_t button_ = 0;
    uint32_t time_ = 0;
    int32_t x_ = 0;
    int32_t y_ = 0;
    bool armed_ = false;
};

namespace glx {

// Whether an X display can be reached (freeglut and every window need one).
bool DisplayAvailable();
// The size of the screen; false without a display.
bool GetDesktopSize(uint32_t& width, uint32_t& height);
// The GLX extension string of the display; empty without one.
std::string QueryExtensions();
// GLX 1.3 or later: pbuffers without an extension.
bool HasPbuffers();
// An entry point of the GL library or the window system; null when unknown.
void* GetProcAddress(const char* name);
// The renderer's name and its GL version text ("4.5 ... Mesa 22.3.6")
// without making a context, where the display offers that query; false
// otherwise.
bool QueryRenderer(std::string& renderer, std::string& version);

class Window {
public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // An own window made from the record, with a visual that suits the
    // request, or the record's remote window (its client rectangle fills
    // x, y, width and height). Null on failure, with the error logged.
    // `multisample`: the driver offers multisampling (a request for samples
    // then picks a multisampled visual).
    static std::unique_ptr<Window> Create(WindowRecord& record, const SurfaceRequest& request, bool multisample,
                                          const GLLog& log);

    uint32_t Handle() const { return handle_; }
    bool IsOwn() const { return own_; }
    // The client size now.
    bool GetClientSize(uint32_t& width, uint32_t& height) const;
    // Takes at most one pending message of this window; false when none
    // (messages the procedure does not know are taken and answer kNone).
    bool NextMessage(WindowMessage& message);
    // Puts a raw button or motion event of this window in its queue, as the
    // server would (tests drive the message pump with it). Button 0 moves.
    void PostPointerEvent(bool press, int32_t button, uint32_t time_ms, int32_t x, int32_t y, uint32_t key_state);
    void PostKeyEvent(bool press, bool shift_key);
    void PostClose();
    // Sets the client size of an own window, as a user's dragging would.
    void Resize(uint32_t width, uint32_t height);

private:
    Window() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint32_t handle_ = 0;
    bool own_ = false;
    bool fullscreen_ = false;
    const GLLog* log_ = nullptr;
    ClickTimer clicks_;
};

// A rendering context on a window or a pbuffer.
class Surface {
public:
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // A window surface on `window`, or with request.offscreen (and
    // `pbuffers`) a pbuffer of the record's size, which is reduced to what
    // the driver gives. Null on failure, with the errors logged. The new
    // context is current.
    static std::unique_ptr<Surface> Create(const SurfaceRequest& request, WindowRecord& record, Window* window,
                                           bool pbuffers, bool multisample, const GLLog& log);

    bool MakeCurrent();
    static void ReleaseCurrent();
    void Swap();
    // Swap interval 1 where the display offers swap control.
    void SetSwapInterval(int32_t interval);
    bool IsOffscreen() const { return offscreen_; }
    bool IsDoubleBuffered() const { return double_buffered_; }

    // What the pixel format gave.
    uint8_t colorBits = 0;
    uint8_t alphaBits = 0;
    uint8_t depthBits = 0;
    uint8_t stencilBits = 0;
    int32_t multisamples = -1;
    bool stereo = false;

private:
    Surface() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool offscreen_ = false;
    bool double_buffered_ = true;
    const GLLog* log_ = nullptr;
};

} // namespace glx
} // namespace rtgl
