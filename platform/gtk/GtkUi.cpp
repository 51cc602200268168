/*
 * Puts a window and message interface on top of GTK and X11. Windows are known by their X ids:
 * creation realizes a widget, reads its id, stores a record in the shared State and registers the
 * id's procedure. GTK signals become posted messages, which GetMessage hands out while it runs
 * GLib's main loop. Init must succeed first and makes its thread the UI thread, to which the
 * unlocked window records belong. Message boxes and clipboard texts from other threads pass
 * through locked queues while the asker waits; CloseMessageBoxes ends those waits when the program
 * stops.
 */
#include "platform/gtk/GtkUi.h"

#include "platform/Clipboard.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "platform/x11/KeySyms.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <unistd.h>

namespace zeph::platform::ui {
namespace {

// The record of a top-level window, owned by State::mains and freed in DestroyMainWindow. `items`
// maps menu ids to widgets, submenu headings included.
struct MainWindow {
    GtkWidget* window = nullptr;
    GtkWidget* menubar = nullptr;
    GtkWidget* layout = nullptr;
    std::map<int32_t, GtkWidget*> items;
    // The size last posted as kWmSize; -1 makes the first allocation differ, so it is reported.
    int32_t lastWidth = -1;
    int32_t lastHeight = -1;
    bool fullscreen = false;
    bool closeEnabled = true;
    // Set when full screen was done by moving and resizing the window here, which the way back has
    // to undo from the saved place.
    bool placedByUs = false;
    int savedX = 0, savedY = 0, savedWidth = 0, savedHeight = 0;
};

// A child window inside a main window's layout. The draw handler of CreateHostChild reads `rgb`,
// with channels from 0 to 1, and `text`; an adopted widget paints itself without them.
struct HostChild {
    GtkWidget* area = nullptr;
    GtkWidget* layout = nullptr;
    double rgb[3] = {};
    std::string text;
};

// `mains` and `children` have no lock, so they must be used from the UI thread. `boxes` is guarded
// by boxMutex, and boxesClosed is atomic because waiting threads poll it.
struct State {
    bool started = false;
    ThreadId uiThread = 0;
    std::map<WindowId, MainWindow*> mains;
    std::map<WindowId, HostChild*> children;
    std::function<void()> terminate;
    // Open message boxes and whether new ones still show.
    std::mutex boxMutex;
    std::set<GtkDialog*> boxes;
    std::atomic<bool> boxesClosed{false};
};

// Allocated on first use and not deleted, so a thread still running during exit does not meet a
// destroyed State.
State& S()
{
    static auto* state = new State;
    return *state;
}

// Gives 0 for a widget that is not realized yet, as it has no GdkWindow.
WindowId XidOf(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    return window ? static_cast<WindowId>(gdk_x11_window_get_xid(window)) : 0;
}

Display* XDisplayOfUi() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

MainWindow* FindMain(WindowId id)
{
    auto it = S().mains.find(id);
    return it == S().mains.end() ? nullptr : it->second;
}

HostChild* FindChild(WindowId id)
{
    auto it = S().children.find(id);
    return it == S().children.end() ? nullptr : it->second;
}

GtkWidget* WidgetOf(WindowId id)
{
    if (MainWindow* main = FindMain(id))
        return main->window;
    if (HostChild* child = FindChild(id))
        return child->area;
    return nullptr;
}

// --- message boxes ---------------------------------------------------------

struct ButtonSpec {
    const char* label;
    int32_t answer;
};

// The underscore marks the letter that works with Alt. A style with none of the listed button sets
// gets a single OK.
std::vector<ButtonSpec> ButtonsOf(uint32_t style)
{
    switch (style & kMbButtonMask) {
    case kMbOkCancel:
        return {{"_OK", kIdOk}, {"_Cancel", kIdCancel}};
    case kMbAbortRetryIgnore:
        return {{"_Abort", kIdAbort}, {"_Retry", kIdRetry}, {"_Ignore", kIdIgnore}};
    case kMbYesNoCancel:
        return {{"_Yes", kIdYes}, {"_No", kIdNo}, {"_Cancel", kIdCancel}};
    case kMbYesNo:
        return {{"_Yes", kIdYes}, {"_No", kIdNo}};
    case kMbRetryCancel:
        return {{"_Retry", kIdRetry}, {"_Cancel", kIdCancel}};
    default:
        return {{"_OK", kIdOk}};
    }
}

// Bits 4 to 7 of the style pick the icon; a style with none of the three kinds listed here is
// shown as information.
GtkMessageType TypeOf(uint32_t style)
{
    switch (style & 0xF0) {
    case kMbIconError:
        return GTK_MESSAGE_ERROR;
    case kMbIconQuestion:
        return GTK_MESSAGE_QUESTION;
    case kMbIconWarning:
        return GTK_MESSAGE_WARNING;
    default:
        return GTK_MESSAGE_INFO;
    }
}

// Builds the box without showing it and enters it in State::boxes, where CloseMessageBoxes finds
// it; whoever shows it must call ForgetBox before destroying it. The answers serve directly as GTK
// response ids. The text goes through "%s" so that a percent sign in it is not taken as a format.
GtkDialog* MakeBox(const char* title, const char* text, uint32_t style)
{
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, TypeOf(style),
                                               GTK_BUTTONS_NONE, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    for (const ButtonSpec& button : ButtonsOf(style))
        gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.answer);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), DefaultButton(style));
    std::lock_guard lock(S().boxMutex);
    S().boxes.insert(GTK_DIALOG(dialog));
    return GTK_DIALOG(dialog);
}

// GTK's predefined responses are negative: a closed window gives GTK_RESPONSE_DELETE_EVENT, which
// is -4, and so turns into the default button.
int32_t AnswerOf(int response, uint32_t style)
{
    // Closing the box without a button is its default answer.
    return response > 0 ? response : DefaultButton(style);
}

void ForgetBox(GtkDialog* dialog)
{
    std::lock_guard lock(S().boxMutex);
    S().boxes.erase(dialog);
}

// Shared by the asking thread and the UI thread. The texts and the style are written before the
// request is queued; `answered` and `answer` are guarded by `mutex`.
struct BoxRequest {
    std::string title;
    std::string text;
    uint32_t style = 0;
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    int32_t answer = 0;
};

void Answer(BoxRequest* request, int32_t answer)
{
    std::lock_guard lock(request->mutex);
    request->answer = answer;
    request->answered = true;
    request->done.notify_all();
}

using RequestHolder = std::shared_ptr<BoxRequest>;

// Requests of other threads wait here for the UI thread: handed over under
// a lock of ours rather than through GLib's queue alone, so that the
// request's contents are plainly published to the UI thread.
std::mutex g_requestsMutex;
std::deque<RequestHolder> g_requests;

// Takes one request from the front of the queue. The dialog is shown without gtk_dialog_run, so
// the main loop goes on and several boxes can be open at a time; the answer arrives in the
// response handler.
gboolean ShowRequested(gpointer)
{
    RequestHolder* holder = nullptr;
    {
        std::lock_guard lock(g_requestsMutex);
        if (g_requests.empty())
            return G_SOURCE_REMOVE;
        // This extra shared pointer keeps the request alive even if the asker has given up
        // waiting.
        holder = new RequestHolder(std::move(g_requests.front()));
        g_requests.pop_front();
    }
    BoxRequest* request = holder->get();
    if (S().boxesClosed) {
        Answer(request, DefaultButton(request->style));
        delete holder;
        return G_SOURCE_REMOVE;
    }
    GtkDialog* dialog = MakeBox(request->title.c_str(), request->text.c_str(), request->style);
    // The holder lives as long as the dialog's handler.
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer r) {
                              BoxRequest* req = static_cast<RequestHolder*>(r)->get();
                              // Out of the set before the widget goes, so that CloseMessageBoxes
                              // does not find a destroyed dialog there.
                              ForgetBox(d);
                              Answer(req, AnswerOf(response, req->style));
                              gtk_widget_destroy(GTK_WIDGET(d));
                          }),
                          holder, [](gpointer r, GClosure*) { delete static_cast<RequestHolder*>(r); },
                          GConnectFlags(0));
    gtk_widget_show_all(GTK_WIDGET(dialog));
    return G_SOURCE_REMOVE;
}

// On the UI thread the box runs in a nested loop, since waiting for a queued request would block
// the very thread that has to show it. Other threads queue a copy of the texts and wait. Once
// boxesClosed is set no box is made and the default button is the answer.
int32_t GtkMessageBox(const char* title, const char* text, uint32_t style)
{
    // The text also goes to the console, for whoever runs the program.
    std::fprintf(stderr, "%s: %s\n", title, text);
    if (S().boxesClosed)
        return DefaultButton(style);
    if (CurrentThreadId() == S().uiThread) {
        GtkDialog* dialog = MakeBox(title, text, style);
        const int response = gtk_dialog_run(dialog);
        ForgetBox(dialog);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return AnswerOf(response, style);
    }
    // Another thread waits while the UI thread shows the box.
    auto shared = std::make_shared<BoxRequest>();
    BoxRequest& request = *shared;
    request.title = title;
    request.text = text;
    request.style = style;
    {
        std::lock_guard requests(g_requestsMutex);
        g_requests.push_back(shared);
    }
    g_main_context_invoke(nullptr, ShowRequested, nullptr);
    std::unique_lock lock(request.mutex);
    // A program that ends answers the box; one that ends before the UI
    // thread even showed it must not wait for ever.
    while (!request.answered) {
        // The wait ends at least every 100 ms to look at boxesClosed, because CloseMessageBoxes
        // does not signal requests that are still queued. Leaving early does not pull the request
        // from under the UI thread: the queue or the holder has its own reference.
        if (request.done.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
            S().boxesClosed && !request.answered)
            return DefaultButton(style);
    }
    return request.answer;
}

// --- the clipboard ---------------------------------------------------------

struct ClipRequest {
    std::string text;
    std::mutex mutex;
    std::condition_variable done;
    // Guarded by `mutex`; it tells a real wake-up from a spurious one.
    bool set = false;
};

// Handed over as the box requests are.
std::mutex g_clipMutex;
std::deque<std::shared_ptr<ClipRequest>> g_clips;

void SetClipboardNow(const std::string& text)
{
    // GTK copies the text, so the caller's string may go. The length is passed in bytes rather
    // than left to a terminating zero.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

// Takes one request and sets the clipboard before raising `set`, so the asker returns with its
// text already in place.
gboolean ClipRequested(gpointer)
{
    std::shared_ptr<ClipRequest> request;
    {
        std::lock_guard lock(g_clipMutex);
        if (g_clips.empty())
            return G_SOURCE_REMOVE;
        request = std::move(g_clips.front());
        g_clips.pop_front();
    }
    SetClipboardNow(request->text);
    std::lock_guard lock(request->mutex);
    request->set = true;
    request->done.notify_all();
    return G_SOURCE_REMOVE;
}

// The text becomes the clipboard's, which the UI thread's GTK serves to
// whoever pastes; another thread waits until it is set, or the program ends.
bool GtkClipboardText(const std::string& text)
{
    // The UI thread has to act at once: it serves the queue itself, and waiting here would block
    // it.
    if (CurrentThreadId() == S().uiThread) {
        SetClipboardNow(text);
        return true;
    }
    auto request = std::make_shared<ClipRequest>();
    request->text = text;
    {
        std::lock_guard lock(g_clipMutex);
        g_clips.push_back(request);
    }
    g_main_context_invoke(nullptr, ClipRequested, nullptr);
    std::unique_lock lock(request->mutex);
    while (!request->set) {
        // The asker stops waiting at the program's end; a request still in the queue may
        // nevertheless be set later.
        if (request->done.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
            S().boxesClosed && !request->set)
            return false;
    }
    return true;
}

// --- events into messages -------------------------------------------------

WindowId MainIdOf(GtkWidget* window)
{
    // Signals bring the widget, not the id, hence the search; a window that has already left the
    // map gives 0.
    for (const auto& [id, main] : S().mains) {
        if (main->window == window)
            return id;
    }
    return 0;
}

// Turns the close button into a kScClose message. TRUE keeps GTK from destroying the window, which
// stays until DestroyMainWindow is called. With closing disabled the event is dropped.
gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer)
{
    const WindowId id = MainIdOf(widget);
    const auto found = S().mains.find(id);
    if (found != S().mains.end() && found->second->closeEnabled)
        PostMessage(id, kWmSysCommand, kScClose, 0);
    return TRUE;
}

// A key without a virtual key posts nothing. FALSE lets GTK go on with the event, so that menu
// mnemonics still work.
gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer)
{
    const int32_t vk = VirtualKeyFromKeySym(event->keyval);
    if (vk)
        PostMessage(MainIdOf(widget), event->type == GDK_KEY_PRESS ? kWmKeyDown : kWmKeyUp,
                    static_cast<uintptr_t>(vk), 1);
    return FALSE;
}

void OnActive(GObject* object, GParamSpec*, gpointer)
{
    GtkWindow* window = GTK_WINDOW(object);
    PostMessage(MainIdOf(GTK_WIDGET(window)), kWmActivate, gtk_window_is_active(window) ? kWaActive : kWaInactive,
                0);
}

// Gets the window's id rather than its record, so a signal that comes after the record is gone
// ends at the failed lookup. An allocation that leaves the size as it was posts nothing.
void OnLayoutSize(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    const WindowId id = static_cast<WindowId>(GPOINTER_TO_UINT(data));
    MainWindow* main = FindMain(id);
    if (!main || (allocation->width == main->lastWidth && allocation->height == main->lastHeight))
        return;
    main->lastWidth = allocation->width;
    main->lastHeight = allocation->height;
    PostMessage(id, kWmSize, 0, MakeLParam(allocation->width, allocation->height));
}

// Builds a menu level and calls itself for submenus. Items without children post kWmCommand with
// the low 16 bits of their id: 0x12345 arrives as 0x2345. The handlers keep the `id` pointer, so
// it must outlive the items. If two specs share an id, `items` keeps the later one.
void AddItems(GtkWidget* shell, const std::vector<MenuItemSpec>& specs, MainWindow* main, WindowId* id)
{
    for (const MenuItemSpec& spec : specs) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(spec.text.c_str());
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        main->items[spec.id] = item;
        if (!spec.children.empty()) {
            GtkWidget* submenu = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
            AddItems(submenu, spec.children, main, id);
        } else {
            g_object_set_data(G_OBJECT(item), "zeph-id", GINT_TO_POINTER(spec.id));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer window) {
                                 const int32_t item_id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(it), "zeph-id"));
                                 PostMessage(*static_cast<WindowId*>(window), kWmCommand,
                                             static_cast<uintptr_t>(item_id & 0xFFFF), 0);
                             }),
                             id);
        }
    }
}

gboolean OnQueueReadable(gint fd, GIOCondition, gpointer)
{
    // Only wakes the loop: the waiting messages are taken by GetMessage.
    uint64_t count = 0;
    // Reading takes the count off the descriptor; left there, it would keep the descriptor
    // readable and the loop spinning. The value itself does not matter.
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    return G_SOURCE_CONTINUE;
}

// GLib calls this from the main loop and not inside the signal handler, so locks and GTK calls are
// allowed. Open boxes are answered before the terminate handler runs.
gboolean OnTerm(gpointer)
{
    CloseMessageBoxes();
    if (S().terminate)
        S().terminate();
    return G_SOURCE_CONTINUE;
}

// Asks whether the running window manager announces the full-screen state; with no window manager
// the answer is no.
bool WindowManagerFullScreen()
{
    GdkScreen* screen = gdk_screen_get_default();
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

} // namespace

// May be called again: a later call just lets boxes show once more after CloseMessageBoxes.
// `started` is set after GTK came up, so a failed call can be repeated. The thread is recorded
// before the handlers are installed, as they compare against it.
bool Init()
{
    State& s = S();
    if (s.started) {
        s.boxesClosed = false;
        return true;
    }
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    s.started = true;
    s.uiThread = CurrentThreadId();
    g_unix_fd_add(QueueWakeDescriptor(), G_IO_IN, OnQueueReadable, nullptr);
    g_unix_signal_add(SIGTERM, OnTerm, nullptr);
    SetMessageBoxHandler(GtkMessageBox);
    SetClipboardHandler(GtkClipboardText);
    return true;
}

bool IsStarted() { return S().started; }

// Stacks a menu bar above a layout and returns the window's X id, or 0 before Init. The window is
// realized but not shown; ShowMainWindow does that. The record and the procedure are in place
// before the signals are connected, so the handlers can find them.
WindowId CreateMainWindow(const MainWindowSpec& spec, WindowProc procedure)
{
    if (!S().started)
        return 0;
    auto* main = new MainWindow;
    main->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(main->window);
    gtk_window_set_title(window, spec.title.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, spec.wmClass.c_str(), spec.wmClass.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    const int width = spec.width == kDefaultPosition ? 1024 : spec.width;
    const int height = spec.height == kDefaultPosition ? 768 : spec.height;
    gtk_window_set_default_size(window, width, height);
    // If either coordinate is left at the default, the placing is up to the window manager.
    if (spec.x != kDefaultPosition && spec.y != kDefaultPosition)
        gtk_window_move(window, spec.x, spec.y);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    main->menubar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), main->menubar, FALSE, FALSE, 0);
    main->layout = gtk_layout_new(nullptr, nullptr);
    gtk_box_pack_start(GTK_BOX(box), main->layout, TRUE, TRUE, 0);
    // The client area's colour.
    GtkCssProvider* css = gtk_css_provider_new();
    char rule[96];
    // The lowest byte is red: 0x00336699 gives #996633.
    std::snprintf(rule, sizeof rule, "layout { background-color: #%02x%02x%02x; }", spec.background & 0xFF,
                  (spec.background >> 8) & 0xFF, (spec.background >> 16) & 0xFF);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(main->layout), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show_all(box);
    // The X id exists once the window is realized, which does not need it to be visible.
    gtk_widget_realize(main->window);
    gdk_window_ensure_native(gtk_widget_get_window(main->window));
    const WindowId id = XidOf(main->window);
    // The menu handlers hold this pointer as long as the window lives; the window object deletes
    // it at its own end.
    auto* stored = new WindowId(id);
    g_object_set_data_full(G_OBJECT(main->window), "zeph-xid", stored,
                           [](gpointer p) { delete static_cast<WindowId*>(p); });
    AddItems(main->menubar, spec.menu, main, stored);
    S().mains[id] = main;
    RegisterWindow(id, 0, std::move(procedure));
    g_signal_connect(main->window, "delete-event", G_CALLBACK(OnDelete), nullptr);
    g_signal_connect(main->window, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(main->window, "key-release-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(main->window, "notify::is-active", G_CALLBACK(OnActive), nullptr);
    g_signal_connect(main->layout, "size-allocate", G_CALLBACK(OnLayoutSize), GUINT_TO_POINTER(id));
    return id;
}

// The deletable flag is a hint to the window manager, which may still send a close; OnDelete
// therefore checks closeEnabled itself.
void SetCloseEnabled(WindowId window, bool enabled)
{
    if (MainWindow* main = FindMain(window)) {
        main->closeEnabled = enabled;
        gtk_window_set_deletable(GTK_WINDOW(main->window), enabled);
    }
}

bool IsCloseEnabled(WindowId window)
{
    const MainWindow* main = FindMain(window);
    return main && main->closeEnabled;
}

// The id leaves the registry and the map before the widget is destroyed, so signals raised by the
// destruction no longer find the record, which is deleted after them. The pending events are then
// run so that GTK can finish the removal.
void DestroyMainWindow(WindowId window)
{
    MainWindow* main = FindMain(window);
    if (!main)
        return;
    UnregisterWindow(window);
    S().mains.erase(window);
    gtk_widget_destroy(main->window);
    delete main;
    RunPending();
}

void SetWindowTitle(WindowId window, const char* title)
{
    if (MainWindow* main = FindMain(window))
        gtk_window_set_title(GTK_WINDOW(main->window), title ? title : "");
}

void ShowMainWindow(WindowId window, Show how)
{
    MainWindow* main = FindMain(window);
    if (!main)
        return;
    switch (how) {
    case Show::Hide:
        gtk_widget_hide(main->window);
        break;
    case Show::Maximized:
        // Asked for before showing, so that a hidden window appears maximized instead of growing
        // afterwards.
        gtk_window_maximize(GTK_WINDOW(main->window));
        gtk_widget_show(main->window);
        break;
    case Show::Normal:
        gtk_window_unmaximize(GTK_WINDOW(main->window));
        gtk_widget_show(main->window);
        break;
    }
}

bool IsWindowVisible(WindowId window)
{
    GtkWidget* widget = WidgetOf(window);
    return widget && gtk_widget_get_visible(widget);
}

void SetMenuVisible(WindowId window, bool visible)
{
    if (MainWindow* main = FindMain(window))
        gtk_widget_set_visible(main->menubar, visible);
}

// Goes by the state last asked for here, not by what the window manager made of it. A repeated
// call is ignored; otherwise the saved place would be overwritten with the full-screen one.
void SetFullScreen(WindowId window, bool on)
{
    MainWindow* main = FindMain(window);
    if (!main || main->fullscreen == on)
        return;
    GtkWindow* gtk_window = GTK_WINDOW(main->window);
    main->fullscreen = on;
    if (on) {
        gtk_window_get_position(gtk_window, &main->savedX, &main->savedY);
        gtk_window_get_size(gtk_window, &main->savedWidth, &main->savedHeight);
        gtk_window_fullscreen(gtk_window);
        main->placedByUs = !WindowManagerFullScreen();
        if (main->placedByUs) {
            // No window manager to do it: cover the screen, a little beyond.
            GdkRectangle area{};
            gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
            // A 1920x1080 monitor gets a window of 1924x1084 at -2,-2, two pixels past each edge.
            gtk_window_move(gtk_window, -2, -2);
            gtk_window_resize(gtk_window, area.width + 4, area.height + 4);
        }
    } else {
        gtk_window_unfullscreen(gtk_window);
        // A window manager that did the full screen restores the old place itself.
        if (main->placedByUs) {
            gtk_window_move(gtk_window, main->savedX, main->savedY);
            gtk_window_resize(gtk_window, main->savedWidth, main->savedHeight);
        }
    }
}

bool IsFullScreen(WindowId window)
{
    MainWindow* main = FindMain(window);
    return main && main->fullscreen;
}

// The size is that of the layout, so the menu bar is not counted. An unknown window leaves the
// outputs untouched.
bool GetClientSize(WindowId window, int32_t& width, int32_t& height)
{
    MainWindow* main = FindMain(window);
    if (!main)
        return false;
    GtkAllocation allocation{};
    gtk_widget_get_allocation(main->layout, &allocation);
    width = allocation.width;
    height = allocation.height;
    return true;
}

void ResizeMainWindow(WindowId window, int32_t width, int32_t height)
{
    if (MainWindow* main = FindMain(window))
        gtk_window_resize(GTK_WINDOW(main->window), width, height);
}

// Takes the same path as a click: the item's handler posts kWmCommand, which is handled when the
// queue gets to it. True tells that the id exists; a submenu heading has no such handler and posts
// nothing.
bool ActivateMenuItem(WindowId window, int32_t id)
{
    MainWindow* main = FindMain(window);
    if (!main)
        return false;
    auto it = main->items.find(id);
    if (it == main->items.end())
        return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
    return true;
}

namespace {

// Centres the text by its logical width and puts the first line's baseline at half the height.
// Pango counts in 1/1024 of a unit: a baseline of 15360 is 15 pixels, so in an area 100 high the
// layout starts at 35.
void DrawCentredText(cairo_t* cr, GtkWidget* area, const std::string& text)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 10");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    const double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, gtk_widget_get_allocated_width(area) / 2.0 - logical.width / 2.0,
                  gtk_widget_get_allocated_height(area) / 2.0 - baseline);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

} // namespace

// Puts a drawing area into the parent's layout and returns its X id, or 0 for an unknown parent.
// The colour's lowest byte is red: 0xFF8000 becomes red 0, green about 0.5 and blue 1.
WindowId CreateHostChild(WindowId parent, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                         WindowProc procedure)
{
    MainWindow* main = FindMain(parent);
    if (!main)
        return 0;
    auto* child = new HostChild;
    child->layout = main->layout;
    child->rgb[0] = (colour & 0xFF) / 255.0;
    child->rgb[1] = ((colour >> 8) & 0xFF) / 255.0;
    child->rgb[2] = ((colour >> 16) & 0xFF) / 255.0;
    child->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(child->area, width, height);
    gtk_layout_put(GTK_LAYOUT(main->layout), child->area, x, y);
    // The handler keeps the pointer to `child`, which is why DestroyHostChild destroys the widget
    // before it deletes the record.
    g_signal_connect(child->area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                         const auto* c = static_cast<HostChild*>(data);
                         cairo_set_source_rgb(cr, c->rgb[0], c->rgb[1], c->rgb[2]);
                         cairo_paint(cr);
                         if (!c->text.empty())
                             DrawCentredText(cr, c->area, c->text);
                         return TRUE;
                     }),
                     child);
    gtk_widget_show(child->area);
    gtk_widget_realize(child->area);
    // A child GdkWindow can be client-side, without an X window of its own; the id handed out must
    // name a real one.
    gdk_window_ensure_native(gtk_widget_get_window(child->area));
    const WindowId id = XidOf(child->area);
    S().children[id] = child;
    RegisterWindow(id, parent, std::move(procedure));
    // Waits until the X server has handled the creation, so that the id can be used from other
    // connections too.
    gdk_display_sync(gdk_display_get_default());
    return id;
}

// Does the same for a ready-made widget, registered without a procedure. No draw handler is
// connected, so a text set later is stored but not painted by this code. DestroyHostChild destroys
// the widget like a created one.
WindowId AdoptHostChild(WindowId parent, void* widget, int32_t x, int32_t y, int32_t width, int32_t height)
{
    MainWindow* main = FindMain(parent);
    if (!main || !widget)
        return 0;
    auto* child = new HostChild;
    child->layout = main->layout;
    child->area = GTK_WIDGET(widget);
    gtk_widget_set_size_request(child->area, width, height);
    gtk_layout_put(GTK_LAYOUT(main->layout), child->area, x, y);
    gtk_widget_show(child->area);
    gtk_widget_realize(child->area);
    gdk_window_ensure_native(gtk_widget_get_window(child->area));
    const WindowId id = XidOf(child->area);
    S().children[id] = child;
    RegisterWindow(id, parent, nullptr);
    return id;
}

void NameHostChild(WindowId window, const char* title, const char* wmClass)
{
    if (!FindChild(window))
        return;
    Display* display = XDisplayOfUi();
    XStoreName(display, window, title);
    XClassHint hint;
    // XClassHint has non-const members, though XSetClassHint just reads them.
    hint.res_name = const_cast<char*>(wmClass);
    hint.res_class = const_cast<char*>(wmClass);
    XSetClassHint(display, window, &hint);
    XFlush(display);
}

void SetHostChildTitle(WindowId window, const std::string& title)
{
    if (!FindChild(window))
        return;
    Display* display = XDisplayOfUi();
    // WM_NAME as Latin-1 or compound text, for readers of the old property.
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty property{};
    // A positive result counts characters that could not be converted but still yields a property;
    // negative results are failures.
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) >= Success) {
        XSetWMName(display, window, &property);
        XFree(property.value);
    }
    // This property takes the UTF-8 bytes unchanged; with format 8 the length is counted in bytes.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XFlush(display);
}

// Reads the title back from the X server, so one set by another client is seen too. _NET_WM_NAME
// comes first and WM_NAME is the fallback; an unknown window or no usable property gives an empty
// string.
std::string HostChildTitle(WindowId window)
{
    if (!FindChild(window))
        return {};
    Display* display = XDisplayOfUi();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is given in 32-bit units: 1 << 16 of them allow 262144 bytes. A missing property
    // still returns Success, but with format 0, which leads to the fallback.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1 << 16, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    } else {
        XTextProperty property{};
        char** list = nullptr;
        int n = 0;
        if (XGetWMName(display, window, &property) && property.value &&
            Xutf8TextPropertyToTextList(display, &property, &list, &n) >= Success && n > 0)
            title = list[0];
        if (list)
            XFreeStringList(list);
        if (property.value)
            XFree(property.value);
    }
    if (data)
        XFree(data);
    return title;
}

void SetHostChildText(WindowId window, const std::string& text)
{
    if (HostChild* child = FindChild(window)) {
        child->text = text;
        // Painting waits for the main loop, where the draw handler picks up the new text.
        gtk_widget_queue_draw(child->area);
    }
}

void RaiseHostChild(WindowId window)
{
    if (HostChild* child = FindChild(window))
        if (GdkWindow* native = gtk_widget_get_window(child->area))
            gdk_window_raise(native);
}

void DestroyHostChild(WindowId window)
{
    HostChild* child = FindChild(window);
    if (!child)
        return;
    UnregisterWindow(window);
    S().children.erase(window);
    gtk_widget_destroy(child->area);
    delete child;
    // Returns after the X server has handled the destruction, so the caller can rely on the window
    // being gone.
    gdk_display_sync(gdk_display_get_default());
}

// The size is set as a request that the layout applies on its next pass, so the X window may still
// have the old size on return.
void MoveHostChild(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    HostChild* child = FindChild(window);
    if (!child)
        return;
    gtk_layout_move(GTK_LAYOUT(child->layout), child->area, x, y);
    gtk_widget_set_size_request(child->area, width, height);
}

void ShowHostChild(WindowId window, bool show)
{
    if (HostChild* child = FindChild(window))
        gtk_widget_set_visible(child->area, show);
}

void EnableWindow(WindowId window, bool enable)
{
    if (GtkWidget* widget = WidgetOf(window))
        gtk_widget_set_sensitive(widget, enable);
}

// The position is relative to the root window. A hidden or unrealized window gives false and
// leaves the outputs untouched.
bool GetScreenRect(WindowId window, int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    GtkWidget* widget = WidgetOf(window);
    GdkWindow* gdk_window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk_window || !gtk_widget_get_visible(widget))
        return false;
    gdk_window_get_origin(gdk_window, &x, &y);
    width = gdk_window_get_width(gdk_window);
    height = gdk_window_get_height(gdk_window);
    return true;
}

bool GetPointerPosition(int32_t& x, int32_t& y)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

void SetWindowCursor(WindowId window, Cursor cursor)
{
    GtkWidget* widget = WidgetOf(window);
    GdkWindow* gdk_window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk_window)
        return;
    const char* name = cursor == Cursor::Hand ? "pointer" : cursor == Cursor::Wait ? "wait" : "default";
    // A name the cursor theme lacks gives null, which makes the window use its parent's cursor.
    // The window takes its own reference, so ours is dropped below.
    GdkCursor* c = gdk_cursor_new_from_name(gdk_display_get_default(), name);
    gdk_window_set_cursor(gdk_window, c);
    if (c)
        g_object_unref(c);
}

// Sends the buffered X requests; drawing that is queued in GTK still waits for the main loop.
void UpdateWindow(WindowId) { gdk_display_flush(gdk_display_get_default()); }

// Asks the X server for the keys' present state, which can be ahead of the key messages still in
// the queue. Shift, Control and Alt count when either side is down.
bool IsKeyHeld(int32_t vk)
{
    if (!S().started)
        return false;
    Display* display = XDisplayOfUi();
    char keys[32] = {};
    XQueryKeymap(display, keys);
    auto held = [&](KeySym sym) {
        // The keymap has one bit for each key code: code 38 is bit 6 of byte 4. Code 0 means that
        // the keyboard has no key for the symbol.
        const KeyCode code = XKeysymToKeycode(display, sym);
        return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    switch (vk) {
    case kVkShift:
        return held(XK_Shift_L) || held(XK_Shift_R);
    case kVkControl:
        return held(XK_Control_L) || held(XK_Control_R);
    case kVkMenu:
        return held(XK_Alt_L) || held(XK_Alt_R);
    default:
        // Letters go by their lower-case symbol: 'C' becomes XK_a + 2, which is XK_c. The symbols
        // of digits equal their ASCII codes and need no shift.
        if (vk >= 'A' && vk <= 'Z')
            return held(static_cast<KeySym>(XK_a + (vk - 'A')));
        if (vk >= '0' && vk <= '9')
            return held(static_cast<KeySym>(vk));
        return false;
    }
}

// True if the window or one inside it has the input focus. The focus is often on an inner window,
// so the search climbs from there through the parents.
bool IsActiveWindow(WindowId window)
{
    if (!S().started || !window)
        return false;
    Display* display = XDisplayOfUi();
    ::Window focus = 0;
    int revert = 0;
    // No focus comes back as 0 and PointerRoot as 1; neither is a window, so the loop does not
    // start for them.
    XGetInputFocus(display, &focus, &revert);
    // Walk up from the focus window; bounded against odd trees.
    for (int depth = 0; focus > PointerRoot && depth < 32; ++depth) {
        if (focus == window)
            return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // The focus window can vanish between the two requests; with the trap that ends as a
        // failed status instead of a fatal X error.
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        const Status ok = XQueryTree(display, focus, &root, &parent, &children, &count);
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        if (!ok)
            return false;
        if (children)
            XFree(children);
        // This window was compared above, and nothing but the root lies over it.
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

// Sleeps in the main loop until a message waits. An iteration may serve timers or events that post
// nothing, hence the loop; the wake descriptor watched since Init ends the sleep for a posted
// message. The quit message is filled in as well, but returns false.
bool GetMessage(Message& message)
{
    while (!PeekMessage(message, true))
        g_main_context_iteration(nullptr, TRUE);
    return message.message != kWmQuit;
}

// Serves what is ready without sleeping. Signal handlers run inside this call, so the caller must
// expect windows' state to change under it.
void RunPending()
{
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

// Returns GLib's source id, meant for RemoveWatch. The callback belongs to the source, which
// deletes it on removal. It has to read the descriptor, or it is called again at once as long as
// data waits.
int WatchDescriptor(int descriptor, std::function<void()> readable)
{
    auto* callback = new std::function<void()>(std::move(readable));
    return static_cast<int>(g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, descriptor, G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
        },
        callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); }));
}

// An id of 0 or less is ignored, so one that was never set may be passed.
void RemoveWatch(int id)
{
    if (id > 0)
        g_source_remove(static_cast<guint>(id));
}

void OnTerminate(std::function<void()> handler) { S().terminate = std::move(handler); }

// The flag goes up first, so that waiting threads and later requests settle for the default
// answer. The boxes already open get a delete response, which AnswerOf turns into the same answer.
// Another Init lets boxes show again. This calls into GTK, so it belongs on the UI thread.
void CloseMessageBoxes()
{
    State& s = S();
    s.boxesClosed = true;
    std::set<GtkDialog*> boxes;
    {
        std::lock_guard lock(s.boxMutex);
        // The copy lets the lock go before the responses: a response handler calls ForgetBox at
        // once, which takes the same non-recursive mutex and erases from the set.
        boxes = s.boxes;
    }
    for (GtkDialog* dialog : boxes)
        gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
}

} // namespace zeph::platform::ui
