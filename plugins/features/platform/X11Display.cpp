#include "plugins/features/platform/X11Display.h"

#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace hxfeatures::x11 {
namespace {

// The connection, opened on first use and closed when the plug-in goes
// (closing also ends a grab that is still held).
struct Connection {
    std::once_flag once;
    Display* display = nullptr;
    std::recursive_mutex mutex;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

Connection& Shared()
{
    static Connection connection;
    std::call_once(connection.once, [] { connection.display = XOpenDisplay(nullptr); });
    return connection;
}

// The X error handler is the process's: errors of this connection are
// recorded while a trap lives, those of other connections go on to the
// handler that was there before.
Display* g_trapped_display = nullptr;
int g_trapped_error = 0;
XErrorHandler g_previous = nullptr;

int TrapHandler(Display* display, XErrorEvent* event)
{
    if (display == g_trapped_display) {
        if (g_trapped_error == 0)
            g_trapped_error = event->error_code;
        return 0;
    }
    return g_previous ? g_previous(display, event) : 0;
}

// Runs the requests with errors trapped; the error code of the first one
// (Success when none).
template <class Requests>
int Trapped(Display* display, Requests requests)
{
    XSync(display, False);
    g_trapped_display = display;
    g_trapped_error = Success;
    g_previous = XSetErrorHandler(TrapHandler);
    requests();
    XSync(display, False);
    XSetErrorHandler(g_previous);
    g_previous = nullptr;
    g_trapped_display = nullptr;
    return g_trapped_error;
}

// The windows made here, and what happened to them since the map last
// asked; a map not asking for a long while loses the oldest.
std::set<::Window> g_own_windows;
// Other clients' windows whose size changes are asked for (WatchSize).
std::set<::Window> g_watched_windows;
std::deque<WindowEvent> g_window_events;
constexpr size_t kMaxQueuedEvents = 4096;

void Queue(const WindowEvent& event)
{
    if (g_window_events.size() >= kMaxQueuedEvents)
        g_window_events.pop_front();
    g_window_events.push_back(event);
}

void Translate(const XEvent& event)
{
    WindowEvent out;
    out.window = static_cast<uint32_t>(event.xany.window);
    switch (event.type) {
    case Expose:
        if (event.xexpose.count != 0)
            return;
        out.kind = WindowEvent::Kind::Exposed;
        break;
    case ConfigureNotify:
        out.window = static_cast<uint32_t>(event.xconfigure.window);
        out.kind = WindowEvent::Kind::Resized;
        out.width = event.xconfigure.width;
        out.height = event.xconfigure.height;
        break;
    case DestroyNotify:
        out.window = static_cast<uint32_t>(event.xdestroywindow.window);
        out.kind = WindowEvent::Kind::Destroyed;
        g_own_windows.erase(event.xdestroywindow.window);
        g_watched_windows.erase(event.xdestroywindow.window);
        break;
    case ButtonPress:
    case ButtonRelease:
        out.x = event.xbutton.x;
        out.y = event.xbutton.y;
        if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
            if (event.type == ButtonRelease)
                return;
            out.kind = WindowEvent::Kind::Wheel;
            out.wheel = event.xbutton.button == Button4 ? 120 : -120;
            break;
        }
        out.kind = event.type == ButtonPress ? WindowEvent::Kind::ButtonDown : WindowEvent::Kind::ButtonUp;
        out.button = event.xbutton.button == Button1 ? 1 : event.xbutton.button == Button2 ? 2 : 3;
        break;
    case MotionNotify: {
        out.kind = WindowEvent::Kind::Motion;
        out.x = event.xmotion.x;
        out.y = event.xmotion.y;
        const unsigned buttons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
        out.left_held = (event.xmotion.state & buttons) == Button1Mask;
        break;
    }
    default:
        return;
    }
    Queue(out);
}

// The events of this connection: those of the map's windows are kept,
// the rest (the grabbed key's presses) dropped.
void DropEvents(Display* display)
{
    XEvent event;
    while (XPending(display) > 0) {
        XNextEvent(display, &event);
        if (g_own_windows.count(event.xany.window) || g_watched_windows.count(event.xany.window))
            Translate(event);
    }
}

bool g_grabbed = false;

} // namespace

bool DisplayAvailable() { return Shared().display != nullptr; }

bool GetClientSize(uint32_t window, int32_t& width, int32_t& height)
{
    Connection& c = Shared();
    if (!c.display || window == 0)
        return false;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    Status ok = 0;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    const int error = Trapped(c.display, [&] { ok = XGetGeometry(c.display, window, &root, &x, &y, &w, &h, &border, &depth); });
    if (error != Success || !ok)
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool GetPointer(uint32_t window, int32_t& x, int32_t& y)
{
    Connection& c = Shared();
    if (!c.display || window == 0)
        return false;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    Bool same_screen = False;
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    const int error = Trapped(c.display, [&] {
        same_screen = XQueryPointer(c.display, window, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
    });
    if (error != Success || !same_screen)
        return false;
    x = win_x;
    y = win_y;
    return true;
}

GrabResult GrabPrintKey()
{
    Connection& c = Shared();
    if (!c.display)
        return GrabResult::NoDisplay;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    if (g_grabbed)
        return GrabResult::Grabbed;
    const KeyCode print = XKeysymToKeycode(c.display, XK_Print);
    if (print == 0)
        return GrabResult::NoKey;
    const ::Window root = DefaultRootWindow(c.display);
    const int error = Trapped(c.display, [&] {
        XGrabKey(c.display, print, AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
    });
    if (error != Success) {
        // A failed grab may have taken some modifier combinations.
        Trapped(c.display, [&] { XUngrabKey(c.display, print, AnyModifier, root); });
        return GrabResult::HeldByAnother;
    }
    g_grabbed = true;
    return GrabResult::Grabbed;
}

void UngrabPrintKey()
{
    Connection& c = Shared();
    if (!c.display)
        return;
    std::lock_guard lock(c.mutex);
    if (!g_grabbed)
        return;
    const KeyCode print = XKeysymToKeycode(c.display, XK_Print);
    Trapped(c.display, [&] { XUngrabKey(c.display, print, AnyModifier, DefaultRootWindow(c.display)); });
    DropEvents(c.display);
    g_grabbed = false;
}

bool IsPrintKeyGrabbed()
{
    Connection& c = Shared();
    std::lock_guard lock(c.mutex);
    if (c.display)
        DropEvents(c.display);
    return g_grabbed;
}

// --- windows of this connection ---

uint32_t CreateChildWindow(uint32_t parent, int32_t x, int32_t y, int32_t width, int32_t height, const char* title,
                           const WindowStyle& style)
{
    Connection& c = Shared();
    if (!c.display || parent == 0)
        return 0;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    const int screen = DefaultScreen(c.display);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask | CWBorderPixel | CWColormap | CWBitGravity;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;
    attributes.border_pixel = BlackPixel(c.display, screen);
    attributes.colormap = DefaultColormap(c.display, screen);
    // Kept as it is while the window grows or shrinks: it is painted anew.
    attributes.bit_gravity = NorthWestGravity;
    if (style.clear) {
        attributes.background_pixel = style.background;
        mask |= CWBackPixel;
    } else {
        attributes.background_pixmap = None;
        mask |= CWBackPixmap;
    }
    ::Window window = 0;
    const int error = Trapped(c.display, [&] {
        // The default visual, not the parent's: the pictures are 24-bit.
        window = XCreateWindow(c.display, parent, x, y, static_cast<unsigned>(std::max(width, 1)),
                               static_cast<unsigned>(std::max(height, 1)), style.border ? 1 : 0,
                               DefaultDepth(c.display, screen), InputOutput, DefaultVisual(c.display, screen), mask,
                               &attributes);
        if (title)
            XStoreName(c.display, window, title);
        if (style.visible)
            XMapWindow(c.display, window);
    });
    if (error != Success || window == 0) {
        if (window != 0)
            Trapped(c.display, [&] { XDestroyWindow(c.display, window); });
        return 0;
    }
    g_own_windows.insert(window);
    return static_cast<uint32_t>(window);
}

void DestroyChildWindow(uint32_t window)
{
    Connection& c = Shared();
    if (!c.display || window == 0)
        return;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    Trapped(c.display, [&] {
        XUnmapWindow(c.display, window);
        XReparentWindow(c.display, window, DefaultRootWindow(c.display), 0, 0);
        XDestroyWindow(c.display, window);
    });
    g_own_windows.erase(window);
    DropEvents(c.display);
}

bool MoveResizeWindow(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Connection& c = Shared();
    if (!c.display || window == 0)
        return false;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    return Trapped(c.display, [&] {
               XMoveResizeWindow(c.display, window, x, y, static_cast<unsigned>(std::max(width, 1)),
                                 static_cast<unsigned>(std::max(height, 1)));
           }) == Success;
}

bool WatchSize(uint32_t window)
{
    Connection& c = Shared();
    if (!c.display || window == 0)
        return false;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    // Our own selection on another client's window: theirs stays as it is.
    if (g_own_windows.count(window))
        return true;
    if (Trapped(c.display, [&] { XSelectInput(c.display, window, StructureNotifyMask); }) != Success)
        return false;
    g_watched_windows.insert(window);
    return true;
}

void RaiseWindow(uint32_t window)
{
    Connection& c = Shared();
    if (!c.display || window == 0)
        return;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    Trapped(c.display, [&] { XRaiseWindow(c.display, window); });
}

void FocusWindow(uint32_t window)
{
    Connection& c = Shared();
    if (!c.display || window == 0)
        return;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    // Refused while the window is not viewable; that is no fault.
    Trapped(c.display, [&] { XSetInputFocus(c.display, window, RevertToParent, CurrentTime); });
}

bool WindowExists(uint32_t window)
{
    int32_t width = 0, height = 0;
    return GetClientSize(window, width, height);
}

bool HasChildTitled(uint32_t window, const char* title)
{
    Connection& c = Shared();
    if (!c.display || window == 0 || !title)
        return false;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    bool found = false;
    Trapped(c.display, [&] {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(c.display, window, &root, &parent, &children, &count))
            return;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(c.display, children[i], &name) && name) {
                found = std::string_view(name) == title;
                XFree(name);
            }
        }
        if (children)
            XFree(children);
    });
    return found;
}

bool ShapeRoundedWindow(uint32_t window, int32_t width, int32_t height, int32_t corner_w, int32_t corner_h)
{
    Connection& c = Shared();
    if (!c.display || window == 0 || width <= 0 || height <= 0)
        return false;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(c.display, &event_base, &error_base))
        return false;
    // One span a row: the corners' ellipse quarters cut in from each side.
    const double rx = std::max(corner_w, 0) / 2.0, ry = std::max(corner_h, 0) / 2.0;
    std::vector<XRectangle> rows;
    for (int32_t y = 0; y < height; ++y) {
        int32_t inset = 0;
        const double cy = y + 0.5;
        const double dy = cy < ry ? ry - cy : cy > height - ry ? cy - (height - ry) : 0.0;
        if (dy > 0.0 && ry > 0.0) {
            const double t = std::min(dy / ry, 1.0);
            inset = static_cast<int32_t>(std::lround(rx - rx * std::sqrt(1.0 - t * t)));
        }
        if (width - 2 * inset <= 0)
            continue;
        rows.push_back(XRectangle{static_cast<short>(inset), static_cast<short>(y),
                                  static_cast<unsigned short>(width - 2 * inset), 1});
    }
    return Trapped(c.display, [&] {
               XShapeCombineRectangles(c.display, window, ShapeBounding, 0, 0, rows.data(),
                                       static_cast<int>(rows.size()), ShapeSet, YXBanded);
           }) == Success;
}

bool PutPixels(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
{
    Connection& c = Shared();
    if (!c.display || window == 0 || !pixels || width <= 0 || height <= 0)
        return false;
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    const int screen = DefaultScreen(c.display);
    XImage* image = XCreateImage(c.display, DefaultVisual(c.display, screen), DefaultDepth(c.display, screen),
                                 ZPixmap, 0, const_cast<char*>(reinterpret_cast<const char*>(pixels)),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
    if (!image)
        return false;
    const int error = Trapped(c.display, [&] {
        XPutImage(c.display, window, DefaultGC(c.display, screen), image, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    });
    // The pixels are the caller's.
    image->data = nullptr;
    XDestroyImage(image);
    return error == Success;
}

std::vector<WindowEvent> TakeWindowEvents()
{
    Connection& c = Shared();
    if (!c.display)
        return {};
    std::lock_guard lock(c.mutex);
    DropEvents(c.display);
    std::vector<WindowEvent> events(g_window_events.begin(), g_window_events.end());
    g_window_events.clear();
    return events;
}

} // namespace hxfeatures::x11
