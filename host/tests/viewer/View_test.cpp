// The view as it shows on the screen: a textured picture read back by its
// pixels from a screenshot of the whole screen, the title from the
// configuration, and the view filling the client area at two window sizes.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry WindowGeometry(unsigned long id)
{
    Geometry g;
    std::istringstream in(Shell("xdotool getwindowgeometry --shell " + std::to_string(id)));
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.width = value;
        else if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

bool Near(int r, int g, int b, int er, int eg, int eb)
{
    return std::abs(r - er) <= 24 && std::abs(g - eg) <= 24 && std::abs(b - eb) <= 24;
}

std::string Screenshot(const std::string& name)
{
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string file = std::string(ZEPH_SCREENSHOT_DIR) + "/" + name + ".png";
    Shell("import -window root '" + file + "'");
    return file;
}

TEST(ViewerView, ShowsThePictureWithTheConfiguredTitleAndFillsTheWindow)
{
    ViewerOptions options;
    options.settings = {"TestTexture=picture.bmp"};
    options.application = "title=\"Picture viewer\"";
    ViewerRun run("view", options);
    // Left half red, right half blue, as ImageMagick writes it.
    Shell("convert -size 64x128 xc:'#ff0000' -size 64x128 xc:'#0000ff' +append BMP3:'" +
          (run.ProjectFolder() / "picture.bmp").string() + "'");
    ASSERT_TRUE(run.Start());
    const unsigned long view = run.WaitForView();
    ASSERT_NE(view, 0u) << run.Output();
    const unsigned long main = run.MainWindow("Picture viewer");
    ASSERT_NE(main, 0u) << "the title comes from waymark.xml";

    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{640, 400}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Shell("xdotool windowsize " + std::to_string(main) + " " + std::to_string(width) + " " +
              std::to_string(height));
        // The render window follows the client area.
        ASSERT_TRUE(run.WaitFor([&] {
            const Geometry g = WindowGeometry(view);
            return g.width == width && g.height == height;
        }));
        // Frames drawn since the view took that size.
        ASSERT_TRUE(run.WaitForFrames(10)) << "the view stopped at frame " << run.LastFrame();
        const Geometry m = WindowGeometry(main);
        const std::string shot = Screenshot("viewer_" + std::to_string(width) + "x" + std::to_string(height));
        int r = 0, g = 0, b = 0;
        const int cx = m.x + width / 2, cy = m.y + height / 2;
        ASSERT_TRUE(ScreenPixel(shot, cx - width / 10, cy, r, g, b));
        EXPECT_TRUE(Near(r, g, b, 255, 0, 0)) << r << "," << g << "," << b;
        ASSERT_TRUE(ScreenPixel(shot, cx + width / 10, cy, r, g, b));
        EXPECT_TRUE(Near(r, g, b, 0, 0, 255)) << r << "," << g << "," << b;
        // The corners of the client area are the view's black, not the
        // window's own background.
        for (const auto& [x, y] : {std::pair{m.x + 2, m.y + 2}, std::pair{m.x + width - 3, m.y + height - 3}}) {
            ASSERT_TRUE(ScreenPixel(shot, x, y, r, g, b));
            EXPECT_TRUE(Near(r, g, b, 0, 0, 0)) << x << "," << y << ": " << r << "," << g << "," << b;
        }
    }
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

} // namespace
} // namespace viewertest
