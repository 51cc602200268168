// Text and number conversions of typed properties: the forms the settings
// file, the front ends and the browse tools show and read.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/object/DProperty.h"
#include "core/object/PropertyText.h"
#include "core/types/Color.h"

using zephTypes::DColor;
using zephTypes::DynString;
using zephTypes::String;

namespace {

// Copies the text out of the temporary that ToString returns, so comparisons go by content and a
// failure prints readable text.
std::string Text(const DProperty& p) { return p.ToString().c_str(); }

} // namespace

TEST(PropertyConversion, IntegerTextChoosesBaseByPrefixAndClamps)
{
    // The prefix picks the base: 017 is 1 * 8 + 7 = 15, and 09 stops at the 9, which is no octal
    // digit, leaving 0. A minus sign wraps, so -1 gives 0xFFFFFFFF. Too large a number is held at
    // 0xFFFFFFFF whatever its sign; negating after the clamp would turn -4294967296 into 1.
    const struct {
        const char* text;
        // Unsigned, so that -1 and 4294967295 can be compared as the same 32 bits.
        uint32_t expected;
    } cases[] = {
        {"017", 15},          {"0x1F", 31},        {"0X1f", 31},          {"-1", 0xFFFFFFFFu},
        {"abc", 0},           {"", 0},             {"  \t42xyz", 42},     {"+7", 7},
        {"09", 0},            {"0x", 0},           {"0xG", 0},            {"- 5", 0},
        {"4294967295", 0xFFFFFFFFu},               {"4294967296", 0xFFFFFFFFu},
        {"99999999999999999999", 0xFFFFFFFFu},     {"-4294967296", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},              {"0xFFFFFFFF1", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        // No case expects 12345, so a text that leaves the member untouched fails; even an empty
        // text has to store 0.
        int32_t value = 12345;
        DProperty p;
        p._Set(value);
        p.FromString(c.text);
        EXPECT_EQ(static_cast<uint32_t>(value), c.expected) << '"' << c.text << '"';
    }
}

TEST(PropertyConversion, IntegerTextEndsAfterTheNumber)
{
    const char* end = nullptr;
    const char* text = " 0x1Fz";
    EXPECT_EQ(zeph::ParseIntegerText(text, &end), 31u);
    // The blank in front is skipped and 1F read as hexadecimal; z is no digit of that base and
    // stays.
    EXPECT_STREQ(end, "z");
    text = "x1";
    EXPECT_EQ(zeph::ParseIntegerText(text, &end), 0u);
    // An unmoved end pointer is how a caller tells "no number" from a real 0.
    EXPECT_EQ(end, text); // nothing consumed
    text = "0x";
    EXPECT_EQ(zeph::ParseIntegerText(text, &end), 0u);
    EXPECT_STREQ(end, "x"); // the 0 is the number
}

TEST(PropertyConversion, FloatTextIsDecimalOrExponentOnly)
{
    // Narrower than strtod: inf, nan and hexadecimal are not numbers here, so 0x10 gives 0 and
    // leaves x10. An exponent sign without digits is not taken either, so 1e gives 1 and leaves
    // the e.
    const struct {
        const char* text;
        double expected;
        // What remains after the number; when there is none, it is the whole text, skipped blanks
        // included.
        const char* rest;
    } cases[] = {
        {"0.5", 0.5, ""},   {"  -2.5x", -2.5, "x"}, {"1e3", 1000.0, ""},  {"1e", 1.0, "e"},
        {".5", 0.5, ""},    {"5.", 5.0, ""},        {"2E-2 ", 0.02, " "}, {"0x10", 0.0, "x10"},
        {"inf", 0.0, "inf"}, {"nan", 0.0, "nan"},   {"abc", 0.0, "abc"},  {"-", 0.0, "-"},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(zeph::ParseFloatText(c.text, &end), c.expected) << '"' << c.text << '"';
        EXPECT_STREQ(end, c.rest) << '"' << c.text << '"';
    }
}

TEST(PropertyConversion, BooleanSetByTOrNonZeroInteger)
{
    // True needs a t or T as the very first character, or an integer text that is not 0. So trash
    // is true, yes is false, and " True" is false because the blank hides the T and the integer
    // reads as 0.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"true", true}, {"T", true},   {"1", true},      {"0x10", true},  {"trash", true},
        {"yes", false}, {"False", false}, {"0", false},  {" True", false}, {"", false},
    };
    for (const auto& c : cases) {
        // Starts with the opposite value, so each text has to change the member and the changed
        // flag must follow.
        bool value = !c.expected;
        DProperty p;
        p._Set(value);
        p.FromString(c.text);
        EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
        EXPECT_TRUE(p.HasChanged()) << '"' << c.text << '"';
    }
}

TEST(PropertyConversion, NarrowIntegersKeepTheirLowBits)
{
    unsigned char byte = 0;
    unsigned short word = 0;
    DProperty b, w;
    b._Set(byte);
    w._Set(word);
    // 257 is 0x101 and 65537 is 0x10001; the low 8 or 16 bits of each are 1. There is no clamp to
    // 255 or 65535.
    b.FromString("257");
    w.FromString("65537");
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(word, 1);
    b.FromString("-1");
    w.FromString("-1");
    EXPECT_EQ(byte, 255);
    EXPECT_EQ(word, 65535);
    EXPECT_EQ(Text(b), "255"); // unsigned
    EXPECT_EQ(Text(w), "65535");
    // A byte widens without a sign, so the bits of -1 come back as 255.
    EXPECT_EQ(b.ToInt(), 255);
}

TEST(PropertyConversion, TextOfEachType)
{
    float f = 0.1f;
    double d = 123456789.0;
    int32_t dword = -1;
    bool on = true;
    String s("fixed text");
    DynString dyn;
    char buf[8] = "abc";

    // The records are copies of temporaries but remain bound to the locals above, which therefore
    // have to outlive the table. Floating values show six significant digits and keep their
    // trailing zeros. A null buffer reads NULL, while a record bound to nothing has its own text.
    const struct {
        const char* name;
        DProperty p;
        const char* expected;
    } cases[] = {
        {"float 0.1", *DProperty()._Set(f), "0.100000"},
        {"double", *DProperty()._Set(d), "1.23457e+08"},
        {"dword -1", *DProperty()._SetDWord(dword), "-1"},
        {"boolean", *DProperty()._Set(on), "True"},
        {"string", *DProperty()._Set(s), "fixed text"},
        {"empty dynstring", *DProperty()._Set(dyn), ""},
        {"asciiz", *DProperty()._Set(buf, sizeof buf), "abc"},
        {"null asciiz", *DProperty()._Set(static_cast<char*>(nullptr), 8), "NULL"},
        {"null record", DProperty(), "[Null property]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.p), c.expected) << c.name;

    f = 1.0f;
    // Six significant digits mean five decimals for 1.0 but six for 0.5, where the leading 0 does
    // not count.
    EXPECT_EQ(Text(*DProperty()._Set(f)), "1.00000");
    f = 0.5f;
    EXPECT_EQ(Text(*DProperty()._Set(f)), "0.500000");
    d = 1e300; // beyond a float: the narrowing gives infinity, not undefined behaviour
    EXPECT_EQ(Text(*DProperty()._Set(d)), "inf");
}

TEST(PropertyConversion, UnknownDataShowsAtMost82HexPairs)
{
    uint8_t block[100];
    // The values wrap after i = 36, where 252 is followed by 259 - 256 = 3, so high and low bytes
    // both occur.
    for (int i = 0; i < 100; ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    DProperty p;
    p._Set(static_cast<void*>(block), 100);
    std::string expected;
    // 82 pairs and the 81 blanks between them take 82 * 2 + 81 = 245 characters, and the three
    // dots make 248.
    for (int i = 0; i < 82; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", block[i]);
        if (i)
            expected += ' ';
        expected += pair;
    }
    expected += "...";
    EXPECT_EQ(Text(p), expected);

    uint8_t three[3] = {0x01, 0xAB, 0xFF};
    // A block that fits is shown whole, without dots and without a blank at the end.
    EXPECT_EQ(Text(*DProperty()._Set(static_cast<void*>(three), 3)), "01 AB FF");
    // A size of 0 reads like a null member, even though the address is valid.
    EXPECT_EQ(Text(*DProperty()._Set(static_cast<void*>(three), 0)), "NULL");
}

TEST(PropertyConversion, PointerTextKeepsTheWholeAddress)
{
    int target = 0;
    int* pointer = &target;
    DProperty p;
    // Binds the pointer variable and not its target, so the new address given to it further down
    // shows without binding again.
    p._Set(pointer);
    EXPECT_EQ(p.GetType(), PT_POINTER);
    EXPECT_EQ(p.GetSize(), static_cast<int>(sizeof(void*)));
    const std::string text = Text(p);
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for the prefix.
    ASSERT_EQ(text.rfind("0x", 0), 0u) << text;
    // Reads the text back as a number, so the check does not depend on the padding or on the case
    // of the digits.
    EXPECT_EQ(std::strtoull(text.c_str(), nullptr, 16), reinterpret_cast<uintptr_t>(&target)) << text;

    pointer = reinterpret_cast<int*>(uintptr_t{0x1234});
    // Short addresses are padded to eight digits. The made-up address is shown and not followed.
    EXPECT_EQ(Text(p), "0x00001234");
    p.Set(nullptr, PT_POINTER, 0, nullptr, 0, 0);
    EXPECT_EQ(Text(p), "NULL"); // no member at all
    EXPECT_EQ(p.ToInt(), 0);
}

TEST(PropertyConversion, ToIntAndToFloatByType)
{
    float f = 2.9f;
    double d = -2.9;
    double huge = 1e10;
    String s("0x10");
    int32_t dword = static_cast<int32_t>(0xFFFFFFFFu);
    unsigned char byte = 200;
    DProperty custom;
    custom.SetSimple("Speed", "12.75");

    // Fractions are cut toward zero on both sides: 2.9 gives 2 and -2.9 gives -2, not -3.
    EXPECT_EQ(DProperty()._Set(f)->ToInt(), 2);
    EXPECT_EQ(DProperty()._Set(d)->ToInt(), -2);
    EXPECT_EQ(DProperty()._Set(huge)->ToInt(), INT32_MIN); // out of range, as the x86 conversion gives
    // A text member goes through the integer text rules, so the prefix counts: 0x10 is 16.
    EXPECT_EQ(DProperty()._Set(s)->ToInt(), 16);
    EXPECT_EQ(DProperty()._SetDWord(dword)->ToInt(), -1);
    // A dword is read as signed, so all bits set give -1 and not 4294967295; a byte, below, is
    // unsigned.
    EXPECT_EQ(DProperty()._SetDWord(dword)->ToFloat(), -1.0);
    EXPECT_EQ(DProperty()._Set(byte)->ToFloat(), 200.0);
    // The integer reading stops at the point and gives 12, the float reading takes the whole text.
    EXPECT_EQ(custom.ToInt(), 12);
    EXPECT_EQ(custom.ToFloat(), 12.75);
    EXPECT_EQ(DProperty().ToInt(), 0);
    EXPECT_EQ(DProperty().ToFloat(), 0.0);

    // The conversion operators go through the same two.
    float half = 0.5f;
    DProperty h;
    h._Set(half);
    EXPECT_EQ(static_cast<double>(h), 0.5);
    EXPECT_EQ(static_cast<int>(h), 0);
    // The test for truth goes through the integer, so 0.5 becomes 0 and is false although the
    // member is not zero.
    EXPECT_FALSE(static_cast<bool>(h));
    EXPECT_STREQ(static_cast<String>(h).c_str(), "0.500000");
}

TEST(PropertyConversion, FromIntByType)
{
    unsigned char byte = 0;
    bool on = false;
    float f = 0;
    String s;
    DynString dyn;
    char buf[4] = "";
    DProperty custom;
    custom.SetSimple("Speed", "1");

    DProperty pb, po, pf, ps, pd, pa;
    // 0x1FF keeps its low 8 bits, 255, just as the text form does.
    pb._Set(byte)->FromInt(0x1FF);
    po._Set(on)->FromInt(5);
    pf._Set(f)->FromInt(-3);
    ps._Set(s)->FromInt(42);
    pd._Set(dyn)->FromInt(-7);
    pa._Set(buf, sizeof buf)->FromInt(123456);
    // A custom record has no member to write to, so the new value replaces the text behind its
    // equals sign.
    custom.FromInt(5);

    EXPECT_EQ(byte, 255);
    EXPECT_TRUE(on);
    EXPECT_EQ(f, -3.0f);
    EXPECT_STREQ(s.c_str(), "42");
    EXPECT_STREQ(dyn.c_str(), "-7");
    EXPECT_STREQ(buf, "123"); // cut to the buffer
    EXPECT_STREQ(custom._Name(), "Speed=5");
}

TEST(PropertyConversion, TextsAreCutToTheirStorage)
{
    std::string long_text(300, 'a');
    String s;
    DProperty ps;
    ps._Set(s)->FromString(long_text.c_str());
    // The text type holds 255 characters; the other 45 are dropped.
    EXPECT_EQ(s.Length(), 255);

    char buf[5] = "xyzw";
    DProperty pa;
    pa._Set(buf, sizeof buf);
    pa.FromString("abcdefgh");
    // Five bytes hold four characters and the terminator.
    EXPECT_STREQ(buf, "abcd");
    EXPECT_TRUE(pa.HasChanged());
    // The same text again is no change, although it is longer than the buffer.
    pa.SetChanged(false);
    // The comparison must use the text as cut, abcd. Comparing all eight characters would report a
    // change each time.
    pa.FromString("abcdefgh");
    EXPECT_FALSE(pa.HasChanged());
    pa.FromString("ab");
    // The rest of the buffer is cleared, so no c or d stays behind the shorter text. The literal
    // supplies two zeros and its own terminator, five bytes in all.
    EXPECT_EQ(std::memcmp(buf, "ab\0\0", 5), 0);
}

TEST(PropertyConversion, SameValueLeavesChangedAndDirtyAlone)
{
    int value = 5;
    float f = 0.5f;
    String s("x");
    DProperty pi, pf, ps;
    // Persistence is set before any value is written, because a change marks a record dirty only
    // while it is persistent.
    pi._Set(value)->SetPersistent(true);
    pf._Set(f)->SetPersistent(true);
    ps._Set(s)->SetPersistent(true);

    pi.FromString("5");
    pi.FromInt(5);
    // The comparison is made on the converted value, so a different spelling of 0.5 is no change.
    pf.FromString("0.500000");
    ps.FromString("x");
    // Goes by pointer so that the flags read are those of the records written above and not of
    // copies.
    for (const DProperty* p : {&pi, &pf, &ps}) {
        EXPECT_FALSE(p->HasChanged()) << p->GetTypeString().c_str();
        EXPECT_FALSE(p->IsDirty()) << p->GetTypeString().c_str();
    }

    pi.FromString("6");
    EXPECT_TRUE(pi.HasChanged());
    EXPECT_TRUE(pi.IsDirty()); // persistent: dirty as well

    // Not persistent: changed only.
    int other = 1;
    DProperty po;
    po._Set(other)->FromString("2");
    EXPECT_TRUE(po.HasChanged());
    EXPECT_FALSE(po.IsDirty());
}

TEST(PropertyConversion, CustomAndBlobCopiesAlwaysInvalidate)
{
    DProperty custom;
    custom.SetSimple("Speed", "5");
    // The text equals the old one and the record still counts as changed: custom values are not
    // compared.
    custom.FromString("5");
    EXPECT_TRUE(custom.HasChanged());

    uint8_t a[4] = {1, 2, 3, 4};
    uint8_t b[2] = {1, 2};
    DProperty pa, pb;
    pa._Set(static_cast<void*>(a), 4);
    pb._Set(static_cast<void*>(b), 2);
    // Two of the four bytes are copied and both are equal, yet the record is marked. After b[0]
    // becomes 9, the block reads 9, 2, 3, 4.
    pa.FromProperty(pb); // same bytes, smaller block
    EXPECT_TRUE(pa.HasChanged());
    b[0] = 9;
    pa.FromProperty(pb);
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(a[2], 3); // only the smaller size is copied
}

TEST(PropertyConversion, ReadOnlyRecordsIgnoreEverySetter)
{
    const int fixed = 7;
    DProperty p;
    // Binding a const member makes the record read-only, and each of the setters below must
    // respect that.
    p._Set(fixed);
    int source = 3;
    DProperty src;
    src._Set(source);
    p.FromString("1");
    p.FromInt(2);
    p.FromProperty(src);
    EXPECT_EQ(fixed, 7);
    EXPECT_FALSE(p.HasChanged());

    // Null on either side is ignored too.
    int target = 1;
    DProperty t;
    // A null source is skipped, not read as 0, so the target keeps its 1.
    t._Set(target)->FromProperty(DProperty());
    EXPECT_EQ(target, 1);
}

TEST(PropertyConversion, FromPropertyGoesThroughText)
{
    float f = 2.5f;
    int target = 0;
    DProperty pf, pt;
    pf._Set(f);
    // Because the value travels as text, large numbers lose more than their fraction: 123456789.0
    // is written as 1.23457e+08, and the integer reading stops at the point and gives 1.
    pt._Set(target)->FromProperty(pf);
    EXPECT_EQ(target, 2); // the integer text of "2.50000"
}

TEST(PropertyConversion, TypeStrings)
{
    int i = 0;
    const int ci = 0;
    double d = 0;
    DynString dyn;
    String s;
    int* ptr = nullptr;

    DProperty changed;
    changed._Set(i)->Invalidate();
    DProperty ro_changed;
    ro_changed._Set(ci)->Invalidate();
    DProperty custom;
    custom.SetSimple("a", "b");
    DProperty invalid;
    // A type number that the property types do not include is accepted but named Invalid and made
    // read-only.
    invalid.Set(&i, static_cast<ptype_t>(17), 4, "x", 0, 0);
    DProperty unknown;
    unknown._Set(static_cast<void*>(&i), 4);
    DProperty objref;
    objref.Set(&ptr, PT_OBJECTREF, 0, nullptr, 0, 0);

    // A type name can be followed by RO or by a star for changed. The copies in the table carry
    // the flags of their originals, so the star survives copying.
    const struct {
        DProperty p;
        const char* expected;
    } cases[] = {
        {*DProperty()._Set(i), "Integer"},
        {changed, "Integer *"},
        {ro_changed, "Integer RO"}, // read-only wins over changed
        {*DProperty()._Set(d), "Double"},
        {*DProperty()._Set(dyn), "String"},
        {*DProperty()._Set(s), "String"},
        {*DProperty()._Set(ptr), "Pointer RO"},
        {unknown, "Unknown Data"},
        {objref, "XoBasic RO"},
        {custom, "Custom"},
        {invalid, "Invalid RO"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.p.GetTypeString().c_str(), c.expected);
    DProperty null_record;
    // A null record shows its bare name with no suffix.
    EXPECT_STREQ(null_record.GetTypeString().c_str(), "Null");
}

TEST(PropertyConversion, ColourArrayReadsNumbersFromTheFront)
{
    // Numbers are taken in order and the missing ones become 0. When an element finds no number it
    // consumes nothing, so the next one meets the same text: with "x 1 1" all three stop at the x.
    // Numbers beyond the count, like the 9, are ignored.
    const struct {
        const char* text;
        DColor expected;
    } cases[] = {
        {"1 0.5", {1.0f, 0.5f, 0.0f}},
        {"x 1 1", {0.0f, 0.0f, 0.0f}},
        {"0.25   0.5 0.75 9", {0.25f, 0.5f, 0.75f}},
        {"1\t2 3", {1.0f, 2.0f, 3.0f}},
        {"1 x 3", {1.0f, 0.0f, 0.0f}}, // an element without a number consumes nothing
    };
    for (const auto& c : cases) {
        // None of the expected colours contains a 9, so an element left unwritten would show.
        DColor colour(9, 9, 9);
        DProperty p;
        // Binds the first component and reaches the other two by count, which needs the three
        // floats to lie directly one after another.
        p._Set(colour.r)->SetCount(3);
        p.FromString(c.text);
        EXPECT_EQ(colour, c.expected) << '"' << c.text << '"';
    }

    DColor colour(1.0f, 0.5f, 0.0f);
    DProperty p;
    p._Set(colour.r)->SetCount(3);
    EXPECT_EQ(Text(p), "1.00000 0.500000 0.00000");
}

TEST(PropertyConversion, IntegerArraysAndCounts)
{
    int32_t values[4] = {9, 9, 9, 9};
    DProperty p;
    p._Set(values[0])->SetCount(4);
    EXPECT_EQ(p.GetCount(), 4);
    EXPECT_TRUE(p.Flags() & DProperty::PF_ARRAY);
    p.FromString("017 0x10 -1");
    EXPECT_EQ(values[0], 15);
    EXPECT_EQ(values[1], 16);
    EXPECT_EQ(values[2], -1);
    // The text ran out after three numbers, so the fourth element becomes 0 and does not keep its
    // 9.
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(Text(p), "15 16 -1 0");

    // A count of 1 takes the array flag away again; the other three values stay in memory and are
    // just no longer shown.
    p.SetCount(1);
    EXPECT_FALSE(p.Flags() & DProperty::PF_ARRAY);
    EXPECT_EQ(Text(p), "15");
    p.SetCount(0); // 0 reads the first element like 1
    EXPECT_EQ(Text(p), "15");

    // Only numbers are read element by element; texts stay as they are.
    String texts[2] = {"a", "b"};
    DProperty ps;
    ps._Set(texts[0])->SetCount(2);
    // The setter leaves a text array untouched, while reading it still joins the elements with a
    // blank.
    ps.FromString("c d");
    EXPECT_STREQ(texts[0].c_str(), "a");
    EXPECT_EQ(Text(ps), "a b");
}
