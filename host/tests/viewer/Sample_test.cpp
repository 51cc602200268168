// The bundled sample project in the viewer, as the README's first command
// opens it: the build's waymark.xml (with the sample's folder spelled out,
// as the program's copy lives elsewhere), the project application of the
// project plug-in, the picture read back from a screenshot of the screen;
// and the avatar walked with the on-screen ball the sample project shows.
#include "SampleRun.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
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
        // The view's window can be up before the 3D thread has read the model.
        EXPECT_TRUE(run.WaitFor([&] { return run.Output().find(c.error) != std::string::npos; })) << run.Output();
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

// Waits until the view draws at its new size: the navigation ball's light
// centre where the layout puts it at the bottom of a width x height view
// (a snapshot taken before may still have the old size).
bool DrawsAtItsSize(ViewerRun& run, unsigned long view, int width, int height)
{
    int x = 0, y = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(view) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &x, &y);
    const std::string shot = (run.Folder() / "size.png").string();
    return run.WaitFor([&] {
        Shell("import -window root '" + shot + "'");
        int r = 0, g = 0, b = 0;
        return ScreenPixel(shot, x + width / 2, y + height - 2 - 64, r, g, b) && std::abs(r - 205) < 12 &&
               std::abs(g - 214) < 12 && std::abs(b - 230) < 12;
    });
}

// A copy of the sample in the run's folder with the tests' recording
// handler first among its modules (so that it hears the texts the sample's
// handlers consume), its record where the run reads it, and the run's
// waymark.xml pointing at the copy: the copy's folder.
fs::path RecordedSampleCopy(ViewerRun& run, const ViewerOptions& options)
{
    const fs::path project = run.Folder() / "sample";
    fs::copy(ZEPH_SAMPLE_DIR, project, fs::copy_options::recursive);
    std::ifstream in(project / "CustomSettings.set");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string settings = text.str();
    const size_t modules = settings.find("\nModules=");
    if (modules != std::string::npos)
        settings.insert(modules + 9, "HxRecordingHandler ");
    settings += "Plugins += HxViewerTest\nTestRecord=" + (run.Folder() / "record.txt").string() + "\n";
    std::ofstream(project / "CustomSettings.set") << settings;
    std::string config = options.config;
    config.replace(config.find(ZEPH_SAMPLE_DIR), std::string(ZEPH_SAMPLE_DIR).size(), project.string());
    std::ofstream(run.Folder() / "waymark.xml") << config;
    return project;
}

// The sample's guideline button (above the map button at the right edge)
// shows its own icon, and opens the guideline panel at the top left of the
// window; its Play button plays the sample's walk, and the avatar follows it
// from the hall through the doorway into the living room, standing still
// while Pause holds it; Stop ends a walk and gives the view its input back.
TEST(ViewerSample, TheGuidelineButtonOpensAPanelWhosePlayWalksTheTour)
{
    const ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("sample_guideline", options);
    RecordedSampleCopy(run, options);
    const SampleView shown = StartSampleView(run);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    const unsigned long view = shown.view, main = shown.main;
    const int width = 800, height = 600;
    auto seen = [&](const std::string& text) { return run.Output().find(text) != std::string::npos; };
    int vx = 0, vy = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(view) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &vx, &vy);

    // The button, 48 x 24 at the right edge, 2 pixels above the map button:
    // the icon's dark blue ground and its yellow pennant.
    const int bx = width - 48, by = height - 84;
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string icon = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_guideline_button.png";
    int ground = 0, pennant = 0;
    ASSERT_TRUE(run.WaitFor([&] {
        Shell("import -window root '" + icon + "'");
        ground = pennant = 0;
        for (const Rgb& c : Pixels(icon, vx + bx, vy + by, 48, 24, 48, 24)) {
            ground += std::abs(c.r - 52) < 10 && std::abs(c.g - 66) < 10 && std::abs(c.b - 92) < 10;
            pennant += c.r > 200 && c.g > 170 && c.b < 150;
        }
        return ground > 500 && pennant > 20;
    })) << icon << " ground " << ground << " pennant " << pennant << "\n" << run.Output();

    // Pressed, the panel shows; Play in it starts the walk.
    Shell("xdotool mousemove --window " + std::to_string(view) + " " + std::to_string(width - 24) + " " +
          std::to_string(height - 72) + " click 1");
    size_t from = 0;
    float start[3] = {}, place[3] = {};
    ASSERT_TRUE(Place(run, from, start)) << run.Output();
    ASSERT_TRUE(run.WaitFor([&] {
        if (!seen("Page title: Guideline: playing"))
            Shell("xdotool mousemove --window " + std::to_string(main) + " 44 51 click 1 sleep 0.5");
        return seen("Page title: Guideline: playing");
    }, std::chrono::seconds(60))) << run.Output();
    const std::string panel = std::string(ZEPH_SCREENSHOT_DIR) + "/viewer_guideline_panel.png";

    // Down the hall first (x stays 2.6, z grows), then through the doorway
    // into the living room (x beyond 5, z 3.5).
    ASSERT_TRUE(run.WaitFor([&] { return Place(run, from, place) && place[2] > start[2] + 1.0f; },
                            std::chrono::seconds(120)))
        << "at " << place[0] << "," << place[2] << "\n" << run.Output();
    EXPECT_NEAR(place[0], 2.6f, 0.2f) << "down the hall first";

    // Paused, the avatar stands while the view goes on drawing; resumed, it
    // walks on.
    const auto pressUntil = [&](int x, const std::string& title) {
        const size_t mark = run.Output().size();
        return run.WaitFor([&] {
            if (run.Output().find(title, mark) != std::string::npos)
                return true;
            Shell("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(x) +
                  " 51 click 1 sleep 0.5");
            return run.Output().find(title, mark) != std::string::npos;
        }, std::chrono::seconds(60));
    };
    ASSERT_TRUE(pressUntil(125, "Page title: Guideline: paused")) << run.Output();
    float held[3] = {}, still[3] = {};
    ASSERT_TRUE(Place(run, from, held));
    ASSERT_TRUE(run.WaitForFrames(30));
    ASSERT_TRUE(Place(run, from, still));
    EXPECT_TRUE(held[0] == still[0] && held[2] == still[2])
        << "moved while paused from " << held[0] << "," << held[2] << " to " << still[0] << "," << still[2];
    ASSERT_TRUE(pressUntil(125, "Page title: Guideline: playing")) << run.Output();

    // On through the doorway into the living room.
    ASSERT_TRUE(run.WaitFor([&] { return Place(run, from, place) && place[0] > 5.0f; }, std::chrono::seconds(120)))
        << "at " << place[0] << "," << place[2] << "\n" << run.Output();
    Shell("import -window root '" + panel + "'");
    EXPECT_NEAR(place[2], 3.5f, 0.3f) << "through the doorway";
    EXPECT_LT(std::abs(place[1] - start[1]), 0.1f) << "on the floor";
    // The panel over the view: its light ground at its lower left.
    int pr = 0, pg = 0, pb = 0;
    int mx = 0, my = 0;
    std::sscanf(Shell("xdotool getwindowgeometry " + std::to_string(main) + " | sed -n 's/.*Position: //p'").c_str(),
                "%d,%d", &mx, &my);
    EXPECT_TRUE(ScreenPixel(panel, mx + 4, my + 116, pr, pg, pb) && pr == 0xf4 && pg == 0xf1 && pb == 0xea)
        << panel << ": " << pr << "," << pg << "," << pb;
    ASSERT_TRUE(run.WaitFor([&] { return seen("Page title: Guideline: ended"); }, std::chrono::seconds(120)))
        << run.Output();
    ASSERT_TRUE(Place(run, from, place));
    EXPECT_NEAR(place[0], 7.0f, 0.3f);
    EXPECT_NEAR(place[2], 3.5f, 0.3f);

    // Played again it starts over in the hall; Stop ends it there and gives
    // the view its input back.
    const auto active = [&] {
        const auto records = run.Records();
        return std::count(records.begin(), records.end(), "TEXT local OSK_ACTIVE 1");
    };
    ASSERT_TRUE(pressUntil(44, "Page title: Guideline: playing")) << run.Output();
    ASSERT_TRUE(run.WaitFor([&] { return Place(run, from, place) && place[0] < 4.0f; }, std::chrono::seconds(60)))
        << "at " << place[0] << "," << place[2];
    const auto before = active();
    ASSERT_TRUE(pressUntil(203, "Page title: Guideline: stopped")) << run.Output();
    EXPECT_TRUE(run.WaitFor([&] { return active() > before; })) << "the view's input unblocked";
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

// The sample names the image saver: "SNAPTOTEMP" typed at the debug
// terminal writes the view as a JPEG of its size (or fitted into n high and
// 2n wide) into a new temporary file of the user's alone, announced by name
// through the user's chain (the tests' recording handler keeps a copy) and
// removed afterwards.
TEST(ViewerSample, SnapToTempWritesTheViewAsANewJpeg)
{
    ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("sample_snap", options);
    RecordedSampleCopy(run, options);
    fs::create_directories(run.TempFolder());
    run.SetEnvironment("TMPDIR", run.TempFolder().string());
    const SampleView shown = StartSampleView(run);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    ASSERT_TRUE(DrawsAtItsSize(run, shown.view, 800, 600)) << run.Output();
    const fs::path kept = run.Folder() / "snapshot.jpg";
    const struct {
        const char* command;
        const char* size;
    } cases[] = {{"SNAPTOTEMP", "800x600"}, {"SNAPTOTEMP 150", "200x150"}};
    size_t announced = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(kept);
        const std::string line = std::string(c.command) + "\r";
        ASSERT_EQ(write(run.Terminal(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        std::string name;
        ASSERT_TRUE(run.WaitFor([&] {
            const auto records = run.Records();
            const auto at = std::find_if(records.begin() + std::min(announced, records.size()), records.end(),
                                         [](const std::string& r) { return r.rfind("TEXT local SNAPPEDTOFILE ", 0) == 0; });
            if (at == records.end() || at + 1 == records.end())
                return false;
            name = at->substr(25);
            EXPECT_EQ(*(at + 1), "SNAPFILE regular 600") << "a new file of the user's alone";
            announced = static_cast<size_t>(at - records.begin()) + 1;
            return true;
        }, std::chrono::seconds(60))) << run.Output();
        EXPECT_EQ(fs::path(name).parent_path(), run.TempFolder()) << name;
        EXPECT_EQ(fs::path(name).extension(), ".jpg") << name;
        EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + kept.string() + "'"), std::string("JPEG ") + c.size);
        EXPECT_TRUE(run.WaitFor([&] { return !fs::exists(fs::symlink_status(name)); })) << name << " is removed";
    }
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

// The text of the display's clipboard as another program pastes it (GTK of
// this test program asking its owner), empty when there is none.
std::string PastedText()
{
    if (!gtk_init_check(nullptr, nullptr))
        return "";
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    const std::string pasted = text ? text : "";
    g_free(text);
    return pasted;
}

// "SNAPDIALOG" in the sample: the save dialog asks for the file and the
// view is written there as a JPEG of its size, then the avatar's place goes
// to the clipboard (as a command another viewer can take) and a box says
// so; "SNAPDIALOGEX" with n fits the picture into n high and 2n wide.
TEST(ViewerSample, SnapDialogSavesTheViewWhereTheUserChooses)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "typing into the dialog is not reliable under ThreadSanitizer";
#endif
    ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("sample_snapdialog", options);
    RecordedSampleCopy(run, options);
    const SampleView shown = StartSampleView(run);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    ASSERT_TRUE(DrawsAtItsSize(run, shown.view, 800, 600)) << run.Output();
    const std::string title = "Save Snapshot As....";
    const struct {
        const char* command;
        const char* file;
        const char* size;
        bool copied;
    } cases[] = {{"SNAPDIALOG", "the view.jpg", "800x600", true}, {"SNAPDIALOGEX 150", "small.jpg", "200x150", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string line = std::string(c.command) + "\r";
        ASSERT_EQ(write(run.Terminal(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        unsigned long dialog = 0;
        ASSERT_TRUE(run.WaitFor([&] { return (dialog = WindowNamed(title, true)) != 0; }, std::chrono::seconds(60),
                                false))
            << run.Output();
        const fs::path file = run.Folder() / c.file;
        ASSERT_TRUE(AnswerFileDialog(run, title, dialog, file.string(), "Return"));
        if (c.copied) {
            EXPECT_TRUE(run.WaitFor([&] { return WindowNamed("ImageSaver", true) != 0; }, std::chrono::seconds(60),
                                    false))
                << "no box about the clipboard\n" << run.Output();
            // The start camera's place, looking down the hall.
            float x = 0, y = 0, z = 0;
            int azimuth = -1, elevation = -1;
            const std::string pasted = PastedText();
            EXPECT_EQ(std::sscanf(pasted.c_str(), "hxmsg:GOTO XYZDE %f %f %f %d %d", &x, &y, &z, &azimuth,
                                  &elevation),
                      5)
                << pasted;
            EXPECT_NEAR(x, 2.6f, 0.01f);
            EXPECT_NEAR(z, 0.5f, 0.01f);
            EXPECT_EQ(azimuth, 0);
            EXPECT_NE(run.Output().find("ImageSaver: Puppet location was copied into the clipboard"),
                      std::string::npos);
            EXPECT_TRUE(run.WaitFor([&] { return WindowNamed("ImageSaver", true) == 0; })) << "the box answered";
        }
        EXPECT_TRUE(run.WaitFor([&] {
            return Shell("identify -format '%m %wx%h' '" + file.string() + "' 2>/dev/null") ==
                   std::string("JPEG ") + c.size;
        })) << Shell("identify '" + file.string() + "' 2>&1") << run.Output();
    }
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

// The keys of the sample's view: F11, the user's snapshot key, writes the
// view into the project's capture folder as a new file (a link planted at
// the next name is not followed: the number is skipped); the Print key
// reaches the view until "SYS_PRINTSCREENKEY ALLOW 0" (the Print-key grab the
// sample names) takes it from every window, and again after "ALLOW 1".
TEST(ViewerSample, TheSnapshotKeyAndThePrintKeyGrab)
{
    ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("sample_keys", options);
    const fs::path project = RecordedSampleCopy(run, options);
    const fs::path capture = project / "Capture", outside = run.Folder() / "outside.jpg";
    fs::create_directories(capture);
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, capture / "frame000.jpg");
    const SampleView shown = StartSampleView(run);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    ASSERT_TRUE(DrawsAtItsSize(run, shown.view, 800, 600)) << run.Output();
    const auto count = [&](const std::string& line) {
        const auto records = run.Records();
        return std::count(records.begin(), records.end(), line);
    };
    // Lines typed at the terminal, handled in order: once the ECHO after
    // them is recorded, the command before it has been handled.
    const auto type = [&](const std::string& text) {
        const std::string line = text + "\r";
        return write(run.Terminal(), line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               run.WaitFor([&] { return count("TEXT local " + text) > 0; });
    };
    const auto command = [&](const std::string& text) { return type(text) && type("ECHO " + text + " done"); };
    // The view has the keyboard once it is active.
    ASSERT_TRUE(run.WaitFor([&] { return count("TEXT local OSK_ACTIVE 1") > 0; })) << run.Output();

    Shell("xdotool key F11");
    ASSERT_TRUE(run.WaitFor([&] { return fs::exists(capture / "frame001.jpg"); })) << run.Output();
    EXPECT_TRUE(run.WaitFor([&] {
        return Shell("identify -format '%m %wx%h' '" + (capture / "frame001.jpg").string() + "' 2>/dev/null") ==
               "JPEG 800x600";
    })) << Shell("identify '" + (capture / "frame001.jpg").string() + "' 2>&1");
    EXPECT_TRUE(fs::is_symlink(capture / "frame000.jpg"));
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep") << "the link was not followed";

    // Print, free, reaches the view; grabbed, it does not (the A after it
    // does); freed again, it does.
    Shell("xdotool key Print");
    ASSERT_TRUE(run.WaitFor([&] { return count("KEYDOWN 44") == 1; })) << run.Output();
    ASSERT_TRUE(command("SYS_PRINTSCREENKEY ALLOW 0")) << run.TerminalText() << "\n" << run.Output();
    Shell("xdotool key Print key a");
    ASSERT_TRUE(run.WaitFor([&] { return count("KEYDOWN 65") == 1; })) << run.Output();
    EXPECT_EQ(count("KEYDOWN 44"), 1) << "the grabbed Print reached the view";
    ASSERT_TRUE(command("SYS_PRINTSCREENKEY ALLOW 1"));
    Shell("xdotool key Print");
    EXPECT_TRUE(run.WaitFor([&] { return count("KEYDOWN 44") == 2; })) << run.Output();
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

} // namespace
} // namespace viewertest
