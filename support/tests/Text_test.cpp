/*
 * Feeds short lines and small buffers to the text helpers and compares the returned count, the
 * word and what is left of the line. SplitFirstWord edits its line in place, so the table cases
 * are first copied into a writable array.
 */
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zephTypes;

namespace {

TEST(SplitFirstWord, TakesTheFirstWordAndTheBlanksAfterIt)
{
    // In the first case two leading blanks and four letters make 6; the three blanks after the
    // word are removed but not counted.
    const struct {
        const char* line;
        int consumed;
        const char* word;
        const char* rest;
    } cases[] = {
        {"  open   file.txt", 6, "open", "file.txt"},
        {"word", 4, "word", ""},
        {"GOTO XZ 1.5 2", 4, "GOTO", "XZ 1.5 2"},
        {"", 0, "", ""},
        {"   ", 0, "", ""},
        // Only blanks (32) after the word are removed; a tab stays.
        {"\tgo\tnow", 3, "go", "\tnow"},
        {"a  \t b", 1, "a", "\t b"},
    };
    for (const auto& c : cases) {
        char line[64];
        std::strcpy(line, c.line);
        char word[256];
        EXPECT_EQ(SplitFirstWord(line, word), c.consumed) << c.line;
        EXPECT_STREQ(word, c.word) << c.line;
        EXPECT_STREQ(line, c.rest) << c.line;
    }
}

TEST(SplitFirstWord, CutsAWordLongerThanItsBuffer)
{
    std::string text = std::string(300, 'x') + "  rest";
    char word[256];
    // The count is the full length of the word, although only 255 characters and the terminator
    // fit into the buffer.
    EXPECT_EQ(SplitFirstWord(text.data(), word), 300);
    EXPECT_EQ(std::string(word), std::string(255, 'x'));
    EXPECT_STREQ(text.c_str(), "rest");

    char line[] = "abcdef g";
    // The array overload passes 4 as the size, which leaves room for three characters.
    char small[4];
    EXPECT_EQ(SplitFirstWord(line, small), 6);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(line, "g");
}

TEST(TextHelpers, DropLastCharAndJoinTexts)
{
    String s;
    std::strcpy(s.Buffer(), "abc");
    DropLastChar(s);
    EXPECT_STREQ(s.c_str(), "ab");
    String empty;
    DropLastChar(empty);
    EXPECT_STREQ(empty.c_str(), "");

    char out[8];
    EXPECT_STREQ(JoinTexts(out, sizeof out, "ab", "cd"), "abcd");
    EXPECT_STREQ(JoinTexts(out, sizeof out, nullptr, "cd"), "cd");
    EXPECT_STREQ(JoinTexts(out, sizeof out, "ab", nullptr), "ab");
    // Size 4 includes the terminator, so the d is cut.
    EXPECT_STREQ(JoinTexts(out, 4, "ab", "cd"), "abc");
}

} // namespace
