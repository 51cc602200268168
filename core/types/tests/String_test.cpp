/*
 * Checks two string types: String, whose text is cut at 255 characters, and DynString, which
 * stores empty text as a null pointer and gives each copy its own buffer. The String tests run
 * tables of inputs through one operation each and compare the resulting text, with the null, empty
 * and overlong cases next to the plain ones. The DynString tests also look at get(), the stored
 * pointer, because c_str() hides the difference between null and empty text.
 */
#include "core/types/String.h"

#include <gtest/gtest.h>

#include <string>

using zephTypes::DynString;
using zephTypes::String;

namespace {
// One text well beyond the limit and one exactly at it, which is what each cut must leave.
const std::string k300(300, 'x');
const std::string k255(255, 'x');
} // namespace

TEST(String, EveryProducerCutsAt255)
{
    EXPECT_EQ(String(k300.c_str()).c_str(), k255);

    String appended(std::string(250, 'x').c_str());
    // 250 + 10 would be 260, so five of the ten characters fit and the rest are dropped.
    appended += "xxxxxxxxxx";
    EXPECT_EQ(appended.c_str(), k255);
    // A full string takes nothing more: the 255 characters stay and "more" is lost.
    EXPECT_EQ((String(k255.c_str()) + "more").c_str(), k255);

    String front("x");
    front.InsertFront(k300.c_str());
    EXPECT_EQ(front.c_str(), k255);

    EXPECT_EQ(String::Format("%s", k300.c_str()).c_str(), k255);

    String replaced(std::string(200, 'x').c_str());
    // The count covers replacements whose text is cut off later: 200 matches would give 400
    // characters, of which 255 stay.
    EXPECT_EQ(replaced.Replace("x", "xx"), 200);
    EXPECT_EQ(replaced.c_str(), k255);
}

TEST(String, NullTextIsEmpty)
{
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).IsEmpty());
    String s("abc");
    s += nullptr;
    EXPECT_STREQ(s.c_str(), "abc");
}

TEST(String, Comparisons)
{
    EXPECT_NE(String(""), String("a"));
    EXPECT_EQ(String(""), String(""));
    EXPECT_NE(String("a"), String("A"));
    EXPECT_LT(String("a"), String("basic"));
    EXPECT_GT(String("branch"), String("a"));
    // The first byte, 0xC3, is 195 unsigned but -61 as a signed char, which would sort it before
    // "z" (122).
    EXPECT_LT(String("z"), String("\xC3\xA9")); // bytes compare unsigned
}

TEST(String, DecimalText)
{
    const struct {
        int32_t value;
        // INT32_MIN is the edge case, since its magnitude, 2147483648, does not fit in int32_t and
        // plain negation would overflow.
        const char* text;
    } cases[] = {{0, "0"}, {0x7FFFFFFF, "2147483647"}, {-2147483647, "-2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases)
        EXPECT_STREQ(String::FromInt(c.value).c_str(), c.text) << c.value;
}

TEST(String, InsertFront)
{
    String s("World");
    s.InsertFront("Hello ");
    EXPECT_STREQ(s.c_str(), "Hello World");
}

TEST(String, Cut)
{
    // A negative length acts like 0, and a length beyond the text leaves it as it is.
    const struct {
        int n;
        const char* expected;
    } cases[] = {{-1, ""}, {0, ""}, {3, "abc"}, {5, "abcde"}, {300, "abcde"}};
    for (const auto& c : cases) {
        String s("abcde");
        s.Cut(c.n);
        EXPECT_STREQ(s.c_str(), c.expected) << c.n;
    }
}

TEST(String, Trim)
{
    // Control characters up to 0x1F are stripped like spaces at both ends, but 0x7F stays, and so
    // does the space inside "a b".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"  a b \t", "a b"}, {"\x01\x1f x\x20", "x"}, {" \n\r ", ""}, {"", ""}, {"\x7fy", "\x7fy"}};
    for (const auto& c : cases) {
        String s(c.in);
        s.Trim();
        EXPECT_STREQ(s.c_str(), c.out) << '"' << c.in << '"';
    }
}

TEST(String, ReplaceGoesLeftToRightWithoutSearchingReplacements)
{
    // Matches do not overlap: "aaaa" holds two of "aa", not three. A null replacement deletes the
    // match, while an empty or null search text finds nothing and returns 0.
    const struct {
        const char* text;
        const char* find;
        const char* with;
        const char* result;
        int count;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"abcbc", "abc", "a", "abc", 1}, // the "abc" formed by the replacement stays
        {"aaaa", "aa", "a", "aa", 2},
        {"a.b.c", ".", "", "abc", 2},
        {"a.b.c", ".", nullptr, "abc", 2},
        {"xyz", "", "q", "xyz", 0},
        {"xyz", nullptr, "q", "xyz", 0},
        {"xyz", "w", "q", "xyz", 0},
    };
    for (const auto& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.Replace(c.find, c.with), c.count) << c.text;
        EXPECT_STREQ(s.c_str(), c.result) << c.text;
    }
}

TEST(String, RemovePrefix)
{
    // The match is case-sensitive. An empty or null prefix counts as removed, though the text
    // stays the same.
    const struct {
        const char* text;
        const char* prefix;
        bool removed;
        const char* rest;
    } cases[] = {
        {"FooBar", "Foo", true, "Bar"},
        {"FooBar", "foo", false, "FooBar"},
        {"Foo", "FooBar", false, "Foo"},
        {"Foo", "", true, "Foo"},
        {"Foo", nullptr, true, "Foo"},
        {"Foo", "Foo", true, ""},
    };
    for (const auto& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.RemovePrefix(c.prefix), c.removed) << c.text;
        EXPECT_STREQ(s.c_str(), c.rest) << c.text;
    }
}

TEST(String, FirstElement)
{
    // A separator at the end gives an empty rest, not null, so "x;" can be told from "x" with
    // nothing after it.
    const struct {
        const char* list;
        const char* first;
        const char* rest; // null: no position returned
    } cases[] = {
        {"a;b;c", "a", "b;c"}, {"abc", "abc", nullptr}, {";x", "", "x"}, {"x;", "x", ""}, {nullptr, "", nullptr},
    };
    for (const auto& c : cases) {
        // Starting with old text shows that first is overwritten even when the element is empty or
        // the list is null.
        String first("old");
        const char* rest = String::FirstElement(c.list, first);
        EXPECT_STREQ(first.c_str(), c.first);
        if (c.rest) {
            EXPECT_STREQ(rest, c.rest);
        } else {
            EXPECT_EQ(rest, nullptr);
        }
    }
}

TEST(DynString, EmptyTextIsStoredAsNull)
{
    DynString s("abc");
    s = "";
    // get() gives the stored pointer, null here, while c_str() still gives text that can be read.
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(DynString("").get(), nullptr);
    EXPECT_EQ(DynString(DynString()).get(), nullptr);
    EXPECT_EQ((DynString() + nullptr).get(), nullptr);
}

TEST(DynString, CopiesOwnTheirText)
{
    DynString a("abc");
    DynString b(a);
    DynString c;
    c = a;
    // Different pointers with equal text show that both the copy constructor and the assignment
    // make a buffer of their own.
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_STREQ(b.c_str(), "abc");
    EXPECT_STREQ(c.c_str(), "abc");
    a = a; // self-assignment keeps the text
    EXPECT_STREQ(a.c_str(), "abc");
}

TEST(DynString, AppendAndJoin)
{
    DynString s;
    s += "ab";
    s += "";
    s += "cd";
    EXPECT_STREQ(s.c_str(), "abcd");
    // The argument points into the string's own buffer, so the old text must stay readable until
    // it has been copied into the result.
    s += s.get(); // appending itself
    EXPECT_STREQ(s.c_str(), "abcdabcd");

    EXPECT_STREQ((DynString("x") + "y").c_str(), "xy");
    EXPECT_STREQ((DynString() + "y").c_str(), "y");
    EXPECT_STREQ((DynString("x") + nullptr).c_str(), "x");
    EXPECT_STREQ(DynString::Join("a", nullptr).c_str(), "a");
    EXPECT_STREQ(DynString::NameValue("Name", "Value").c_str(), "Name=Value");
    // A null value still leaves the "=", unlike Join, where a null part adds nothing.
    EXPECT_STREQ(DynString::NameValue("Name", nullptr).c_str(), "Name=");
}
