/*
 * Makes an X11 child window that can carry a GLX surface inside a host window, and turns its X
 * events into messages in Windows form. Create takes a configuration from ChooseGlxWindowConfig,
 * builds the window on its visual, registers the procedure and then installs a queue pump. From
 * there Pump drains the connection, Translate maps an event to a message, and PostMessage hands it
 * on. Creation, destruction and focus changes run under ErrorTrap, because X reports their
 * failures late. A zero window_ marks the window as gone: Pump and the methods that act on the
 * window then do nothing.
 */
#include "platform/x11/GlChildWindow.h"

#include "platform/WindowMessages.h"
#include "platform/x11/GlxVisual.h"
#include "platform/x11/KeySyms.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/scrnsaver.h>

#include <atomic>
#include <cstdlib>

namespace zeph::platform {
namespace {

// XInitThreads has to come before other Xlib calls, so it runs during static initialization. The
// comma expression only gives the constant a value.
[[maybe_unused]] const bool g_threads = (XInitThreads(), true);

std::atomic<int> g_trapped{0};

// Xlib ignores the return value. A handler must not send X requests itself, so this one just
// stores the code for the code under the trap to read.
int TrapHandler(Display*, XErrorEvent* event)
{
    g_trapped = event->error_code;
    return 0;
}

// Calls on windows of other clients may fail (the host window went): the
// error is recorded instead of ending the process.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        // Drains requests sent earlier, so that their errors still reach the previous handler and
        // are not taken for errors of the trapped scope.
        XSync(display_, False);
        previous_ = XSetErrorHandler(TrapHandler);
    }
    ~ErrorTrap()
    {
        // X errors arrive asynchronously. Without this round trip, an error from the trapped scope
        // could arrive after the old handler is back, and Xlib's default handler ends the process.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// X numbers the middle button 2 and the right button 3, hence the crossed order of the tests.
uint32_t KeyStateBits(unsigned int state)
{
    uint32_t bits = 0;
    if (state & Button1Mask)
        bits |= kMkLButton;
    if (state & Button3Mask)
        bits |= kMkRButton;
    if (state & Button2Mask)
        bits |= kMkMButton;
    if (state & ShiftMask)
        bits |= kMkShift;
    if (state & ControlMask)
        bits |= kMkControl;
    return bits;
}

// X buttons 1, 2, 3 are left, middle, right: 0 left, 1 right, 2 middle.
int ButtonIndex(unsigned int button)
{
    return button == Button1 ? 0 : button == Button3 ? 1 : button == Button2 ? 2 : -1;
}

// The four tables are indexed by ButtonIndex (left, right, middle) and must keep that order. Its
// -1 for other buttons has to be filtered out before indexing.
constexpr uint32_t kButtonBits[3] = {kMkLButton, kMkRButton, kMkMButton};
constexpr uint32_t kDownMessages[3] = {kWmLButtonDown, kWmRButtonDown, kWmMButtonDown};
constexpr uint32_t kUpMessages[3] = {kWmLButtonUp, kWmRButtonUp, kWmMButtonUp};
constexpr uint32_t kDoubleMessages[3] = {kWmLButtonDblClk, kWmRButtonDblClk, kWmMButtonDblClk};

// A press of the same button within the double-click time and a few pixels
// of the previous press is a double click; the press after it is plain.
struct Clicks {
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int32_t kSlop = 4;

    bool IsDouble(int button, uint32_t time, int32_t x, int32_t y)
    {
        // The unsigned subtraction stays right when the 32-bit server time wraps: from 0xFFFFFFF0
        // to 0x00000010 gives 32 ms.
        const bool dbl = armed && button == last && time - lastTime <= kDoubleClickMs && std::abs(x - lastX) <= kSlop &&
                         std::abs(y - lastY) <= kSlop;
        // A double click disarms the test. Four quick presses in one place therefore give plain,
        // double, plain, double.
        armed = !dbl;
        last = button;
        lastTime = time;
        lastX = x;
        lastY = y;
        return dbl;
    }

    bool armed = false;
    int last = -1;
    uint32_t lastTime = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
};

// The render windows' connection, apart from the UI thread's. Never
// closed: closing it unloads the GL driver that choosing a visual loaded,
// whose state the driver keeps for the life of the process.
Display* RenderDisplay()
{
    // Opened once, on the first call, and shared by the windows made afterwards. A failed open is
    // remembered too, so later calls also return null.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

// The display is borrowed from RenderDisplay and stays open; the colormap and cursors belong to
// this window and are released by its destructor.
struct GlChildWindow::Impl {
    Display* display = nullptr;
    Colormap colormap = 0;
    Cursor cursors[3] = {};
    Clicks clicks;
};

std::unique_ptr<GlChildWindow> GlChildWindow::Create(WindowId parent, int32_t width, int32_t height,
                                                     const GlxRequest& request, WindowProc procedure,
                                                     std::string& error)
{
    Display* display = RenderDisplay();
    if (!display) {
        error = "cannot open the display";
        return nullptr;
    }
    GLXFBConfig config = ChooseGlxWindowConfig(display, request, true);
    XVisualInfo* visual = config ? glXGetVisualFromFBConfig(display, config) : nullptr;
    if (!visual) {
        error = "no GLX visual offers the render window's format";
        return nullptr;
    }
    std::unique_ptr<GlChildWindow> window(new GlChildWindow);
    window->impl_ = std::make_unique<Impl>();
    Impl& impl = *window->impl_;
    impl.display = display;
    // A window cannot inherit its parent's colormap when the visuals differ, so one is made for
    // the chosen visual.
    impl.colormap = XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = impl.colormap;
    attributes.background_pixel = 0;
    // Must be set even though the border is 0 wide: the default copies the parent's border pixmap,
    // which fails with BadMatch when the depths differ.
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | FocusChangeMask | StructureNotifyMask | ExposureMask;
    ::Window handle = 0;
    {
        ErrorTrap trap(display);
        // Clears a code left behind by an earlier trap, since the handler only ever stores and the
        // test below reads any non-zero value as failure.
        g_trapped = 0;
        // X rejects a zero width or height, so sizes of 0 or less become 1.
        handle = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width > 0 ? width : 1),
                               static_cast<unsigned>(height > 0 ? height : 1), 0, visual->depth, InputOutput,
                               visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        // XCreateWindow returns an id without waiting for the server, even if the request is going
        // to fail. The sync brings the error in before g_trapped is tested.
        XSync(display, False);
        if (g_trapped != 0)
            handle = 0;
    }
    XFree(visual);
    if (!handle) {
        error = "cannot create the render window in its host window";
        XFreeColormap(display, impl.colormap);
        return nullptr;
    }
    window->window_ = static_cast<WindowId>(handle);
    XStoreName(display, handle, "HxWindow");
    // A held key repeats presses without releases in between.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    // The order of the array follows the CursorKind values, which SetCursor uses as indexes.
    impl.cursors[0] = XCreateFontCursor(display, XC_left_ptr);
    impl.cursors[1] = XCreateFontCursor(display, XC_hand2);
    impl.cursors[2] = XCreateFontCursor(display, XC_watch);
    XDefineCursor(display, handle, impl.cursors[0]);
    XMapWindow(display, handle);
    XSync(display, False);
    RegisterWindow(window->window_, parent, std::move(procedure));
    // The pump keeps a raw pointer. It stays good when the unique_ptr is moved to the caller, as
    // the object itself does not move, and the destructor removes the pump.
    GlChildWindow* self = window.get();
    window->pump_ = AddQueuePump(ConnectionNumber(display), [self] { self->Pump(); });
    return window;
}

GlChildWindow::~GlChildWindow()
{
    Destroy();
    if (!impl_)
        return;
    // Destroy leaves the pump installed, so it has to go here, before the object its callback
    // points to.
    if (pump_)
        RemoveQueuePump(pump_);
    for (Cursor cursor : impl_->cursors) {
        if (cursor)
            XFreeCursor(impl_->display, cursor);
    }
    if (impl_->colormap)
        XFreeColormap(impl_->display, impl_->colormap);
    XFlush(impl_->display);
}

// A second call does nothing, so the destructor can call this after an explicit Destroy.
void GlChildWindow::Destroy()
{
    if (!window_)
        return;
    const WindowId window = window_;
    // Sent while the window is still registered, so that the procedure can receive it;
    // unregistering first would cut it off.
    SendMessage(window, kWmDestroy, 0, 0);
    UnregisterWindow(window);
    window_ = 0;
    // The host window may already be gone, and X destroys children with their parent. The
    // BadWindow error is then absorbed here.
    ErrorTrap trap(impl_->display);
    XDestroyWindow(impl_->display, window);
}

void GlChildWindow::Pump()
{
    Display* display = impl_->display;
    // XPending also flushes pending requests and reads what has arrived; testing it first keeps
    // XNextEvent from blocking the thread.
    while (window_ && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.xany.window == window_)
            Translate(&event);
    }
}

void GlChildWindow::Translate(void* raw)
{
    XEvent& event = *static_cast<XEvent*>(raw);
    const WindowId w = window_;
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        // Index 0 asks for the unshifted symbol, so a letter key gives the same code with or
        // without Shift. Keys without a virtual-key code yield 0 and are dropped.
        const int32_t vk = VirtualKeyFromKeySym(static_cast<uint32_t>(XLookupKeysym(&event.xkey, 0)));
        if (vk)
            PostMessage(w, event.type == KeyPress ? kWmKeyDown : kWmKeyUp, static_cast<uintptr_t>(vk), 1);
        break;
    }
    case MotionNotify:
        PostMessage(w, kWmMouseMove, KeyStateBits(event.xmotion.state),
                    MakeLParam(event.xmotion.x, event.xmotion.y));
        break;
    case ButtonPress:
    case ButtonRelease: {
        const int index = ButtonIndex(event.xbutton.button);
        if (index < 0)
            break; // the wheel and extra buttons
        const int32_t x = event.xbutton.x, y = event.xbutton.y;
        // X reports the state before the event; the message carries it after.
        uint32_t bits = KeyStateBits(event.xbutton.state);
        uint32_t message = 0;
        if (event.type == ButtonPress) {
            // Pressing left with Shift held arrives with only Shift in the state, and the message
            // carries Shift and left. On release the state still includes left, which is cleared
            // below.
            bits |= kButtonBits[index];
            // A double click replaces the down message instead of following it. IsDouble also
            // records the press, so it must run exactly once per press.
            message = impl_->clicks.IsDouble(index, static_cast<uint32_t>(event.xbutton.time), x, y)
                          ? kDoubleMessages[index]
                          : kDownMessages[index];
        } else {
            bits &= ~kButtonBits[index];
            message = kUpMessages[index];
        }
        PostMessage(w, message, bits, MakeLParam(x, y));
        break;
    }
    case FocusIn:
    case FocusOut:
        // Grabs move no focus; the pointer-root focus is not this window's.
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab ||
            event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior)
            break;
        PostMessage(w, event.type == FocusIn ? kWmSetFocus : kWmKillFocus, 0, 0);
        break;
    case Expose:
        // count tells how many Expose events still follow. A series with counts 2, 1, 0 posts a
        // single paint message, at the end.
        if (event.xexpose.count == 0)
            PostMessage(w, kWmPaint, 0, 0);
        break;
    case ConfigureNotify:
        PostMessage(w, kWmSize, 0, MakeLParam(event.xconfigure.width, event.xconfigure.height));
        break;
    default:
        // Client messages and everything else: not for us to act on.
        break;
    }
}

// Only sends the request; kWmSize follows once the server answers with ConfigureNotify. Without
// the flush the request could wait in Xlib's buffer.
void GlChildWindow::Resize(int32_t width, int32_t height)
{
    if (!window_ || width <= 0 || height <= 0)
        return;
    XResizeWindow(impl_->display, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(impl_->display);
}

void GlChildWindow::SetFocus(bool on)
{
    if (!window_)
        return;
    Display* display = impl_->display;
    // X refuses focus to a window that is not viewable, with a BadMatch error. The trap's closing
    // sync also sends the request, so no flush is needed.
    ErrorTrap trap(display);
    if (on) {
        XSetInputFocus(display, window_, RevertToParent, CurrentTime);
        return;
    }
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const WindowId top = GetTopLevelWindow(window_);
    // Focus is handed back only if this window still holds it; otherwise it would be taken from
    // wherever the user has moved it.
    if (focus == window_ && top && top != window_)
        XSetInputFocus(display, top, RevertToParent, CurrentTime);
}

void GlChildWindow::Capture(bool on)
{
    if (!window_)
        return;
    // With owner_events False, events are reported relative to this window even when the pointer
    // is outside it, so message coordinates can be negative or exceed the size.
    if (on)
        XGrabPointer(impl_->display, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    else
        XUngrabPointer(impl_->display, CurrentTime);
    XFlush(impl_->display);
}

// Asks the server, which costs a round trip. The outputs are left untouched when it returns false.
bool GlChildWindow::GetClientSize(int32_t& width, int32_t& height) const
{
    if (!window_)
        return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(impl_->display, window_, &root, &x, &y, &w, &h, &border, &depth))
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool GlChildWindow::PointerInside() const
{
    int32_t width = 0, height = 0;
    if (!GetClientSize(width, height))
        return false;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // Returns False when the pointer is on another screen, where x and y would mean nothing.
    if (!XQueryPointer(impl_->display, window_, &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    // The outermost pixels count as outside: with a width of 100, x must be 1 to 98. A window 2
    // pixels wide or less never contains the pointer.
    return x > 0 && x < width - 1 && y > 0 && y < height - 1;
}

void GlChildWindow::SetCursor(CursorKind kind)
{
    const int index = static_cast<int>(kind);
    // The enum can hold a value cast from any integer, so the index is checked against the three
    // cursors.
    if (!window_ || index < 0 || index > 2)
        return;
    XDefineCursor(impl_->display, window_, impl_->cursors[index]);
    XFlush(impl_->display);
}

bool GlChildWindow::SuspendScreenSaver(bool suspend)
{
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(impl_->display, &event_base, &error_base))
        return false;
    // The server counts suspensions per connection, so each call with true needs a matching call
    // with false.
    XScreenSaverSuspend(impl_->display, suspend ? True : False);
    XFlush(impl_->display);
    return true;
}

} // namespace zeph::platform
