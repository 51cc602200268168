// Map host controls in a real web view under Xvfb: a local page's map host
// elements get windows of the class "Orvane.HostWnd" at their places, in
// page order before the host's own dock window, with the Title the page
// sets; the windows follow scrolling, hiding and removal and go with the
// document. A remote page's elements get nothing.
#include "control/PageControls.h"

#include "platform/DockWindows.h"
#include "platform/gtk/GtkUi.h"
#include "platform/web/tests/WebTestSupport.h"
#include "plugins/download/tests/LoopbackServer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace viewhost {
namespace {

namespace fs = std::filesystem;
namespace pf = zeph::platform;
namespace web = zeph::platform::web;
using web::test::RunUntil;

// Well-formed XHTML, so that the loopback server's XML answer is the same
// page. The first control by class id, the second by type, the third an
// object of another class, the fourth a control of the default extent
// reaching out of the view at the right.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml"><head><meta charset="utf-8"/>
<style>body { margin: 0; height: 3000px; } object { display: block; position: absolute; }</style>
<script>
window.addEventListener('load', function () {
  var a = document.getElementById('a');
  a.Title = 'Plan A';
  document.title = 'TITLE ' + a.Title + '|' + document.getElementById('b').Title + '|' +
                   typeof document.getElementById('c').Title;
});
</script></head><body>
<object id="a" classid="clsid:756CA505-083E-4083-BE71-C7284D0A0683"
        style="left: 20px; top: 30px; width: 200px; height: 150px"></object>
<object id="b" type="application/x-Viewhost.HostWnd"
        style="left: 300px; top: 60px; width: 120px; height: 100px"></object>
<object id="c" classid="clsid:00000000-0000-0000-0000-000000000001"
        style="left: 0; top: 300px; width: 50px; height: 50px"></object>
<object id="d" type="Viewhost.HostWnd.1" style="left: 450px; top: 200px"></object>
</body></html>
)";

// Stands for the host's own map host window in the dock registry.
constexpr pf::WindowId kHostWindow = 0x7FFFFFF0;

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, n);
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};

// From xwininfo: the absolute place, the size and the map state; false when
// the window does not exist.
bool WindowGeometry(pf::WindowId window, Geometry& g)
{
    const std::string info = Shell("xwininfo -id " + std::to_string(window) + " 2>&1");
    auto field = [&](const char* name, int& value) {
        const size_t at = info.find(name);
        return at != std::string::npos && std::sscanf(info.c_str() + at + std::strlen(name), "%d", &value) == 1;
    };
    g.mapped = info.find("IsViewable") != std::string::npos;
    return field("Absolute upper-left X:", g.x) && field("Absolute upper-left Y:", g.y) &&
           field("Width:", g.width) && field("Height:", g.height);
}

class PageControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("NO_AT_BRIDGE", "1", 1);
        ASSERT_TRUE(pf::ui::Init()) << "no display";
        fs::create_directories(Root() / "local");
        std::ofstream(Root() / "local" / "controls.html") << kPage;
        std::ofstream(Root() / "local" / "plain.html") << "<!DOCTYPE html><html><body>plain</body></html>\n";

        web::WebSetup setup;
        setup.commandFolders = {(Root() / "local").string()};
        setup.commands = [](const std::vector<std::u16string>&) -> std::optional<web::CommandValue> {
            return std::nullopt;
        };
        ASSERT_TRUE(web::InitWeb(std::move(setup)));

        pf::ui::MainWindowSpec spec;
        spec.title = "map host controls";
        spec.width = 640;
        spec.height = 480;
        main_ = pf::ui::CreateMainWindow(spec, [](const pf::Message&) -> intptr_t { return 0; });
        ASSERT_NE(main_, 0u);
        pf::ui::ShowMainWindow(main_, pf::ui::Show::Normal);
        view_ = web::WebView::Create(main_, kViewX, kViewY, 560, 400, true).release();
        ASSERT_NE(view_, nullptr);
        view_->OnDocumentComplete([](const std::string&) { ++completed_; });
        view_->OnPageElements([](const web::PageElementReport& report) {
            if (report.kind != web::PageElementReport::Kind::Cleared)
                ++reports_;
            if (controls_)
                controls_->Apply(report);
        });
        pf::RegisterDockWindow(kHostWindow, pf::DockWindowKind::Host);
    }

    static void TearDownTestSuite()
    {
        delete controls_;
        controls_ = nullptr;
        pf::UnregisterDockWindow(kHostWindow);
        delete view_;
        if (main_)
            pf::ui::DestroyMainWindow(main_);
        RunUntil([] { return false; }, 0.2);
        delete root_;
    }

    void SetUp() override
    {
        delete controls_;
        controls_ = new PageControls(main_, kViewX, kViewY, 560, 400);
    }

    static fs::path Root()
    {
        if (!root_)
            root_ = new zeph::testing::TempDir("viewhost");
        return root_->path();
    }

    static bool Load(const std::string& uri)
    {
        const int before = completed_;
        view_->Navigate(uri);
        return RunUntil([&] { return completed_ > before; });
    }

    static std::string Eval(const char* body, const std::string& arg = "")
    {
        return web::test::Eval(view_->Native(), body, arg);
    }

    static std::vector<pf::WindowId> PageWindows()
    {
        std::vector<pf::WindowId> windows = pf::DockWindows();
        std::erase(windows, kHostWindow);
        return windows;
    }

    // The control window's place relative to the view.
    static bool Place(pf::WindowId window, Geometry& g)
    {
        Geometry view;
        if (!WindowGeometry(view_->Window(), view) || !WindowGeometry(window, g))
            return false;
        g.x -= view.x;
        g.y -= view.y;
        return true;
    }

    static ::testing::AssertionResult PlacedAt(pf::WindowId window, int x, int y, int width, int height)
    {
        Geometry g;
        bool found = false;
        if (RunUntil(
                [&] {
                    found = Place(window, g);
                    return found && g.mapped && g.x == x && g.y == y && g.width == width && g.height == height;
                },
                10))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "window " << (found ? "" : "not found ") << "at " << g.x << ","
                                             << g.y << " " << g.width << "x" << g.height
                                             << (g.mapped ? "" : " unmapped");
    }

    static constexpr int kViewX = 40, kViewY = 20;
    static inline zeph::testing::TempDir* root_ = nullptr;
    static inline pf::WindowId main_ = 0;
    static inline web::WebView* view_ = nullptr;
    static inline PageControls* controls_ = nullptr;
    static inline int completed_ = 0;
    // Reports other than a document's departure.
    static inline int reports_ = 0;
};

TEST_F(PageControlsTest, LocalPageControlsFollowTheirElements)
{
    ASSERT_TRUE(Load(web::FileUri((Root() / "local" / "controls.html").string())));
    ASSERT_TRUE(RunUntil([] {
        return PageWindows().size() == 3 && Eval("return document.title;").rfind("TITLE", 0) == 0;
    })) << PageWindows().size();
    EXPECT_EQ(Eval("return document.title;"), "TITLE Plan A||undefined");

    // In page order, before the host's window; the page's controls are
    // elements 1, 2 and 3.
    const std::vector<pf::WindowId> docks = pf::DockWindows();
    ASSERT_EQ(docks.size(), 4u);
    for (int32_t id : {1, 2, 3})
        ASSERT_NE(controls_->Control(id), nullptr) << id;
    const pf::WindowId a = controls_->Control(1)->Window(), b = controls_->Control(2)->Window(),
                       d = controls_->Control(3)->Window();
    EXPECT_EQ(docks, (std::vector<pf::WindowId>{a, b, d, kHostWindow}));
    for (pf::WindowId window : {a, b, d})
        EXPECT_NE(Shell("xprop -id " + std::to_string(window) + " WM_CLASS").find("\"Orvane.HostWnd\""),
                  std::string::npos);

    // Title: set by the page, read from the X window and by the page.
    EXPECT_TRUE(RunUntil([&] { return Shell("xdotool getwindowname " + std::to_string(a)) == "Plan A"; }, 10));
    EXPECT_EQ(Shell("xdotool getwindowname " + std::to_string(b)), "");
    EXPECT_EQ(controls_->Control(1)->get_Title(), "Plan A");
    Eval("document.getElementById('b').Title = arg; return true;", "Zweite Karte \u00fc");
    EXPECT_TRUE(RunUntil([&] { return controls_->Control(2)->get_Title() == "Zweite Karte \u00fc"; }, 10));
    EXPECT_NE(Shell("xprop -id " + std::to_string(b) + " _NET_WM_NAME").find("\"Zweite Karte \u00fc\""),
              std::string::npos);
    EXPECT_EQ(Eval("return document.getElementById('b').Title;"), "Zweite Karte \u00fc");

    // At the elements' places in the view.
    EXPECT_TRUE(PlacedAt(a, 20, 30, 200, 150));
    EXPECT_TRUE(PlacedAt(b, 300, 60, 120, 100));
    EXPECT_TRUE(PlacedAt(d, 450, 200, 110, 192)) << "cut at the view's right edge";

    // Scrolled by 40: the first one is cut at the view's top.
    Eval("window.scrollTo(0, 40); return true;");
    EXPECT_TRUE(PlacedAt(a, 20, 0, 200, 140));
    EXPECT_TRUE(PlacedAt(b, 300, 20, 120, 100));
    Eval("window.scrollTo(0, 0); return true;");
    EXPECT_TRUE(PlacedAt(a, 20, 30, 200, 150));

    // Hidden with its element and shown again; moved and resized with it.
    Eval("document.getElementById('a').style.display = 'none'; return true;");
    EXPECT_TRUE(RunUntil([&] {
        Geometry g;
        return WindowGeometry(a, g) && !g.mapped;
    }, 10));
    Eval("var s = document.getElementById('a').style; s.display = 'block'; s.left = '10px'; s.width = '150px';"
         "return true;");
    EXPECT_TRUE(PlacedAt(a, 10, 30, 150, 150)) << Eval("return document.getElementById('a').getBoundingClientRect().width;");

    // Removing the first element destroys its window and unregisters it.
    Eval("document.getElementById('a').remove(); return true;");
    EXPECT_TRUE(RunUntil([&] { return PageWindows() == std::vector<pf::WindowId>{b, d}; }, 10));
    Geometry gone;
    EXPECT_TRUE(RunUntil([&] { return !WindowGeometry(a, gone); }, 10));

    // Navigating away destroys the rest.
    ASSERT_TRUE(Load(web::FileUri((Root() / "local" / "plain.html").string())));
    EXPECT_TRUE(RunUntil([] { return PageWindows().empty(); }, 10));
    EXPECT_EQ(pf::DockWindows(), std::vector<pf::WindowId>{kHostWindow});
    EXPECT_TRUE(RunUntil([&] { return !WindowGeometry(b, gone); }, 10));
}

TEST_F(PageControlsTest, ClosingThePageDestroysItsControls)
{
    ASSERT_TRUE(Load(web::FileUri((Root() / "local" / "controls.html").string())));
    ASSERT_TRUE(RunUntil([] { return PageWindows().size() == 3; }));
    const std::vector<pf::WindowId> windows = PageWindows();
    delete controls_;
    controls_ = nullptr;
    EXPECT_EQ(pf::DockWindows(), std::vector<pf::WindowId>{kHostWindow});
    for (pf::WindowId window : windows) {
        Geometry gone;
        EXPECT_TRUE(RunUntil([&] { return !WindowGeometry(window, gone); }, 10));
    }
}

// Whether the screenshot holds, inside the rectangle, dark text pixels in
// a band around the middle, centred across, and white at the corners.
// The pixels of the rectangle that are dark (text), 0 without a picture.
int DarkPixels(const std::string& png, const Geometry& r)
{
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!shot)
        return 0;
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    int count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const guchar* p = gdk_pixbuf_get_pixels(shot) + y * stride + x * channels;
            count += p[0] < 100 && p[1] < 100 && p[2] < 100;
        }
    g_object_unref(shot);
    return count;
}

void ExpectCentredText(const std::string& png, const Geometry& r)
{
    GError* error = nullptr;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), &error);
    ASSERT_NE(shot, nullptr) << (error ? error->message : "");
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    auto at = [&](int x, int y) { return pixels + y * stride + x * channels; };
    auto dark = [&](int x, int y) {
        const guchar* p = at(x, y);
        return p[0] < 100 && p[1] < 100 && p[2] < 100;
    };
    int count = 0, left = r.x + r.width, right = r.x, top = r.y + r.height, bottom = r.y;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (dark(x, y)) {
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(count, 30) << "text drawn";
    const int middleX = r.x + r.width / 2, middleY = r.y + r.height / 2;
    EXPECT_LE(std::abs((left + right) / 2 - middleX), 3) << left << ".." << right;
    // On the baseline at the middle: the letters above it.
    EXPECT_LE(bottom, middleY + 1);
    EXPECT_GE(bottom, middleY - 2);
    EXPECT_GT(top, middleY - 20);
    for (const auto& [x, y] : {std::pair{r.x + 2, r.y + 2}, std::pair{r.x + r.width - 3, r.y + r.height - 3}}) {
        const guchar* p = at(x, y);
        EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
    }
    g_object_unref(shot);
}

TEST_F(PageControlsTest, DrawsItsTextUntilAMapIsDocked)
{
    ASSERT_TRUE(Load(web::FileUri((Root() / "local" / "controls.html").string())));
    ASSERT_TRUE(RunUntil([] { return PageWindows().size() == 3; }));
    const pf::WindowId a = controls_->Control(1)->Window();
    ASSERT_TRUE(PlacedAt(a, 20, 30, 200, 150));
    Geometry g;
    ASSERT_TRUE(WindowGeometry(a, g));
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string shot = std::string(ZEPH_SCREENSHOT_DIR) + "/viewhost_control.png";
    // The screen once the control's text is drawn.
    RunUntil([&] {
        Shell("import -window root '" + shot + "'");
        return DarkPixels(shot, g) > 30;
    });
    ExpectCentredText(shot, g);

    // A "Floor Map" docked into it from another connection, as the floor
    // map does: the control's text never shows over it.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window map = XCreateSimpleWindow(display, a, 0, 0, static_cast<unsigned>(g.width),
                                           static_cast<unsigned>(g.height), 0, 0, 0xFF0000);
    XStoreName(display, map, "Floor Map");
    XMapWindow(display, map);
    XSync(display, False);
    // The control is drawn again meanwhile (its page scrolled and back).
    Eval("window.scrollTo(0, 5); return true;");
    RunUntil([] { return false; }, 0.3);
    Eval("window.scrollTo(0, 0); return true;");
    ASSERT_TRUE(PlacedAt(a, 20, 30, 200, 150));
    // The screen once the map is drawn: text drawn over it would stay.
    const std::string docked = std::string(ZEPH_SCREENSHOT_DIR) + "/viewhost_docked.png";
    int notRed = -1;
    RunUntil([&] {
        Shell("import -window root '" + docked + "'");
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(docked.c_str(), nullptr);
        if (!pixbuf)
            return false;
        const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
        notRed = 0;
        for (int y = g.y; y < g.y + g.height; ++y)
            for (int x = g.x; x < g.x + g.width; ++x) {
                const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * stride + x * channels;
                notRed += !(p[0] == 255 && p[1] == 0 && p[2] == 0);
            }
        g_object_unref(pixbuf);
        return notRed == 0;
    });
    EXPECT_EQ(notRed, 0);
    XDestroyWindow(display, map);
    XCloseDisplay(display);
}

TEST_F(PageControlsTest, RemotePageGetsNoControls)
{
    loopback::Server::Options options;
    options.files = (Root() / "local").string();
    loopback::Server server(options);
    ASSERT_TRUE(server.Started());
    const int before = reports_;
    ASSERT_TRUE(Load(server.Url("/files/controls.html")));
    ASSERT_TRUE(RunUntil([] { return Eval("return document.title;").rfind("TITLE", 0) == 0; }));
    // The page ran, its element stayed a plain one.
    EXPECT_EQ(Eval("return document.title;"), "TITLE Plan A|undefined|undefined");
    EXPECT_EQ(Eval("return document.getElementById('d').getBoundingClientRect().width;"), "300")
        << "no default extent either";
    // Reports made up by the page itself are not taken either.
    EXPECT_EQ(Eval("var h = window.webkit.messageHandlers.waymarkHostWnd;"
                   "h.postMessage({ s: 'x', doc: '1', op: 'place', id: 1, x: 0, y: 0, w: 50, h: 50, shown: true });"
                   "return typeof h;"),
              "object");
    RunUntil([] { return false; }, 1.0);
    EXPECT_TRUE(PageWindows().empty());
    EXPECT_EQ(reports_, before);
}

TEST_F(PageControlsTest, LocalReportsWithoutTheSecretAreIgnored)
{
    ASSERT_TRUE(Load(web::FileUri((Root() / "local" / "plain.html").string())));
    RunUntil([] { return PageWindows().empty(); }, 10);
    const int before = reports_;
    Eval("window.webkit.messageHandlers.waymarkHostWnd.postMessage("
         "{ s: 'guess', doc: '1', op: 'place', id: 1, x: 0, y: 0, w: 50, h: 50, shown: true }); return true;");
    RunUntil([] { return false; }, 1.0);
    EXPECT_EQ(reports_, before);
    EXPECT_TRUE(PageWindows().empty());
}

} // namespace
} // namespace viewhost
