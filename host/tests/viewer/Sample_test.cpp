// The bundled sample project in the viewer, as the README's first command
// opens it: the build's waymark.xml (with the sample's folder spelled out,
// as the program's copy lives elsewhere), the project application of the
// project plug-in, the picture read back from a screenshot of the screen;
// and the avatar walked with the on-screen ball the sample project shows.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <unistd.h>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The pixels of a part of a PNG, picked (not averaged) on a grid of
// `columns` x `rows`, row by row.
std::vector<Rgb> Pixels(const std::string& png, int x, int y, int width, int height, int columns, int rows)
{
    std::istringstream text(Shell("convert '" + png + "' -crop " + std::to_string(width) + "x" +
                                  std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                  " +repage -sample " + std::to_string(columns) + "x" + std::to_string(rows) +
                                  "! -depth 8 txt:-"));
    std::vector<Rgb> pixels;
    std::string line;
    while (std::getline(text, line)) {
        // "x,y: (r,g,b)  #RRGGBB  srgb(...)"
        const size_t hash = line.find('#');
        unsigned value = 0;
        if (line[0] == '#' || hash == std::string::npos || std::sscanf(line.c_str() + hash + 1, "%6x", &value) != 1)
            continue;
        pixels.push_back({static_cast<int>(value >> 16), static_cast<int>((value >> 8) & 0xFF),
                          static_cast<int>(value & 0xFF)});
    }
    return pixels;
}

std::string SampleConfig()
{
    std::ifstream in(fs::path(ZEPH_OUTPUT_DIR) / "waymark.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string relative = "@app_path@../sample";
    const size_t at = config.find(relative);
    if (at != std::string::npos)
        config.replace(at, relative.size(), ZEPH_SAMPLE_DIR);
    return config;
}

TEST(ViewerSample, ShowsTheTexturedHouseUnderItsTitle)
{
    ViewerOptions options;
    options.config = SampleConfig();
    ASSERT_NE(options.config.find(ZEPH_SAMPLE_DIR), std::string::npos) << options.config;
    ViewerRun run("sample", options);
    ASSERT_TRUE(run.Start());
    // The view, or the 3D side's end when it cannot start.
    unsigned long view = 0;
    run.WaitFor([&] {
        view = WindowNamed("HxWindow", true);
        return view != 0 || run.Output().find("OnHxThreadDone") != std::string::npos;
    });
    if (!view && run.Output().find("The project has no avatar") != std::string::npos)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(view, 0u) << run.Output();
    const unsigned long main = run.MainWindow("Waymark sample");
    ASSERT_NE(main, 0u) << "the title comes from waymark.xml";

    const int width = 800, height = 600;
    Shell("xdotool windowsize " + std::to_string(main) + " " + std::to_string(width) + " " + std::to_string(height));
    ASSERT_TRUE(run.WaitFor([&] {
        const std::string shape = Shell("xdotool getwindowgeometry " + std::to_string(view));
        return shape.find("Geometry: " + std::to_string(width) + "x" + std::to_string(height)) != std::string::npos;
    })) << "the view fills the client area";
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string shot = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_sample.png";
    int x = 0, y = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(view) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &x, &y);

    // The picture at the new size, taken until it shows what it should (the
    // first frames at that size may still be on their way).
    const int columns = 80, rows = 60, total = columns * rows;
    size_t sampled = 0;
    int teal = 0, terracotta = 0, host = 0;
    std::set<int> floor;
    run.WaitFor([&] {
        Shell("import -window root '" + shot + "'");
        const std::vector<Rgb> pixels = Pixels(shot, x, y, width, height, columns, rows);
        sampled = pixels.size();
        teal = terracotta = host = 0;
        floor.clear();
        for (size_t i = 0; i < pixels.size(); ++i) {
            const Rgb& c = pixels[i];
            teal += c.g > c.r + 40 && c.b > c.r + 40;
            terracotta += c.r > c.g + 40 && c.r > c.b + 50;
            host += c.r == 0x40 && c.g == 0x40 && c.b == 0x40;
            if (static_cast<int>(i) / columns >= rows * 85 / 100)
                floor.insert(c.r << 16 | c.g << 8 | c.b);
        }
        return sampled == static_cast<size_t>(total) && host == 0 && teal > total / 50 && terracotta > total / 50 &&
               floor.size() > 100u;
    });
    ASSERT_EQ(sampled, static_cast<size_t>(total));
    EXPECT_EQ(host, 0) << "the view covers its host window";
    EXPECT_GT(teal, total / 50) << "the door is in sight";
    EXPECT_GT(terracotta, total / 50) << "the hall's tiles";
    EXPECT_GT(floor.size(), 100u) << "a textured floor, not a flat one";
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}


// The avatar's place as "PRINT XYZ" reports it in the program's output
// (the last report after `from`); false when none came.
bool Place(ViewerRun& run, size_t& from, float place[3])
{
    const std::string line = "PRINT XYZ\r";
    if (write(run.Terminal(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return false;
    return run.WaitFor([&] {
        const std::string output = run.Output();
        const size_t at = output.find("XYZ=\"", from);
        if (at == std::string::npos || output.find('"', at + 5) == std::string::npos)
            return false;
        from = at + 5;
        return std::sscanf(output.c_str() + at + 5, "%f,%f,%f", &place[0], &place[1], &place[2]) == 3;
    });
}

// The sample with the debug terminal, which answers "PRINT XYZ"; `terminal`
// stays false when the configuration has no debug switch to turn on.
ViewerOptions SampleWithTerminal()
{
    ViewerOptions options;
    options.config = SampleConfig();
    const size_t debug = options.config.find("debug=\"0\"");
    if (debug == std::string::npos)
        return options;
    options.config.replace(debug, 9, "debug=\"1\"");
    options.terminal = true;
    return options;
}

// Sizes the main window so that the view is width x height, and waits for it.
bool ResizeTheView(ViewerRun& run, unsigned long main, unsigned long view, int width, int height)
{
    Shell("xdotool windowsize " + std::to_string(main) + " " + std::to_string(width) + " " + std::to_string(height));
    return run.WaitFor([&] {
        const std::string shape = Shell("xdotool getwindowgeometry " + std::to_string(view));
        return shape.find("Geometry: " + std::to_string(width) + "x" + std::to_string(height)) != std::string::npos;
    });
}

// The sample with the debug terminal started, its view sized to 800 x 600:
// the view's and the main window's X ids, both 0 when that failed (a
// failure is added) or when the build's sample has no avatar.
struct SampleView {
    unsigned long view = 0, main = 0;
    bool noAvatar = false;
};

SampleView StartSampleView(ViewerRun& run)
{
    SampleView shown;
    if (!run.Start()) {
        ADD_FAILURE() << "the viewer does not start";
        return shown;
    }
    const unsigned long view = run.WaitForView();
    if (!view) {
        shown.noAvatar = run.Output().find("The project has no avatar") != std::string::npos;
        if (!shown.noAvatar)
            ADD_FAILURE() << "no view\n" << run.Output();
        return shown;
    }
    const unsigned long main = run.MainWindow("Waymark sample");
    if (!main || !ResizeTheView(run, main, view, 800, 600)) {
        ADD_FAILURE() << "the main window " << main << " is not sized\n" << run.Output();
        return shown;
    }
    shown.view = view;
    shown.main = main;
    return shown;
}

TEST(ViewerSample, TheOnScreenBallWalksTheAvatar)
{
    const ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("sample_ball", options);
    const SampleView shown = StartSampleView(run);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    const unsigned long view = shown.view;
    const int width = 800, height = 600;
    // The ball sits at the bottom in the middle: its centre two pixels plus
    // its half height above the bottom edge.
    const int cx = width / 2, cy = height - 2 - 64;
    int x = 0, y = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(view) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &x, &y);
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string before = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_ball_before.png";
    // The ball's light centre and its zone ring (the picture's own colours).
    const auto ballShown = [&](const std::string& shot) {
        Shell("import -window root '" + shot + "'");
        int r = 0, g = 0, b = 0, rr = 0, rg = 0, rb = 0;
        return ScreenPixel(shot, x + cx, y + cy, r, g, b) && ScreenPixel(shot, x + cx - 50, y + cy + 8, rr, rg, rb) &&
               std::abs(r - 205) < 12 && std::abs(g - 214) < 12 && std::abs(b - 230) < 12 && std::abs(rr - 70) < 12 &&
               std::abs(rg - 92) < 12 && std::abs(rb - 126) < 12;
    };
    ASSERT_TRUE(run.WaitFor([&] { return ballShown(before); }))
        << "the ball is drawn: " << before << "\n" << run.Output();

    size_t from = 0;
    float start[3] = {}, end[3] = {};
    ASSERT_TRUE(Place(run, from, start)) << run.Output();
    // The left zone (160 to 202 degrees clockwise from the right), held for
    // a second and a half: Shift and Left, a walk sideways, through the
    // view's own queue.
    const int px = cx - 50, py = cy;
    Shell("xdotool mousemove --window " + std::to_string(view) + " " + std::to_string(px) + " " + std::to_string(py) +
          " mousedown 1 sleep 1.5 mouseup 1");
    ASSERT_TRUE(Place(run, from, end)) << run.Output();
    const std::string after = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_ball_after.png";
    EXPECT_TRUE(ballShown(after)) << after;
    const float walked = std::hypot(end[0] - start[0], end[2] - start[2]);
    EXPECT_GT(walked, 0.5f) << "stepped aside with the ball from " << start[0] << "," << start[2] << " to "
                            << end[0] << "," << end[2] << "\n" << run.Output();
    EXPECT_LT(std::abs(end[1] - start[1]), 0.1f) << "on the floor";

    // The picture above the ball changed with the walk.
    const std::vector<Rgb> was = Pixels(before, x, y, width, height - 140, 40, 23);
    const std::vector<Rgb> now = Pixels(after, x, y, width, height - 140, 40, 23);
    ASSERT_EQ(was.size(), now.size());
    int changed = 0;
    for (size_t i = 0; i < was.size(); ++i)
        changed += std::abs(was[i].r - now[i].r) + std::abs(was[i].g - now[i].g) + std::abs(was[i].b - now[i].b) > 30;
    EXPECT_GT(changed, static_cast<int>(was.size()) / 10) << before << " " << after;
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}


// The floor map of the sample project: the plan (x -1 .. 13 m over 280
// pixels, z -1 .. 9 m over 200) loaded from the map folder, the map button
// the viewer's set-up gives the ball shows the map host window at the top
// right with the own marker on the plan, and a click on the plan walks the
// avatar there and leaves the keyboard with the view.
TEST(ViewerSample, TheMapButtonShowsTheFloorMapAndAClickWalks)
{
    const ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("sample_map", options);
    const SampleView shown = StartSampleView(run);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    const unsigned long view = shown.view;
    const int width = 800, height = 600;

    // The hall's floor gave the map its plan when the avatar stood on it.
    ASSERT_TRUE(run.WaitFor([&] { return run.Output().find("w9_FloorMap: map loaded from") != std::string::npos; }))
        << run.Output();

    // The map button: 48 x 24 at the right edge, 2 pixels above the ball's
    // 32-pixel toggle.
    int vx = 0, vy = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(view) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &vx, &vy);
    const int bx = width - 24, by = height - 34 - 12;
    unsigned long control = 0;
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("xdotool mousemove --window " + std::to_string(view) + " " + std::to_string(bx) + " " +
              std::to_string(by) + " click 1 sleep 0.5");
        control = WindowNamed("FloorMapControl", true);
        return control != 0;
    }, std::chrono::seconds(30))) << run.Output();

    // The map host window, 200 x 200 at the top right of the client area.
    int mx = 0, my = 0;
    ASSERT_TRUE(run.WaitFor([&] {
        std::sscanf(
            Shell("xdotool getwindowgeometry " + std::to_string(control) + " | sed -n 's/.*Position: //p'").c_str(),
            "%d,%d", &mx, &my);
        return mx > vx + width - 200 - 2 && mx < vx + width - 200 + 4 && my >= vy && my < vy + 4;
    })) << mx << "," << my;
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string shot = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_floor_map.png";
    // The plan's colours and the own marker, yellow, at the start (2.6, 0.5):
    // the fit zoom 0.95 with the plan at the control's corner puts it at
    // about (68, 161).
    int plan = 0, yellow = 0;
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("import -window root '" + shot + "'");
        plan = yellow = 0;
        for (const Rgb& c : Pixels(shot, mx, my, 198, 190, 99, 95)) {
            plan += std::abs(c.r - 205) < 8 && std::abs(c.g - 190) < 8 && std::abs(c.b - 160) < 8;
            plan += std::abs(c.r - 180) < 8 && std::abs(c.g - 200) < 8 && std::abs(c.b - 170) < 8;
        }
        for (const Rgb& c : Pixels(shot, mx + 63, my + 156, 11, 11, 11, 11))
            yellow += c.r > 200 && c.g > 200 && c.b < 90;
        return plan > 500 && yellow > 10;
    })) << shot << " plan " << plan << " yellow " << yellow << "\n" << run.Output();

    // A click on the hall at (2, 6): plan pixel (60, 60), control (57, 57).
    size_t from = 0;
    float start[3] = {}, place[3] = {};
    ASSERT_TRUE(Place(run, from, start)) << run.Output();
    Shell("xdotool mousemove --window " + std::to_string(control) + " 57 57 click 1");
    ASSERT_TRUE(run.WaitFor([&] {
        return Place(run, from, place) && std::hypot(place[0] - 2.0f, place[2] - 6.0f) < 0.8f;
    }, std::chrono::seconds(40))) << "from " << start[0] << "," << start[2] << " to " << place[0] << ","
                                  << place[2] << "\n" << run.Output();
    Shell("import -window root '" + std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_floor_map_walked.png'");

    // The click gave the keyboard back to the view: Up held walks on from
    // there, with no click into the view first.
    float arrived[3] = {place[0], place[1], place[2]};
    Shell("xdotool keydown Up");
    const bool walked = run.WaitFor([&] {
        return Place(run, from, place) && std::hypot(place[0] - arrived[0], place[2] - arrived[2]) > 0.5f;
    }, std::chrono::seconds(40));
    Shell("xdotool keyup Up");
    EXPECT_TRUE(walked) << "Up held after the map click: from " << arrived[0] << "," << arrived[2] << " still at "
                        << place[0] << "," << place[2] << " (focus on "
                        << Shell("xdotool getwindowfocus getwindowname") << ")\n" << run.Output();
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

// Clicked media in the sample: a click on the door (its "select" trigger
// names it to the host) opens the door's page from the project database in
// the edit-browser panel over the view; its Back control at the top right
// closes it and the view runs again.
TEST(ViewerSample, AClickOnTheDoorOpensItsPageAndBackReturnsToTheView)
{
    const ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("sample_door", options);
    const SampleView shown = StartSampleView(run);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    const unsigned long view = shown.view, main = shown.main;
    const int width = 800, height = 600;
    auto seen = [&](const std::string& text) { return run.Output().find(text) != std::string::npos; };

    // The door stands at the right of the start view. Over it the pointer
    // is a hand (its page is its media link); over the floor an arrow again.
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("xdotool mousemove --window " + std::to_string(view) + " 715 400");
        return seen("Cursor: hand over a media link");
    })) << run.Output();
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    // ImageMagick's screenshots leave the pointer out; ffmpeg's screen grab draws it.
    const std::string hand = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_hand_cursor.png";
    Shell("ffmpeg -loglevel error -y -f x11grab -draw_mouse 1 -i \"$DISPLAY\" -frames:v 1 '" + hand + "'");
    const size_t handAt = run.Output().rfind("Cursor: hand over a media link");
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("xdotool mousemove --window " + std::to_string(view) + " 400 580");
        return run.Output().find("Cursor: arrow", handAt) != std::string::npos;
    })) << run.Output();
    // Back over the door, and clicked once the view has seen the pointer
    // there: a click picks where the last frame saw the pointer.
    const size_t arrowAt = run.Output().find("Cursor: arrow", handAt);
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("xdotool mousemove --window " + std::to_string(view) + " 715 400");
        return run.Output().find("Cursor: hand over a media link", arrowAt) != std::string::npos;
    })) << run.Output();
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("xdotool mousemove --window " + std::to_string(view) + " 715 400 click 1 sleep 1");
        return seen("Clicked object ");
    }, std::chrono::seconds(30))) << run.Output();
    const std::string page = std::string(ZEPH_SAMPLE_DIR) + "/ui/door.html";
    ASSERT_TRUE(run.WaitFor([&] { return seen("Page title: The door"); }))
        << run.Output();
    EXPECT_TRUE(seen("Media link of ")) << run.Output();

    // The page where the view was: its white body and dark heading.
    int x = 0, y = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(main) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &x, &y);
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string shot = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_door_page.png";
    int white = 0;
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("import -window root '" + shot + "'");
        white = 0;
        for (const Rgb& c : Pixels(shot, x, y + 60, width - 100, height - 120, 40, 30))
            white += c.r > 245 && c.g > 245 && c.b > 245;
        return white > 40 * 30 * 8 / 10;
    })) << shot << " white " << white;

    // Back: the panel closes and the view shows the house again.
    Shell("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(width - 30) + " 20 click 1");
    ASSERT_TRUE(run.WaitFor([&] { return seen("Panel closed"); })) << run.Output();
    const std::string after = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_door_back.png";
    int house = 0;
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("import -window root '" + after + "'");
        house = 0;
        for (const Rgb& c : Pixels(after, x, y, width, height, 40, 30))
            house += (c.g > c.r + 40 && c.b > c.r + 40) || (c.r > c.g + 40 && c.r > c.b + 50);
        return house > 40 * 30 / 20;
    })) << after << " " << house;
    size_t from = 0;
    float place[3] = {};
    EXPECT_TRUE(Place(run, from, place)) << run.Output();
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

// The sample with its main model broken as a user may meet it: the view
// still opens, on an empty scene (or what could be read), and what went
// wrong shows on the view's
// message lines (the debug HUD the sample names) and on standard error,
// naming the file.
TEST(ViewerSample, AMainModelThatCannotBeLoadedIsReportedOnTheView)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& model)> spoil;
        const char* error; // on standard error
    } cases[] = {
        {"random", [](const fs::path& model) { Shell("head -c 3000 /dev/urandom > '" + model.string() + "'"); },
         "waymark: ERROR: Not an object file: "},
        {"deleted", [](const fs::path& model) { fs::remove(model); }, "waymark: ERROR: Failed to import: house.tre"},
        // Half a house, and a warning.
        {"cut", [](const fs::path& model) { fs::resize_file(model, fs::file_size(model) / 2); },
         "waymark: WARNING: Stream is truncated: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerOptions options;
        options.config = SampleConfig();
        ViewerRun run(std::string("broken-") + c.name, options);
        // The sample, copied, with its model spoilt.
        const fs::path project = run.Folder() / "sample";
        fs::copy(ZEPH_SAMPLE_DIR, project, fs::copy_options::recursive);
        c.spoil(project / "models" / "house.tre");
        {
            std::string config = options.config;
            config.replace(config.find(ZEPH_SAMPLE_DIR), std::string(ZEPH_SAMPLE_DIR).size(), project.string());
            std::ofstream(run.Folder() / "waymark.xml") << config;
        }
        ASSERT_TRUE(run.Start());
        ASSERT_NE(run.WaitForView(), 0u) << "the view opens: " << run.Output();
        EXPECT_NE(run.Output().find(c.error), std::string::npos) << run.Output();
        EXPECT_NE(run.Output().find("house.tre"), std::string::npos) << run.Output();
        // The HUD's cyan lines over the empty (black) scene.
        const std::string shot = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_broken_" + c.name + ".png";
        fs::create_directories(ZEPH_SCREENSHOT_DIR);
        int cyan = 0;
        EXPECT_TRUE(run.WaitFor([&] {
            Shell("import -window root '" + shot + "'");
            cyan = 0;
            for (const Rgb& p : Pixels(shot, 0, 0, 1024, 768, 256, 192))
                cyan += p.r < 80 && p.g > 200 && p.b > 200;
            return cyan > 100;
        }, std::chrono::seconds(30))) << shot << ": " << cyan << " cyan pixels";
        EXPECT_EQ(run.Terminate(), 0) << run.Output();
    }
}

} // namespace
} // namespace viewertest
