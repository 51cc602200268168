// The snapper's file patterns: one frame number and nothing else to format.
#include <gtest/gtest.h>

#include <string>

#include "plugins/utils/tools/DSnapper.h"

TEST(SnapperPattern, OnlyOneIntegerFieldWithFlagsAndWidth)
{
    // "%%" is a literal percent sign and no field, so "100%%-%-4d.jpg" holds one field and "%%d"
    // holds none. Flags and a width are allowed; a precision, a length modifier or a star is not.
    const struct {
        const char* pattern;
        bool valid;
    } cases[] = {
        {"shot%d.jpg", true},
        {"shot%03i.tga", true},
        {"100%%-%-4d.jpg", true},
        {"%+ #05d", true},
        {"/tmp/a b/%d", true},
        {"shot%s.jpg", false},
        {"%d-%d.jpg", false},
        {"shot.jpg", false},
        {"", false},
        {"%n%d", false},
        {"%ld", false},
        {"%*d", false},
        {"%.3d", false},
        {"%x", false},
        {"shot%", false},
        {"%%d", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DSnapper::IsValidPattern(c.pattern), c.valid) << c.pattern;
    // Null is refused like the empty pattern.
    EXPECT_FALSE(DSnapper::IsValidPattern(nullptr));
}
