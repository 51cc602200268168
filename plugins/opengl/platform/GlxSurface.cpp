// X11 and GLX behind GlxSurface.h. All windows and surfaces of the process
// share one display connection, opened after XInitThreads; each window takes
// only its own events from it. Calls that the server may refuse (a remote
// window id, a pbuffer too large) run with an error trap, since Xlib's own
// handler ends the process.
#include "plugins/opengl/platform/GlxSurface.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/GlxVisual.h"
#include "plugins/opengl/GLLog.h"

namespace rtgl {

// The press is compared with the last recorded one and then recorded itself, so a press that comes
// too late, too far away or with another button is not lost: it becomes the first half of a new
// pair.
bool ClickTimer::IsDoubleClick(int32_t button, uint32_t time_ms, int32_t x, int32_t y)
{
    const bool dbl = armed_ && button == button_ && time_ms - time_ <= kDoubleClickMs &&
                     std::abs(x - x_) <= kSlop && std::abs(y - y_) <= kSlop;
    // A double click uses up the pair: a third press starts a new one.
    armed_ = !dbl;
    button_ = button;
    time_ = time_ms;
    x_ = x;
    y_ = y;
    return dbl;
}

namespace glx {
namespace {

// Xlib must know about threads before its first call.
[[maybe_unused]] const bool g_threads = (XInitThreads(), true);

// Never closed: closing it unloads the GL driver, whose state other
// modules of the process may still hold until they go.
struct SharedDisplay {
    // Lets one thread open the connection while others that ask at the same moment wait for its
    // result.
    std::once_flag once;
    Display* display = nullptr;
};

SharedDisplay g_shared;

// A failed open is remembered like a successful one: the call is not repeated, and later callers
// get the same null. Callers must therefore test the result before they hand it to Xlib.
Display* GetDisplay()
{
    std::call_once(g_shared.once, [] { g_shared.display = XOpenDisplay(nullptr); });
    return g_shared.display;
}

// The GL vendor library (libGLX_mesa, libGLX_nvidia ...) hooks itself into
// the display connection, which outlives this device: it stays loaded for
// the life of the process, so that the connection never points into an
// unloaded library when the device is unloaded, and what it keeps stays
// reachable.
void KeepVendorLibrariesLoaded()
{
    static std::once_flag once;
    // Runs once per process, so the first call must come when a vendor library is already loaded.
    // Surface::Create calls it after a context has been made, which has brought that library in.
    std::call_once(once, [] {
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void*) {
                const char* name = info->dlpi_name;
                // The slash and the underscore narrow the match to vendor libraries: a path ending
                // in "/libGLX_mesa.so.0" matches, "/libGLX.so.0" does not. RTLD_NOLOAD finds the
                // copy that is already in memory instead of loading one, and RTLD_NODELETE marks
                // that copy as permanent. The handle is dropped on purpose, since nothing is to be
                // closed later.
                if (name && std::strstr(name, "/libGLX_") && !std::strstr(name, "/libGLX_indirect"))
                    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                // Zero continues the walk over the loaded objects; another value would end it at
                // the first one.
                return 0;
            },
            nullptr);
    });
}

// Without a display every window fails; the reason is said once per
// process, not at every try of the device.
std::atomic<bool> g_no_display_said{false};

void SayNoDisplay(const GLLog& log)
{
    // exchange returns the old value, so of several threads that fail together just the first sees
    // false and goes on to log.
    if (g_no_display_said.exchange(true))
        return;
    // With a null argument this gives the name that XOpenDisplay(nullptr) would use, taken from
    // DISPLAY, and an empty text when that is not set.
    const char* name = XDisplayName(nullptr);
    if (name && *name)
        log.Error("GL: cannot open display %s.", name);
    else
        log.Error("GL: cannot open display (DISPLAY is not set).");
}

// Records X errors instead of ending the process while it lives.
std::atomic<int> g_trapped{0};

// Xlib ignores the return value; returning at all is what keeps the process alive. Each error
// overwrites the code before it, which suffices for the callers here, as they test for nonzero.
int TrapHandler(Display*, XErrorEvent* event)
{
    g_trapped = event->error_code;
    return 0;
}

// Scope guard around requests that the server may refuse. Xlib sends requests without waiting, so
// an error arrives later than the call that caused it; the round trips tie errors to the right
// scope. Handler and g_trapped belong to the whole process, and a new trap resets the code, so
// read Error() before another trap is set.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        // Errors of requests made before the trap must reach the old handler; without this round
        // trip they would be counted against the trapped calls.
        XSync(display_, False);
        g_trapped = 0;
        previous_ = XSetErrorHandler(TrapHandler);
    }
    ~ErrorTrap()
    {
        // Collects errors still on their way while the trap is in place. Were the old handler put
        // back first, a late error would go to it and could end the process.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    // The first error since the trap was set (0: none), after a round trip.
    int Error()
    {
        // Without the round trip the code could still be 0 although the server is about to report
        // a failure.
        XSync(display_, False);
        return g_trapped;
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// The device's request in the terms of the shared choice of a
// configuration.
zeph::platform::GlxRequest Shared(const SurfaceRequest& request)
{
    // The offscreen flag has no counterpart here; it travels separately, as the pbuffer argument
    // of ChooseConfig.
    zeph::platform::GlxRequest shared;
    shared.colorBits = request.colorBits;
    shared.alphaBits = request.alphaBits;
    shared.depthBits = request.depthBits;
    shared.stencilBits = request.stencilBits;
    shared.multisamples = request.multisamples;
    shared.stereo = request.stereo;
    return shared;
}

int ConfigAttrib(Display* display, GLXFBConfig config, int attribute)
{
    return zeph::platform::GlxConfigAttrib(display, config, attribute);
}

// Gives null when no configuration satisfies the request. A visual of 0 stands for no window
// visual, as Surface::Create passes it for a pbuffer.
GLXFBConfig ChooseConfig(Display* display, const SurfaceRequest& request, bool pbuffer, bool multisample,
                         VisualID visual)
{
    return zeph::platform::ChooseGlxConfig(display, Shared(request), pbuffer, multisample, visual);
}

GLXFBConfig ClassicConfig(Display* display, const SurfaceRequest& request, VisualID visual)
{
    return zeph::platform::ClassicGlxConfig(display, Shared(request), visual);
}

// The settings of a request that no format offers, as "Name=value" texts:
// each one that alone stands in the way; when none does alone, every one
// that asks for more than the plainest format.
std::string MissingSettings(Display* display, const SurfaceRequest& request, bool pbuffer, bool multisample,
                            VisualID visual)
{
    // One setting of the request with its value for the log text, whether it demands anything, and
    // a function that resets just this field to its undemanding value.
    struct Setting {
        const char* name;
        int value;
        bool asked;
        void (*relax)(SurfaceRequest&);
    };
    // Stereo and multisampling are not counted for a pbuffer. Multisamples is relaxed to -1, the
    // bit counts to 0.
    const Setting settings[] = {
        {"Stereo", request.stereo ? 1 : 0, !pbuffer && request.stereo, [](SurfaceRequest& r) { r.stereo = false; }},
        {"Multisamples", request.multisamples, !pbuffer && multisample && request.multisamples > 0,
         [](SurfaceRequest& r) { r.multisamples = -1; }},
        {"Alpha", request.alphaBits, request.alphaBits > 0, [](SurfaceRequest& r) { r.alphaBits = 0; }},
        {"ZBuffer", request.depthBits, request.depthBits > 0, [](SurfaceRequest& r) { r.depthBits = 0; }},
        {"Stencil", request.stencilBits, request.stencilBits > 0, [](SurfaceRequest& r) { r.stencilBits = 0; }},
    };
    // Suppose Alpha=8, ZBuffer=32 and Stencil=8 were asked. If dropping the depth alone makes a
    // choice succeed, the result is "ZBuffer=32". If no single drop helps, it is "Alpha=8,
    // ZBuffer=32, Stencil=8". With nothing asked it is empty, which the caller tests before
    // logging.
    std::string alone, all;
    for (const Setting& setting : settings) {
        if (!setting.asked)
            continue;
        const std::string text = std::string(setting.name) + "=" + std::to_string(setting.value);
        all += (all.empty() ? "" : ", ") + text;
        // A fresh copy for every test, so that one setting is relaxed at a time and earlier
        // relaxations do not pile up.
        SurfaceRequest relaxed = request;
        setting.relax(relaxed);
        if (ChooseConfig(display, relaxed, pbuffer, multisample, visual))
            alone += (alone.empty() ? "" : ", ") + text;
    }
    return alone.empty() ? all : alone;
}

// Returns 0 when the window cannot be queried. The trap is needed because the id may be a remote
// one, whose window can vanish at any time.
VisualID WindowVisual(Display* display, ::Window window)
{
    XWindowAttributes attributes{};
    ErrorTrap trap(display);
    if (!XGetWindowAttributes(display, window, &attributes) || trap.Error())
        return 0;
    return attributes.visual ? attributes.visual->visualid : 0;
}

// False asks the server to create the atom if it does not exist yet, so the result does not depend
// on a window manager having used it before.
Atom DeleteAtom(Display* display) { return XInternAtom(display, "WM_DELETE_WINDOW", False); }

// Waits (boundedly) until the server has mapped the window, so that focus
// can be given to it.
void WaitMapped(Display* display, ::Window window)
{
    // A blocking wait could hang for good if the window is not mapped, so the queue is polled
    // every millisecond for up to two seconds. Running out of time is not reported; the caller has
    // to cope with a window that is still unmapped.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    XEvent event;
    while (std::chrono::steady_clock::now() < end) {
        // Takes the MapNotify of this window out of the queue and leaves other events for
        // NextMessage. It arrives because Window::Create selects StructureNotifyMask.
        if (XCheckTypedWindowEvent(display, window, MapNotify, &event))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Translates an X state mask into the message's bits. X counts the middle button as 2 and the
// right one as 3, hence the crossed pairs: Button3Mask | ShiftMask becomes kRight | kShift.
uint32_t KeyState(unsigned int state)
{
    uint32_t bits = 0;
    if (state & Button1Mask)
        bits |= WindowMessage::kLeft;
    if (state & Button3Mask)
        bits |= WindowMessage::kRight;
    if (state & Button2Mask)
        bits |= WindowMessage::kMiddle;
    if (state & ShiftMask)
        bits |= WindowMessage::kShift;
    if (state & ControlMask)
        bits |= WindowMessage::kControl;
    return bits;
}

// X buttons 1, 2, 3 are left, middle, right.
int32_t ButtonOf(unsigned int x_button)
{
    switch (x_button) {
    case Button1:
        return 1;
    case Button2:
        // The message codes are 1 left, 2 right, 4 middle, so X's 2 turns into 4 and X's 3 into 2.
        // ButtonBit and PostPointerEvent rely on the same codes.
        return 4;
    case Button3:
        return 2;
    default:
        // Zero tells NextMessage to report no button, as for the wheel, which X delivers as
        // presses of higher buttons.
        return 0;
    }
}

// Any code other than 1 and 2 counts as the middle button, so 0 must be filtered out before the
// call, as NextMessage does.
uint32_t ButtonBit(int32_t button)
{
    return button == 1 ? WindowMessage::kLeft : button == 2 ? WindowMessage::kRight : WindowMessage::kMiddle;
}

// Maps Shift, Control, letters and digits; other keys give 0. Left and right variants of a
// modifier are not told apart.
int32_t VirtualKey(KeySym sym)
{
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return WindowMessage::kVkShift;
    case XK_Control_L:
    case XK_Control_R:
        return WindowMessage::kVkControl;
    default:
        break;
    }
    // The letters' keysyms are contiguous, so the distance from XK_a gives the capital: XK_c is 2
    // further and becomes 'A' + 2 = 'C'. Lower-case symbols suffice, because NextMessage looks up
    // the unshifted one.
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<int32_t>('A' + (sym - XK_a));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<int32_t>('0' + (sym - XK_0));
    return 0;
}

} // namespace

bool DisplayAvailable() { return GetDisplay() != nullptr; }

// Reports the size of the default screen. Without a display it returns false and leaves both
// outputs as they were.
bool GetDesktopSize(uint32_t& width, uint32_t& height)
{
    Display* display = GetDisplay();
    if (!display)
        return false;
    width = static_cast<uint32_t>(DisplayWidth(display, DefaultScreen(display)));
    height = static_cast<uint32_t>(DisplayHeight(display, DefaultScreen(display)));
    return true;
}

// Yields an empty string both without a display and when GLX returns no text, so callers can
// search the result without a null test.
std::string QueryExtensions()
{
    Display* display = GetDisplay();
    if (!display)
        return {};
    const char* text = glXQueryExtensionsString(display, DefaultScreen(display));
    return text ? text : "";
}

// Pbuffers are part of GLX from 1.3 on: 1.2 gives false, 1.3 and 1.4 give true. The null display
// is tested first, so GLX is not asked without a connection.
bool HasPbuffers()
{
    Display* display = GetDisplay();
    int major = 0, minor = 0;
    return display && glXQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 3));
}

// A non-null result does not prove that the function is supported, since GLX may return a stub for
// an unknown name. Look for the extension in QueryExtensions first, as QueryRenderer and
// SetSwapInterval do.
void* GetProcAddress(const char* name)
{
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// Learns the renderer's name and version from GLX alone, without creating a context. Both outputs
// are written at the end, so on false they keep their old values.
bool QueryRenderer(std::string& renderer, std::string& version)
{
    Display* display = GetDisplay();
    // The added blanks make the first and last names searchable like the others, as a whole word:
    // a longer name that merely contains the wanted one does not match.
    const std::string extensions = " " + QueryExtensions() + " ";
    if (!display || extensions.find(" GLX_MESA_query_renderer ") == std::string::npos)
        return false;
    using QueryString = const char* (*)(Display*, int, int, int);
    using QueryInteger = Bool (*)(Display*, int, int, int, unsigned int*);
    auto query_string = reinterpret_cast<QueryString>(GetProcAddress("glXQueryRendererStringMESA"));
    auto query_integer = reinterpret_cast<QueryInteger>(GetProcAddress("glXQueryRendererIntegerMESA"));
    if (!query_string || !query_integer)
        return false;
    const int screen = DefaultScreen(display);
    const char* name = query_string(display, screen, 0, 0x8184 /* GLX_RENDERER_DEVICE_ID_MESA */);
    // The first query fills two numbers, major and minor, the second three, so the array sizes
    // must not shrink.
    unsigned int gl[2] = {0, 0};
    unsigned int driver[3] = {0, 0, 0};
    if (!name || !query_integer(display, screen, 0, 0x818B /* compatibility profile version */, gl) ||
        !query_integer(display, screen, 0, 0x8185 /* GLX_RENDERER_VERSION_MESA */, driver))
        return false;
    renderer = name;
    // Five numbers of at most ten digits and 33 fixed characters make 83, so the text fits with
    // its end mark.
    char text[96];
    std::snprintf(text, sizeof text, "%u.%u (Compatibility Profile) Mesa %u.%u.%u", gl[0], gl[1], driver[0], driver[1],
                  driver[2]);
    version = text;
    return true;
}

// ---- windows -----------------------------------------------------------

struct Window::Impl {
    // Borrowed from GetDisplay and shared with other windows and surfaces, so the destructor must
    // not close it.
    Display* display = nullptr;
    // Stays 0 for a remote window, for which no colormap is created; the destructor frees it only
    // when set.
    Colormap colormap = 0;
    Atom deleteAtom = 0;
};

// A remote window belongs to someone else and is left untouched. An owned one is destroyed first,
// then its colormap, then its remaining events are removed from the shared queue, where they would
// otherwise pile up.
Window::~Window()
{
    if (!impl_ || !own_)
        return;
    Display* display = impl_->display;
    {
        // The server may have destroyed the window already; then the request fails and is logged
        // instead of ending the process.
        ErrorTrap trap(display);
        XDestroyWindow(display, handle_);
        if (trap.Error())
            log_->Error("GL: Could not destroy window.");
        else
            log_->Debug("GL: window destroyed.");
    }
    if (impl_->colormap)
        XFreeColormap(display, impl_->colormap);
    // Events of the window that nobody will take any more.
    XSync(display, False);
    XEvent event;
    const ::Window window = handle_;
    auto mine = [](Display*, XEvent* e, XPointer arg) -> Bool {
        return e->xany.window == *reinterpret_cast<const ::Window*>(arg);
    };
    // The sync above has brought in what the server still had to send, such as the notice of the
    // destruction. The predicate removes events with this window's id and leaves those of other
    // windows queued. The id goes through the argument because a lambda that captures could not
    // become a plain function pointer.
    while (XCheckIfEvent(display, &event, mine, reinterpret_cast<XPointer>(const_cast<::Window*>(&window)))) {
    }
    log_->Debug("GL: window class unregistered.");
    log_->Debug("*** GLshutdown_end");
}

// Either adopts the window named by record.remoteHandle or creates an own one; null means failure.
// The record works both ways: it describes the wish and receives the handle, and for a remote
// window also its real position and size.
std::unique_ptr<Window> Window::Create(WindowRecord& record, const SurfaceRequest& request, bool multisample,
                                       const GLLog& log)
{
    Display* display = GetDisplay();
    if (!display) {
        SayNoDisplay(log);
        log.Debug("*** GLinit_end");
        return nullptr;
    }
    std::unique_ptr<Window> window(new Window);
    window->impl_ = std::make_unique<Impl>();
    window->impl_->display = display;
    // Only the address is kept, and the destructor logs through it, so the log must outlive the
    // window.
    window->log_ = &log;

    if (record.remoteHandle != 0) {
        XWindowAttributes attributes{};
        // The remote id comes from outside and may name no window at all; the server's refusal
        // then becomes a null result.
        ErrorTrap trap(display);
        if (!XGetWindowAttributes(display, record.remoteHandle, &attributes) || trap.Error()) {
            log.Error("GL: Failed to register the window class (%s).", record.className.c_str());
            return nullptr;
        }
        window->handle_ = record.remoteHandle;
        // Makes the destructor and Resize leave the window alone, and GetClientSize query it under
        // a trap.
        window->own_ = false;
        record.window = record.remoteHandle;
        record.x = attributes.x;
        record.y = attributes.y;
        record.width = static_cast<uint32_t>(attributes.width);
        record.height = static_cast<uint32_t>(attributes.height);
        record.fullscreen = false;
        log.Debug("GL: got remote window handle 0x%x.", record.remoteHandle);
        log.Debug("GL: window is %dx%d.", attributes.width, attributes.height);
        return window;
    }

    log.Debug("GL: class \"%s\" registered.", record.className.c_str());
    const int screen = DefaultScreen(display);
    const ::Window root = RootWindow(display, screen);
    // A local copy, so that falling back to windowed mode does not change the caller's record.
    bool fullscreen = record.fullscreen;
    if (fullscreen) {
        // The screen's mode is not switched: only a window of the screen's
        // own size can cover it.
        if (record.width != static_cast<uint32_t>(DisplayWidth(display, screen)) ||
            record.height != static_cast<uint32_t>(DisplayHeight(display, screen))) {
            log.Error("GL: This mode(%dx%dx%d) is not supported in fullscreen.", record.width, record.height,
                      record.bpp);
            // Creation goes on in a window: a request for 1024x768 on a 1920x1080 screen logs the
            // error and yields a 1024x768 window.
            fullscreen = false;
        }
    }
    if (fullscreen)
        record.x = record.y = 0;

    // The surface says which settings could not be had; the window takes
    // the closest visual.
    GLXFBConfig config = zeph::platform::ChooseGlxWindowConfig(display, Shared(request), multisample);
    // Two failures end in the same null: no configuration was found, or the one found has no X
    // visual and so cannot be used for a window.
    XVisualInfo* visual = config ? glXGetVisualFromFBConfig(display, config) : nullptr;
    if (!visual) {
        log.Error("GL: PB: choose pixel format failed.");
        log.Debug("*** GLinit_end");
        return nullptr;
    }
    XSetWindowAttributes attributes{};
    // The chosen visual may differ from the root window's, and a window must have a colormap of
    // its own visual, or the server refuses to create it.
    window->impl_->colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    attributes.colormap = window->impl_->colormap;
    attributes.background_pixel = 0;
    // Given explicitly because the default copies the parent's border, which the server rejects
    // when the depths differ.
    attributes.border_pixel = 0;
    // StructureNotifyMask delivers the MapNotify that WaitMapped waits for; the others feed the
    // keyboard and mouse cases of NextMessage.
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask;
    // X refuses a window with a side of 0, so 0 becomes 1 here; the record keeps the number it was
    // given.
    const unsigned int width = std::max(1u, record.width);
    const unsigned int height = std::max(1u, record.height);
    const ::Window handle =
        XCreateWindow(display, root, record.x, record.y, width, height, 0, visual->depth, InputOutput,
                      visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    // Must come after XCreateWindow, which still reads the depth and the visual from this
    // structure.
    XFree(visual);
    if (!handle) {
        log.Error("GL: Failed to register the window class (%s).", record.className.c_str());
        return nullptr;
    }
    // X resource ids use no more than 29 bits, so the narrower type loses nothing.
    window->handle_ = static_cast<uint32_t>(handle);
    window->own_ = true;
    window->fullscreen_ = fullscreen;
    record.window = window->handle_;

    XStoreName(display, handle, record.title.c_str());
    XClassHint class_hint{};
    // The hint's fields are pointers to non-const characters, hence the copy; it must live until
    // XSetClassHint has read it.
    std::string res_name = record.className;
    class_hint.res_name = res_name.data();
    class_hint.res_class = res_name.data();
    XSetClassHint(display, handle, &class_hint);
    window->impl_->deleteAtom = DeleteAtom(display);
    // Announces that the window handles closing itself. The window manager then sends a message,
    // which NextMessage turns into kClose. Without this it may cut the connection instead, and
    // that one is shared by the other windows.
    XSetWMProtocols(display, handle, &window->impl_->deleteAtom, 1);

    XSizeHints hints{};
    // Marks the position as deliberately chosen; otherwise a window manager is free to place the
    // window where it likes.
    hints.flags = USPosition | PPosition;
    hints.x = record.x;
    hints.y = record.y;
    // Equal minimum and maximum sizes keep the user from resizing: for 800x600 both are 800x600.
    // Resize has to clear these hints before it can change the size.
    if (!record.sizeable || fullscreen) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = static_cast<int>(width);
        hints.min_height = hints.max_height = static_cast<int>(height);
    }
    XSetWMNormalHints(display, handle, &hints);
    if (!record.drawBorders || fullscreen) {
        // Motif hints: no decorations.
        const long motif[5] = {2, 0, 0, 0, 0};
        const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        // Xlib expects data of format 32 as an array of long, even where long has 64 bits. That is
        // why the values are declared long and not as 32-bit integers.
        XChangeProperty(display, handle, atom, atom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
    if (fullscreen) {
        const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
        const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        // Written straight into the property because the window is not mapped yet: window managers
        // read the initial state when the window is mapped. The block must therefore stay before
        // XMapRaised.
        XChangeProperty(display, handle, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&full), 1);
    }
    if (record.show) {
        XMapRaised(display, handle);
        // The server rejects input focus for a window that is not viewable, so mapping has to be
        // complete first. The trap below covers the case that the wait ran out.
        WaitMapped(display, handle);
        ErrorTrap trap(display);
        XSetInputFocus(display, handle, RevertToParent, CurrentTime);
    }
    XSync(display, False);
    log.Debug("GL: surface %dx%d(%s) created.", record.width, record.height, fullscreen ? "fullscreen" : "windowed");
    return window;
}

// Asks the server for the current size rather than trusting the record, as the user or a window
// manager may have changed it. On false the outputs keep their values.
bool Window::GetClientSize(uint32_t& width, uint32_t& height) const
{
    Display* display = impl_->display;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (own_) {
        if (!XGetGeometry(display, handle_, &root, &x, &y, &w, &h, &border, &depth))
            return false;
    } else {
        // Another owner can destroy the window between two calls, so the query runs under a trap.
        // Own windows skip the extra round trips that a trap costs.
        ErrorTrap trap(display);
        if (!XGetGeometry(display, handle_, &root, &x, &y, &w, &h, &border, &depth) || trap.Error())
            return false;
    }
    width = w;
    height = h;
    return true;
}

// Takes one event of this window from the shared queue without blocking. False means that none is
// waiting. True may also come with a message that kept its default kind, for events of no
// interest, so a caller that drains the queue goes on until false.
bool Window::NextMessage(WindowMessage& message)
{
    Display* display = impl_->display;
    XEvent event;
    ::Window window = handle_;
    // Xlib calls this with the connection locked, so it must not call Xlib itself; it merely
    // compares ids.
    auto mine = [](Display*, XEvent* e, XPointer arg) -> Bool {
        return e->xany.window == *reinterpret_cast<::Window*>(arg);
    };
    if (!XCheckIfEvent(display, &event, mine, reinterpret_cast<XPointer>(&window)))
        return false;
    // Clears what the caller's object held from an earlier event, as the cases below fill only the
    // fields they need.
    message = WindowMessage{};
    switch (event.type) {
    case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == impl_->deleteAtom)
            message.kind = WindowMessage::kClose;
        break;
    case KeyPress:
    case KeyRelease:
        message.kind = event.type == KeyPress ? WindowMessage::kKeyDown : WindowMessage::kKeyUp;
        // Index 0 picks the symbol without modifiers, so a key gives the same code whether Shift
        // is held or not. An unmapped key still produces a message, with key 0.
        message.key = VirtualKey(XLookupKeysym(&event.xkey, 0));
        break;
    case MotionNotify:
        message.kind = WindowMessage::kMouseMove;
        message.keyState = KeyState(event.xmotion.state);
        message.x = event.xmotion.x;
        message.y = event.xmotion.y;
        break;
    case ButtonPress:
    case ButtonRelease: {
        const int32_t button = ButtonOf(event.xbutton.button);
        if (!button)
            break; // wheel and extra buttons
        message.button = button;
        message.x = event.xbutton.x;
        message.y = event.xbutton.y;
        // X reports the state before the event; the procedure wants it after.
        message.keyState = KeyState(event.xbutton.state);
        // A left press with nothing else held arrives with state 0 and leaves with kLeft; its
        // release arrives with the left bit set and leaves with 0.
        if (event.type == ButtonPress) {
            message.keyState |= ButtonBit(button);
            // Only presses reach the click timer. A second press that completes a pair is reported
            // as kDoubleClick in place of kButtonDown, not in addition to it.
            message.kind = clicks_.IsDoubleClick(button, static_cast<uint32_t>(event.xbutton.time), message.x, message.y)
                               ? WindowMessage::kDoubleClick
                               : WindowMessage::kButtonDown;
        } else {
            message.keyState &= ~ButtonBit(button);
            message.kind = WindowMessage::kButtonUp;
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// Sends a pointer event through the server to the window, so that it comes back through
// NextMessage like real input. Button 0 means a movement, and press is then ignored; otherwise the
// codes are those of ButtonOf. For a press or release, key_state is the state before the event,
// since NextMessage adds or removes the button itself.
void Window::PostPointerEvent(bool press, int32_t button, uint32_t time_ms, int32_t x, int32_t y,
                              uint32_t key_state)
{
    Display* display = impl_->display;
    XEvent event{};
    unsigned int state = 0;
    if (key_state & WindowMessage::kLeft)
        state |= Button1Mask;
    if (key_state & WindowMessage::kRight)
        state |= Button3Mask;
    if (key_state & WindowMessage::kMiddle)
        state |= Button2Mask;
    if (key_state & WindowMessage::kShift)
        state |= ShiftMask;
    if (key_state & WindowMessage::kControl)
        state |= ControlMask;
    if (button == 0) {
        event.type = MotionNotify;
        event.xmotion.window = handle_;
        event.xmotion.time = time_ms;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.state = state;
        event.xmotion.same_screen = True;
        XSendEvent(display, handle_, False, PointerMotionMask, &event);
    } else {
        event.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.window = handle_;
        // The caller's time survives the trip and reaches the click timer, so two presses can be
        // posted as a double click without really waiting.
        event.xbutton.time = time_ms;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.state = state;
        // The reverse of ButtonOf: 1 becomes Button1, 2 becomes Button3, and any other code
        // becomes Button2.
        event.xbutton.button = button == 1 ? Button1 : button == 2 ? Button3 : Button2;
        event.xbutton.same_screen = True;
        XSendEvent(display, handle_, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    // After this round trip the server has handled the request, and an event it sent back to this
    // connection is in the queue for the next NextMessage.
    XSync(display, False);
}

// Posts the left Shift key, or the left Control key when shift_key is false. NextMessage reports
// them as kVkShift and kVkControl.
void Window::PostKeyEvent(bool press, bool shift_key)
{
    Display* display = impl_->display;
    XEvent event{};
    event.type = press ? KeyPress : KeyRelease;
    event.xkey.window = handle_;
    event.xkey.display = display;
    // Key events carry a keycode, not a symbol, so the symbol is converted with the current
    // keyboard map; NextMessage converts it back.
    event.xkey.keycode = XKeysymToKeycode(display, shift_key ? XK_Shift_L : XK_Control_L);
    event.xkey.same_screen = True;
    XSendEvent(display, handle_, False, press ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display, False);
}

// Builds the same message that a window manager sends when the user closes the window, so both
// ways meet in the ClientMessage case of NextMessage.
void Window::PostClose()
{
    Display* display = impl_->display;
    XEvent event{};
    event.type = ClientMessage;
    event.xclient.window = handle_;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(impl_->deleteAtom);
    // With an empty mask the server delivers the event to the client that created the window,
    // whatever events that client selected.
    XSendEvent(display, handle_, False, NoEventMask, &event);
    XSync(display, False);
}

// Does nothing for a remote window, whose size is its owner's business.
void Window::Resize(uint32_t width, uint32_t height)
{
    if (!own_)
        return;
    Display* display = impl_->display;
    // The size hints of a window that is not sizeable would hold it.
    XSizeHints hints{};
    // Empty flags withdraw the fixed minimum and maximum set at creation. They are not set again
    // afterwards.
    XSetWMNormalHints(display, handle_, &hints);
    XResizeWindow(display, handle_, std::max(1u, width), std::max(1u, height));
    XSync(display, False);
}

// ---- surfaces ------------------------------------------------------------

struct Surface::Impl {
    Display* display = nullptr;
    GLXContext context = nullptr;
    // Equals glxWindow or pbuffer, whichever was made, so that MakeCurrent and Swap need not tell
    // them apart. It owns nothing: the destructor destroys the two ids below.
    GLXDrawable drawable = 0;
    GLXWindow glxWindow = 0;
    GLXPbuffer pbuffer = 0;
    int swapControl = -1; // -1 not yet known, 0 none, 1 EXT, 2 MESA
};

// Works on a partly built surface too: every handle is tested, so a failing Create can simply drop
// the object. The context goes first, then the drawable it was used with.
Surface::~Surface()
{
    if (!impl_)
        return;
    Display* display = impl_->display;
    // A context that is still current would only be marked for deletion and live on, so it is
    // released first. The test concerns the calling thread, since a current context belongs to a
    // thread.
    if (impl_->context && glXGetCurrentContext() == impl_->context)
        ReleaseCurrent();
    if (impl_->context) {
        glXDestroyContext(display, impl_->context);
        log_->Debug("GL: PB: Delete RC succeeded.");
    }
    if (impl_->glxWindow)
        glXDestroyWindow(display, impl_->glxWindow);
    if (impl_->pbuffer)
        glXDestroyPbuffer(display, impl_->pbuffer);
    log_->Debug("GL: PB: Release RC succeeded.");
    XSync(display, False);
}

// Chooses a configuration, creates the drawable and then the context, and makes it current; null
// means failure. Handles are stored in the surface as soon as they are known to be good, so that
// an early return frees them through the destructor. For an offscreen surface the record receives
// the size really obtained.
std::unique_ptr<Surface> Surface::Create(const SurfaceRequest& request, WindowRecord& record, Window* window,
                                         bool pbuffers, bool multisample, const GLLog& log)
{
    Display* display = GetDisplay();
    if (!display)
        return nullptr;
    std::unique_ptr<Surface> surface(new Surface);
    surface->impl_ = std::make_unique<Impl>();
    surface->impl_->display = display;
    // Kept as an address and used up to the destructor, so the log must outlive the surface.
    surface->log_ = &log;
    log.Debug("GL: got device context (0x%x)", window ? window->Handle() : 0u);

    const bool offscreen = request.offscreen;
    if (offscreen && !pbuffers) {
        log.Error("GL: PB: offscreen buffers are not supported.");
        return nullptr;
    }
    if (!offscreen && !window)
        return nullptr;
    surface->offscreen_ = offscreen;

    // The configuration must fit the visual the window already has, or the server refuses the GLX
    // window. A pbuffer has no visual, hence 0.
    const VisualID visual = offscreen ? 0 : WindowVisual(display, window->Handle());
    GLXFBConfig config = ChooseConfig(display, request, offscreen, multisample, visual);
    // Offscreen, a missing format ends the creation. For a window it is a warning, and the closest
    // configuration for its visual is tried before giving up.
    if (!config) {
        const std::string missing = MissingSettings(display, request, offscreen, multisample, visual);
        if (offscreen) {
            log.Error("GL: PB: cannot get pixel format for the offscreen buffer.");
            if (!missing.empty())
                log.Error("GL: no pixel format offers %s.", missing.c_str());
            return nullptr;
        }
        if (!missing.empty())
            log.Warning("GL: no pixel format offers %s: the closest one is used.", missing.c_str());
        // The classic choice: what the window's visual offers closest.
        config = ClassicConfig(display, request, visual);
        if (!config) {
            log.Error("GL: PB: choose pixel format failed.");
            log.Debug("GL: last error was %d", 0);
            return nullptr;
        }
    }
    log.Debug("GL: PB: got pixel format (%d).", ConfigAttrib(display, config, GLX_FBCONFIG_ID));
    // The sum leaves alpha out: 8+8+8 gives 24, 5+6+5 gives 16. These fields hold what was
    // obtained, which after the fallback may be less than the request.
    surface->colorBits = static_cast<uint8_t>(ConfigAttrib(display, config, GLX_RED_SIZE) +
                                              ConfigAttrib(display, config, GLX_GREEN_SIZE) +
                                              ConfigAttrib(display, config, GLX_BLUE_SIZE));
    surface->alphaBits = static_cast<uint8_t>(ConfigAttrib(display, config, GLX_ALPHA_SIZE));
    surface->depthBits = static_cast<uint8_t>(ConfigAttrib(display, config, GLX_DEPTH_SIZE));
    surface->stencilBits = static_cast<uint8_t>(ConfigAttrib(display, config, GLX_STENCIL_SIZE));
    surface->stereo = ConfigAttrib(display, config, GLX_STEREO) != 0;
    surface->double_buffered_ = ConfigAttrib(display, config, GLX_DOUBLEBUFFER) != 0;
    // A negative request is handed back unchanged when the configuration has no sample buffers: -1
    // stays -1. Otherwise the real count is stored, so a request for 4 that ended in a format
    // without multisampling gives 0.
    surface->multisamples = request.multisamples < 0 && ConfigAttrib(display, config, GLX_SAMPLE_BUFFERS) == 0
                                ? request.multisamples
                                : ConfigAttrib(display, config, GLX_SAMPLES);
    log.Debug("GL: PB: tryed %dbpp,%dalpha, %ddepth,%dstencil got %d,%d,%d,%d", request.colorBits,
              request.alphaBits, request.depthBits, request.stencilBits, surface->colorBits, surface->alphaBits,
              surface->depthBits, surface->stencilBits);

    if (offscreen) {
        // Sizes beyond the format's limits are cut to them; the server may
        // then give less still (largest available), which is read back.
        const int max_w = ConfigAttrib(display, config, GLX_MAX_PBUFFER_WIDTH);
        const int max_h = ConfigAttrib(display, config, GLX_MAX_PBUFFER_HEIGHT);
        log.Debug("GL: PB: max available size for offscreen is %dx%d", max_w, max_h);
        // A limit of 0 is taken as unknown and not applied. With a limit of 4096 a width of 5000
        // becomes 4096, and one of 800 stays.
        if (max_w > 0 && record.width > static_cast<uint32_t>(max_w))
            record.width = static_cast<uint32_t>(max_w);
        if (max_h > 0 && record.height > static_cast<uint32_t>(max_h))
            record.height = static_cast<uint32_t>(max_h);
        const int attributes[] = {GLX_PBUFFER_WIDTH, static_cast<int>(std::max(1u, record.width)),
                                  GLX_PBUFFER_HEIGHT, static_cast<int>(std::max(1u, record.height)),
                                  GLX_LARGEST_PBUFFER, True, GLX_PRESERVED_CONTENTS, True, None};
        GLXPbuffer pbuffer = 0;
        {
            ErrorTrap trap(display);
            pbuffer = glXCreatePbuffer(display, config, attributes);
            // The id is made on the client side, so it can be nonzero although the server refused
            // the pbuffer; the trapped error decides. The destroy call stays inside the trap
            // because it may fail as well.
            if (trap.Error() && pbuffer) {
                glXDestroyPbuffer(display, pbuffer);
                pbuffer = 0;
            }
        }
        if (!pbuffer) {
            log.Error("GL: PB: failed to create pixel buffer (%dx%d).", record.width, record.height);
            return nullptr;
        }
        unsigned int w = 0, h = 0;
        glXQueryDrawable(display, pbuffer, GLX_WIDTH, &w);
        glXQueryDrawable(display, pbuffer, GLX_HEIGHT, &h);
        // Both start at 0, so if the query yields nothing the record keeps the size that was
        // requested.
        if (w && h) {
            record.width = w;
            record.height = h;
        }
        surface->impl_->pbuffer = pbuffer;
        surface->impl_->drawable = pbuffer;
    } else {
        GLXWindow glx_window = 0;
        {
            ErrorTrap trap(display);
            glx_window = glXCreateWindow(display, config, window->Handle(), nullptr);
            // As with the pbuffer, a nonzero id proves nothing until the server has answered.
            if (trap.Error())
                glx_window = 0;
        }
        if (!glx_window) {
            log.Error("GL: PB: Set pixel format failed.");
            log.Debug("GL: last error was %d", 0);
            return nullptr;
        }
        surface->impl_->glxWindow = glx_window;
        surface->impl_->drawable = glx_window;
    }
    log.Debug("GL: PB: pixel format set.");

    {
        ErrorTrap trap(display);
        // No context is given to share with, so textures and other objects of one surface are not
        // visible in another. True asks for direct rendering, which GLX may decline.
        surface->impl_->context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
        if (trap.Error() && surface->impl_->context) {
            glXDestroyContext(display, surface->impl_->context);
            surface->impl_->context = nullptr;
        }
    }
    if (!surface->impl_->context) {
        log.Error("GL: PB: Create render context failed.");
        log.Debug("GL: last error was %d", 0);
        return nullptr;
    }
    // Comes after the context because the vendor library is certain to be loaded by then; the
    // function looks only once.
    KeepVendorLibrariesLoaded();
    log.Debug("GL: PB: render context created (0x%x).",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(surface->impl_->context)));
    if (!surface->MakeCurrent())
        return nullptr;
    return surface;
}

// Binds the context to the calling thread. When this context and drawable are bound already it
// returns at once, which spares the flush that a new binding brings and makes repeated calls
// cheap.
bool Surface::MakeCurrent()
{
    if (!impl_ || !impl_->context)
        return false;
    if (glXGetCurrentContext() == impl_->context && glXGetCurrentDrawable() == impl_->drawable)
        return true;
    if (!glXMakeContextCurrent(impl_->display, impl_->drawable, impl_->drawable, impl_->context)) {
        log_->Error("GL: PB: failed to make current dc & rc.");
        return false;
    }
    return true;
}

// Releases whatever context the calling thread has current, not necessarily that of this surface.
// Without a current context the display is null and nothing happens.
void Surface::ReleaseCurrent()
{
    if (Display* display = glXGetCurrentDisplay())
        glXMakeContextCurrent(display, None, None, nullptr);
}

void Surface::Swap()
{
    if (!impl_ || !impl_->context)
        return;
    // A single-buffered format draws straight to the visible buffer, so there is nothing to
    // exchange and flushing is enough. glFlush acts on the current context, so this surface must
    // be current at that point.
    if (double_buffered_)
        glXSwapBuffers(impl_->display, impl_->drawable);
    else
        glFlush();
}

// Has no effect offscreen, where nothing is shown, nor when neither extension is present.
void Surface::SetSwapInterval(int32_t interval)
{
    if (!impl_ || offscreen_)
        return;
    // Decided at the first call and kept for the surface, so later calls do not search the
    // extension string again.
    if (impl_->swapControl < 0) {
        // Decided from the display's extension string: the software
        // renderer has no swap control and crashes when it is queried.
        const std::string extensions = " " + QueryExtensions() + " ";
        impl_->swapControl = extensions.find(" GLX_EXT_swap_control ") != std::string::npos    ? 1
                             : extensions.find(" GLX_MESA_swap_control ") != std::string::npos ? 2
                                                                                                : 0;
    }
    if (impl_->swapControl == 1) {
        using Fn = void (*)(Display*, GLXDrawable, int);
        // This variant sets the interval for the given drawable; the MESA one below takes no
        // drawable and applies to the current context, so there the surface must be current.
        if (auto fn = reinterpret_cast<Fn>(GetProcAddress("glXSwapIntervalEXT")))
            fn(impl_->display, impl_->drawable, interval);
    } else if (impl_->swapControl == 2) {
        using Fn = int (*)(unsigned int);
        if (auto fn = reinterpret_cast<Fn>(GetProcAddress("glXSwapIntervalMESA")))
            fn(static_cast<unsigned int>(interval));
    }
}

} // namespace glx
} // namespace rtgl
