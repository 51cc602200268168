// High-resolution shots of a session's view drawn by the OpenGL device in an
// 800 x 600 window (under with-xvfb.sh): the tiles, the PNG file that
// ImageMagick reads and that matches the window's picture, the refused
// sizes, the cancelled dialog; and the colour buttons' cleared background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/testing/Pictures.h"
#include "framework/HxMessages.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/SaveDialog.h"
#include "plugins/features/controls/HxBGColorPicker.h"
#include "plugins/features/controls/tests/ControlsSupport.h"
#include "plugins/features/controls/w9_HiResShotHandler.h"

using controlstest::TempFolder;
using hxtest::ScriptResult;
using hxtest::Session;
using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kBoxes = std::string(ZEPH_TEST_DATA_DIR) + "/boxes.tre";

// What a program prints.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// An image file's pixels as ImageMagick reads them: 8-bit RGB, rows from
// the top.
struct RgbPicture {
    explicit RgbPicture(const std::filesystem::path& file, int w, int h) : width(w)
    {
        bytes.resize(static_cast<size_t>(w) * h * 3);
        if (FILE* pipe = popen(("convert '" + file.string() + "' -depth 8 rgb:-").c_str(), "r")) {
            read = fread(bytes.data(), 1, bytes.size(), pipe);
            pclose(pipe);
        }
    }
    Color32 At(int x, int y) const
    {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return Color32(255, bytes[at], bytes[at + 1], bytes[at + 2]);
    }
    int width;
    std::vector<uint8_t> bytes;
    size_t read = 0;
};

struct ShotSession {
    ShotSession()
    {
        hxtest::SessionOptions options;
        options.model = kBoxes;
        session = std::make_unique<Session>(options);
        ok = zeph_LoadPlugIn("HxFeatures") && session->Begin();
        if (!ok)
            return;
        session->User()->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF203040u));
        shots = new w9_HiResShotHandler;
        session->User()->AddInputHandler(shots.get());
    }
    ScriptResult Run(const std::string& script)
    {
        ScriptResult result = session->Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        return result;
    }

    TempFolder folder;
    std::unique_ptr<Session> session;
    bool ok = false;
    StrongPtr<w9_HiResShotHandler> shots;
};

} // namespace

TEST(HiResShot, TilesOfAThousandBySixHundred)
{
    ShotSession s;
    ASSERT_TRUE(s.ok);
    s.Run("frames 2");
    w9_HiResShotHandler::TileReport tiles;
    std::unique_ptr<DBitmap> picture =
        w9_HiResShotHandler::Render(s.session->User()->GetSpectator()->GetViewport(), 1000, 600, &tiles);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 1000);
    EXPECT_EQ(picture->GetHeight(), 600);
    EXPECT_EQ(tiles.tile_width, 256) << "the off-screen target";
    EXPECT_EQ(tiles.columns, 4);
    EXPECT_EQ(tiles.rows, 3);
    EXPECT_EQ(tiles.last_width, 232);
    EXPECT_EQ(tiles.last_height, 88);
}

// Saved as PNG into a folder named "jpg_shots", read by ImageMagick and
// compared with the window's own picture of the same part of the view.
TEST(HiResShot, APngFileThatMatchesTheWindowsPicture)
{
    ShotSession s;
    ASSERT_TRUE(s.ok);
    std::filesystem::create_directories(s.folder.path / "jpg_shots");
    const std::filesystem::path chosen = s.folder.path / "jpg_shots" / "house.jpg";
    zeph::platform::SaveDialogScript dialog({chosen.string()});
    const ScriptResult shot = s.Run("frames 2\nscreenshot hires_window\nHIRESSHOT 1000 600");
    ASSERT_EQ(dialog.Requests().size(), 1u);
    EXPECT_EQ(dialog.Requests()[0].title, "Save Snapshot As....");
    EXPECT_EQ(dialog.Requests()[0].default_extension, "jpg");
    const std::filesystem::path written = s.folder.path / "jpg_shots" / "house.png";
    ASSERT_TRUE(std::filesystem::exists(written)) << shot.Text();
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_EQ(Output("identify -format '%m %w %h' '" + written.string() + "'"), "PNG 1000 600");
    std::filesystem::copy_file(written, std::filesystem::path(ZEPH_SCREENSHOT_DIR) / "hires_1000x600.png",
                               std::filesystem::copy_options::overwrite_existing);

    // The window shows y from -0.75 to 0.75 of the view plane, the shot from
    // -0.6 to 0.6: its rows 60 to 539, scaled to 1000 x 600.
    const std::filesystem::path window = std::filesystem::path(ZEPH_SCREENSHOT_DIR) / "hires_window.png";
    const std::filesystem::path reference = s.folder.path / "reference.png";
    ASSERT_EQ(std::system(("convert '" + window.string() + "' -crop 800x480+0+60 +repage -resize '1000x600!' '" +
                           reference.string() + "'")
                              .c_str()),
              0);
    const RgbPicture picture(written, 1000, 600), expected(reference, 1000, 600);
    ASSERT_EQ(picture.read, picture.bytes.size());
    ASSERT_EQ(expected.read, expected.bytes.size());
    // Points on the boxes (white) and on the background, counted apart so
    // that a box out of place cannot hide among the background's points.
    int compared[2] = {}, matched[2] = {};
    for (int y = 5; y < 600; y += 13)
        for (int x = 5; x < 1000; x += 17) {
            const Color32 a = picture.At(x, y), b = expected.At(x, y);
            const int box = b.R() > 200 ? 1 : 0;
            ++compared[box];
            matched[box] += Near(a, b.R(), b.G(), b.B(), 24) ? 1 : 0;
        }
    // Edges of the boxes fall a pixel apart after scaling: nearly all agree.
    ASSERT_GT(compared[1], 100) << "the boxes are in view";
    for (int box : {0, 1})
        EXPECT_GE(matched[box] * 100, compared[box] * 95) << matched[box] << " of " << compared[box] << " (" << box << ")";
}

TEST(HiResShot, RefusedSizesAndACancelledDialogWriteNothing)
{
    ShotSession s;
    ASSERT_TRUE(s.ok);
    zeph::platform::SaveDialogScript dialog({std::nullopt});
    for (const char* command : {"hiresshot 100000 100000", "hiresshot 0 5", "hiresshot -3 4",
                                "hiresshot 99999999999999999999 2"}) {
        const ScriptResult refused = s.Run(command);
        EXPECT_NE(refused.Text().find("a side must be 1 to 16384 pixels"), std::string::npos) << refused.Text();
    }
    EXPECT_TRUE(dialog.Requests().empty()) << "no dialog for a refused size";
    // A model's or a peer's text opens no dialog (it would hold the 3D
    // thread, and a loading project with it, until someone answers).
    for (const HxOrigin origin : {HxOrigin::Model, HxOrigin::Session}) {
        SCOPED_TRACE(HxOriginName(origin));
        s.session->TakeTranscript();
        EXPECT_TRUE(s.session->User()->OnText("HIRESSHOT 300 200", origin));
        const std::vector<std::string> lines = s.session->TakeTranscript();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("DEBUG: HIRESSHOT: hiresshot refused: its origin is ") + HxOriginName(origin)),
                  lines.end());
    }
    EXPECT_TRUE(dialog.Requests().empty());
    s.Run("hiresshot 300 200");
    EXPECT_EQ(dialog.Requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(s.folder.path)) << "cancelled: nothing written";
    // The session goes on.
    EXPECT_TRUE(s.Run("frames 1").ok);
}

// Without the PNG exporter: a JPEG of quality 100 under the chosen name.
TEST(HiResShot, WithoutThePngExporterAJpegOfQuality100)
{
    ShotSession s;
    ASSERT_TRUE(s.ok);
    s.Run("frames 2");
    std::unique_ptr<DBitmap> picture =
        w9_HiResShotHandler::Render(s.session->User()->GetSpectator()->GetViewport(), 300, 200);
    ASSERT_NE(picture, nullptr);
    const std::filesystem::path chosen = s.folder.path / "jpg" / "view.jpg";
    std::filesystem::create_directories(chosen.parent_path());
    EXPECT_EQ(w9_HiResShotHandler::Save(std::move(picture), chosen.string(), "XoNoSuchPngExport"), chosen.string());
    EXPECT_EQ(Output("identify -format '%m %w %h %Q' '" + chosen.string() + "'"), "JPEG 300 200 100");
}

TEST(HiResShot, PngNames)
{
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"/home/u/jpg_shots/a.jpg", "/home/u/jpg_shots/a.png"},
        {"/home/u/jpg/b.JPG", "/home/u/jpg/b.PNG"},
        {"/home/u/jpg/c.jpeg", "/home/u/jpg/c.jpeg"},
        {"/home/u/x.jpg/d", "/home/u/x.jpg/d"},
        {"jpgjpg.jpg", "jpgjpg.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(w9_HiResShotHandler::PngName(c.chosen), c.written);
}

TEST(BGColorPicker, AColourButtonClearsTheBackgroundInItsColour)
{
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    StrongPtr<HxBGColorPicker> picker = new HxBGColorPicker;
    user->AddInputHandler(picker.get());
    user->GetCamera()->SetPerspective(false);
    // The second button: 15 x 15 pixels centred 8 from the right and 24 from
    // the top.
    const ScriptResult drawn = session.Run("frames 2\nscreenshot bgcolor_buttons\nmouse 0.98 0.92\nframes 1\nclick\n"
                                           "frames 2\nscreenshot bgcolor_pink");
    ASSERT_TRUE(drawn.ok) << drawn.Text();
    ASSERT_TRUE(picker->IsShown());
    const DBitmap* buttons = drawn.Picture("bgcolor_buttons");
    const DBitmap* pink = drawn.Picture("bgcolor_pink");
    ASSERT_TRUE(buttons && pink);
    // The faces are drawn lighter than their colours; the second is pink.
    const Color32 second = At(*buttons, 792, 24);
    EXPECT_TRUE(second.R() > second.G() + 10 && second.G() == second.B()) << "the second button";
    EXPECT_FALSE(Near(At(*buttons, 792, 8), 0, 0, 0)) << "the first, over the black background";
    EXPECT_TRUE(Near(At(*buttons, 770, 24), 0, 0, 0)) << "left of the column";
    EXPECT_TRUE(Near(At(*pink, 400, 300), 255, 204, 204)) << "the cleared background";
    EXPECT_TRUE(Near(At(*pink, 10, 590), 255, 204, 204));
    user->GetCamera()->SetPerspective(true);
}
