// A real WebKitGTK view under Xvfb: local pages call window.external.notify
// and get the host's values back synchronously; page functions receive the
// host's texts unchanged.
#include "platform/web/PageNotifyBridge.h"
#include "platform/web/tests/WebTestSupport.h"

#include "support/Utf.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace zeph::platform::web {
namespace {

using Clock = std::chrono::steady_clock;
using test::Eval;
using test::RunUntil;

// The pages are copied into a temporary folder whose name needs escaping
// in a URL, as a user's UI folder may.
class PageFolder {
public:
    PageFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "web pages \u00fc-XXXXXX").string();
        if (!g_mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        root_ = pattern;
        std::filesystem::copy(ZEPH_TEST_DATA_DIR, root_, std::filesystem::copy_options::recursive);
    }
    ~PageFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // The file:// URI of a path inside the folder.
    std::string Uri(const std::string& relative) const {
        char* uri = g_filename_to_uri((root_ / relative).c_str(), nullptr, nullptr);
        std::string result = uri ? uri : "";
        g_free(uri);
        return result;
    }

private:
    std::filesystem::path root_;
};

const std::u16string kTricky = u"q\"uo'te \\back </script> line\nbreak \u00fc\u4e2d\U0001F600";

// The host side the tests observe: a recording dispatcher.
struct Host {
    std::vector<std::vector<std::u16string>> calls;
    std::vector<Clock::time_point> ticks;
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMainThread = false;

    std::optional<PageValue> Dispatch(const std::vector<std::u16string>& entries) {
        if (std::this_thread::get_id() != mainThread)
            offMainThread = true;
        const std::u16string& cmd = entries[0];
        if (cmd == u"TICK") {
            ticks.push_back(Clock::now());
            return PageValue(0);
        }
        if (entries != std::vector<std::u16string>{u"ECHO", u"from frame"})
            calls.push_back(entries);
        if (cmd == u"QUERY_APP_MODE")
            return PageValue(0);
        if (cmd == u"COUNT")
            return PageValue(static_cast<int32_t>(entries.size()));
        if (cmd == u"ECHO") {
            std::u16string joined;
            for (size_t i = 1; i < entries.size(); ++i)
                joined += (i > 1 ? u"|" : u"") + entries[i];
            return PageValue(joined);
        }
        return std::nullopt;
    }
};

class PageNotify : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No accessibility bus: nothing here reads it.
        setenv("NO_AT_BRIDGE", "1", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        host_ = new Host;
        pages_ = new PageFolder;
        context_ = webkit_web_context_new_ephemeral();
        bridge_ = new PageNotifyBridge(context_, {pages_->Uri("ui") + "/*", "res:///pages/*"},
                                       [](const std::vector<std::u16string>& e) { return host_->Dispatch(e); });
        // A second host scheme serving a page, as the script library's "res" will.
        webkit_web_context_register_uri_scheme(
            context_, "res",
            [](WebKitURISchemeRequest* request, gpointer) {
                static const char page[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
                    var v = window.external.notify('ECHO', 'from res');
                    var e = document.createElement('div'); e.id = 'res'; e.textContent = typeof v + ':' + v;
                    document.body.appendChild(e);
                    </script></body></html>)";
                GInputStream* in = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
                webkit_uri_scheme_request_finish(request, in, sizeof page - 1, "text/html");
                g_object_unref(in);
            },
            nullptr, nullptr);
        // Not needed for notify; as a local scheme it cannot be loaded by
        // remote pages.
        webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context_),
                                                             "res");

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
        bridge_->Attach(view_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        std::printf("[ sandbox ] %s\n", webkit_web_context_get_sandbox_enabled(context_) ? "on" : "off");
    }

    static void TearDownTestSuite() {
        if (window_)
            gtk_widget_destroy(window_);
        delete bridge_;
        if (context_)
            g_object_unref(context_);
        delete host_;
        delete pages_;
        RunUntil([] { return false; }, 0.2);
    }

    // Loads the URI and waits for the top document to finish.
    static bool Load(const std::string& uri) {
        struct State {
            bool finished = false, failed = false;
        } state;
        gulong changed = g_signal_connect(view_, "load-changed",
                                          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, State* s) {
                                              if (event == WEBKIT_LOAD_FINISHED)
                                                  s->finished = true;
                                          }),
                                          &state);
        gulong failed = g_signal_connect(view_, "load-failed",
                                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* e,
                                                        State* s) -> gboolean {
                                             std::printf("load failed: %s: %s\n", uri, e->message);
                                             s->failed = true;
                                             return FALSE;
                                         }),
                                         &state);
        webkit_web_view_load_uri(view_, uri.c_str());
        bool ok = RunUntil([&] { return state.finished; }) && !state.failed;
        g_signal_handler_disconnect(view_, changed);
        g_signal_handler_disconnect(view_, failed);
        return ok;
    }

    // Runs a function body in the top document with `id` passed as a value
    // and answers its result as text ("<null>" for null or undefined).
    static std::string Call(const char* body, const std::string& id, double seconds = 60) {
        return Eval(view_, body, id, "id", seconds);
    }

    // The text the page wrote into element `id`.
    static std::string Text(const std::string& id) {
        return Call("const e = document.getElementById(id); return e ? e.textContent : null;", id);
    }

    // Waits until the page wrote element `id` (frames answer by message).
    static std::string WaitText(const std::string& id) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((text = Text(id)) == "<null>" && std::chrono::steady_clock::now() < end)
            RunUntil([] { return false; }, 0.02);
        return text;
    }

    // The answers the notify page wrote, as "type:value".
    static void CheckNotifyPage(const char* label) {
        const struct {
            const char* id;
            std::string expected;
        } cases[] = {
            {"has", "string:function"},
            {"mode", "number:0"},
            {"twoEntries", "string:word|text"},
            {"emptySkipped", "string:a"},
            {"ninthIgnored", "number:8"},
            {"converted", "string:50|1.5|true"},
            {"nothing", "undefined:undefined"},
            {"noArguments", "undefined:undefined"},
            {"trickySame", "boolean:true"},
            {"tricky", "string:" + zephTypes::WideToUtf8(kTricky.c_str())},
            {"loneSurrogate", "string:x\uFFFDy"},
            {"withoutSecret", "string:refused NetworkError"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Text(c.id), c.expected) << label << ": " << c.id;
    }

    // Median and 99th percentile of the gaps between consecutive TICK calls.
    static void ReportTicks(const char* label) {
        std::vector<double> gaps;
        for (size_t i = 1; i < host_->ticks.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(host_->ticks[i] - host_->ticks[i - 1]).count());
        ASSERT_EQ(gaps.size(), 1000u);
        std::sort(gaps.begin(), gaps.end());
        std::printf("[ timing ] %s: one notify round trip: median %.3f ms, 99th percentile %.3f ms, max %.3f ms; "
                    "page loop %s ms for 1001 calls\n",
                    label, gaps[500], gaps[990], gaps.back(), Text("loopMs").c_str() + 7);
    }

    static inline PageFolder* pages_ = nullptr;
    static inline Host* host_ = nullptr;
    static inline WebKitWebContext* context_ = nullptr;
    static inline PageNotifyBridge* bridge_ = nullptr;
    static inline WebKitWebView* view_ = nullptr;
    static inline GtkWidget* window_ = nullptr;
};

TEST_F(PageNotify, LocalPageGetsValuesSynchronously) {
    host_->calls.clear();
    host_->ticks.clear();
    ASSERT_TRUE(Load(pages_->Uri("ui/notify.html")));
    CheckNotifyPage("answered at once");
    EXPECT_FALSE(host_->offMainThread);
    // What the dispatcher received: nulls and empty texts left out, at most
    // eight entries, the page's text unchanged.
    const std::vector<std::vector<std::u16string>> expected = {
        {u"QUERY_APP_MODE"},
        {u"ECHO", u"word", u"text"},
        {u"ECHO", u"a"},
        {u"COUNT", u"1", u"2", u"3", u"4", u"5", u"6", u"7"},
        {u"ECHO", u"50", u"1.5", u"true"},
        {u"NOTHING"},
        {u"ECHO", kTricky},
        {u"ECHO", u"x\uFFFDy"},
    };
    EXPECT_EQ(std::vector(host_->calls.begin(), host_->calls.begin() + std::min(host_->calls.size(), expected.size())),
              expected);
    ReportTicks("answered at once");
}

TEST_F(PageNotify, FrameOfLocalPageGetsNotify) {
    ASSERT_TRUE(Load(pages_->Uri("ui/notify.html")));
    EXPECT_EQ(WaitText("frame"), "string:string:from frame");
}

TEST_F(PageNotify, AnswerMayBeGivenAfterTheHandlerReturned) {
    host_->ticks.clear();
    bridge_->SetAnswerLater(true);
    bool loaded = Load(pages_->Uri("ui/notify.html"));
    bridge_->SetAnswerLater(false);
    ASSERT_TRUE(loaded);
    CheckNotifyPage("answered later");
    ReportTicks("answered later");
}

TEST_F(PageNotify, PageOfAnotherHostSchemeGetsNotify) {
    ASSERT_TRUE(Load("res:///pages/page.html"));
    EXPECT_EQ(Text("res"), "string:from res");
}

TEST_F(PageNotify, PageOutsideTheAllowListGetsNothing) {
    int refusedBefore = bridge_->Refused();
    ASSERT_TRUE(Load(pages_->Uri("outside/outside.html")));
    EXPECT_EQ(Text("has"), "string:undefined");
    EXPECT_EQ(Text("direct"), "string:refused NetworkError");
    // A framed UI page gets the script, but the framing page cannot reach
    // it (each file:// document is its own origin), and the host answers
    // the frame nothing: its view's document is not allowed.
    EXPECT_EQ(WaitText("framed"), "string:blocked SecurityError");
    EXPECT_EQ(WaitText("frameOwn"), "string:undefined:undefined");
    EXPECT_GE(bridge_->Refused() - refusedBefore, 2);
}

TEST_F(PageNotify, PageFunctionGetsTextsAsValues) {
    ASSERT_TRUE(Load(pages_->Uri("ui/notify.html")));
    const std::string tricky = zephTypes::WideToUtf8(kTricky.c_str());
    const struct {
        const char* function;
        std::vector<std::string> args;
        bool ok;
    } calls[] = {
        {"SetVariables", {"SCRIPT_URL_FLAG", tricky}, true},
        {"SetVariables", {"STOP_GUIDELINE_PLAYING"}, true},
        {"SetVariables", {}, true},
        {"NoSuchFunction", {"x"}, false},
        {"alert('pasted');SetVariables", {"x"}, false},
    };
    for (const auto& c : calls) {
        struct Result {
            bool done = false, ok = false;
            std::string error;
        };
        auto result = std::make_shared<Result>();
        CallPageFunction(view_, c.function, c.args, [result](bool ok, std::string error) {
            *result = {true, ok, std::move(error)};
        });
        ASSERT_TRUE(RunUntil([&] { return result->done; }));
        EXPECT_EQ(result->ok, c.ok) << c.function << ": " << result->error;
    }
    // Three calls arrived, with two, one and no arguments, and the text
    // unchanged; the name is looked up, never run as script.
    EXPECT_EQ(Call("return received.map(r => r.length).join(',');", ""), "2,1,0");
    EXPECT_EQ(Call("return received[0][0] + '=' + received[0][1];", ""), "SCRIPT_URL_FLAG=" + tricky);
}

} // namespace
} // namespace zeph::platform::web
