// The main window under Xvfb: a close request, as a window manager sends it
// (WM_DELETE_WINDOW), becomes SC_CLOSE only while the window's Close is on.
#include "platform/WindowMessages.h"
#include "platform/gtk/GtkUi.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <chrono>
#include <vector>

namespace zeph::platform::ui {
namespace {

// What a window manager does when the user clicks the close button.
void RequestClose(WindowId window)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

TEST(MainWindowClose, ACloseRequestCountsOnlyWhileCloseIsOn)
{
    ASSERT_TRUE(Init()) << "no display";
    std::vector<uintptr_t> closes;
    MainWindowSpec spec;
    spec.title = "close test";
    spec.width = 200;
    spec.height = 100;
    const WindowId main = CreateMainWindow(spec, [&](const Message& m) -> intptr_t {
        if (m.message == kWmSysCommand && m.wParam == kScClose)
            closes.push_back(m.wParam);
        return 0;
    });
    ASSERT_NE(main, 0u);
    ShowMainWindow(main, Show::Normal);
    EXPECT_TRUE(IsCloseEnabled(main));

    SetCloseEnabled(main, false);
    EXPECT_FALSE(IsCloseEnabled(main));
    RequestClose(main);
    // The request is in our connection's queue after a round trip; GTK then
    // handles it in the loop's pending work.
    gdk_display_sync(gdk_display_get_default());
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    SetCloseEnabled(main, true);
    RequestClose(main);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (closes.empty() && std::chrono::steady_clock::now() < limit) {
        g_main_context_iteration(nullptr, FALSE);
        Message message;
        while (PeekMessage(message))
            DispatchMessage(message);
    }
    EXPECT_EQ(closes.size(), 1u) << "close requests seen: " << closes.size();
    DestroyMainWindow(main);
}

} // namespace
} // namespace zeph::platform::ui
