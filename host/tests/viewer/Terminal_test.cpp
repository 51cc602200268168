// The debug terminal (configuration debug="1") on a pseudo-terminal: what
// it shows, typed lines reaching the 3D user with the local origin, its
// line length and history, Ctrl+C and Ctrl+\, and texts of the 3D side's
// handlers reaching the main window's front-end handling.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace viewertest {
namespace {

int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

struct ViewerTerminal : ::testing::Test {
    ViewerTerminal()
    {
        options.project = "debug=\"1\"";
        options.terminal = true;
    }
    void SetUp() override
    {
        run = std::make_unique<ViewerRun>("terminal", options);
        ASSERT_TRUE(run->Start());
        ASSERT_NE(run->WaitForView(), 0u) << run->Output();
    }
    void TearDown() override { EXPECT_EQ(run->Terminate(), 0) << run->Output(); }

    std::string Screen() { return run->TerminalText(); }
    std::string RecordText()
    {
        std::string text;
        for (const std::string& line : run->Records())
            text += line + "\n";
        return text;
    }
    void Type(const std::string& keys) { ASSERT_EQ(write(run->Terminal(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    // Types a line and waits until the user has it.
    bool Submit(const std::string& line)
    {
        const int before = Count(run->Records(), "TEXT local " + line);
        Type(line + "\r");
        return run->WaitFor([&] { return Count(run->Records(), "TEXT local " + line) > before; },
                            std::chrono::seconds(60));
    }
    bool Recorded(const std::string& line)
    {
        return run->WaitFor([&] { return Count(run->Records(), line) > 0; }, std::chrono::seconds(60));
    }
    bool Shown(const std::string& text)
    {
        return run->WaitFor([&] { return Screen().find(text) != std::string::npos; }, std::chrono::seconds(60));
    }

    ViewerOptions options;
    std::unique_ptr<ViewerRun> run;
};

TEST_F(ViewerTerminal, ShowsItsBannerAndSendsTypedLinesAsLocalCommands)
{
    EXPECT_TRUE(Shown("*** DbgTerm started ***"));
    EXPECT_TRUE(Submit("hello there"));
}

TEST_F(ViewerTerminal, KeepsTheLineShortAndTheHistoryAtSixtyFour)
{
    // Up with no history gives nothing: Enter then submits an empty line,
    // which sends nothing; the terminal only goes back to the start of the
    // line and draws the prompt again.
    Type("\x1b[A\r");
    // The rest of a read after Enter is dropped: the next keys are typed
    // once the Enter has been handled.
    ASSERT_TRUE(Shown("\r\r\x1b[K")) << Screen();
    // 85 characters typed, 79 kept behind the prompt.
    Type(std::string(85, 'a'));
    Type("\r");
    EXPECT_TRUE(Recorded("TEXT local " + std::string(79, 'a')));
    // Each line is typed as soon as the one before has reached the user,
    // while the terminal may still be handling it: none is lost.
    for (int i = 2; i <= 65; ++i)
        ASSERT_TRUE(Submit("l" + std::to_string(i))) << "line l" << i << " never arrived; records:\n" << RecordText();
    // 65 lines: the first slot now holds the 64th line. Up walks down to
    // the first slot and stays there; the keys are handled in order, so
    // Enter may come with them.
    std::string ups;
    for (int i = 0; i < 70; ++i)
        ups += "\x1b[A";
    Type(ups + "\r");
    EXPECT_TRUE(run->WaitFor([&] { return Count(run->Records(), "TEXT local l64") == 2; }, std::chrono::seconds(60)))
        << RecordText();
    EXPECT_EQ(Count(run->Records(), "TEXT local "), 0);
}

// A line typed while the line before is still being handled (a command that
// takes long) comes in a read of its own: it is not dropped with the rest of
// the earlier line's read.
TEST_F(ViewerTerminal, ALineTypedWhileACommandRunsArrivesAfterIt)
{
    const std::filesystem::path go = run->Folder() / "go";
    ASSERT_TRUE(Submit("HOLD " + go.string()));
    Type("ECHO typed meanwhile\r");
    std::ofstream(go) << "go\n";
    EXPECT_TRUE(Recorded("TEXT local ECHO typed meanwhile")) << "records:\n" << RecordText() << "screen:\n" << Screen();
}

TEST_F(ViewerTerminal, CtrlCAndCtrlBackslashOnlyPrint)
{
    Type("\x03");
    EXPECT_TRUE(Shown("TndTerm: Ctrl+C event ..."));
    Type("\x1c");
    EXPECT_TRUE(Shown("TndTerm: Ctrl+Break event ..."));
}

TEST_F(ViewerTerminal, NotificationsReachTheMainWindowInAnyCase)
{
    ASSERT_TRUE(Submit("ECHO show 2d map"));
    EXPECT_TRUE(Recorded("TEXT local MAP ACTIVE 1"));
    ASSERT_TRUE(Submit("ECHO Hide 2D Map and more"));
    EXPECT_TRUE(Recorded("TEXT local MAP ACTIVE 0"));
    // A picture layout loaded: the settings menu stays away.
    ASSERT_TRUE(Submit("ECHO XML_LAYOUT_LOADED"));
    EXPECT_TRUE(Recorded("TEXT local DONTSHOWSETTINGSMENU"));
    // A text that matches nothing is dropped (and freed).
    ASSERT_TRUE(Submit("ECHO nothing to do"));
    // The notification itself shows on the terminal in white.
    EXPECT_TRUE(Shown("nothing to do"));
}

} // namespace
} // namespace viewertest
