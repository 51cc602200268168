// Property records: binding, flags, names, custom name=value records and
// copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/object/DProperty.h"
#include "core/object/XoBasic.h"

using zephTypes::DynString;
using zephTypes::String;

TEST(PropertyRecord, FreshRecord)
{
    DProperty p;
    // Pins the whole flag word, so a change to any default bit shows up here.
    EXPECT_EQ(p.Flags(), 0x1000008u);
    EXPECT_EQ(p.GetCount(), 1);
    EXPECT_EQ(p.GetType(), PT_NULL);
    EXPECT_EQ(p.GetPointer(), nullptr);
    EXPECT_EQ(p.GetSize(), 0);
    EXPECT_EQ(p.GetClassID(), 0u);
    // No name is a null pointer, not an empty text, so callers of _Name must check before they use
    // it.
    EXPECT_EQ(p._Name(), nullptr);
    EXPECT_EQ(p.GetOwner(), nullptr);
    EXPECT_FALSE(p.IsValid());
}

TEST(PropertyRecord, BindingsFixTypeSizeAndReadOnly)
{
    char c = 0;
    unsigned short w = 0;
    const short cw = 0;
    int32_t dw = 0;
    const uint32_t cdw = 0;
    unsigned int u = 0;
    bool b = false;
    const bool cb = false;
    float f = 0;
    double d = 0;
    String s;
    DynString dyn;
    void* vp = nullptr;
    XoReferenced object;
    XoBasic* op = nullptr;
    XoReferenced* derived_ptr = nullptr;
    uint8_t block[12];
    char buf[20];

    // The C++ type of the member decides type and size. A const member gives a read-only record,
    // and pointers and embedded objects are read-only even without const. Dwords have a binding of
    // their own because int32_t is usually the same type as int, so an overload could not tell
    // them apart.
    const struct {
        const char* name;
        DProperty p;
        ptype_t type;
        int size;
        bool readonly;
    } cases[] = {
        {"char", *DProperty()._Set(c), PT_BYTE, 1, false},
        {"unsigned short", *DProperty()._Set(w), PT_WORD, 2, false},
        {"const short", *DProperty()._Set(cw), PT_WORD, 2, true},
        {"dword", *DProperty()._SetDWord(dw), PT_DWORD, 4, false},
        {"const dword", *DProperty()._SetDWord(cdw), PT_DWORD, 4, true},
        {"unsigned int", *DProperty()._Set(u), PT_INTEGER, 4, false},
        {"bool", *DProperty()._Set(b), PT_BOOLEAN, 1, false},
        {"const bool", *DProperty()._Set(cb), PT_BOOLEAN, 1, true},
        {"float", *DProperty()._Set(f), PT_FLOAT, 4, false},
        {"double", *DProperty()._Set(d), PT_DOUBLE, 8, false},
        {"String", *DProperty()._Set(s), PT_STRING, 256, false},
        {"DynString", *DProperty()._Set(dyn), PT_DYNSTRING, static_cast<int>(sizeof(DynString)), false},
        {"pointer", *DProperty()._Set(vp), PT_POINTER, static_cast<int>(sizeof(void*)), true},
        {"object pointer", *DProperty()._Set(op), PT_OBJECTPTR, static_cast<int>(sizeof(void*)), true},
        {"derived pointer", *DProperty()._Set(derived_ptr), PT_OBJECTPTR, static_cast<int>(sizeof(void*)), true},
        {"embedded object", *DProperty()._Set(object), PT_OBJECT, 0, true},
        {"block", *DProperty()._Set(static_cast<void*>(block), 12), PT_UNKNOWN, 12, false},
        {"buffer", *DProperty()._Set(buf, 20), PT_ASCIIZ, 20, false},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(t.p.GetType(), t.type) << t.name;
        EXPECT_EQ(t.p.GetSize(), t.size) << t.name;
        EXPECT_EQ(t.p.IsReadOnly(), t.readonly) << t.name;
        EXPECT_EQ(t.p.GetClassID(), 0u) << t.name;
        EXPECT_EQ(t.p.GetCount(), 1) << t.name;
        // The flag tells a bound record from a fresh one, even where the size is 0, as with the
        // embedded object.
        EXPECT_TRUE(t.p.Flags() & DProperty::PF_BOUND) << t.name;
    }
    // The address kept is that of the XoBasic part, so that is the type to cast back to.
    EXPECT_EQ(DProperty()._Set(object)->GetPointer(), static_cast<XoBasic*>(&object));
    EXPECT_EQ(DProperty()._Set(op)->ToString().c_str(), std::string("NULL"));
    op = &object;
    // An object has no text form: the dots mean there is one, NULL that the pointer is empty.
    EXPECT_EQ(DProperty()._Set(op)->ToString().c_str(), std::string("..."));
    EXPECT_EQ(DProperty()._Set(object)->ToString().c_str(), std::string("..."));
}

TEST(PropertyRecord, RebindingStartsTheCountAgain)
{
    float v[3] = {};
    int i = 0;
    DProperty p;
    p._Set(v[0])->SetCount(2);
    // Binding again has to drop the old count and array flag, or the record would read two ints
    // where one exists.
    p._Set(i);
    EXPECT_EQ(p.GetCount(), 1); // not 2 | 1
    EXPECT_FALSE(p.Flags() & DProperty::PF_ARRAY);
}

TEST(PropertyRecord, SetFixesSizeByTypeAndProtectsUnwritableTypes)
{
    int i = 0;
    uint8_t block[10];
    DProperty p;
    // The size 99 is ignored because an integer has a fixed size of 4, and the name loses the
    // blanks and the tab around it.
    p.Set(&i, PT_INTEGER, 99, "  Speed\t", DProperty::PF_PERSISTENT, 0x1234);
    EXPECT_EQ(p.GetSize(), 4);
    EXPECT_EQ(p.GetClassID(), 0x1234u);
    EXPECT_STREQ(p._Name(), "Speed");
    EXPECT_TRUE(p.IsPersistent());
    EXPECT_FALSE(p.IsReadOnly());

    p.Set(block, PT_UNKNOWN, 10, nullptr, 0, 0); // a null name keeps the name
    // A block of unknown type has no size of its own, so here the given one counts.
    EXPECT_EQ(p.GetSize(), 10);
    EXPECT_STREQ(p._Name(), "Speed");

    p.Set(&i, PT_INTEGER, 4, "", 0, 0); // an empty name gives none
    EXPECT_EQ(p._Name(), nullptr);

    // These types cannot be written through a record, so Set makes them read-only even when the
    // caller passes no such flag. The 40 stands for a number that is no property type.
    for (ptype_t t : {PT_NULL, PT_POINTER, PT_OBJECT, PT_OBJECTPTR, PT_OBJECTREF, static_cast<ptype_t>(40)}) {
        DProperty q;
        q.Set(&i, t, 4, "x", 0, 0);
        EXPECT_TRUE(q.IsReadOnly()) << t;
    }
    DProperty q;
    q.SetConst(&i, PT_INTEGER, 4, "x", 0, 0);
    // The same call with Set left this integer writable; SetConst adds the protection itself.
    EXPECT_TRUE(q.IsReadOnly());
}

TEST(PropertyRecord, NamesAreTrimmedOfControlsAndBlanksOnly)
{
    DProperty p;
    // The escape \x01 ends at the S because S is no hexadecimal digit; a letter from a to f in
    // that place would become part of the escape.
    p.SetName(" \t\x01Speed \r\n");
    EXPECT_STREQ(p._Name(), "Speed");
    // Where char is signed these bytes are negative, so a plain comparison with the blank would
    // trim them away.
    p.SetName("\xC3\xA9t\xC3\xA9"); // bytes above 127 stay
    EXPECT_STREQ(p._Name(), "\xC3\xA9t\xC3\xA9");
    // A name of blanks alone becomes no name: _Name gives null, while GetName gives an empty text
    // that can be used without a check.
    p.SetName("   ");
    EXPECT_EQ(p._Name(), nullptr);
    EXPECT_STREQ(p.GetName().c_str(), "");

    std::string long_name(300, 'n');
    p.SetName(long_name.c_str());
    // The record keeps the full name; the copy from GetName is cut to 255 characters.
    EXPECT_EQ(std::strlen(p._Name()), 300u);
    EXPECT_EQ(p.GetName().Length(), 255);
}

TEST(PropertyRecord, NameValueText)
{
    int speed = 5;
    DProperty p;
    p.Set(&speed, PT_INTEGER, 4, "Speed", 0, 0);
    EXPECT_STREQ(p.GetNameValue().c_str(), "Speed=5");
}

TEST(PropertyRecord, CustomRecordsHoldNameAndValueInOneText)
{
    // Name and value are trimmed and joined by an equals sign, which is left out when the value is
    // empty or null but stays when the name is empty. Reading splits at the first equals sign, so
    // a value may contain more of them.
    const struct {
        const char* name;
        const char* value;
        const char* text;
        const char* get_name;
        const char* to_string;
    } cases[] = {
        {" Speed ", "5  ", "Speed=5", "Speed", "5"},
        {"Speed", "", "Speed", "Speed", ""},
        {"Speed", nullptr, "Speed", "Speed", ""},
        {"", "5", "=5", "", "5"},
        {"Tag", "a=b", "Tag=a=b", "Tag", "a=b"},
    };
    for (const auto& c : cases) {
        DProperty p;
        p.SetSimple(c.name, c.value);
        EXPECT_EQ(p.GetType(), PT_CUSTOM);
        EXPECT_EQ(p.GetSize(), 0);
        EXPECT_STREQ(p._Name(), c.text);
        EXPECT_STREQ(p.GetName().c_str(), c.get_name) << c.text;
        EXPECT_STREQ(p.ToString().c_str(), c.to_string) << c.text;
        // The text is already name and value, so the value must not be added a second time.
        EXPECT_STREQ(p.GetNameValue().c_str(), c.text);
        // A custom record points at its own text. The cast only removes const for the comparison.
        EXPECT_EQ(p.GetPointer(), static_cast<void*>(const_cast<char*>(p._Name())));
    }

    DProperty p;
    p.SetSimple("Speed", "5");
    p.FromString("7");
    // Writing replaces what follows the equals sign and keeps the name.
    EXPECT_STREQ(p._Name(), "Speed=7");
    EXPECT_STREQ(p.GetTypeString().c_str(), "Custom *");
}

TEST(PropertyRecord, CopiesOwnTheirNames)
{
    int v = 3;
    DProperty a;
    a.Set(&v, PT_INTEGER, 4, "Speed", DProperty::PF_PERSISTENT, 7);
    DProperty b(a);
    a.SetName("Other");
    // The name was copied before the original was renamed, so the two no longer share it.
    EXPECT_STREQ(b._Name(), "Speed");
    // Both records remain bound to the same variable: copying a record does not copy the value.
    EXPECT_EQ(b.GetPointer(), &v);
    EXPECT_EQ(b.Flags(), a.Flags());
    EXPECT_EQ(b.GetClassID(), 7u);

    // A custom copy must read its own text, not the original's.
    auto original = std::make_unique<DProperty>();
    original->SetSimple("Tag", "x");
    DProperty copy;
    copy = *original;
    // Destroying the original first means that a copy still pointing at the other record's text
    // would read freed memory below.
    original.reset();
    EXPECT_EQ(copy.GetPointer(), static_cast<void*>(const_cast<char*>(copy._Name())));
    EXPECT_STREQ(copy.ToString().c_str(), "x");

    DProperty empty;
    DProperty empty_copy(empty);
    EXPECT_EQ(empty_copy._Name(), nullptr);
}

TEST(PropertyRecord, InvalidateMarksDirtyOnlyWhenPersistent)
{
    DProperty p;
    p.Invalidate();
    EXPECT_TRUE(p.HasChanged());
    // Without persistence there is nothing to save, so the change sets the changed flag alone.
    EXPECT_FALSE(p.IsDirty());
    p.SetPersistent(true);
    p.Invalidate();
    EXPECT_TRUE(p.IsDirty());
    p.SetChanged(false);
    EXPECT_FALSE(p.HasChanged());
    // The two flags are cleared separately: taking note of a change does not mean that it was
    // saved.
    EXPECT_TRUE(p.IsDirty());
}
