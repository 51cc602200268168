// page_command_timing: a real page in a web view of a main window (run it
// under Xvfb: plugins/opengl/tests/with-xvfb.sh) calls
// window.external.notify("QUERY_APP_MODE") 1,000 times and measures each
// round trip; and the time from navigating to a page to its first
// SetVariables call having run.
#include "platform/gtk/GtkUi.h"
#include "platform/web/WebView.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace web = zeph::platform::web;
namespace ui = zeph::platform::ui;
using Clock = std::chrono::steady_clock;

// measure makes 1001 calls because n time stamps give n - 1 gaps, so 1001 stamps yield the 1000
// round trips reported. main checks that count and the returned 'done', so they must change
// together.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
var first = null;
function SetVariables(name, value) { if (first === null) first = name; }
function measure() {
  for (var i = 0; i < 1001; i++)
    window.external.notify('QUERY_APP_MODE');
  return 'done';
}
</script></head><body>timing</body></html>
)";

// Runs the default GLib context until done holds or the limit has passed. TRUE lets an iteration
// sleep until a source is ready, so the limit is looked at between events. The last call of done
// makes a condition met in the final iteration count.
bool RunUntil(const std::function<bool()>& done, double seconds = 30)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

} // namespace

int main()
{
    // GTK reads this while starting up, so it must be set before Init; it keeps the accessibility
    // bridge from loading.
    setenv("NO_AT_BRIDGE", "1", 1);
    if (!ui::Init()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::string folder = (fs::temp_directory_path() / "page-timing-XXXXXX").string();
    // Replaces the six X in the string's own buffer, so folder holds the real path from here on.
    if (!g_mkdtemp(folder.data()))
        return 1;
    // The unnamed stream closes at the end of the statement, so the page is complete on disk
    // before the first navigation.
    std::ofstream(fs::path(folder) / "page.html") << kPage;

    web::WebSetup setup;
    setup.commandFolders = {folder};
    // The page's clock is coarse (whole milliseconds): the host times the
    // gaps between consecutive calls of a page doing nothing else.
    static std::vector<Clock::time_point> calls;
    setup.commands = [](const std::vector<std::u16string>&) {
        calls.push_back(Clock::now());
        return std::optional<web::CommandValue>(0);
    };
    if (!web::InitWeb(std::move(setup)))
        return 1;
    ui::MainWindowSpec spec;
    spec.title = "page timing";
    spec.width = 400;
    spec.height = 300;
    const auto main = ui::CreateMainWindow(spec, [](const zeph::platform::Message&) -> intptr_t { return 0; });
    ui::ShowMainWindow(main, ui::Show::Normal);
    auto view = web::WebView::Create(main, 0, 0, 400, 300, true);
    if (!view)
        return 1;

    // Navigation to the first SetVariables, five times (the first includes
    // starting the web process).
    bool called = false;
    view->OnDocumentComplete([&](const std::string&) {
        view->CallFunction("SetVariables", {"SCRIPT_URL_FLAG", "x"}, [&](bool) { called = true; });
    });
    for (int i = 0; i < 5; ++i) {
        // Cleared before navigating, or the true left by the previous round would end the wait at
        // once.
        called = false;
        const auto start = Clock::now();
        view->Navigate(web::FileUri(folder + "/page.html"));
        if (!RunUntil([&] { return called; }))
            return 1;
        std::printf("navigation to first SetVariables (%s): %.1f ms\n", i == 0 ? "first page" : "again",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::string result;
    bool done = false;
    // The result arrives through the main loop, so RunUntil has to follow. The callback frees the
    // heap pair. On a script error the value is null and result stays empty, but done is still
    // set, so the wait ends and the check below fails.
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view->Native()), "measure()", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* out = static_cast<std::pair<std::string*, bool*>*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
                char* text = jsc_value_to_string(value);
                *out->first = text;
                g_free(text);
                g_object_unref(value);
            }
            *out->second = true;
            delete out;
        },
        new std::pair<std::string*, bool*>(&result, &done));
    RunUntil([&] { return done; }, 120);
    if (result != "done" || calls.size() != 1001)
        return 1;
    std::vector<double> gaps;
    // Runs from one handler entry to the next: the reply to the page plus its next call.
    for (size_t i = 1; i < calls.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(calls[i] - calls[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    // The count check above guarantees 1000 sorted gaps: 990 values lie before gaps[990], and
    // gaps[500] is the upper of the two middle ones.
    std::printf("QUERY_APP_MODE round trip, 1000 calls: median %.3f ms, 99th percentile %.3f ms, max %.3f ms "
                "(goal: median < 5 ms, 99th percentile < 20 ms)\n",
                gaps[500], gaps[990], gaps.back());
    view.reset();
    ui::DestroyMainWindow(main);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
