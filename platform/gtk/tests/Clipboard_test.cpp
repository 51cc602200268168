// The clipboard of the GTK platform: a text set on another thread (the 3D
// thread's snapshot) is set by the UI thread, while that thread runs its
// loop, and is what the display's clipboard then holds.
#include "platform/Clipboard.h"
#include "platform/gtk/GtkUi.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zeph::platform::ui {
namespace {

TEST(GtkClipboard, ATextFromAnotherThreadIsSetByTheUiThread)
{
    ASSERT_TRUE(Init()) << "no display";
    for (const char* text : {"hxmsg:GOTO XYZDE 2.60 1.70 0.50 0 0", "second text"}) {
        std::atomic<bool> done{false};
        bool set = false;
        std::thread other([&] {
            set = SetClipboardText(text);
            done = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < end)
            g_main_context_iteration(nullptr, FALSE);
        // A set that never came must not keep the other thread waiting.
        if (!done)
            CloseMessageBoxes();
        other.join();
        EXPECT_TRUE(done) << "never set";
        EXPECT_TRUE(set);
        gchar* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        EXPECT_STREQ(held, text);
        g_free(held);
    }
}

} // namespace
} // namespace zeph::platform::ui
