#include "plugins/features/platform/X11Display.h"

#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>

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

// The grabbed key's presses come to this connection: they are dropped.
void DropEvents(Display* display)
{
    XEvent event;
    while (XPending(display) > 0)
        XNextEvent(display, &event);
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

} // namespace hxfeatures::x11
