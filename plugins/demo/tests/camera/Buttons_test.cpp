// On-screen buttons of the demo camera in a scripted session: the record
// array's growth, the grid and its clamp, the fit into a small view, the
// colour key, and clicks running a cell's commands in order with the origin
// of the command that set them. Images are made by ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "framework/HxMessages.h"
#include "framework/user/HxOrigin.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/demo/tests/camera/DemoSession.h"

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using hxdemo::OnScreenButton;

ZEPH_IMPLEMENT_CLASS(TextRecorder, HxUserInputHandler, "Text recorder", "HxDemo Test")

namespace {

// An image made by ImageMagick's convert from the arguments before the
// output name.
std::string Image(const fs::path& folder, const std::string& name, const std::string& make)
{
    // The command goes through the shell, so `make` may carry quoted parts, while the path stands
    // unquoted and must not contain blanks. A failed convert is recorded by EXPECT, but the path
    // is returned all the same and the test runs on.
    const fs::path file = folder / name;
    const std::string command = "convert " + make + " BMP3:" + file.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file.string();
}

// A demo session with a recorder that hears the texts the buttons send, and the view's pixel
// rectangle as it was at construction. When the session could not start, the constructor returns
// early with `recorder` null and the rectangle 0, so a test must check `ok` before it uses them.
struct ButtonSession : DemoSession {
    ButtonSession()
    {
        if (!ok)
            return;
        recorder = new TextRecorder;
        user->AddInputHandler(recorder.get());
        DViewport& viewport = user->GetSpectator()->GetViewport();
        viewport.GetDeviceRect(x0, y0, x1, y1);
    }
    // A click at the pixel (x, y) of the view, y up.
    void ClickAt(float x, float y)
    {
        // Maps pixels to the range -1 to 1 that the "mouse" command takes: 0 gives -1, half the
        // width gives 0 and the full width gives 1. The y axis is not flipped, so 0 is the bottom
        // edge.
        const float mx = x / (x1 - x0) * 2.0f - 1.0f, my = y / (y1 - y0) * 2.0f - 1.0f;
        Run("mouse " + std::to_string(mx) + " " + std::to_string(my) + "\nclick");
    }
    OnScreenButton& Button(int32_t i) { return camera->GetButtons()[i]; }
    // The camera's answer to a left button down at the pixel (x, y).
    std::string PickAt(float x, float y)
    {
        const float mx = x / (x1 - x0) * 2.0f - 1.0f, my = y / (y1 - y0) * 2.0f - 1.0f;
        // One frame runs between moving the mouse and pressing the button. The first 3DDBASE line
        // is the answer; other lines of the session are passed over.
        const Lines lines = Run("mouse " + std::to_string(mx) + " " + std::to_string(my) +
                                "\nframes 1\nbutton down\nbutton up");
        for (const std::string& line : lines)
            if (line.starts_with("TEXT 3DDBASE"))
                return line;
        // A readable text, so that a failed comparison shows that nothing was answered.
        return "(no answer)";
    }

    StrongPtr<TextRecorder> recorder;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    demotest::TempDir images;
};

} // namespace

// Capacity grows by 16 for the first 65 growths and doubles from then on. The 2100 records are
// enough to pass 2080 and so to see the second doubling, to 4160.
TEST(RecordArray, GrowsBySixteenThenDoublesPastSixtyFourSteps)
{
    hxdemo::RecordArray<hxdemo::GuidePoint> points;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 2100; ++i) {
        points.Append().name = std::to_string(i);
        // A capacity is noted when it changes, so entry i belongs to growth number i + 1: entry 63
        // is 64 * 16 = 1024, entry 64 is 65 * 16 = 1040, and entry 65 is 2 * 1040 = 2080.
        if (capacities.empty() || capacities.back() != points.Capacity())
            capacities.push_back(points.Capacity());
    }
    EXPECT_EQ(capacities.front(), 16);
    EXPECT_EQ(capacities[1], 32);
    EXPECT_EQ(capacities[63], 1024);
    EXPECT_EQ(capacities[64], 1040) << "64 steps are not exceeded yet";
    EXPECT_EQ(capacities[65], 2080);
    EXPECT_EQ(capacities[66], 4160);
    // Record 1500 was added while the capacity was 2080, so finding it at its old index shows that
    // the growth to 4160 kept contents and order.
    EXPECT_EQ(points.Find("1500"), 1500);
    EXPECT_EQ(points.Find("none"), -1);
}

TEST(OnScreenButtons, GridClampAndFunctions)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    // The command is consumed although no button has that name, so a caller cannot tell from the
    // reply that nothing happened.
    EXPECT_EQ(s.Replies("ONSCREENBUTTON b COLUMN 2"), Lines{"consumed"});
    EXPECT_EQ(s.camera->GetButtons().Count(), 0) << "only NEW makes a button";
    s.Replies("ONSCREENBUTTON b NEW");
    s.Replies("ONSCREENBUTTON b NEW");
    ASSERT_EQ(s.camera->GetButtons().Count(), 1);
    // The second NEW with the same name added nothing, and these are the values a button starts
    // with.
    OnScreenButton& b = s.Button(0);
    EXPECT_EQ(b.anchor, OnScreenButton::LeftBottom);
    EXPECT_EQ(b.image_file, "OSB_image.tga");

    // The rows build on one another, since each command changes one side and keeps the other.
    // Values are clamped to 1 to 100 as seen here: 0 becomes 1 and 500 becomes 100. "0x2" is read
    // as hexadecimal, and "COLUMN" without a number keeps the 3 instead of being taken as 0 and
    // clamped to 1.
    const struct {
        const char* command;
        int32_t columns, rows;
    } grids[] = {{"COLUMN 0", 1, 1}, {"ROW 500", 1, 100}, {"COLUMN 3", 3, 100}, {"ROW 0x2", 3, 2}, {"COLUMN", 3, 2}};
    for (const auto& grid : grids) {
        s.Replies(std::string("ONSCREENBUTTON b ") + grid.command);
        EXPECT_EQ(b.columns, grid.columns) << grid.command;
        EXPECT_EQ(b.rows, grid.rows) << grid.command;
        EXPECT_EQ(b.cells, grid.columns * grid.rows) << grid.command;
    }
    // The list has no gaps: an index below the count replaces, an index equal to the count
    // appends, and a larger one is ignored. So 0 and 1 append, 5 is dropped, 2 appends, and the
    // last 0 turns "A" into "D".
    s.Replies("ONSCREENBUTTON b FUNCTION 0 A");
    s.Replies("ONSCREENBUTTON b FUNCTION 1 B");
    s.Replies("ONSCREENBUTTON b FUNCTION 5 X");
    EXPECT_EQ(b.functions.Count(), 2) << "index 5 of 2 is ignored";
    s.Replies("ONSCREENBUTTON b FUNCTION 2 C");
    s.Replies("ONSCREENBUTTON b FUNCTION 0 D");
    ASSERT_EQ(b.functions.Count(), 3);
    EXPECT_EQ(b.functions[0], "D");
    EXPECT_EQ(b.functions[2], "C");

    // A word counts by its beginning: "LEFTTOPX" moves the anchor from its starting value 1 to 0
    // just as "LEFTTOP" would.
    for (const auto& [word, anchor] : std::vector<std::pair<std::string, int32_t>>{
             {"LEFTTOPX", 0}, {"RIGHTBOTTOM", 3}, {"RIGHTBOTTOMX", 3}, {"RIGHTTOP", 2}, {"LEFTBOTTOM", 1}}) {
        s.Replies("ONSCREENBUTTON b POSITION " + word);
        EXPECT_EQ(b.anchor, anchor) << word;
    }
    // FILENAME without a name leaves the button with the default image name.
    s.Replies("ONSCREENBUTTON b FILENAME ");
    EXPECT_EQ(b.image_file, "OSB_image.tga");
}

TEST(OnScreenButtons, AClickOnACellRunsItsCommandsWithTheSettersOrigin)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    const std::string image = Image(s.images.Path(), "grid.bmp", "-size 200x100 xc:white");
    for (const char* command : {"NEW", "COLUMN 2", "ROW 2", "FUNCTION 0 TOP LEFT", "FUNCTION 1 TOP RIGHT",
                                "FUNCTION 2 ONE;TWO;THREE", "FUNCTION 3 BOTTOM RIGHT"})
        s.user->OnText((std::string("ONSCREENBUTTON grid ") + command).c_str(), HxOrigin::Page);
    s.Replies("ONSCREENBUTTON grid FILENAME " + image);
    s.Replies("ONSCREENBUTTON grid UPDATE");
    // The picture, the file name and UPDATE came through Replies, while the functions came with
    // the origin Page. The clicks below must therefore report the origin kept with each function,
    // not that of the latest command.
    OnScreenButton& b = s.Button(0);
    ASSERT_TRUE(b.visible);
    EXPECT_EQ(b.image_width, 200);
    EXPECT_EQ(b.image_height, 100);
    EXPECT_FLOAT_EQ(b.scale, 1.0f);
    EXPECT_EQ(s.user->GetPickZoneCount(), 1);
    // Empties the recorder, so that what the set-up commands caused does not count as heard by the
    // first click.
    s.recorder->Take();

    // Cells are numbered by rows from the top, while y counts from the bottom. With 200 x 100
    // pixels in a 2 x 2 grid a cell is 100 x 50, so (150, 25) is column 1 of the lower row: cell 1
    // * 2 + 1 = 3. At (50, 25) the semicolons split one function into three commands. x = 250 lies
    // right of the picture and runs nothing.
    const struct {
        float x, y;
        Lines heard;
    } clicks[] = {
        {50, 75, {"TOP LEFT as page"}},
        {150, 75, {"TOP RIGHT as page"}},
        {50, 25, {"ONE as page", "TWO as page", "THREE as page"}},
        {150, 25, {"BOTTOM RIGHT as page"}},
        {250, 25, {}},
    };
    for (const auto& click : clicks) {
        s.ClickAt(click.x, click.y);
        EXPECT_EQ(s.recorder->Take(), click.heard) << click.x << "," << click.y;
    }

    // A second button keeps the first drawn and clickable; hidden buttons
    // are not hit.
    const std::string small = Image(s.images.Path(), "small.bmp", "-size 40x40 xc:blue");
    s.Replies("ONSCREENBUTTON two NEW");
    s.Replies("ONSCREENBUTTON two FILENAME " + small);
    s.Replies("ONSCREENBUTTON two POSITION RIGHTTOP");
    s.Replies("ONSCREENBUTTON two FUNCTION 0 SECOND");
    s.Replies("ONSCREENBUTTON two UPDATE");
    s.ClickAt(50, 75);
    // The second picture is 40 x 40 in the top right corner, so 20 pixels in from both edges is
    // its middle.
    s.ClickAt(s.x1 - 20.0f, s.y1 - 20.0f);
    EXPECT_EQ(s.recorder->Take(), (Lines{"TOP LEFT as page", "SECOND as local"}));
    s.Replies("ONSCREENBUTTON grid HIDE");
    EXPECT_EQ(s.user->GetPickZoneCount(), 1) << "the hidden button's zone is gone";
    s.ClickAt(50, 75);
    EXPECT_EQ(s.recorder->Take(), Lines{});
    s.Replies("ONSCREENBUTTON grid SHOW");
    s.ClickAt(50, 75);
    EXPECT_EQ(s.recorder->Take(), Lines{"TOP LEFT as page"});
}

TEST(OnScreenButtons, FitsAWideImageIntoTheViewAndKeysTheFirstPixel)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    const int32_t width = s.x1 - s.x0;
    const std::string image = Image(s.images.Path(), "wide.bmp",
                                    "-size " + std::to_string(2 * width) + "x40 xc:magenta -fill red "
                                    "-draw \"rectangle 10,10 30,30\"");
    s.Replies("ONSCREENBUTTON wide NEW");
    s.Replies("ONSCREENBUTTON wide FILENAME " + image);
    s.Replies("ONSCREENBUTTON wide UPDATE");
    OnScreenButton& b = s.Button(0);
    ASSERT_TRUE(b.visible);
    // The picture is twice as wide as the view, so it is drawn at half size to fit.
    EXPECT_FLOAT_EQ(b.scale, 0.5f);
    // The bitmap is read between Lock and Unlock. It holds the picture at full size, as the scale
    // applies to drawing alone: pixel (20, 20) lies in the red rectangle from 10 to 30.
    ASSERT_TRUE(b.texture && b.texture->Lock());
    const zephTypes::DBitmap* bitmap = b.texture->GetData();
    EXPECT_EQ(bitmap->GetRow(0)[0].argb >> 24, 0u) << "the key colour is transparent";
    EXPECT_EQ(bitmap->GetRow(20)[20].argb, 0xFFFF0000u) << "others are opaque";
    b.texture->Unlock();

    // A picture too small and a missing one leave the button invisible.
    const std::string tiny = Image(s.images.Path(), "tiny.bmp", "-size 3x3 xc:white");
    s.Replies("ONSCREENBUTTON wide FILENAME " + tiny);
    s.Replies("ONSCREENBUTTON wide UPDATE");
    EXPECT_FALSE(b.visible);
    // The failed build cleared the grid, so a good file and UPDATE are not enough afterwards;
    // COLUMN and ROW must both be given again before the button can show.
    EXPECT_EQ(b.columns, 0) << "a failed build needs the grid anew";
    s.Replies("ONSCREENBUTTON wide FILENAME " + image);
    s.Replies("ONSCREENBUTTON wide UPDATE");
    EXPECT_FALSE(b.visible);
    s.Replies("ONSCREENBUTTON wide COLUMN 1");
    s.Replies("ONSCREENBUTTON wide UPDATE");
    EXPECT_FALSE(b.visible) << "no rows yet";
    s.Replies("ONSCREENBUTTON wide ROW 1");
    s.Replies("ONSCREENBUTTON wide UPDATE");
    EXPECT_TRUE(b.visible);
}

TEST(OnScreenButtons, LeftoverPixelsBelongToTheLastColumnAndRow)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    // 101 x 101 pixels in a 2 x 2 grid: cells of 50, one pixel left over.
    const std::string image = Image(s.images.Path(), "odd.bmp", "-size 101x101 xc:white");
    for (const char* command : {"NEW", "COLUMN 2", "ROW 2", "FUNCTION 0 TOP LEFT", "FUNCTION 1 TOP RIGHT",
                                "FUNCTION 2 BOTTOM LEFT", "FUNCTION 3 BOTTOM RIGHT"})
        s.Replies(std::string("ONSCREENBUTTON odd ") + command);
    s.Replies("ONSCREENBUTTON odd FILENAME " + image);
    s.Replies("ONSCREENBUTTON odd UPDATE");
    ASSERT_TRUE(s.Button(0).visible);
    s.recorder->Take();
    // x = 100.5 divided by the cell width 50 gives 2, one past the last column index 1, yet the
    // click must count for the right column. The last click, at 49.5, is still in column 0, and it
    // lies 51.5 pixels below the top, in the lower row.
    const struct {
        float x, y;
        const char* heard;
    } clicks[] = {
        {100.5f, 75.0f, "TOP RIGHT as local"},
        {100.5f, 100.5f, "TOP RIGHT as local"},
        {25.0f, 100.5f, "TOP LEFT as local"},
        {100.5f, 25.0f, "BOTTOM RIGHT as local"},
        {49.5f, 49.5f, "BOTTOM LEFT as local"},
    };
    for (const auto& click : clicks) {
        s.ClickAt(click.x, click.y);
        EXPECT_EQ(s.recorder->Take(), Lines{click.heard}) << click.x << "," << click.y;
    }
}

TEST(OnScreenButtons, AFailedUpdateTakesTheFaceAndItsZoneAway)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    // An object behind the button's corner of the view.
    XoGroup* desk = new XoGroup("desk", s.session.World());
    desk->SetProperty("HxDBRecord", "99");
    picktest::Square(desk, "box", 1000.0f);
    s.Run("frames 1");
    // First without a button, to show that a click here reaches the desk and asks for its record
    // 99. Otherwise the later change of answer would prove nothing.
    ASSERT_EQ(s.PickAt(20, 20), "TEXT 3DDBASE REQUEST 99");

    const std::string image = Image(s.images.Path(), "face.bmp", "-size 40x40 xc:blue");
    s.Replies("ONSCREENBUTTON b NEW");
    s.Replies("ONSCREENBUTTON b FILENAME " + image);
    s.Replies("ONSCREENBUTTON b UPDATE");
    // No COLUMN or ROW was needed: a new button starts with a grid that can be built.
    OnScreenButton& b = s.Button(0);
    ASSERT_TRUE(b.visible);
    EXPECT_EQ(s.PickAt(20, 20), "TEXT 3DDBASE NOID") << "the button takes the click";

    s.Replies("ONSCREENBUTTON b FILENAME " + (s.images.Path() / "missing.bmp").string());
    s.Replies("ONSCREENBUTTON b UPDATE");
    EXPECT_FALSE(b.visible);
    // The face object is kept and hidden, not destroyed, and its pick zone goes with it; a zone
    // left behind would still swallow clicks meant for the desk.
    ASSERT_TRUE(b.face);
    EXPECT_TRUE(b.face->IsHidden()) << "the old face leaves the screen";
    EXPECT_EQ(s.user->GetPickZoneCount(), 0);
    EXPECT_EQ(s.PickAt(20, 20), "TEXT 3DDBASE REQUEST 99") << "the object behind is picked again";

    // "HIDE" works on a button without a picture; "SHOW" needs one.
    s.Replies("ONSCREENBUTTON b HIDE");
    s.Replies("ONSCREENBUTTON b SHOW");
    EXPECT_FALSE(b.visible);
    EXPECT_EQ(s.user->GetPickZoneCount(), 0);

    // Built again, it works again.
    s.Replies("ONSCREENBUTTON b COLUMN 1");
    // The grid has to be set again because the failed UPDATE above cleared it.
    s.Replies("ONSCREENBUTTON b ROW 1");
    s.Replies("ONSCREENBUTTON b FILENAME " + image);
    s.Replies("ONSCREENBUTTON b UPDATE");
    EXPECT_TRUE(b.visible);
    EXPECT_FALSE(b.face->IsHidden());
    EXPECT_EQ(s.PickAt(20, 20), "TEXT 3DDBASE NOID");
    s.Replies("ONSCREENBUTTON b HIDE");
    // Hiding by command frees the click for the desk in the same way as the failed build did.
    EXPECT_EQ(s.PickAt(20, 20), "TEXT 3DDBASE REQUEST 99");
}
