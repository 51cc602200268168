// A page of the user's in the UI folder calling the host's commands in the
// real viewer: what each command answers, what reaches the 3D side, and the
// guideline page told the playback's progress.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A guideline of `frames` frames standing at the origin, looking ahead.
std::string Guideline(uint32_t frames)
{
    std::string bytes;
    PutU32(bytes, frames);
    const float frame[14] = {0, 0, 1.7f, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    for (uint32_t f = 0; f < frames; ++f)
        for (float value : frame) {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutU32(bytes, bits);
        }
    return bytes;
}

// The page: reports (in its title) "RESULT <label> <type>:<value>" for each command at load,
// every SetVariables it receives, and plays the real guideline once it is
// shown.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
var log = [];
function say(line) { log.push(line); document.title = log.join(' | '); }
function report(label, v) { say('RESULT ' + label + ' ' + typeof v + ':' + v); }
function SetVariables(name, value) {
  say('SETVAR ' + name + (value === undefined ? '' : '=' + value));
  if (name === 'SCRIPT_URL_FLAG') {
    var s = document.createElement('script');
    s.src = value;
    s.onload = function () { say('LIBRARY ' + typeof wm); };
    document.head.appendChild(s);
  }
}
var n = window.external.notify;
report('mode', n('QUERY_APP_MODE'));
report('lower', n('play_guideline', 'line.gl'));
report('none', n('PLAY_GUIDELINE'));
report('missing', n('PLAY_GUIDELINE', 'missing.gl'));
report('up', n('PLAY_GUIDELINE', '..\\..\\waymark.xml'));
report('link', n('PLAY_GUIDELINE', 'out.gl'));
report('prop', n('GET_PROP_DATA', 'module'));
report('imgnone', n('SHOW_IMAGE_PANEL'));
report('img', n('SHOW_IMAGE_PANEL', 'http://127.0.0.1:9/picture.png'));
report('hide', n('HIDE_IMAGE_PANEL'));
var list = n('GET_GUIDELINE_LIST');
report('list', typeof list === 'string' && list.indexOf('<line_file><![CDATA[line.gl]]></line_file>') >= 0);
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'visible')
    report('play', n('PLAY_GUIDELINE', 'line.gl'));
});
</script></head><body>guideline</body></html>
)";

TEST(ViewerPages, CommandsFromAPageOfTheUiFolder)
{
    TerminalRun term("pages",
                     "title=\"Viewer test\" db_file=\"@hx_path@project.db\" ui_folder=\"@hx_path@ui\" "
                     "guideline_folder=\"@hx_path@guidelines\"",
                     // A frame of the guideline every 200 frames of the view:
                     // long enough for a click while it plays.
                     "<Playing progress=\"1\" interval=\"200\"/>");
    ViewerRun& run = *term.run;
    const fs::path project = run.ProjectFolder();
    fs::create_directories(project / "ui");
    fs::create_directories(project / "guidelines");
    std::ofstream(project / "ui" / "guideline.html") << kPage;
    std::ofstream(project / "guidelines" / "line.gl", std::ios::binary) << Guideline(3);
    std::ofstream(project / "outside.gl", std::ios::binary) << Guideline(3);
    fs::create_symlink(project / "outside.gl", project / "guidelines" / "out.gl");
    MakeDatabase(project / "project.db", std::string(kGuidelineTable) + kActiveGuideline);

    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    auto seen = [&](const std::string& text) {
        return (run.Output() + run.TerminalText()).find(text) != std::string::npos;
    };
    ASSERT_TRUE(run.WaitFor([&] { return seen("RESULT list "); }, std::chrono::seconds(30)))
        << run.Output() << run.TerminalText();
    for (const char* line : {"RESULT mode number:0", "RESULT lower undefined:undefined", "RESULT none number:255",
                             "RESULT missing number:254", "RESULT up number:254", "RESULT link number:254",
                             "RESULT prop undefined:undefined", "RESULT imgnone number:0", "RESULT img number:1",
                             "RESULT hide undefined:undefined", "RESULT list boolean:true", "LIBRARY object",
                             "ui/ViewImage.html\n"})
        EXPECT_TRUE(run.WaitFor([&] { return seen(line); })) << line << run.Output();

    // The image viewer opened over the view and closed again.
    EXPECT_TRUE(seen("Panel closed " + (project / "ui" / "ViewImage.html").string())) << run.Output();

    // Shown, the page plays the guideline: input blocked, the page told the
    // progress and the end.
    ASSERT_TRUE(term.Type("ECHO SHOW GUIDELINE PANEL"));
    EXPECT_TRUE(run.WaitFor([&] { return seen("RESULT play number:1"); }));
    EXPECT_TRUE(run.WaitFor([&] {
        const auto records = run.Records();
        return std::count(records.begin(), records.end(), "TEXT local OSK_ACTIVE 0") > 0;
    }));
    // A click while it plays reaches no one: the view handles it within a
    // frame or two, long before the 600 frames of the guideline are over.
    const unsigned long view = WindowNamed("HxWindow", true);
    auto clicks = [&] {
        const auto records = run.Records();
        return std::count(records.begin(), records.end(), "BUTTONDOWN 1");
    };
    Shell("xdotool mousemove --window " + std::to_string(view) + " 400 300 click 1");
    EXPECT_TRUE(run.WaitFor([&] { return seen("SETVAR STOP_GUIDELINE_PLAYING"); }, std::chrono::seconds(180)))
        << run.Output() << run.TerminalText();
    EXPECT_EQ(clicks(), 0) << "a click during the guideline reached the view";
    // After the end the same click arrives.
    EXPECT_TRUE(run.WaitFor([&] {
        Shell("xdotool mousemove --window " + std::to_string(view) + " 400 300 click 1");
        return clicks() > 0;
    }));
    const std::string all = run.Output() + run.TerminalText();
    const size_t a = all.find("SETVAR GUIDELINE_PLAYING_GUAGE=33"), b = all.find("SETVAR GUIDELINE_PLAYING_GUAGE=66"),
                 c = all.find("SETVAR GUIDELINE_PLAYING_GUAGE=100"), d = all.find("SETVAR STOP_GUIDELINE_PLAYING");
    EXPECT_TRUE(a < b && b < c && c < d) << all;
    EXPECT_EQ(run.Terminate(), 0);
}


TEST(ViewerPages, EditModeAnswersOne)
{
    TerminalRun term("pages_edit",
                     "title=\"Viewer test\" wenzo_is_bbe=\"1\" db_file=\"@hx_path@project.db\" "
                     "ui_folder=\"@hx_path@ui\"",
                     "<Playing progress=\"1\"/>");
    ViewerRun& run = *term.run;
    const fs::path project = run.ProjectFolder();
    fs::create_directories(project / "ui");
    std::ofstream(project / "ui" / "guideline.html")
        << "<!DOCTYPE html><html><head><script>"
           "document.title = 'EDIT ' + window.external.notify('QUERY_APP_MODE');"
           "</script></head><body></body></html>\n";
    MakeDatabase(project / "project.db", std::string(kGuidelineTable) + kActiveGuideline);
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.WaitFor([&] { return run.Output().find("Page title: EDIT 1") != std::string::npos; },
                            std::chrono::seconds(30)))
        << run.Output();
    EXPECT_EQ(run.Terminate(), 0);
}

TEST(ViewerPages, MapHostWindowAtTheTopRight)
{
    TerminalRun term("pages_map");
    ViewerRun& run = *term.run;
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    auto visible = [] {
        return WindowNamed("Orvane.HostWnd", true);
    };
    EXPECT_EQ(visible(), 0u) << "made hidden";
    ASSERT_TRUE(term.Type("ECHO SHOW 2D MAP"));
    unsigned long map = 0;
    ASSERT_TRUE(run.WaitFor([&] { return (map = visible()) != 0; }));
    EXPECT_NE(Shell("xprop -id " + std::to_string(map) + " WM_CLASS").find("\"Orvane.HostWnd\""), std::string::npos);
    const unsigned long main = run.MainWindow("Viewer test");
    // xwininfo's absolute place (xdotool counts a child's offset twice).
    auto geometry = [](unsigned long window, int& x, int& y, int& w, int& h) {
        const std::string info = Shell("xwininfo -id " + std::to_string(window));
        auto field = [&](const char* name, int& value) {
            const size_t at = info.find(name);
            return at != std::string::npos && std::sscanf(info.c_str() + at + std::strlen(name), "%d", &value) == 1;
        };
        return field("Absolute upper-left X:", x) && field("Absolute upper-left Y:", y) && field("Width:", w) &&
               field("Height:", h);
    };
    int mx, my, mw, mh, x, y, w, h;
    ASSERT_TRUE(geometry(main, mx, my, mw, mh));
    ASSERT_TRUE(run.WaitFor([&] { return geometry(map, x, y, w, h) && w == 200; }));
    EXPECT_EQ(h, 200);
    EXPECT_EQ(x + w, mx + mw) << "at the right edge: map " << x << " " << w << ", main " << mx << " " << mw;
    EXPECT_EQ(y, my) << "at the top";
    ASSERT_TRUE(term.Type("ECHO HIDE 2D MAP"));
    EXPECT_TRUE(run.WaitFor([&] { return visible() == 0; }));
    EXPECT_EQ(run.Terminate(), 0);
}

// The guideline page of the UI folder holding a map host element: its
// control is made when the panel first shows, titled by the page, and
// hides with the panel.
TEST(ViewerPages, MapHostControlInTheGuidelinePanel)
{
    TerminalRun term("pages_control",
                     "title=\"Viewer test\" db_file=\"@hx_path@project.db\" ui_folder=\"@hx_path@ui\"",
                     "<Playing progress=\"1\"/>");
    ViewerRun& run = *term.run;
    const fs::path project = run.ProjectFolder();
    fs::create_directories(project / "ui");
    // The panel is made for a project with an active guideline.
    MakeDatabase(project / "project.db", std::string(kGuidelineTable) + kActiveGuideline);
    std::ofstream(project / "ui" / "guideline.html")
        << "<!DOCTYPE html><html><head><style>body { margin: 0 }</style><script>"
           "window.addEventListener('load', function () {"
           "  var map = document.getElementById('map'); map.Title = 'Guide map';"
           "  document.title = 'CONTROL ' + map.Title; });"
           "</script></head><body>"
           "<object id=\"map\" type=\"Viewhost.HostWnd\" style=\"display: block; margin: 10px 0 0 20px;"
           " width: 100px; height: 60px\"></object></body></html>\n";
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    ASSERT_TRUE(run.WaitFor([&] { return run.Output().find("Page title: CONTROL Guide map") != std::string::npos; },
                            std::chrono::seconds(30)))
        << run.Output();
    auto control = [](bool visible) { return WindowNamed("Guide map", visible); };
    // The panel is hidden: its control is made when it first shows.
    EXPECT_EQ(control(false), 0u);
    ASSERT_TRUE(term.Type("ECHO SHOW GUIDELINE PANEL"));
    unsigned long window = 0;
    ASSERT_TRUE(run.WaitFor([&] { return (window = control(true)) != 0; }));
    EXPECT_NE(Shell("xprop -id " + std::to_string(window) + " WM_CLASS").find("\"Orvane.HostWnd\""),
              std::string::npos);
    EXPECT_EQ(Shell("xdotool getwindowgeometry --shell " + std::to_string(window) + " | grep -E '^(WIDTH|HEIGHT)='"),
              "WIDTH=100\nHEIGHT=60\n");
    ASSERT_TRUE(term.Type("ECHO HIDE GUIDELINE PANEL"));
    EXPECT_TRUE(run.WaitFor([&] { return control(true) == 0; }));
    EXPECT_EQ(control(false), window) << "hidden, not destroyed";
    EXPECT_EQ(run.Terminate(), 0);
}

// The floor map docking into the map host controls of the guideline page:
// the first control while both stand, the second once the page removed the
// first, and the host's own map window once the page is left (its controls
// destroyed with the document). A click on the page's lower left removes
// the first control, one on its lower right leaves the page.
TEST(ViewerPages, FloorMapDocksIntoThePageControlsThenTheHostWindow)
{
    TerminalRun term("pages_dock",
                     "title=\"Viewer test\" db_file=\"@hx_path@project.db\" ui_folder=\"@hx_path@ui\"",
                     "<Playing progress=\"1\"/>",
                     {"Plugins=HxViewerTest HxFeatures", "modules=HxRecordingHandler w9_FloorMap"});
    ViewerRun& run = *term.run;
    const fs::path project = run.ProjectFolder();
    fs::create_directories(project / "ui");
    MakeDatabase(project / "project.db", std::string(kGuidelineTable) + kActiveGuideline);
    std::ofstream(project / "ui" / "guideline.html")
        << "<!DOCTYPE html><html><head><style>"
           "body { margin: 0; height: 120px } object { position: absolute; top: 10px; width: 100px; height: 50px }"
           "</style><script>"
           "window.addEventListener('load', function () {"
           "  document.getElementById('one').Title = 'Dock one';"
           "  document.getElementById('two').Title = 'Dock two';"
           "  document.title = 'DOCKS READY'; });"
           "document.addEventListener('click', function (event) {"
           "  var one = document.getElementById('one');"
           "  if (event.clientX < 125 && one) { one.parentNode.removeChild(one); document.title = 'ONE REMOVED'; }"
           "  else if (event.clientX >= 125) location.href = 'closed.html'; });"
           "</script></head><body>"
           "<object id=\"one\" type=\"Viewhost.HostWnd\" style=\"left: 10px\"></object>"
           "<object id=\"two\" type=\"Viewhost.HostWnd\" style=\"left: 130px\"></object>"
           "</body></html>\n";
    std::ofstream(project / "ui" / "closed.html") << "<!DOCTYPE html><html><head><title>CLOSED</title></head></html>\n";
    // The map is active from its start, and a search of its first frames
    // may dock it into the host's hidden window before the page's controls
    // exist; shown, it moves to the page's first.
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    auto seen = [&](const std::string& text) { return run.Output().find(text) != std::string::npos; };
    ASSERT_TRUE(run.WaitFor([&] { return seen("Page title: DOCKS READY"); }, std::chrono::seconds(30)))
        << run.Output();
    // The X parent of the floor map's frame (made anew at each docking), 0
    // while there is none.
    auto mapParent = [&] {
        const unsigned long frame = WindowNamed("Floor Map", false);
        if (!frame)
            return 0ul;
        return std::strtoul(Shell("xwininfo -tree -id " + std::to_string(frame) +
                                  " 2>/dev/null | sed -n 's/.*Parent window id: \\(0x[0-9a-f]*\\).*/\\1/p'")
                                .c_str(),
                            nullptr, 16);
    };
    // A search can miss while windows come and go: each is polled.
    unsigned long main = 0;
    ASSERT_TRUE(run.WaitFor([&] { return (main = run.MainWindow("Viewer test")) != 0; }, std::chrono::seconds(30)));
    auto click = [&](int x, int y) {
        Shell("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(x) + " " +
              std::to_string(y) + " click 1 sleep 0.5");
    };

    ASSERT_TRUE(term.Type("ECHO SHOW GUIDELINE PANEL"));
    unsigned long one = 0, two = 0;
    ASSERT_TRUE(run.WaitFor([&] { return (one = WindowNamed("Dock one", true)) && (two = WindowNamed("Dock two", true)); },
                            std::chrono::seconds(30)))
        << run.Output();
    ASSERT_TRUE(term.Type("ECHO SHOW 2D MAP"));
    unsigned long parent = 0;
    ASSERT_TRUE(run.WaitFor([&] { return (parent = mapParent()) == one; }, std::chrono::seconds(30)))
        << "map in " << parent << ", controls " << one << " " << two << "\n" << run.Output();
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    Shell("import -window root '" + std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_floor_map_in_page.png'");

    // The first element removed: its control is destroyed, the map moves on.
    ASSERT_TRUE(run.WaitFor([&] {
        if (!seen("Page title: ONE REMOVED"))
            click(60, 100);
        return (parent = mapParent()) == two;
    }, std::chrono::seconds(30))) << "map in " << parent << "\n" << run.Output();
    EXPECT_EQ(WindowNamed("Dock one", false), 0u);

    // The page left: the map docks in the host's own window.
    unsigned long host = 0;
    ASSERT_TRUE(run.WaitFor([&] { return (host = WindowNamed("Orvane.HostWnd", false)) != 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(run.WaitFor([&] {
        if (!seen("Page title: CLOSED"))
            click(190, 100);
        return (parent = mapParent()) == host;
    }, std::chrono::seconds(30))) << "map in " << parent << "\n" << run.Output();
    EXPECT_EQ(WindowNamed("Dock two", false), 0u);
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

// A loopback HTTP server (python3) serving a folder, ended with the test.
class HttpServer {
public:
    explicit HttpServer(const fs::path& folder) : port_(20000 + getpid() % 20000)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1", "--directory",
                   folder.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~HttpServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Url(const std::string& file) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
    }
    bool Ready() const
    {
        return Shell("curl -s -o /dev/null -w '%{http_code}' " + Url("") + " 2>/dev/null") == "200";
    }

private:
    int port_;
    pid_t pid_ = -1;
};

// The clicked picture's object id, from a first run.
std::string PictureId()
{
    TerminalRun first("pages_id");
    if (!first.run->Start() || first.run->WaitForView() == 0 || !first.Type("CLICK picture"))
        return {};
    first.run->WaitFor([&] { return first.run->Output().find("Clicked object ") != std::string::npos; });
    const std::string out = first.run->Output();
    const size_t at = out.find("Clicked object ");
    first.run->Terminate();
    return at == std::string::npos ? std::string() : out.substr(at + 15, out.find('\n', at) - at - 15);
}

constexpr const char* kRemotePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
var has = typeof window.external === 'object' && window.external !== null && typeof window.external.notify === 'function';
var v = has ? window.external.notify('QUERY_APP_MODE') : undefined;
var direct = 'answered';
try {
  var r = new XMLHttpRequest();
  r.open('POST', 'waymark-notify://notify/x', false);
  r.send('sQUERY_APP_MODE');
} catch (e) { direct = 'refused'; }
document.title = 'REMOTE ' + has + ' ' + typeof v + ' ' + direct;
</script></head><body style="background:#3060c0">remote page</body></html>
)";

TEST(ViewerPages, RemotePageInTheEditBrowserGetsNothingAndGoesBack)
{
    const std::string id = PictureId();
    ASSERT_FALSE(id.empty());
    TerminalRun term("pages_remote", "title=\"Viewer test\" db_file=\"@hx_path@project.db\" ui_folder=\"@hx_path@ui\"");
    ViewerRun& run = *term.run;
    const fs::path project = run.ProjectFolder();
    fs::create_directories(project / "ui");
    fs::create_directories(project / "web");
    std::ofstream(project / "web" / "remote.html") << kRemotePage;
    HttpServer server(project / "web");
    ASSERT_TRUE(run.WaitFor([&] { return server.Ready(); }));
    MakeDatabase(project / "project.db",
                 "CREATE TABLE property_group (group_id INTEGER, group_name TEXT, group_alias TEXT, sequence_num INTEGER);\n"
                 "INSERT INTO property_group VALUES (1, 'media', 'Media', 1);\n"
                 "CREATE TABLE properties (prop_id INTEGER, group_id INTEGER, prop_name TEXT, prop_alias TEXT,"
                 " data_type_id INTEGER, data_len INTEGER, ui_style INTEGER, sequence_num INTEGER);\n"
                 "INSERT INTO properties VALUES (1, 1, 'p_lview_html', 'Page', 1, 255, 1, 1);\n"
                 "CREATE TABLE objects_properties (object_flag INTEGER, prop_id INTEGER, prop_value TEXT, status INTEGER);\n"
                 "INSERT INTO objects_properties VALUES (" + id + ", 1, '" + server.Url("remote.html") + "', 1);\n");

    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    ASSERT_TRUE(term.Type("CLICK picture"));
    auto seen = [&](const std::string& text) { return run.Output().find(text) != std::string::npos; };
    EXPECT_TRUE(run.WaitFor([&] { return seen("Page title: REMOTE false undefined refused"); }))
        << run.Output();
    // The 3D frames stand still while the page is shown: watched for three
    // seconds (the frame running when the page came may still end, and the
    // handler writes every fifth).
    const int shown = run.LastFrame();
    run.WaitFor([&] { return run.LastFrame() > shown + 5; }, std::chrono::seconds(3));
    EXPECT_LE(run.LastFrame(), shown + 5) << "frames ran on from " << shown << " while the page was shown";
    // The page covers the view; the Back control at the top right.
    const unsigned long main = run.MainWindow("Viewer test");
    ASSERT_NE(main, 0u);
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string shot = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_edit_browser.png";
    int x = 0, y = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(main) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &x, &y);
    // The page's colour once it is drawn.
    int r = -1, g = -1, b = -1;
    EXPECT_TRUE(run.WaitFor([&] {
        Shell("import -window root '" + shot + "'");
        return ScreenPixel(shot, x + 100, y + 200, r, g, b) && r == 0x30 && g == 0x60 && b == 0xC0;
    })) << r << "," << g << "," << b;
    const std::string width = Shell("xdotool getwindowgeometry --shell " + std::to_string(main) +
                                    " | sed -n 's/^WIDTH=//p'");
    Shell("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(std::stoi(width) - 30) +
          " 20 click 1");
    EXPECT_TRUE(run.WaitFor([&] { return seen("Panel closed " + server.Url("remote.html")); }))
        << run.Output();
    EXPECT_TRUE(run.WaitFor([&] { return run.LastFrame() > shown; })) << "the view runs again";
    EXPECT_EQ(run.Terminate(), 0);
}

} // namespace
} // namespace viewertest
