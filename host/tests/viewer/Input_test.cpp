// Input through the real render window, as the X server delivers it to the
// viewer (xdotool through XTEST): what reaches a recording handler of the
// 3D user, and the commands of the main window with their origin.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace viewertest {
namespace {

int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool Has(ViewerRun& run, const std::string& line) { return Count(run.Records(), line) > 0; }

void X(const std::string& command) { Shell("xdotool " + command + " 2>/dev/null"); }

struct ViewerInput : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(run.Start());
        view = run.WaitForView();
        ASSERT_NE(view, 0u) << run.Output();
        // The activated view has the keyboard focus.
        ASSERT_TRUE(run.WaitFor([&] { return Has(run, "TEXT local OSK_ACTIVE 1"); }));
    }
    void TearDown() override { EXPECT_EQ(run.Terminate(), 0) << run.Output(); }

    ViewerRun run{"input"};
    unsigned long view = 0;
};

TEST_F(ViewerInput, AHeldKeyGivesOneKeyDown)
{
    X("keydown Up");
    ASSERT_TRUE(run.WaitFor([&] { return Has(run, "KEYDOWN 38"); })) << run.Output();
    // The user holds the key long enough for the server's repeat to send
    // more presses (the input itself, not a wait for the viewer).
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    X("keyup Up");
    ASSERT_TRUE(run.WaitFor([&] { return Has(run, "KEYUP 38"); }));
    EXPECT_EQ(Count(run.Records(), "KEYDOWN 38"), 1);
    EXPECT_EQ(Count(run.Records(), "KEYUP 38"), 1);
}

TEST_F(ViewerInput, PointerPositionsAreNormalisedAndClamped)
{
    const std::string v = std::to_string(view);
    X("mousemove --window " + v + " 512 384");
    EXPECT_TRUE(run.WaitFor([&] { return Has(run, "MOUSE 0.000 0.000"); })) << run.Output();
    // With the button held the window has the pointer: beyond its edges
    // the position stays at the edge's value.
    X("mousedown 1");
    X("mousemove --window " + v + " 512 0");
    EXPECT_TRUE(run.WaitFor([&] { return Has(run, "MOUSE 0.000 1.000"); }));
    X("mousemove --window " + v + " 512 800");
    EXPECT_TRUE(run.WaitFor([&] { return Has(run, "MOUSE 0.000 -1.000"); }));
    X("mouseup 1");
    EXPECT_TRUE(run.WaitFor([&] { return Has(run, "BUTTONUP 1"); }));
}

TEST_F(ViewerInput, LosingTheFocusReleasesTheHeldButton)
{
    const std::string v = std::to_string(view);
    X("mousemove --window " + v + " 300 300");
    X("mousedown 1");
    ASSERT_TRUE(run.WaitFor([&] { return Has(run, "BUTTONDOWN 1"); }));
    const unsigned long main = run.MainWindow("Viewer test");
    X("windowfocus " + std::to_string(main));
    EXPECT_TRUE(run.WaitFor([&] { return Has(run, "BUTTONUP 1"); }));
    X("mouseup 1");
    // Input is handled in order: once a later move has arrived, so has
    // whatever the release gave. The release itself finds the button up: no
    // second event.
    const auto moves = [&] {
        const auto records = run.Records();
        return std::count_if(records.begin(), records.end(), [](const std::string& line) { return line.rfind("MOUSE ", 0) == 0; });
    };
    const auto before = moves();
    X("mousemove --window " + v + " 100 100");
    ASSERT_TRUE(run.WaitFor([&] { return moves() > before; })) << "the move after the release never arrived";
    EXPECT_EQ(Count(run.Records(), "BUTTONUP 1"), 1);
}

TEST_F(ViewerInput, FrameFourIsNoticedOnce)
{
    // Frames well past the fourth, and its notice seen.
    ASSERT_TRUE(run.WaitFor([&] { return Has(run, "FRAME 15") && run.Output().find("OnFrameFour") != std::string::npos; }))
        << run.Output();
    const std::string out = run.Output();
    size_t count = 0;
    for (size_t at = out.find("OnFrameFour"); at != std::string::npos; at = out.find("OnFrameFour", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << out;
}

} // namespace
} // namespace viewertest
