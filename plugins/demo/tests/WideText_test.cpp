// The UTF-16 to UTF-8 steps: the encodings the wrapper's table gives, lone
// surrogates as U+FFFD, and a destination that is never written past its
// capacity and always ends with a zero.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugins/demo/WideText.h"

namespace {

using hxdemo::Utf8SizeOfWide;
using hxdemo::WideToUtf8Buffer;
using hxdemo::WideToUtf8Copy;

TEST(WideText, SizesPerCodeUnit)
{
    const struct {
        const char16_t* text;
        size_t size;
    } cases[] = {
        {nullptr, 0}, {u"", 0}, {u"a", 1}, {u"\u00E9", 2}, {u"\u20AC", 3},
        {u"\xD83D\xDE00", 6}, {u"a\u00E9\u20AC", 6}, {u"\xD83D", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8SizeOfWide(c.text), c.size);
        EXPECT_EQ(WideToUtf8Buffer(c.text, nullptr, 0), c.size) << "no destination: the size";
    }
}

// Each destination is exactly `capacity` bytes on the heap, so that the
// address sanitizer sees any byte written past it.
TEST(WideText, EncodesIntoTheCapacityGiven)
{
    const struct {
        const char* name;
        const char16_t* text;
        size_t capacity;
        std::string bytes;
    } cases[] = {
        {"euro sign", u"\u20AC", 16, "\xE2\x82\xAC"},
        {"surrogate pair", u"\xD83D\xDE00", 16, "\xF0\x9F\x98\x80"},
        {"two and one byte", u"\u00E9a", 16, "\xC3\xA9" "a"},
        {"lone high surrogate at the end", u"a\xD83D", 16, "a\xEF\xBF\xBD"},
        {"lone high surrogate before a letter", u"\xD83D" "b", 16, "\xEF\xBF\xBD" "b"},
        {"lone low surrogate", u"\xDE00", 16, "\xEF\xBF\xBD"},
        {"exactly full", u"abc", 4, "abc"},
        {"three bytes with two left", u"ab\u20AC", 4, "ab"},
        {"lone high surrogate at the capacity's edge", u"ab\xD83D", 4, "ab"},
        {"lone high surrogate just fitting", u"ab\xD83D", 6, "ab\xEF\xBF\xBD"},
        {"pair with three left", u"a\xD83D\xDE00", 5, "a"},
        {"room for the zero only", u"abc", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<char[]> destination(new char[c.capacity]);
        std::memset(destination.get(), 'x', c.capacity);
        const size_t written = WideToUtf8Buffer(c.text, destination.get(), c.capacity);
        EXPECT_EQ(written, c.bytes.size());
        EXPECT_EQ(std::string(destination.get(), written), c.bytes);
        EXPECT_EQ(destination[written], '\0');
    }
    char untouched = 'x';
    EXPECT_EQ(WideToUtf8Buffer(u"abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(WideToUtf8Buffer(nullptr, &untouched, 1), 0u);
}

TEST(WideText, CopiesWhole)
{
    EXPECT_EQ(WideToUtf8Copy(u"Gr\u00FC\u00DFe \u20AC \xD83D\xDE00"), "Grüße € 😀");
    EXPECT_EQ(WideToUtf8Copy(u""), "");
    EXPECT_EQ(WideToUtf8Copy(nullptr), "");
}

} // namespace
