// The argument scanning that every command of the demo camera uses: what a
// word, a number and a whole number take off the front, and what is left.
#include <gtest/gtest.h>

#include <string>

#include "plugins/demo/ArgScan.h"

using namespace hxdemo;

// Each scan shortens the string it is given, so a command reads its arguments by calling in
// sequence. When no number is found the answer is 0 and the text stays for the next scan.
TEST(ArgScan, NumbersWordsAndWholeNumbers)
{
    // "3e x" gives 3 and leaves "e x", because an exponent needs digits.
    const struct {
        const char* text;
        float number;
        const char* rest;
    } numbers[] = {
        {" 1.5 a", 1.5f, "a"},  {"-.5x", -0.5f, "x"},   {"+2e3 b", 2000.0f, "b"}, {"3e x", 3.0f, "e x"},
        {"abc", 0.0f, "abc"},   {"- 1", 0.0f, "- 1"},   {".", 0.0f, "."},         {"", 0.0f, ""},
        {"inf", 0.0f, "inf"},   {"10.", 10.0f, ""},
    };
    for (const auto& n : numbers) {
        std::string argument = n.text;
        EXPECT_FLOAT_EQ(NextNumber(argument), n.number) << n.text;
        EXPECT_EQ(argument, n.rest) << n.text;
    }
    // Prefixes choose the base: "017" is 1 * 8 + 7 = 15, and "09" stops at the 9, which is no
    // octal digit. Too large a number saturates.
    const struct {
        const char* text;
        uint32_t number;
        const char* rest;
    } integers[] = {
        {"12 x", 12, "x"}, {"0x1F y", 31, "y"}, {"017", 15, ""}, {"09", 0, "9"}, {"-3", 0, "-3"},
        {"0xg", 0, "xg"},  {"", 0, ""},         {"99999999999", 0xFFFFFFFFu, ""},
    };
    for (const auto& n : integers) {
        std::string argument = n.text;
        EXPECT_EQ(NextInteger(argument), n.number) << n.text;
        EXPECT_EQ(argument, n.rest) << n.text;
    }
    std::string words = "  chair  ABSOLUTE 1";
    EXPECT_EQ(NextWord(words), "chair");
    EXPECT_EQ(words, "ABSOLUTE 1");
    // A missing argument means on; "0ff" starts with a zero and means off.
    EXPECT_TRUE(FlagOn(""));
    EXPECT_TRUE(FlagOn("1"));
    EXPECT_FALSE(FlagOn("0"));
    EXPECT_FALSE(FlagOn("0ff"));
}
