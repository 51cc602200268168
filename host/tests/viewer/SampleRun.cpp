/*
 * Helpers for tests that run the viewer on the sample project and check what it shows. A test
 * takes its options from the config functions, starts the viewer and gets back a view of a known
 * size, then asks for the camera's place or reads colours from a screenshot. Windows are driven
 * and measured through xdotool, and replies are polled for, since the viewer answers in its own
 * time.
 */
#include "SampleRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace viewertest {

namespace fs = std::filesystem;

// Crops the rectangle and reduces it to columns x rows colours, listed row by row. The "!" forces
// that exact grid whatever the proportions, and -sample picks existing pixels, so no blended
// colours appear.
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
        // The listing opens with a "#" header line, which holds no pixel. From "#3060C0" the split
        // below gives 48, 96, 192.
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
    // A config without the relative path is returned as it was read.
    if (at != std::string::npos)
        config.replace(at, relative.size(), ZEPH_SAMPLE_DIR);
    return config;
}

ViewerOptions SampleWithTerminal()
{
    ViewerOptions options;
    options.config = SampleConfig();
    const size_t debug = options.config.find("debug=\"0\"");
    // Without the flag the options go back with the terminal setting untouched.
    if (debug == std::string::npos)
        return options;
    options.config.replace(debug, 9, "debug=\"1\"");
    options.terminal = true;
    return options;
}

// `from` moves past each reply found, so the next call with the same variable can't read an old
// place again.
bool Place(ViewerRun& run, size_t& from, float place[3])
{
    const std::string line = "PRINT XYZ\r";
    if (write(run.Terminal(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return false;
    return run.WaitFor([&] {
        const std::string output = run.Output();
        const size_t at = output.find("XYZ=\"", from);
        // The output may be caught halfway through a reply; the closing quote shows that all three
        // numbers are there.
        if (at == std::string::npos || output.find('"', at + 5) == std::string::npos)
            return false;
        from = at + 5;
        return std::sscanf(output.c_str() + at + 5, "%f,%f,%f", &place[0], &place[1], &place[2]) == 3;
    });
}

bool ResizeTheView(ViewerRun& run, unsigned long main, unsigned long view, int width, int height)
{
    Shell("xdotool windowsize " + std::to_string(main) + " " + std::to_string(width) + " " + std::to_string(height));
    // The main window is resized but the view is measured, so this waits until the new size has
    // reached the view.
    return run.WaitFor([&] {
        const std::string shape = Shell("xdotool getwindowgeometry " + std::to_string(view));
        return shape.find("Geometry: " + std::to_string(width) + "x" + std::to_string(height)) != std::string::npos;
    });
}

SampleView StartSampleView(ViewerRun& run, int width, int height)
{
    SampleView shown;
    if (!run.Start()) {
        ADD_FAILURE() << "the viewer does not start";
        return shown;
    }
    const unsigned long view = run.WaitForView();
    if (!view) {
        // A project without an avatar is reported through the flag and not as a test failure,
        // leaving the caller to decide.
        shown.noAvatar = run.Output().find("The project has no avatar") != std::string::npos;
        if (!shown.noAvatar)
            ADD_FAILURE() << "no view\n" << run.Output();
        return shown;
    }
    const unsigned long main = run.MainWindow("Waymark sample");
    if (!main || !ResizeTheView(run, main, view, width, height)) {
        ADD_FAILURE() << "the main window " << main << " is not sized\n" << run.Output();
        return shown;
    }
    // Set only once the size is right, so a nonzero view means the start succeeded.
    shown.view = view;
    shown.main = main;
    return shown;
}

bool WindowPosition(unsigned long window, int& x, int& y)
{
    return std::sscanf(
               Shell("xdotool getwindowgeometry " + std::to_string(window) + " | sed -n 's/.*Position: //p'").c_str(),
               "%d,%d", &x, &y) == 2;
}

} // namespace viewertest
