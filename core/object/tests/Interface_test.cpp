// The property interface of objects, named objects and logged objects.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "ByteStream.h"
#include "core/object/SmartRegistry.h"
#include "core/object/XoExtraData.h"
#include "core/object/XoLogged.h"
#include "core/testing/TempDir.h"
#include "platform/DebugOutput.h"

// Exercises the property list and extra-data chain of XoInterface, along with the naming of
// XoNamed and the error words of XoLogged, through small classes defined here. TestConfigurable
// binds three members as properties and counts declarations and change notifications, which lets
// the tests tell a first lookup from a repeated one and a real change from an equal value. Much
// depends on whether the declaration has run: until then a copied or streamed value waits in a
// custom record, and the declaration later binds it to the member. The settings and error log
// tests also touch process-wide state, so they save and restore it or pair init with deinit.
ZEPH_CLASS_DESC(TestConfigurable)
class TestConfigurable : public XoLogged {
    ZEPH_DECLARE_CLASS(TestConfigurable)

    void DoAddProperties() override
    {
        ++declarations;
        // The base adds properties of its own, such as VerboseLevel and LastErrorCode. Leaving
        // this call out produces the diagnostic that TestForgetful provokes.
        XoLogged::DoAddProperties();
        // The three calls give three behaviours: speed can be set but is not stored by
        // WriteProperties, Colour is persistent and is stored, and Fixed refuses SetProperty.
        AddProperty("speed")->_Set(speed);
        AddPropertyReg("Colour")->_Set(colour);
        AddPropertyRO("Fixed")->_Set(static_cast<const int&>(fixed));
    }
    void OnPropertyChanged(DProperty* p) override
    {
        // Counts notifications, not calls to SetProperty: an equal value never gets here, while
        // ApplyPtr does.
        ++changes;
        XoLogged::OnPropertyChanged(p);
    }

    // Exposed for the tests.
    using XoLogged::ErrorCode;
    using XoLogged::ErrorMsg;
    using XoLogged::InfoMsg;
    using XoLogged::WarningMsg;
    // Lets a test add a property from outside DoAddProperties, which is reported but still works.
    DProperty* Add(const char* name) { return AddProperty(name); }

    int speed = 0;
    zephTypes::String colour;
    int fixed = 9;
    int declarations = 0;
    int changes = 0;
};
ZEPH_IMPLEMENT_CLASS(TestConfigurable, XoLogged, "Configurable test object", "zeph Test")

// A class whose declaration forgets to call its base.
ZEPH_CLASS_DESC(TestForgetful)
class TestForgetful : public XoInterface {
    ZEPH_DECLARE_CLASS(TestForgetful)
    void DoAddProperties() override {}
};
ZEPH_IMPLEMENT_CLASS(TestForgetful, XoInterface, "Forgetful", "zeph Test")

ZEPH_CLASS_DESC(TestExtraA)
class TestExtraA : public XoExtraData {
    // Adds nothing but its own class identity, which is what FindExtraData and GetNext match on in
    // the chain tests.
    ZEPH_DECLARE_CLASS(TestExtraA)
};
ZEPH_IMPLEMENT_CLASS(TestExtraA, XoExtraData, "Extra A", "zeph Test")

ZEPH_CLASS_DESC(TestExtraB)
class TestExtraB : public XoExtraData {
    ZEPH_DECLARE_CLASS(TestExtraB)
};
ZEPH_IMPLEMENT_CLASS(TestExtraB, XoExtraData, "Extra B", "zeph Test")

namespace {

TEST(XoInterface, PropertiesAreDeclaredLazilyAndFoundWithoutCase)
{
    TestConfigurable obj;
    // The count and the underscore lookup look at the list as it stands, so they must come before
    // GetPropertyByName, which runs the declaration on first use.
    EXPECT_EQ(obj.GetPropertyCount(), 0);
    EXPECT_EQ(obj._GetPropertyByName("SPEED"), nullptr);
    DProperty* p = obj.GetPropertyByName("SPEED");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPointer(), &obj.speed);
    EXPECT_EQ(obj.declarations, 1);
    // A miss on a declared object must not run the declaration again, or every property would be
    // added twice.
    EXPECT_EQ(obj.GetPropertyByName("nothing"), nullptr);
    EXPECT_EQ(obj.declarations, 1);
    EXPECT_EQ(obj.GetPropertyByName(""), nullptr);
    EXPECT_EQ(obj.GetPropertyByPtr(&obj.colour)->GetName(), zephTypes::String("Colour"));
    EXPECT_EQ(obj.FindPropertyPrefix("col"), obj.GetPropertyByName("colour"));
    // Valid indexes run from 0 to the count less one; the values just outside both ends give null.
    EXPECT_EQ(obj.GetPropertyNo(-1), nullptr);
    EXPECT_EQ(obj.GetPropertyNo(obj.GetPropertyCount()), nullptr);
}

TEST(XoInterface, SettingCallsTheChangeHandlerOnlyOnChange)
{
    TestConfigurable obj;
    // No explicit CreateProperties is needed: SetProperty declares first, then converts the text
    // to the integer member.
    EXPECT_TRUE(obj.SetProperty("Speed", "5"));
    EXPECT_EQ(obj.speed, 5);
    EXPECT_EQ(obj.changes, 1);
    // Setting the value already held succeeds but sends no notification, so changes stays at 1.
    EXPECT_TRUE(obj.SetProperty("Speed", "5"));
    EXPECT_EQ(obj.changes, 1);
    // The cast selects the integer overload, which follows the same rule: 5 to 7 is a change.
    EXPECT_TRUE(obj.SetProperty("speed", int32_t(7)));
    EXPECT_EQ(obj.speed, 7);
    EXPECT_EQ(obj.changes, 2);

    // With a null value the first argument carries both parts, split at the equals sign: the name
    // Colour and the value "1 0 0". In "=5" the name part is empty, so the call is refused.
    EXPECT_TRUE(obj.SetProperty("Colour=1 0 0", nullptr));
    EXPECT_STREQ(obj.colour.c_str(), "1 0 0");
    EXPECT_FALSE(obj.SetProperty("=5", nullptr));
    EXPECT_FALSE(obj.SetProperty("", "1"));
    EXPECT_FALSE(obj.SetProperty(nullptr, int32_t(1)));

    EXPECT_FALSE(obj.SetProperty("Fixed", "3"));
    EXPECT_FALSE(obj.SetProperty("fixed", int32_t(3)));
    EXPECT_EQ(obj.fixed, 9);
}

TEST(XoInterface, UnknownNamesBecomeCustomProperties)
{
    TestConfigurable obj;
    // A name that matches no declared property is not an error; it creates a custom record that
    // belongs to this object alone.
    EXPECT_TRUE(obj.SetProperty("Tag", "x"));
    DProperty* tag = obj.GetPropertyByName("tag");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetType(), PT_CUSTOM);
    EXPECT_STREQ(obj.GetPropertyDescription(tag), "CUSTOM");
    EXPECT_EQ(obj.GetPropertyDescription(obj.GetPropertyByName("speed")), nullptr);
    EXPECT_TRUE(obj.HasCustomProperties());

    EXPECT_TRUE(obj.SetProperty("Count", int32_t(-12)));
    EXPECT_STREQ(obj.GetPropertyByName("count")->ToString().c_str(), "-12");

    // Only custom properties can be removed by name. A declared one stays and the call returns
    // false, as does removing the same name twice.
    EXPECT_FALSE(obj.RemoveProperty("speed"));
    EXPECT_TRUE(obj.RemoveProperty("Tag"));
    EXPECT_FALSE(obj.RemoveProperty("Tag"));
    EXPECT_EQ(obj._GetPropertyByName("tag"), nullptr);
    ASSERT_NE(obj._GetPropertyByName("count"), nullptr);
}

TEST(XoInterface, CopyPropertiesAsText)
{
    TestConfigurable a, b;
    a.SetProperty("speed", "4");
    a.SetProperty("Tag", "x");
    // Declares b first, so the copy meets bound members instead of leaving records for a later
    // declaration.
    b.CreateProperties();
    // With true only custom properties travel: Tag arrives while speed stays 0. With false, below,
    // the declared ones are copied too and speed becomes 4.
    a.CopyPropertiesTo(&b, true);
    EXPECT_EQ(b.speed, 0);
    EXPECT_STREQ(b.GetPropertyByName("tag")->ToString().c_str(), "x");
    b.CopyPropertiesFrom(&a, false);
    EXPECT_EQ(b.speed, 4);
}

namespace {

// Counts the entries with this name, to show that rebinding replaces a waiting record instead of
// adding a second entry beside it.
int CountNamed(const XoInterface& obj, const char* name)
{
    int n = 0;
    for (int32_t i = 0; i < obj.GetPropertyCount(); ++i)
        n += obj.GetPropertyNo(i)->GetName() == zephTypes::String(name) ? 1 : 0;
    return n;
}

// The streamed-property chunks an object writes: name and value.
std::vector<std::pair<std::string, std::string>> StreamedProperties(XoInterface& obj)
{
    objtest::ByteStream out;
    obj.WriteToStream(&out, 2);
    objtest::ByteStream in(out.data);
    std::vector<std::pair<std::string, std::string>> found;
    // A chunk header is two 4-byte integers, id and size, so fewer than 8 remaining bytes cannot
    // start another chunk.
    while (in.pos + 8 <= static_cast<int64_t>(in.data.size())) {
        const auto id = static_cast<uint32_t>(in.ReadInt());
        const int32_t size = in.ReadInt();
        // The size covers the payload only, so the end is measured after the header. A chunk at 0
        // with size 12 ends at 20, and jumping there steps over chunks of other kinds.
        const int64_t end = in.pos + size;
        if (id == XoInterface::kStreamedPropertiesChunk) {
            const std::string name = in.ReadString().c_str();
            found.emplace_back(name, in.ReadString().c_str());
        }
        in.pos = end;
    }
    return found;
}

} // namespace

TEST(XoInterface, CustomRecordsOfNamesDeclaredLaterAreRebound)
{
    // A copy into an object that has not declared its properties yet.
    TestConfigurable a, b;
    a.SetProperty("speed", "4");
    a.SetProperty("Tag", "x");
    a.CopyPropertiesTo(&b, false);
    EXPECT_EQ(b.declarations, 0);
    // The declaration finds the waiting record for speed, binds it to the member and carries the 4
    // over, which counts as one change. Tag has no declaration to match and stays custom.
    b.CreateProperties();
    DProperty* speed = b.GetPropertyByName("speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->GetType(), PT_INTEGER);
    EXPECT_EQ(speed->GetPointer(), &b.speed);
    EXPECT_STREQ(speed->_Name(), "speed");
    EXPECT_EQ(b.speed, 4);
    EXPECT_EQ(b.changes, 1);
    EXPECT_EQ(b.fixed, 9) << "read-only members keep their value";
    EXPECT_TRUE(b.SetProperty("speed", "5"));
    EXPECT_EQ(b.speed, 5);
    EXPECT_EQ(CountNamed(b, "speed"), 1);
    EXPECT_EQ(b._GetPropertyByName("tag")->GetType(), PT_CUSTOM);

    // A streamed property read before the declaration.
    TestConfigurable c, d;
    c._SetProperty("speed", "6");
    objtest::ByteStream out;
    ASSERT_TRUE(c.WriteToStream(&out, 2));
    objtest::ByteStream in(out.data);
    while (in.pos + 8 <= static_cast<int64_t>(in.data.size())) {
        const auto id = static_cast<uint32_t>(in.ReadInt());
        const int32_t size = in.ReadInt();
        const int64_t end = in.pos + size;
        // d has not declared anything yet, so the value 6 has to wait in a record. The position is
        // then set to the chunk's end, however much of it d consumed.
        d.ProcessChunk(&in, id);
        in.pos = end;
    }
    EXPECT_EQ(d.GetPropertyByName("VerboseLevel") != nullptr, true); // declares
    EXPECT_EQ(d.speed, 6);
    EXPECT_EQ(CountNamed(d, "speed"), 1);
    // It still travels with the object, under its own name.
    EXPECT_EQ(StreamedProperties(d), (std::vector<std::pair<std::string, std::string>>{{"speed", "6"}}));
}

TEST(XoInterface, WritePropertiesStoresAPersistentPropertyOnceAfterEachChange)
{
    namespace fs = std::filesystem;
    const zeph::testing::TempDir folder("zeph-props");
    ASSERT_FALSE(folder.path().empty());
    const std::string file = folder.File("settings.ini");
    // The default key is static and shared by the whole process; without this copy, later tests
    // would keep using the temporary file.
    const zephTypes::String saved = DSmartRegistry::DefaultKey;
    DSmartRegistry::SetDefaultKey(file.c_str());
    // Opens the file afresh on each call, in binary mode so that line ends are compared exactly as
    // written.
    auto contents = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    {
        TestConfigurable obj;
        obj.WriteProperties(); // nothing declared: nothing to store
        obj.CreateProperties();
        obj.WriteProperties(); // nothing changed
        EXPECT_FALSE(fs::exists(file));

        ASSERT_TRUE(obj.SetProperty("Colour", "red"));
        ASSERT_TRUE(obj.SetProperty("speed", "3")); // not persistent
        // The section is the class name and the key is the property name. The changed speed is
        // absent because it was not added as persistent.
        obj.WriteProperties();
        EXPECT_EQ(contents(), "[TestConfigurable]\nColour=red\n");

        // Stored once: another writer's value stays until the next change.
        std::ofstream(file, std::ios::trunc) << "[TestConfigurable]\nColour=blue\n";
        obj.WriteProperties();
        EXPECT_EQ(contents(), "[TestConfigurable]\nColour=blue\n");
        ASSERT_TRUE(obj.SetProperty("Colour", "green"));
        obj.WriteProperties();
        EXPECT_EQ(contents(), "[TestConfigurable]\nColour=green\n");
    }
    // The inner block has already ended obj's life, so the object never sees the key change back.
    DSmartRegistry::DefaultKey = saved;
}

TEST(XoInterface, DeclarationDiagnostics)
{
    zeph::platform::DebugCapture capture;
    TestForgetful forgetful;
    forgetful.CreateProperties();
    // The whole captured text is compared, so any further debug output would fail the test as
    // well.
    EXPECT_EQ(capture.Text(), "Error in TestForgetful::DoAddProperties()\n");

    capture.Clear();
    TestConfigurable obj;
    obj.CreateProperties();
    EXPECT_EQ(capture.Text(), "");
    obj.Add("late");
    EXPECT_EQ(capture.Text(), "AddProperty should only be called from within DoAddProperties\n");
    EXPECT_NE(obj._GetPropertyByName("late"), nullptr);

    // Empties the list and also resets the declared state, so the next lookup declares again and
    // the counter reaches 2.
    obj.RemoveProperties();
    EXPECT_EQ(obj.GetPropertyCount(), 0);
    EXPECT_NE(obj.GetPropertyByName("speed"), nullptr);
    EXPECT_EQ(obj.declarations, 2);
}

TEST(XoInterface, ApplyPtrMarksTheBoundMember)
{
    TestConfigurable obj;
    obj.colour = "red";
    // The direct assignment above went past the property system. ApplyPtr finds the property by
    // the member's address and sends the notification; an address that is not bound gives null.
    DProperty* p = obj.ApplyPtr(&obj.colour);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(obj.changes, 1);
    EXPECT_TRUE(p->IsDirty());
    EXPECT_FALSE(p->HasChanged());
    EXPECT_EQ(obj.ApplyPtr(&obj.changes), nullptr);
}

TEST(XoInterface, ExtraDataChain)
{
    TestConfigurable obj;
    auto* a = new TestExtraA;
    auto* b = new TestExtraB;
    auto* a2 = new TestExtraA;
    EXPECT_FALSE(obj.RemoveExtraData(a));
    // Items are appended, so the chain becomes a, b, a2. Asking a for the next item of its own
    // class therefore skips b.
    obj.AddExtraData(a);
    obj.AddExtraData(b);
    obj.AddExtraData(a2);
    EXPECT_EQ(obj.FindExtraData(TestExtraA::_ID), a);
    EXPECT_EQ(obj.FindExtraData(TestExtraB::_ID), b);
    EXPECT_EQ(a->GetNext(&TestExtraA::_CD), a2);
    EXPECT_EQ(obj.FindExtraData(XoLogged::_ID), nullptr);

    // b is used again after its removal, so this reference keeps it alive if the chain held the
    // last one.
    StrongPtr<TestExtraB> keep = b;
    EXPECT_TRUE(obj.RemoveExtraData(b));
    EXPECT_EQ(a->GetNext(), a2);
    EXPECT_TRUE(obj.RemoveExtraData(a));
    EXPECT_EQ(obj.GetExtraData(), a2);
    EXPECT_FALSE(obj.RemoveExtraData(b));
}

TEST(XoInterface, ExtraDataThatWouldLoopIsRefused)
{
    TestConfigurable obj;
    StrongPtr<TestExtraA> a = new TestExtraA;
    StrongPtr<TestExtraB> b = new TestExtraB;
    EXPECT_TRUE(obj.AddExtraData(a));
    EXPECT_TRUE(obj.AddExtraData(b));
    // The same item again, the head, or a chain that runs into this one.
    EXPECT_FALSE(obj.AddExtraData(b));
    EXPECT_FALSE(obj.AddExtraData(a));
    StrongPtr<TestExtraA> c = new TestExtraA;
    ASSERT_TRUE(c->SetNext(a));
    // c already leads to a and b, so appending it after b would close the ring a, b, c, a.
    EXPECT_FALSE(obj.AddExtraData(c));
    EXPECT_FALSE(obj.AddExtraData(nullptr));
    EXPECT_EQ(a->GetNext(), b.get());
    ASSERT_EQ(b->GetNext(), nullptr);
    EXPECT_FALSE(a->SetNext(a));
    EXPECT_FALSE(b->SetNext(a));
    // Searching for an absent class walks the chain to its end, which it could not reach if a
    // refused call had left a loop.
    EXPECT_EQ(obj.FindExtraData(XoLogged::_ID), nullptr);
    EXPECT_TRUE(c->SetNext(nullptr));
}

TEST(XoNamed, UnnamedObjectsAnswerTheirClassDescription)
{
    TestConfigurable obj;
    EXPECT_STREQ(obj.GetName(), "Configurable test object");
    obj.SetName("lamp");
    EXPECT_STREQ(obj.GetName(), "lamp");
    // An empty name clears the object's own name, and GetName falls back to the class description
    // again.
    obj.SetName("");
    EXPECT_EQ(obj.GetOwnName(), nullptr);
    EXPECT_STREQ(XoNamed::GetName(nullptr), "NULL");
}

TEST(XoLogged, ErrorWords)
{
    TestConfigurable obj;
    // The return value reports success: true for this informational word, false for one starting
    // with 0xA. The casts are needed because such words exceed the positive range of int32_t.
    EXPECT_TRUE(obj.ErrorCode(0x10000005));
    EXPECT_FALSE(obj.HasError());
    EXPECT_FALSE(obj.ErrorCode(static_cast<int32_t>(0xA0000002u)));
    EXPECT_TRUE(obj.HasError());

    EXPECT_FALSE(obj.ErrorMsg("broken"));
    EXPECT_EQ(obj.LastErrorCode(), static_cast<int32_t>(0xA0000001u));
    EXPECT_STREQ(obj.LastErrorMsg(), "broken");

    obj.SetVerboseLevel(20);
    // The level is clamped to 0 through 15 before it goes into the word: 20 becomes F in
    // 0x2F000001, and -3 becomes 0 in 0x20000001.
    EXPECT_TRUE(obj.WarningMsg("careful", 20));
    EXPECT_EQ(obj.LastErrorCode(), 0x2F000001);
    EXPECT_TRUE(obj.WarningMsg("low", -3));
    EXPECT_EQ(obj.LastErrorCode(), 0x20000001);

    // Level 30 is above the verbose level of 20, so the message does not even replace the last
    // code.
    EXPECT_TRUE(obj.InfoMsg("quiet", 30));
    EXPECT_EQ(obj.LastErrorCode(), 0x20000001);
    EXPECT_EQ(obj.ChangeVerbose(-5), 15);

    EXPECT_NE(obj.GetPropertyByName("VerboseLevel"), nullptr);
    EXPECT_TRUE(obj.GetPropertyByName("LastErrorCode")->IsReadOnly());
    EXPECT_TRUE(obj.GetPropertyByName("VerboseLevel")->IsPersistent());
}

// What reaches the error log: warnings and messages only up to the object's
// verbose level, each with its level in bits 27-24 of the word.
TEST(XoLogged, ReportsReachTheErrorLogUpToTheVerboseLevel)
{
    zeph_Init();
    {
        TestConfigurable obj;
        // The start index is captured when the lambda is created, so entries already in the log
        // are not counted.
        auto logged = [start = zeph::zeph_GetErrorsCount()]() {
            std::vector<int32_t> codes;
            for (int32_t i = start; i < zeph::zeph_GetErrorsCount(); ++i)
                codes.push_back(zeph::zeph_GetErrorNo(i)->code);
            return codes;
        };
        obj.SetVerboseLevel(20);
        obj.WarningMsg("careful", 20);
        obj.InfoMsg("shown", 3);
        obj.InfoMsg("too chatty", 21);
        obj.WarningMsg("also too chatty", 21);
        EXPECT_EQ(obj.LastErrorCode(), 0x2F000001); // recorded though not logged
        obj.ErrorMsg("broken");
        // Both level 21 reports are missing, since 21 exceeds 20. Level 3 shows as the 3 in
        // 0x13000001, and the order is that of the calls.
        EXPECT_EQ(logged(), (std::vector<int32_t>{0x2F000001, 0x13000001, static_cast<int32_t>(0xA0000001u)}));
    }
    zeph_Deinit();
}

} // namespace
