// Web views in a real main window under Xvfb: documents complete once per
// navigation, only documents that really lie in a command folder reach the
// host's commands, the "res" scheme serves the host's resources, and the
// Back control works on any page.
#include "platform/web/WebView.h"

#include "platform/DebugOutput.h"
#include "platform/gtk/GtkUi.h"
#include "platform/web/tests/WebTestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <signal.h>
#include <sys/wait.h>

namespace zeph::platform::web {
namespace {

namespace fs = std::filesystem;

using test::RunUntil;

// Runs one real web view in one main window, built once for the suite and reused, so each test
// begins by loading the document it needs. Completed navigations arrive through the view's
// handler, which appends their URIs to a shared list. Page commands that reach the host raise a
// shared counter, which a test compares before and after. Callbacks arrive on the main loop, so
// waiting here means running that loop until a condition holds. Script run in the top document
// shows what the page itself sees.
class WebViews : public ::testing::Test {
protected:
    // InitWeb may run once per process, so context, window and view are made for the whole suite.
    // A failed ASSERT returns at once and leaves the later pointers null, which the teardown copes
    // with.
    static void SetUpTestSuite() {
        // Has to be set before GTK starts, which is when the accessibility bridge looks at it.
        setenv("NO_AT_BRIDGE", "1", 1);
        ASSERT_TRUE(ui::Init()) << "no display";
        std::string pattern = (fs::temp_directory_path() / "web view \u00fc-XXXXXX").string();
        ASSERT_TRUE(g_mkdtemp(pattern.data()));
        root_ = new fs::path(pattern);
        fs::copy(ZEPH_TEST_DATA_DIR, *root_, fs::copy_options::recursive);
        // A page in the folder that is really one outside it.
        fs::create_symlink(*root_ / "elsewhere" / "other.html", *root_ / "panel" / "link.html");

        WebSetup setup;
        // Only "panel" is a command folder; its sibling "elsewhere" stays outside, and the command
        // test depends on that difference.
        setup.commandFolders = {(*root_ / "panel").string()};
        // Counts before looking at the word, so commands that get no answer count too. The 7
        // reaches the page as a number, which the tests see as "number:7".
        setup.commands = [](const std::vector<std::u16string>& entries) -> std::optional<CommandValue> {
            ++commands_;
            if (entries[0] == u"QUERY_APP_MODE")
                return CommandValue(7);
            return std::nullopt;
        };
        setup.resources = [](const std::string& path) -> std::optional<Resource> {
            if (path == "/program/186")
                return Resource{"text/javascript", "function LibraryLoaded() { return 'library'; }"};
            return std::nullopt;
        };
        // Must come before the first WebView::Create, since the views share the context made here.
        ASSERT_TRUE(InitWeb(std::move(setup)));

        ui::MainWindowSpec spec;
        spec.title = "web views";
        spec.width = 640;
        spec.height = 480;
        main_ = ui::CreateMainWindow(spec, [](const Message&) -> intptr_t { return 0; });
        ASSERT_NE(main_, 0u);
        ui::ShowMainWindow(main_, ui::Show::Normal);
        view_ = WebView::Create(main_, 0, 0, 640, 480, true).release();
        ASSERT_NE(view_, nullptr);
        // Set before any navigation, so no completion is missed.
        view_->OnDocumentComplete([](const std::string& uri) { completed_.push_back(uri); });
    }

    static void TearDownTestSuite() {
        // The view is a child of the main window, so it goes before its parent.
        delete view_;
        if (main_)
            ui::DestroyMainWindow(main_);
        // A condition that never holds turns RunUntil into a pause that keeps handling events,
        // here giving pending work from the destroyed view and window time to run.
        RunUntil([] { return false; }, 0.2);
        // Null when the set-up stopped before the folder was made. The error_code overload keeps a
        // failed removal from throwing out of the teardown.
        if (root_) {
            std::error_code ignored;
            fs::remove_all(*root_, ignored);
        }
        delete root_;
    }

    static bool Load(const std::string& relative) {
        // Cleared before navigating, so a non-empty list means a completion reported after this
        // point. The result is false after the helper's default minute.
        completed_.clear();
        view_->Navigate(FileUri((*root_ / relative).string()));
        return RunUntil([] { return !completed_.empty(); });
    }

    // Runs a function body in the top document (`arg` passed as a value)
    // and answers its result as text ("<null>" for null or undefined).
    static std::string Eval(const char* body, const std::string& arg = "", double seconds = 20) {
        // A script that gives no answer within the limit yields "<timed out>", so the caller's
        // comparison fails and the test does not hang.
        return test::Eval(view_->Native(), body, arg, "arg", seconds);
    }

    static inline fs::path* root_ = nullptr;
    static inline WindowId main_ = 0;
    static inline WebView* view_ = nullptr;
    // Never reset, so tests compare differences and not totals.
    static inline int commands_ = 0;
    static inline std::vector<std::string> completed_;
};

TEST_F(WebViews, TopDocumentCompletesOnce) {
    // The page holds a frame: only the top document reports.
    ASSERT_TRUE(Load("panel/page.html"));
    // Load returns at the first completion; without this extra wait a second report, such as one
    // from the frame, would come too late for the count below to notice.
    RunUntil([] { return false; }, 0.3);
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_EQ(completed_[0], FileUri((*root_ / "panel" / "page.html").string()));
    EXPECT_EQ(view_->Uri(), completed_[0]);
}

TEST_F(WebViews, OnlyDocumentsInsideTheFoldersReachCommands) {
    // No value and a refusal are different outcomes: link.html gets no value and adds one refusal,
    // while other.html gets no value and adds none.
    const struct {
        const char* page;
        const char* answer;
        bool refused;
    } cases[] = {
        {"panel/page.html", "number:7", false},
        // Injected by its URL, refused by where it leads.
        {"panel/link.html", "has undefined:undefined", true},
        {"elsewhere/other.html", "none undefined:undefined", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(c.page)) << c.page;
        DebugCapture debug;
        // Both baselines are taken after the load, so commands a page sends while loading do not
        // enter the differences.
        int refused = RefusedCommands();
        int commands = commands_;
        EXPECT_EQ(Eval("return ask();"), c.answer) << c.page;
        EXPECT_EQ(RefusedCommands() - refused, c.refused ? 1 : 0) << c.page;
        EXPECT_EQ(commands_ - commands, c.refused || std::string(c.answer) != "number:7" ? 0 : 1) << c.page;
        if (c.refused) {
            EXPECT_NE(debug.Text().find("Page command refused: \"QUERY_APP_MODE\""), std::string::npos)
                << debug.Text();
        }
    }
}

TEST_F(WebViews, ResSchemeServesTheLibrary) {
    ASSERT_TRUE(Load("panel/page.html"));
    // The word is what LibraryLoaded returns in the script the host serves for /program/186.
    EXPECT_EQ(Eval("return document.getElementById('library').textContent;"), "library");
    // A missing resource fails, it does not hang.
    EXPECT_EQ(Eval("return fetch('res:///program/185').then(() => 'got', () => 'failed');"), "failed");
}

TEST_F(WebViews, PageFunctionGetsTexts) {
    ASSERT_TRUE(Load("panel/page.html"));
    // Both kinds of quote, a backslash, a closing script tag, a line break and non-ASCII letters:
    // text that would break or change if it were pasted into script source.
    const std::string value = "q\"uo'te \\ </script>\nline \u00fc\u4e2d";
    // Separate flags, so a call that reports failure also ends the wait and is then caught by the
    // check on ok.
    bool ok = false, done = false;
    view_->CallFunction("SetVariables", {"NAME", value}, [&](bool result) {
        ok = result;
        done = true;
    });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Eval("return received.length + ':' + received[0][0];"), "1:NAME");
    // Compared inside the page against the original passed as a value, so the trip back to the
    // test cannot hide a difference.
    EXPECT_EQ(Eval("return String(received[0][1] === arg);", value), "true");
}

TEST_F(WebViews, BackControlWorksOnAnyPage) {
    // One page outside the command folder and one inside: the control must not depend on the page
    // having commands.
    for (const char* page : {"elsewhere/other.html", "panel/page.html"}) {
        ASSERT_TRUE(Load(page));
        int clicks = 0;
        // No image file is named, so the control is the "Back" button that the selectors below
        // look for.
        view_->InjectBackControl("", [&] { ++clicks; });
        // The control may appear after InjectBackControl returns, so the script looks every 10 ms
        // and resolves once it is there.
        ASSERT_EQ(Eval("return new Promise(r => { const f = () => { const b = document.querySelector("
                       "'input[value=Back]'); if (b) r(b.style.position + ' ' + b.style.right); "
                       "else setTimeout(f, 10); }; f(); });"),
                  "fixed 2px")
            << page;
        // The page's own scripts cannot use the control's channel.
        EXPECT_EQ(Eval("return String(window.webkit && window.webkit.messageHandlers && "
                       "window.webkit.messageHandlers.back);"),
                  "undefined")
            << page;
        // The control keeps its script apart but shares the document, so a click made from page
        // script still triggers it. The host hears of it later, hence the separate wait.
        Eval("document.querySelector('input[value=Back]').click(); return true;");
        EXPECT_TRUE(RunUntil([&] { return clicks == 1; })) << page << ": " << clicks << " clicks";
    }
}

// Python's HTTP server on 127.0.0.1 serving a folder, for pages that come
// from elsewhere than a file.
class HttpFolder {
public:
    explicit HttpFolder(const fs::path& folder) {
        // Port 0 lets the system pick a free port, and -u makes Python write the line naming it at
        // once, although its output is a pipe.
        const gchar* argv[] = {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", folder.c_str(), nullptr};
        gint out = -1;
        // DO_NOT_REAP_CHILD leaves the child for the destructor's waitpid. When the spawn fails,
        // pid_ and port_ stay 0 and Listening answers false.
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, &pid_, nullptr, &out, nullptr, nullptr))
            return;
        // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ...", once it listens.
        FILE* lines = fdopen(out, "r");
        char line[256];
        if (lines && std::fgets(line, sizeof line, lines))
            std::sscanf(line, "Serving HTTP on %*s port %d", &port_);
        if (lines)
            std::fclose(lines);
    }
    ~HttpFolder() {
        if (pid_ > 0) {
            // Ends the server and then collects it, so no zombie process remains.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
    bool Listening() const { return port_ > 0; }

private:
    GPid pid_ = 0;
    int port_ = 0;
};

// The view's picture, as WebKit draws it.
cairo_surface_t* Snapshot(WebKitWebView* view) {
    // Stays null when the snapshot fails or does not come in time; otherwise the caller owns the
    // surface and must destroy it.
    cairo_surface_t* picture = nullptr;
    bool done = false;
    // The C callback takes one pointer and its lambda cannot capture, so the two locals travel in
    // this struct.
    struct Wait {
        cairo_surface_t** picture;
        bool* done;
    } wait{&picture, &done};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            *w->picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            *w->done = true;
        },
        &wait);
    RunUntil([&] { return done; }, 60);
    return picture;
}

TEST_F(WebViews, BackControlShowsItsPictureOnAPageServedOverHttp) {
    // A green picture the size of the control, in the UI folder's place.
    const fs::path image = *root_ / "back_sceen.png";
    GdkPixbuf* green = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 68, 32);
    // The value is RGBA: green 0xC8 with full alpha. It reads back below as 0x00C800.
    gdk_pixbuf_fill(green, 0x00C800FF);
    ASSERT_TRUE(gdk_pixbuf_save(green, image.c_str(), "png", nullptr, nullptr));
    g_object_unref(green);

    // The server's root is "elsewhere" itself, so the URL names other.html without that folder.
    HttpFolder server(*root_ / "elsewhere");
    ASSERT_TRUE(server.Listening()) << "python3 -m http.server did not start";
    completed_.clear();
    view_->Navigate(server.Url("other.html"));
    ASSERT_TRUE(RunUntil([] { return !completed_.empty(); }, 60)) << "the page never completed";
    view_->InjectBackControl(image.string(), [] {});
    // The picture is loaded once the image element has its natural size.
    ASSERT_EQ(Eval("return new Promise(r => { const f = () => { const i = document.querySelector('img'); "
                   "if (i && i.complete && i.naturalWidth) r(i.naturalWidth + 'x' + i.naturalHeight); "
                   "else setTimeout(f, 20); }; f(); });",
                   "", 60),
              "68x32");
    // Read back where the control sits (top 4, right 2, 68 x 32): green, on the page's red.
    int green_pixels = 0;
    // A loaded image may not be painted yet, so snapshots are repeated, up to fifty, until one
    // shows the green.
    for (int tries = 0; tries < 50 && green_pixels == 0; ++tries) {
        cairo_surface_t* picture = Snapshot(WEBKIT_WEB_VIEW(view_->Native()));
        ASSERT_NE(picture, nullptr);
        // Cairo requires a flush before the pixels are read directly.
        cairo_surface_flush(picture);
        const int width = cairo_image_surface_get_width(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        const unsigned char* data = cairo_image_surface_get_data(picture);
        // Rows are stride bytes apart and a pixel takes four bytes; the mask drops the top byte
        // and leaves 0xRRGGBB.
        const auto pixel = [&](int x, int y) {
            return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
        };
        EXPECT_EQ(pixel(10, 100), 0xC03020u) << "the page's own background";
        // The middle of the control: 2 + 34 from the right edge and 4 + 16 from the top. In a
        // picture 640 wide that is x 604, y 20.
        green_pixels = pixel(width - 2 - 34, 4 + 16) == 0x00C800 ? 1 : 0;
        cairo_surface_destroy(picture);
    }
    EXPECT_EQ(green_pixels, 1) << "the Back control's picture is not on the remote page";
}

TEST_F(WebViews, RightClickMenuOnlyOnTheTextBox) {
    if (system("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(Load("panel/page.html"));
    // Runs after the view's own rule only when that let the menu through.
    static int menus = 0;
    gulong after = g_signal_connect(WEBKIT_WEB_VIEW(view_->Native()), "context-menu",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                   WebKitHitTestResult*, gpointer) -> gboolean {
                                        ++menus;
                                        return TRUE; // no popup in the test
                                    }),
                                    nullptr);
    gint originX = 0, originY = 0;
    // Page positions count from the view's corner and xdotool wants screen positions, so this
    // origin is added to each.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view_->Native())), &originX, &originY);
    const struct {
        const char* id;
        int menus;
    } cases[] = {{"link", 0}, {"box", 1}, {"plain", 0}};
    for (const auto& c : cases) {
        // Aims 10 pixels in from the element's left edge at half its height: left 8, top 100 and
        // height 20 give "18 110".
        const std::string at = Eval("const r = document.getElementById(arg).getBoundingClientRect();"
                                    "return Math.round(r.left + 10) + ' ' + Math.round(r.top + r.height / 2);",
                                    c.id);
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(at.c_str(), "%d %d", &x, &y), 2) << at;
        menus = 0;
        const std::string command = "xdotool mousemove " + std::to_string(originX + x) + " " +
                                    std::to_string(originY + y) + " click 3";
        ASSERT_EQ(system(command.c_str()), 0);
        // The click travels through the X server and the web process; where
        // no menu may come, a second's watch for one.
        RunUntil([&] { return menus > 0; }, c.menus ? 60 : 1);
        EXPECT_EQ(menus, c.menus) << c.id;
    }
    // The view is shared, so a handler left behind would go on swallowing menus in later tests.
    g_signal_handler_disconnect(WEBKIT_WEB_VIEW(view_->Native()), after);
}

TEST_F(WebViews, DroppedRightClicksNeverReachThePage) {
    if (system("command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(Load("elsewhere/other.html"));
    // Listens in the capture phase, ahead of handlers on the elements. The DOM numbers left 0 and
    // right 2, where xdotool uses 1 and 3.
    Eval("window.pressed = []; document.addEventListener('mousedown', e => pressed.push(e.button), true); "
         "return true;");
    gint originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view_->Native())), &originX, &originY);
    const std::string at = std::to_string(originX + 100) + " " + std::to_string(originY + 100);
    view_->DropRightClicks(true);
    // X keeps the order: once the left press has reached the page, the
    // right one before it has been dealt with.
    ASSERT_EQ(system(("xdotool mousemove " + at + " click 3 click 1").c_str()), 0);
    ASSERT_TRUE(RunUntil([&] { return Eval("return pressed.join(',');") != ""; }, 60));
    // Only the left press arrived; a right press let through would have made this "2,0".
    EXPECT_EQ(Eval("return pressed.join(',');"), "0");
    // With dropping off, the same click at the same point must arrive, which shows that the filter
    // kept it away before and not a bad aim.
    view_->DropRightClicks(false);
    // Emptied first, or the earlier press would make the result "0,2".
    Eval("pressed.length = 0; return true;");
    ASSERT_EQ(system(("xdotool mousemove " + at + " click 3").c_str()), 0);
    EXPECT_TRUE(RunUntil([&] { return Eval("return pressed.join(',');") == "2"; }, 60));
}

// The rule is a static function, so this test needs no fixture, window or page.
TEST(WebViewRules, ContextMenuOnlyForTextEntry) {
    using K = WebView::HitKind;
    EXPECT_FALSE(WebView::ContextMenuAllowed(K::Link));
    EXPECT_TRUE(WebView::ContextMenuAllowed(K::Editable));
    // Selected text passes as well, so the rule is wider than editable fields alone.
    EXPECT_TRUE(WebView::ContextMenuAllowed(K::Selection));
    EXPECT_FALSE(WebView::ContextMenuAllowed(K::Other));
}

} // namespace
} // namespace zeph::platform::web
