// The user's picture words drawn by the OpenGL device (under with-xvfb.sh):
// the background colour in the pictures, the movie frames and the snapshot
// read back by ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/testing/Pictures.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::ScriptResult;
using hxtest::Session;
using zeph::testing::At;
using zeph::testing::Near;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kBoxes = std::string(ZEPH_BOXES_FILE);

// The pixel ImageMagick reads at (x, y) of the file, as r, g, b; -1 each
// when it cannot.
std::array<int, 3> MagickPixel(const std::string& file, int x, int y)
{
    const std::string command = "/usr/bin/convert '" + file + "' -auto-orient -crop 1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + " -depth 8 rgb:- 2>/dev/null";
    std::array<int, 3> rgb{-1, -1, -1};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        unsigned char bytes[3];
        if (fread(bytes, 1, 3, pipe) == 3)
            rgb = {bytes[0], bytes[1], bytes[2]};
        pclose(pipe);
    }
    return rgb;
}

} // namespace

TEST(CommandPictures, BackgroundColourMovieFramesAndSnapshot)
{
    const fs::path project = fs::temp_directory_path() / ("hxcommands-gl-" + std::to_string(getpid()));
    fs::remove_all(project);
    fs::create_directories(project);
    hxtest::SessionOptions options;
    options.model = kBoxes;
    options.origin = HxOrigin::Local;
    options.variables = {{"ProjectDir", project.string() + "/"}};
    Session session(options);
    ASSERT_TRUE(session.Begin());
    const ScriptResult result = session.Run("BGCOLOR 0.5 0.5 0.5\nframes 2\nscreenshot bgcolor_fractions\n"
                                            "BGCOLOR 128 128 128\nframes 2\nscreenshot bgcolor_bytes\n"
                                            "BGCOLOR 300 -5 1\nframes 2\nscreenshot bgcolor_clamped\n"
                                            "MOVIEREC 25\nframes 3\nMOVIEREC 0\nSNAP\n");
    ASSERT_TRUE(result.ok) << result.Text();
    const zephTypes::DBitmap* fractions = result.Picture("bgcolor_fractions");
    const zephTypes::DBitmap* bytes = result.Picture("bgcolor_bytes");
    const zephTypes::DBitmap* clamped = result.Picture("bgcolor_clamped");
    ASSERT_TRUE(fractions && bytes && clamped);
    // The corners are background; the boxes are in the middle.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{794, 594}}) {
        EXPECT_EQ(At(*fractions, x, y).argb, At(*bytes, x, y).argb) << "the same grey both ways";
        EXPECT_TRUE(Near(At(*bytes, x, y), 128, 128, 128, 0));
        EXPECT_TRUE(Near(At(*clamped, x, y), 255, 0, 1, 0));
    }
    EXPECT_FALSE(Near(At(*clamped, 400, 300), 255, 0, 1, 0)) << "a box in the middle";

    // Targa frames as ImageMagick reads them: the clamped background at the
    // corner, the box in the middle as the screen showed it.
    const fs::path capture = project / "Capture";
    for (const char* frame : {"Capt0000.tga", "Capt0002.tga"}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(MagickPixel((capture / frame).string(), 5, 5), (std::array<int, 3>{255, 0, 1}));
        const zephTypes::Color32 middle = At(*clamped, 400, 300);
        EXPECT_EQ(MagickPixel((capture / frame).string(), 400, 300),
                  (std::array<int, 3>{middle.R(), middle.G(), middle.B()}));
    }
    EXPECT_FALSE(fs::exists(capture / "Capt0003.tga")) << "stopped after three frames";
    // The snapshot, a JPEG file in the capture folder.
    bool snapshot = false;
    for (const auto& entry : fs::directory_iterator(capture)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame", 0) != 0)
            continue;
        snapshot = true;
        const std::array<int, 3> corner = MagickPixel(entry.path().string(), 5, 5);
        EXPECT_NEAR(corner[0], 255, 8);
        EXPECT_NEAR(corner[1], 0, 8);
        EXPECT_NEAR(corner[2], 1, 8);
        fs::copy_file(entry.path(), fs::path(ZEPH_SCREENSHOT_DIR) / "snap_clamped.jpg",
                      fs::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(snapshot);
    session.End();
    fs::remove_all(project);
}
