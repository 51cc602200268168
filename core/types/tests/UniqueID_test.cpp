/*
 * Checks that ids convert between their text form and their bytes in both directions, and that
 * created ids are valid, distinct and time-based. Known pairs of text and bytes anchor the format,
 * so an error made alike in printing and parsing would still show. The parser tests then damage a
 * good text in one place at a time and expect a failure that leaves the id null.
 */
#include "core/types/UniqueID.h"

#include <gtest/gtest.h>

#include <string>

using zephTypes::DUniqueID;

namespace {

// Texts and their bytes in GUID layout, as Python's uuid.UUID(text).bytes_le gives them.
const struct {
    const char* text;
    // The first three fields are stored with the low byte first, so 6ba7b810 becomes 10 b8 a7 6b;
    // the last eight bytes keep the order of the text.
    uint8_t bytes[16];
} kGolden[] = {
    {"6ba7b810-9dad-11d1-80b4-00c04fd430c8",
     {0x10, 0xb8, 0xa7, 0x6b, 0xad, 0x9d, 0xd1, 0x11, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}},
    {"00112233-4455-6677-8899-aabbccddeeff",
     {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
    {"ffffffff-ffff-ffff-ffff-ffffffffffff",
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    {"c1d0f9e2-3a4b-1c5d-8e6f-708192a3b4c5",
     {0xe2, 0xf9, 0xd0, 0xc1, 0x4b, 0x3a, 0x5d, 0x1c, 0x8e, 0x6f, 0x70, 0x81, 0x92, 0xa3, 0xb4, 0xc5}},
};

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

TEST(DUniqueID, TextFormMatchesTheGuidLayout)
{
    for (const auto& g : kGolden) {
        const DUniqueID id(g.bytes);
        EXPECT_STREQ(id.ToString().c_str(), g.text);

        // Upper-case digits are accepted, and whatever follows the 36 characters is ignored.
        for (const std::string& text : {std::string(g.text), Upper(g.text), std::string(g.text) + "}trailing"}) {
            DUniqueID parsed;
            ASSERT_TRUE(parsed.FromString(text.c_str())) << text;
            EXPECT_TRUE(parsed.Equals(id)) << text;
        }
    }
}

TEST(DUniqueID, NullAndCreatedIds)
{
    EXPECT_STREQ(DUniqueID::Null.ToString().c_str(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(DUniqueID().IsValid());

    const DUniqueID a = DUniqueID::Create();
    const DUniqueID b = DUniqueID::Create();
    EXPECT_TRUE(a.IsValid());
    EXPECT_FALSE(a.Equals(b));
    // A time-based id: version 1 in the top of the third field, RFC variant.
    EXPECT_EQ(a.Data3() >> 12, 1);
    // The two top bits must be 1 and 0, so the byte lies between 0x80 and 0xBF.
    EXPECT_EQ(a.Data4()[0] & 0xC0, 0x80);

    DUniqueID back;
    ASSERT_TRUE(back.FromString(a.ToString()));
    EXPECT_TRUE(back.Equals(a));
    const DUniqueID copy(a);
    EXPECT_TRUE(copy.Equals(a));
}

TEST(DUniqueID, ParserRejectsEveryOtherForm)
{
    const std::string good = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    // Returns a copy of the good text with one character replaced; positions 8, 13, 18 and 23 hold
    // the dashes.
    auto with = [&good](size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    const std::string cases[] = {
        "",
        good.substr(0, 35),
        with(8, 'x'),
        with(13, '_'),
        with(18, '0'),
        with(23, ' '),
        with(0, 'g'),
        with(12, 'G'),
        with(35, 'z'),
        with(19, '+'),
        " " + good.substr(0, 35),
        "{" + good + "}",
        "0x" + good,
        "6ba7b81-09dad-11d1-80b4-00c04fd430c8",
        "6ba7b810-9dad-11d1-80b400c04fd430c8-",
    };
    for (const std::string& text : cases) {
        // Starts from a valid id, so the check for Null shows that a failed parse clears the old
        // value.
        DUniqueID id = DUniqueID::Create();
        EXPECT_FALSE(id.FromString(text.c_str())) << '"' << text << '"';
        EXPECT_TRUE(id.Equals(DUniqueID::Null)) << '"' << text << '"';
    }
    DUniqueID id = DUniqueID::Create();
    EXPECT_FALSE(id.FromString(nullptr));
    EXPECT_FALSE(id.IsValid());
}
