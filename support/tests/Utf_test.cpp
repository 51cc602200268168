/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, each through a form that
 * fills a caller's buffer and a form that returns a string. A buffer call with a null buffer and
 * size 0 answers with a size, and the second call gets a buffer of that size. Counts include the
 * terminator, and -1 reports a buffer that is too small. Tables cover malformed input; a sweep
 * over code points compares both directions with iconv.
 */
#include "support/Utf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

using zephTypes::Utf8ToWide;
using zephTypes::WideToUtf8;

namespace {

TEST(Utf8ToWide, DecodesSequencesAndReplacesEachInvalidByte)
{
    // Every byte of a broken sequence gives its own U+FFFD: E2 82 gives two, and a following A
    // survives. Literals such as "\xC3" "A" are split because a hex escape would take in the A as
    // a further digit.
    const struct {
        const char* name;
        const char* in;
        std::u16string out;
    } cases[] = {
        {"ascii", "Az 09", u"Az 09"},
        {"two bytes", "\xC3\xA9", {0x00E9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"stray continuation", "a\x80z", {'a', 0xFFFD, 'z'}},
        {"byte FF", "\xFF", {0xFFFD}},
        {"lead without continuation", "\xC3" "A", {0xFFFD, 'A'}},
        {"sequence cut by the terminator", "\xE2\x82", {0xFFFD, 0xFFFD}},
        {"third byte missing keeps the next character", "\xE2\x82" "A", {0xFFFD, 0xFFFD, 'A'}},
        {"four-byte sequence cut short", "\xF0\x9F" "AB", {0xFFFD, 0xFFFD, 'A', 'B'}},
        {"overlong zero does not cut the text", "\xC0\x80x", {0xFFFD, 0xFFFD, 'x'}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"latin-1 byte", "caf\xE9", {'c', 'a', 'f', 0xFFFD}},
        {"empty", "", u""},
    };
    for (const auto& c : cases) {
        // The size answer must leave room for the terminator too.
        int32_t size = Utf8ToWide(c.in, nullptr, 0);
        // The size answer is an upper bound taken from the bytes: the three-byte euro sign gives
        // 4, though the conversion below returns only 2.
        EXPECT_EQ(size, static_cast<int32_t>(std::strlen(c.in) + 1)) << c.name;
        // The filler is not zero, so the terminator check below fails if no terminator was
        // written.
        std::vector<char16_t> buf(static_cast<size_t>(size), u'#');
        int32_t n = Utf8ToWide(c.in, buf.data(), buf.size());
        // This must stop the test, because n - 1 is an index below and a result of 0 or -1 would
        // run outside the buffer.
        ASSERT_EQ(n, static_cast<int32_t>(c.out.size() + 1)) << c.name;
        EXPECT_EQ(std::u16string(buf.data(), static_cast<size_t>(n - 1)), c.out) << c.name;
        EXPECT_EQ(buf[static_cast<size_t>(n - 1)], 0) << c.name;
        EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.name;
    }
}

TEST(Utf8ToWide, RefusesAShortBufferAndANullText)
{
    char16_t buf[3] = {u'#', u'#', u'#'};
    // The pair and its terminator need 3 units. With 2, the text is left empty rather than ending
    // in half a pair.
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80", buf, 2), -1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80", buf, 3), 3);
    // Here whole characters do fit, so "ab" and a terminator are kept, but the result is still -1.
    EXPECT_EQ(Utf8ToWide("abc", buf, 3), -1);
    EXPECT_EQ(std::u16string(buf), u"ab");
    // A null text gives 0, which sets it apart from an empty text, whose result is 1 for the
    // terminator.
    EXPECT_EQ(Utf8ToWide(nullptr, buf, 3), 0);
    EXPECT_EQ(Utf8ToWide(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Utf8ToWide(nullptr), u"");
}

// glibc's converter is the reference for every kind of valid sequence, in
// both directions.
TEST(Utf8ToWide, AgreesWithIconvOnValidText)
{
    std::u16string units;
    // Starts at 1 because zero would end the text. Each code point below 0x800 is taken, then
    // every 61st.
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 61)) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp < 0x10000) {
            units += static_cast<char16_t>(cp);
        } else {
            // For U+1F600 the offset is 0xF600: its upper bits 0x3D give D83D, its lower ten bits
            // 0x200 give DE00.
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    std::string le;
    for (char16_t u : units) {
        // Low byte first, as "UTF-16LE" asks, whatever the byte order of the machine.
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
    }

    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Twice the input is enough: a 2-byte unit becomes at most 3 bytes, and a 4-byte pair becomes
    // 4.
    std::string utf8(le.size() * 2, '\0');
    char* in = le.data();
    size_t inLeft = le.size();
    char* out = utf8.data();
    size_t outLeft = utf8.size();
    ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    utf8.resize(utf8.size() - outLeft);

    std::u16string decoded = Utf8ToWide(utf8.c_str());
    EXPECT_EQ(decoded.size(), units.size());
    EXPECT_TRUE(decoded == units);
    EXPECT_EQ(WideToUtf8(units.c_str()), utf8);
}

TEST(WideToUtf8, EncodesPairsAndReplacesUnpairedSurrogates)
{
    // Only the unpaired unit is replaced: D83D before x gives the three bytes of U+FFFD, then x
    // itself.
    const struct {
        const char* name;
        std::u16string in;
        const char* out;
    } cases[] = {
        {"ascii", u"Az", "Az"},
        {"two bytes", {0x00E9}, "\xC3\xA9"},
        {"three bytes", {0x20AC}, "\xE2\x82\xAC"},
        {"surrogate pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", {0xD83D, 'x'}, "\xEF\xBF\xBDx"},
        {"high surrogate at the end", {'x', 0xD83D}, "x\xEF\xBF\xBD"},
        {"lone low surrogate", {0xDE00}, "\xEF\xBF\xBD"},
        {"pair in the wrong order", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", u"", ""},
    };
    for (const auto& c : cases) {
        int32_t size = WideToUtf8(c.in.c_str(), nullptr, 0);
        std::vector<char> buf(static_cast<size_t>(size), '#');
        int32_t n = WideToUtf8(c.in.c_str(), buf.data(), buf.size());
        ASSERT_EQ(n, static_cast<int32_t>(std::strlen(c.out) + 1)) << c.name;
        EXPECT_STREQ(buf.data(), c.out) << c.name;
        EXPECT_EQ(WideToUtf8(c.in.c_str()), c.out) << c.name;
    }
    // The character takes 4 bytes and the terminator a fifth, so nothing of it is written.
    char small[4];
    EXPECT_EQ(WideToUtf8(u"\U0001F600", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

} // namespace
