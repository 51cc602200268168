/*
 * Checks a list of named variants and the variant type it stores. Names are found by a hash that
 * ignores case, values are handed out only to a compatible kind, and removal must not disturb
 * other names. The variant tests then cover ownership: text and nested lists are copied, while
 * objects are only watched and not kept alive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/object/Variant.h"
#include "core/types/Crc32.h"

namespace {

TEST(DVariantList, NamesHashAsCrcOfUpperCasedTextWithTerminator)
{
    // Seven letters and the terminator make 8 bytes. Null hashes like empty text, and a longer
    // name is cut to 255 characters, which with the terminator gives 256.
    EXPECT_EQ(DVariantList::_GetHash("plugins"), zephTypes::Crc32("PLUGINS", 8));
    EXPECT_EQ(DVariantList::_GetHash(nullptr), zephTypes::Crc32("", 1));
    const std::string long_name(300, 'x');
    const std::string cut(255, 'X');
    EXPECT_EQ(DVariantList::_GetHash(long_name.c_str()), zephTypes::Crc32(cut.c_str(), 256));
}

TEST(DVariantList, LookupIgnoresCaseAndKeepsTheFirstName)
{
    DVariantList vars;
    vars.SetVariable("plugins", variant_t("HxCore;zephIO"));
    vars.SetVariable("PLUGINS", variant_t("zephUtils"));
    EXPECT_TRUE(vars.HasVariable("Plugins"));
    EXPECT_STREQ(vars.GetVariable("PLUGINS"), "zephUtils");

    // The count is of slots, not names: one variable already gives 64, so a walk has to skip the
    // slots whose name is null.
    ASSERT_EQ(vars.GetVariableCount(), 64);
    int named = 0;
    for (int32_t i = 0; i < vars.GetVariableCount(); ++i) {
        if (const char* name = vars.GetVariableNameNo(i)) {
            ++named;
            EXPECT_STREQ(name, "plugins");
            EXPECT_STREQ(vars.GetVariableValueNo(i), "zephUtils");
        }
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(vars.GetVariableNameNo(-1), nullptr);
    EXPECT_EQ(vars.GetVariableNameNo(64), nullptr);
}

TEST(DVariantList, GetVariableChecksKindCompatibility)
{
    DVariantList vars;
    vars.SetVariable("count", variant_t(int32_t(12)));
    vars.SetVariable("empty", variant_t(""));

    // The kind of the target decides. A string target refuses the integer and keeps its text,
    // while a fresh variant takes any kind.
    variant_t text("keep");
    EXPECT_FALSE(vars.GetVariable("count", text));
    EXPECT_EQ(text.type, VT_STRING);
    EXPECT_STREQ(text.text, "keep");

    variant_t any;
    EXPECT_TRUE(vars.GetVariable("count", any));
    EXPECT_EQ(any.type, VT_INT);
    EXPECT_EQ(any.value.i, 12);

    // The text form returns null for a number, an empty text and a missing name alike.
    EXPECT_EQ(vars.GetVariable("count"), nullptr);
    EXPECT_EQ(vars.GetVariable("empty"), nullptr);
    EXPECT_EQ(vars.GetVariable("missing"), nullptr);
    EXPECT_FALSE(vars.GetVariable("missing", any));
}

TEST(Variant, IsCompatibleRule)
{
    // Compatibility is wider than equality: 4 goes with 8 and 9 with 12, but 3 does not go with 4,
    // nor 10 with 12.
    struct Case {
        int32_t a, b;
        bool expected;
    } cases[] = {
        {3, 3, true}, {0, 4, true}, {4, 8, true}, {3, 4, false},
        {9, 3, false}, {1, 3, true}, {9, 12, true}, {10, 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(variant_t::IsCompatible(c.a, c.b), c.expected) << c.a << "," << c.b;
}

TEST(DVariantList, RemovalKeepsOtherNamesAndReusesSlots)
{
    DVariantList vars;
    for (int i = 0; i < 20; ++i)
        vars.SetVariable(("v" + std::to_string(i)).c_str(), variant_t(int32_t(i)));
    vars.RemoveVariable("v7");
    // Removing a name that is already gone must do no harm.
    vars.RemoveVariable("v7");
    EXPECT_FALSE(vars.HasVariable("v7"));
    for (int i = 0; i < 20; ++i) {
        if (i == 7)
            continue;
        variant_t v;
        ASSERT_TRUE(vars.GetVariable(("V" + std::to_string(i)).c_str(), v));
        EXPECT_EQ(v.value.i, i);
    }
    vars.SetVariable("new", variant_t(true));
    EXPECT_TRUE(vars.HasVariable("NEW"));

    DVariantList copy(vars);
    EXPECT_TRUE(copy.HasVariable("v19"));
    copy.RemoveAll();
    // RemoveAll gives up the slots too, so the count falls to 0, and the list it was copied from
    // keeps its names.
    EXPECT_EQ(copy.GetVariableCount(), 0);
    EXPECT_TRUE(vars.HasVariable("v19"));
}

TEST(Variant, CopiesOwnTheirTextAndNestedList)
{
    variant_t a("hello");
    a.list.Add(variant_t(int32_t(5)));
    variant_t b(a);
    EXPECT_NE(a.text, b.text);
    EXPECT_STREQ(b.text, "hello");
    ASSERT_EQ(b.list.Count(), 1);
    EXPECT_EQ(b.list[0].value.i, 5);

    // Assigning another kind keeps the text field as it was.
    b = int32_t(3);
    EXPECT_EQ(b.type, VT_INT);
    EXPECT_STREQ(b.text, "hello");
    // Assigning empty text leaves a null pointer, not a pointer to an empty string.
    b = "";
    EXPECT_EQ(b.text, nullptr);
}

TEST(Variant, ObjectPointerClearsWhenTheObjectGoes)
{
    auto* obj = static_cast<XoAggregated*>(static_cast<XoBasic*>(XoAggregated::_CD.Create()));
    obj->AddRef();
    variant_t v(obj);
    variant_t copy(v);
    // One count for each variant. They do not hold a reference, so RemoveRef below ends the object
    // and both pointers become null. The kind stays VT_OBJECT, so it does not prove that an object
    // is there.
    EXPECT_EQ(obj->GetAggregatorCount(), 2);
    obj->RemoveRef();
    EXPECT_EQ(v.object.get(), nullptr);
    EXPECT_EQ(copy.object.get(), nullptr);
    EXPECT_EQ(v.type, VT_OBJECT);
}

} // namespace
