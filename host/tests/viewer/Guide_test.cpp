// The user guide's pictures (docs/user-guide.md): the sample project as a
// user opens it, driven to each feature the guide shows, the feature found
// on screen by its pixels, and then the view saved as a PNG into
// screenshots/guide of the build (scripts/guide-pictures.sh copies them into
// docs/images). A feature is one row of the table; the rows run in order on
// one viewer, each leaving the walking view as it found it.
#include "SampleRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;

// The running sample and what the rows need of it.
struct Guide {
    ViewerRun& run;
    unsigned long view = 0, main = 0;
    int x = 0, y = 0; // the view's top left corner on the screen

    bool Seen(const std::string& text, size_t from = 0) { return run.Output().find(text, from) != std::string::npos; }
    void Mouse(int px, int py, const std::string& then = "")
    {
        Shell("xdotool mousemove --window " + std::to_string(view) + " " + std::to_string(px) + " " +
              std::to_string(py) + " " + then);
    }
    // A line typed on the debug terminal.
    bool Type(const std::string& line)
    {
        const std::string text = line + "\r";
        return write(run.Terminal(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The view's rectangle of the screen into `png`.
    void Grab(const std::string& png) const
    {
        Shell("import -window root -crop " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
              std::to_string(x) + "+" + std::to_string(y) + " +repage '" + png + "'");
    }
};

// How many of a picture's pixels (a part, on a grid) have the colour.
int Count(const std::string& png, int x, int y, int width, int height, int columns, int rows,
          const std::function<bool(const Rgb&)>& colour)
{
    int count = 0;
    for (const Rgb& c : Pixels(png, x, y, width, height, columns, rows))
        count += colour(c);
    return count;
}

bool Near(const Rgb& c, int r, int g, int b, int tolerance)
{
    return std::abs(c.r - r) < tolerance && std::abs(c.g - g) < tolerance && std::abs(c.b - b) < tolerance;
}
bool Teal(const Rgb& c) { return c.g > c.r + 40 && c.b > c.r + 40; }
bool Terracotta(const Rgb& c) { return c.r > c.g + 40 && c.r > c.b + 50; }
bool Red(const Rgb& c) { return c.r > 180 && c.g < 70 && c.b < 70; }
bool Cyan(const Rgb& c) { return c.r < 80 && c.g > 200 && c.b > 200; }
bool White(const Rgb& c) { return c.r > 245 && c.g > 245 && c.b > 245; }

// Where the rows point and click, in the view's pixels (the sample's start
// place; the door stands at the right).
constexpr int kSteerX = 200, kSteerY = 150;
constexpr int kBallX = kWidth / 2, kBallY = kHeight - 2 - 64; // the ball's centre
constexpr int kMapButtonX = kWidth - 24, kMapButtonY = kHeight - 34 - 12;
constexpr int kDoorX = kWidth * 715 / 800, kDoorY = kHeight * 400 / 600;

struct Feature {
    // The picture's file name without ".png"; none: a step of the guide
    // checked without a picture (only `act` and `undo` count).
    const char* picture;
    const char* state;   // what the picture shows, for a failure
    // Brings the viewer to the state (false: it could not).
    std::function<bool(Guide&)> act;
    // The state on screen, in a picture of the view.
    std::function<bool(Guide&, const std::string& png)> shown;
    // Back to the walking view (none: nothing to undo).
    std::function<bool(Guide&)> undo;
    // Whether the picture waits until the message lines have faded (they
    // fade 20 s after the last one came).
    bool quiet = true;
    // The part of the view the picture keeps (x, y, width, height); all of
    // it when the width is 0.
    int crop[4] = {0, 0, 0, 0};
};

const Feature kFeatures[] = {
    {"view", "the house from the start place, the ball and the buttons",
     [](Guide&) { return true; },
     [](Guide&, const std::string& png) {
         const int total = 80 * 60;
         return Count(png, 0, 0, kWidth, kHeight, 80, 60, Teal) > total / 50 &&
                Count(png, 0, 0, kWidth, kHeight, 80, 60, Terracotta) > total / 50;
     },
     nullptr},
    {"ball", "the navigation ball's light centre and its zone ring",
     [](Guide&) { return true; },
     [](Guide&, const std::string& png) {
         const auto at = [&](int px, int py) { return Pixels(png, px, py, 1, 1, 1, 1); };
         const auto centre = at(kBallX, kBallY), ring = at(kBallX - 50, kBallY + 8);
         return centre.size() == 1 && ring.size() == 1 && Near(centre[0], 205, 214, 230, 12) &&
                Near(ring[0], 70, 92, 126, 12);
     },
     nullptr, true, {0, kHeight - 160, kWidth, 160}},
    {"steering", "mouse steering on: the red cross at the pointer",
     [](Guide& g) {
         g.Mouse(kSteerX, kSteerY, "click 3");
         return true;
     },
     [](Guide&, const std::string& png) {
         return Count(png, kSteerX - 15, kSteerY - 15, 30, 30, 30, 30, Red) >= 6;
     },
     [](Guide& g) {
         g.Mouse(kSteerX, kSteerY, "click 3");
         return g.run.WaitFor([&] {
             const std::string png = (g.run.Folder() / "steering-off.png").string();
             g.Grab(png);
             return Count(png, kSteerX - 15, kSteerY - 15, 30, 30, 30, 30, Red) < 3;
         });
     }},
    {"floor-map", "the map button's floor map: the plan at the top right with the own marker",
     [](Guide& g) {
         // The hall's floor gives the map its plan once the avatar stands on it.
         return g.run.WaitFor([&] { return g.Seen("w9_FloorMap: map loaded from"); }) &&
                g.run.WaitFor([&] {
                    g.Mouse(kMapButtonX, kMapButtonY, "click 1 sleep 0.5");
                    return WindowNamed("FloorMapControl", true) != 0;
                });
     },
     [](Guide&, const std::string& png) {
         const int plan = Count(png, kWidth - 200, 0, 198, 190, 99, 95, [](const Rgb& c) {
             return Near(c, 205, 190, 160, 8) || Near(c, 180, 200, 170, 8);
         });
         const int marker = Count(png, kWidth - 200, 0, 198, 190, 198, 190,
                                  [](const Rgb& c) { return c.r > 200 && c.g > 200 && c.b < 90; });
         return plan > 500 && marker > 10;
     },
     [](Guide& g) {
         return g.run.WaitFor([&] {
             g.Mouse(kMapButtonX, kMapButtonY, "click 1 sleep 0.5");
             return WindowNamed("FloorMapControl", true) == 0;
         });
     }},
    {"wireframe", "\"WIREFRAME 1\" typed on the debug terminal: the house in lines, and the message lines",
     [](Guide& g) { return g.Type("WIREFRAME 1"); },
     [](Guide&, const std::string& png) {
         const int total = 80 * 60;
         const int dark = Count(png, 0, 0, kWidth, kHeight - 150, 80, 45,
                                [](const Rgb& c) { return c.r + c.g + c.b < 60; });
         return dark > 80 * 45 / 2 && Count(png, 0, 0, kWidth, kHeight, 80, 60, Terracotta) < total / 50;
     },
     [](Guide& g) {
         return g.Type("WIREFRAME 0") && g.run.WaitFor([&] {
             const std::string png = (g.run.Folder() / "solid.png").string();
             g.Grab(png);
             return Count(png, 0, 0, kWidth, kHeight, 80, 60, Terracotta) > 80 * 60 / 50;
         });
     },
     false},
    {"door-page", "a click on the door: its page over the view",
     [](Guide& g) {
         // Clicked once the view has seen the pointer over the door: a
         // click picks where the last frame saw the pointer.
         const size_t from = g.run.Output().size();
         return g.run.WaitFor([&] {
                    g.Mouse(kDoorX, kDoorY);
                    return g.Seen("Cursor: hand over a media link", from);
                }) &&
                g.run.WaitFor([&] {
                    g.Mouse(kDoorX, kDoorY, "click 1 sleep 1");
                    return g.Seen("Clicked object ", from);
                }) &&
                g.run.WaitFor([&] { return g.Seen("Page title: The door", from); });
     },
     [](Guide&, const std::string& png) {
         return Count(png, 0, 60, kWidth - 100, kHeight - 120, 40, 30, White) > 40 * 30 * 8 / 10;
     },
     [](Guide& g) {
         const size_t from = g.run.Output().size();
         Shell("xdotool mousemove --window " + std::to_string(g.main) + " " + std::to_string(kWidth - 30) +
               " 20 click 1");
         return g.run.WaitFor([&] { return g.Seen("Panel closed", from); });
     }},
    {nullptr, "F11 saves the view as frame000.jpg into the capture folder",
     [](Guide& g) {
         const fs::path folder = g.run.Folder() / "capture";
         const size_t from = g.run.Output().size();
         if (!g.Type("SET CaptureDir=" + folder.string()) ||
             !g.run.WaitFor([&] { return g.Seen("CaptureDir=" + folder.string(), from); }))
             return false;
         // A click into the view gives it the keyboard.
         g.Mouse(kWidth / 2, kHeight / 3, "click 1");
         // Pressed again each second while no picture came (a press before
         // the view had the keyboard is lost).
         int polls = 0;
         return g.run.WaitFor([&] {
             if (polls++ % 20 == 0)
                 Shell("xdotool key F11");
             return fs::exists(folder / "frame000.jpg");
         });
     },
     nullptr, nullptr},
    {nullptr, "Up held: the avatar walks forward",
     [](Guide& g) {
         size_t from = g.run.Output().size();
         float start[3] = {}, now[3] = {};
         if (!Place(g.run, from, start))
             return false;
         g.Mouse(kWidth / 2, kHeight / 3, "click 1");
         Shell("xdotool keydown Up");
         const bool walked = g.run.WaitFor([&] {
             return Place(g.run, from, now) && std::hypot(now[0] - start[0], now[2] - start[2]) > 1.5f;
         });
         Shell("xdotool keyup Up");
         return walked;
     },
     nullptr, nullptr},
};

TEST(UserGuide, EachFeatureIsOnScreenInItsPicture)
{
    const ViewerOptions options = SampleWithTerminal();
    ASSERT_TRUE(options.terminal) << options.config;
    ViewerRun run("guide", options);
    const SampleView shown = StartSampleView(run, kWidth, kHeight);
    if (shown.noAvatar)
        GTEST_SKIP() << "the sample project has no avatar in this build";
    ASSERT_NE(shown.main, 0u);
    Guide guide{run, shown.view, shown.main};
    ASSERT_TRUE(WindowPosition(guide.view, guide.x, guide.y));
    const fs::path folder = fs::path(ZEPH_SCREENSHOT_DIR) / "guide";
    fs::create_directories(folder);

    for (const Feature& feature : kFeatures) {
        SCOPED_TRACE(feature.state);
        ASSERT_TRUE(feature.act(guide)) << feature.state << "\n" << run.Output();
        if (feature.picture) {
            const std::string png = (folder / (std::string(feature.picture) + ".png")).string();
            fs::remove(png);
            // A picture is kept only when it shows its feature.
            const std::string shot = (run.Folder() / (std::string(feature.picture) + ".png")).string();
            bool quiet = true;
            ASSERT_TRUE(run.WaitFor([&] {
                guide.Grab(shot);
                quiet = !feature.quiet || Count(shot, 0, 0, kWidth, kHeight, 320, 240, Cyan) < 10;
                return feature.shown(guide, shot) && quiet;
            })) << feature.state << (quiet ? "" : " (the message lines did not fade)") << " not seen in " << shot
                << "\n" << run.Output();
            const int* crop = feature.crop;
            if (crop[2] > 0)
                Shell("convert '" + shot + "' -crop " + std::to_string(crop[2]) + "x" + std::to_string(crop[3]) + "+" +
                      std::to_string(crop[0]) + "+" + std::to_string(crop[1]) + " +repage '" + png + "'");
            else
                fs::copy_file(shot, png);
            ASSERT_TRUE(fs::exists(png)) << png;
        }
        if (feature.undo) {
            ASSERT_TRUE(feature.undo(guide)) << "back from: " << feature.state << "\n" << run.Output();
        }
    }
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

} // namespace
} // namespace viewertest
