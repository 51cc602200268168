// Nested profilers: their messages appear together, in order, when the
// outermost ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/utils/tests/UtilsTestSupport.h"
#include "plugins/utils/tools/DProfiler.h"

using zeph::DProfiler;

namespace {

// The debug lines with their elapsed times taken out ("after 3 ms" -> "after N ms").
std::vector<std::string> Lines()
{
    std::vector<std::string> lines;
    // Each line is taken by value because it is rewritten here; a line without " after ", such as
    // "Entering A", passes unchanged.
    for (std::string line : utilstest::DebugLines()) {
        const size_t after = line.find(" after ");
        if (after != std::string::npos)
            line = line.substr(0, after) + " after N ms";
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(Profiler, NestedProfilersAreSilentUntilTheOuterOneEnds)
{
    utilstest::ClearLogs();
    {
        DProfiler outer("A");
        {
            DProfiler inner("B");
            // The elapsed time may well be 0 ms, so only a negative answer fails.
            EXPECT_GE(inner("half way"), 0);
            EXPECT_EQ(DProfiler::ProfCount, 2);
        }
        // B has ended but A still lives, so B's three messages are held back.
        EXPECT_TRUE(utilstest::DebugLines().empty()) << "nothing until the outermost ends";
        EXPECT_NE(DProfiler::SharedTimer.get(), nullptr) << "the two shared one timer";
    }
    const std::vector<std::string> expected = {
        "Entering A",
        "Entering B",
        "Inside B: \"half way\" after N ms",
        "Exiting B after N ms",
        "Exiting A after N ms",
    };
    EXPECT_EQ(Lines(), expected);
    // The count and the messages are static, so they must be back at their start for the next
    // profiler.
    EXPECT_EQ(DProfiler::ProfCount, 0);
    EXPECT_TRUE(DProfiler::msgs.empty());
}

TEST(Profiler, CopiesCountAndLongTextsAreCut)
{
    utilstest::ClearLogs();
    {
        DProfiler a("A");
        {
            // The copy raises the count without an "Entering" line, yet its end leaves an
            // "Exiting" line, which comes before the check point.
            DProfiler copy(a);
            EXPECT_EQ(DProfiler::ProfCount, 2);
        }
        a.CheckPoint(std::string(400, 'x').c_str());
        EXPECT_TRUE(utilstest::DebugLines().empty()) << "the copy adds no message and ends silently";
    }
    ASSERT_EQ(utilstest::DebugLines().size(), 4u) << "entering, the copy's exit, the check point, exiting";
    // Measured on the raw line, since Lines() may change a line's length. Index 2 is the check
    // point, after A's entry and the copy's exit.
    EXPECT_EQ(utilstest::DebugLines()[2].size(), 255u);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines[1], "Exiting A after N ms") << "the copy has the name";
}
