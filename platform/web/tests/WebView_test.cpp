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

namespace zeph::platform::web {
namespace {

namespace fs = std::filesystem;

using test::RunUntil;

class WebViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("NO_AT_BRIDGE", "1", 1);
        ASSERT_TRUE(ui::Init()) << "no display";
        std::string pattern = (fs::temp_directory_path() / "web view \u00fc-XXXXXX").string();
        ASSERT_TRUE(g_mkdtemp(pattern.data()));
        root_ = new fs::path(pattern);
        fs::copy(ZEPH_TEST_DATA_DIR, *root_, fs::copy_options::recursive);
        // A page in the folder that is really one outside it.
        fs::create_symlink(*root_ / "elsewhere" / "other.html", *root_ / "panel" / "link.html");

        WebSetup setup;
        setup.commandFolders = {(*root_ / "panel").string()};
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
        view_->OnDocumentComplete([](const std::string& uri) { completed_.push_back(uri); });
    }

    static void TearDownTestSuite() {
        delete view_;
        if (main_)
            ui::DestroyMainWindow(main_);
        RunUntil([] { return false; }, 0.2);
        if (root_) {
            std::error_code ignored;
            fs::remove_all(*root_, ignored);
        }
        delete root_;
    }

    static bool Load(const std::string& relative) {
        completed_.clear();
        view_->Navigate(FileUri((*root_ / relative).string()));
        return RunUntil([] { return !completed_.empty(); });
    }

    // Runs a function body in the top document (`arg` passed as a value)
    // and answers its result as text ("<null>" for null or undefined).
    static std::string Eval(const char* body, const std::string& arg = "") {
        return test::Eval(view_->Native(), body, arg);
    }

    static inline fs::path* root_ = nullptr;
    static inline WindowId main_ = 0;
    static inline WebView* view_ = nullptr;
    static inline int commands_ = 0;
    static inline std::vector<std::string> completed_;
};

TEST_F(WebViews, TopDocumentCompletesOnce) {
    // The page holds a frame: only the top document reports.
    ASSERT_TRUE(Load("panel/page.html"));
    RunUntil([] { return false; }, 0.3);
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_EQ(completed_[0], FileUri((*root_ / "panel" / "page.html").string()));
    EXPECT_EQ(view_->Uri(), completed_[0]);
}

TEST_F(WebViews, OnlyDocumentsInsideTheFoldersReachCommands) {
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
    EXPECT_EQ(Eval("return document.getElementById('library').textContent;"), "library");
    // A missing resource fails, it does not hang.
    EXPECT_EQ(Eval("return fetch('res:///program/185').then(() => 'got', () => 'failed');"), "failed");
}

TEST_F(WebViews, PageFunctionGetsTexts) {
    ASSERT_TRUE(Load("panel/page.html"));
    const std::string value = "q\"uo'te \\ </script>\nline \u00fc\u4e2d";
    bool ok = false, done = false;
    view_->CallFunction("SetVariables", {"NAME", value}, [&](bool result) {
        ok = result;
        done = true;
    });
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Eval("return received.length + ':' + received[0][0];"), "1:NAME");
    EXPECT_EQ(Eval("return String(received[0][1] === arg);", value), "true");
}

TEST_F(WebViews, BackControlWorksOnAnyPage) {
    for (const char* page : {"elsewhere/other.html", "panel/page.html"}) {
        ASSERT_TRUE(Load(page));
        int clicks = 0;
        view_->InjectBackControl("", [&] { ++clicks; });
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
        Eval("document.querySelector('input[value=Back]').click(); return true;");
        EXPECT_TRUE(RunUntil([&] { return clicks == 1; })) << page << ": " << clicks << " clicks";
    }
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
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view_->Native())), &originX, &originY);
    const struct {
        const char* id;
        int menus;
    } cases[] = {{"link", 0}, {"box", 1}, {"plain", 0}};
    for (const auto& c : cases) {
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
    g_signal_handler_disconnect(WEBKIT_WEB_VIEW(view_->Native()), after);
}

TEST(WebViewRules, ContextMenuOnlyForTextEntry) {
    using K = WebView::HitKind;
    EXPECT_FALSE(WebView::ContextMenuAllowed(K::Link));
    EXPECT_TRUE(WebView::ContextMenuAllowed(K::Editable));
    EXPECT_TRUE(WebView::ContextMenuAllowed(K::Selection));
    EXPECT_FALSE(WebView::ContextMenuAllowed(K::Other));
}

} // namespace
} // namespace zeph::platform::web
