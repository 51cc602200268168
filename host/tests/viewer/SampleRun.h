// The bundled sample project in the viewer, as the tests of the sample and
// the user guide's pictures run it: its configuration, its view sized and
// shown, pixels read back, and the avatar's place asked on the debug
// terminal.
#pragma once

#include "ViewerRun.h"

#include <string>
#include <vector>

namespace viewertest {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The pixels of a part of a PNG, picked (not averaged) on a grid of
// `columns` x `rows`, row by row.
std::vector<Rgb> Pixels(const std::string& png, int x, int y, int width, int height, int columns, int rows);

// The build's waymark.xml with the sample's folder spelled out (the
// program's copy lives elsewhere).
std::string SampleConfig();

// The sample with the debug terminal, which answers "PRINT XYZ"; `terminal`
// stays false when the configuration has no debug switch to turn on.
ViewerOptions SampleWithTerminal();

// The avatar's place as "PRINT XYZ" reports it in the program's output
// (the last report after `from`); false when none came.
bool Place(ViewerRun& run, size_t& from, float place[3]);

// Sizes the main window so that the view is width x height, and waits for it.
bool ResizeTheView(ViewerRun& run, unsigned long main, unsigned long view, int width, int height);

// The view's and the main window's X ids, both 0 when starting failed (a
// failure is added) or when the build's sample has no avatar.
struct SampleView {
    unsigned long view = 0, main = 0;
    bool noAvatar = false;
};

// Starts the sample and sizes its view to width x height.
SampleView StartSampleView(ViewerRun& run, int width = 800, int height = 600);

// The screen position of a window's top left corner.
bool WindowPosition(unsigned long window, int& x, int& y);

} // namespace viewertest
