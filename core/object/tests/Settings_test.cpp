// The settings file accessor: which file and section an object uses, how
// each type of property is stored and read back, and what reads as absent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/object/DProperty.h"
#include "core/object/SmartRegistry.h"
#include "core/object/XoBasic.h"
#include "core/testing/TempDir.h"
#include "core/types/Color.h"
#include "platform/DebugOutput.h"
#include "platform/tests/ConfigParserValue.h"

namespace fs = std::filesystem;
using zeph::testing::ConfigParserValue;
using zephTypes::DColor;
using zephTypes::DynString;
using zephTypes::String;

// A bare class to open accessors on: the section names expected in the tests start with its class
// name, XoFoo.
ZEPH_CLASS_DESC(XoFoo)
class XoFoo : public XoReferenced {
    ZEPH_DECLARE_CLASS(XoFoo)
};
ZEPH_IMPLEMENT_CLASS(XoFoo, XoReferenced, "Settings test object", "zeph Test")

namespace {

// Gives each test a settings.ini in its own temporary folder and puts back the process-wide state
// the tests change: DefaultKey, the ZEPHINI variable and the working folder. Without that, a later
// test in the same process would start from the wrong file.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a path built
        // from an empty folder name.
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        file_ = (dir_ / "settings.ini").string();
        saved_key_ = DSmartRegistry::DefaultKey;
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returns.
        if (const char* env = std::getenv("ZEPHINI"))
            saved_env_ = env, had_env_ = true;
        saved_cwd_ = fs::current_path();
        // Must come after DefaultKey is saved, or TearDown would put back the temporary path.
        DSmartRegistry::SetDefaultKey(file_.c_str());
    }
    void TearDown() override
    {
        DSmartRegistry::DefaultKey = saved_key_;
        if (had_env_)
            setenv("ZEPHINI", saved_env_.c_str(), 1);
        else
            unsetenv("ZEPHINI");
        // TearDown runs before the fixture's members are destroyed, so the process has left the
        // temporary folder by the time folder_ goes.
        fs::current_path(saved_cwd_);
    }

    // Returns the raw bytes, so line ends count in comparisons. A file that cannot be opened gives
    // an empty string, just as an empty file does.
    static std::string Contents(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the whole file. The stream is a temporary, so the text is flushed and closed before
    // the next statement reads it.
    void Put(const std::string& content) const { std::ofstream(file_, std::ios::binary) << content; }

    zeph::testing::TempDir folder_{"zeph-settings"};
    // Refers into folder_, which therefore has to stay declared first: members are initialised in
    // declaration order.
    const fs::path& dir_ = folder_.path();
    std::string file_;
    String saved_key_;
    std::string saved_env_;
    // Tells a variable that was not set from one set to empty text, which saved_env_ alone cannot
    // do.
    bool had_env_ = false;
    fs::path saved_cwd_;
};

} // namespace

// The section is the class name, an underscore and the configuration name. A null or empty
// configuration drops the underscore too, and a null object puts "ZEPH Settings" in place of the
// class name.
TEST_F(SettingsTest, SectionIsClassNameAndConfigurationName)
{
    XoFoo foo;
    DSmartRegistry reg;
    EXPECT_FALSE(reg.Valid());
    const struct {
        const XoBasic* object;
        const char* config;
        const char* key;
    } cases[] = {
        {&foo, "Config2", "XoFoo_Config2"},
        {&foo, "", "XoFoo"},
        {&foo, nullptr, "XoFoo"},
        {nullptr, nullptr, "ZEPH Settings"},
        {nullptr, "Config0", "ZEPH Settings_Config0"},
    };
    for (const auto& c : cases) {
        // The same accessor is opened again without Close, so each Open has to replace the
        // previous section.
        ASSERT_TRUE(reg.Open(c.object, c.config));
        EXPECT_TRUE(reg.Valid());
        EXPECT_STREQ(reg.Key().c_str(), c.key);
    }
    // "XoFoo_" and 300 letters make 306 characters, of which the section name keeps 255.
    const std::string long_config(300, 'c');
    ASSERT_TRUE(reg.Create(&foo, long_config.c_str()));
    EXPECT_EQ(reg.Key().Length(), 255);
    reg.Close();
    EXPECT_FALSE(reg.Valid());
}

// Writes one record of each storable kind, compares the whole file, then clears the members and
// reads them back through a second accessor.
TEST_F(SettingsTest, EachTypeIsStoredInItsTextAndReadBack)
{
    bool flag = true;
    int32_t count = -1;
    // Stored through its signed form as -1, which has to come back as 0xFFFFFFFF.
    uint32_t all_bits = 0xFFFFFFFFu;
    unsigned char level = 200;
    float ratio = 0.5f;
    // Has more digits than the stored text keeps: the file holds 0.123457, so the value read back
    // differs from this one.
    double precise = 0.1234567891;
    DColor colour(1.0f, 0.5f, 0.0f);
    String title("Main view");
    DynString note("a note");
    char code[8] = "AB12";
    uint8_t blob[4] = {0xDE, 0xAD, 0xBE, 0xEF};

    DProperty props[11];
    props[0].Set(&flag, PT_BOOLEAN, 1, "Flag", 0, 0);
    props[1].Set(&count, PT_INTEGER, 4, "Count", 0, 0);
    props[2].Set(&all_bits, PT_DWORD, 4, "AllBits", 0, 0);
    props[3].Set(&level, PT_BYTE, 1, "Level", 0, 0);
    props[4].Set(&ratio, PT_FLOAT, 4, "Ratio", 0, 0);
    props[5].Set(&precise, PT_DOUBLE, 8, "Precise", 0, 0);
    // A count of 3 starting at r covers r, g and b as one record. The list is written with six
    // significant digits per number (1.00000), while the single float Ratio has six decimals
    // (0.500000).
    props[6].Set(&colour.r, PT_FLOAT, 4, "Colour", 0, 0)->SetCount(3);
    props[7].Set(&title, PT_STRING, 0, "Title", 0, 0);
    props[8].Set(&note, PT_DYNSTRING, 0, "Note", 0, 0);
    props[9].Set(code, PT_ASCIIZ, sizeof code, "Code", 0, 0);
    props[10].Set(blob, PT_UNKNOWN, sizeof blob, "Blob", 0, 0);
    // A simple record has no member behind it. Its text is kept in the record's own name, which
    // reads "Tag=hello world" at the end of the test.
    DProperty tag;
    tag.SetSimple("Tag", "hello world");

    XoFoo foo;
    DSmartRegistry reg;
    ASSERT_TRUE(reg.Open(&foo, "Config2"));
    for (DProperty& p : props)
        EXPECT_TRUE(reg.Write(&p)) << p._Name();
    EXPECT_TRUE(reg.Write(&tag));

    // The lines stand in the order of the writes. The blob text is its four bytes in hex plus one
    // more byte, 38, which is the low byte of their sum: DE + AD + BE + EF = 338 hex.
    EXPECT_EQ(Contents(file_),
              "[XoFoo_Config2]\n"
              "Flag=1\n" // Booleans as numbers
              "Count=-1\n"
              "AllBits=-1\n"
              "Level=200\n"
              "Ratio=0.500000\n"
              "Precise=0.123457\n"
              "Colour=1.00000 0.500000 0.00000\n"
              "Title=Main view\n"
              "Note=a note\n"
              "Code=AB12\n"
              "Blob=DEADBEEF38\n"
              "Tag=hello world\n");
    // A second reader has to find the same values, and it finds Tag under the lower-case name as
    // well.
    EXPECT_EQ(ConfigParserValue(file_, "XoFoo_Config2", "Colour"), "1.00000 0.500000 0.00000");
    EXPECT_EQ(ConfigParserValue(file_, "XoFoo_Config2", "tag"), "hello world");

    // Back into cleared members.
    flag = false;
    count = 0;
    all_bits = 0;
    level = 0;
    ratio = 0;
    precise = 0;
    colour = DColor(0, 0, 0);
    title = "";
    note = "";
    std::memset(code, 0, sizeof code);
    std::memset(blob, 0, sizeof blob);
    tag.SetSimple("Tag", "");
    // A fresh accessor, so the values must come from the file and not from anything the first one
    // holds.
    DSmartRegistry again;
    ASSERT_TRUE(again.Open(&foo, "Config2"));
    for (DProperty& p : props) {
        // Cleared first, so that HasChanged afterwards can only come from this Read.
        p.SetChanged(false);
        EXPECT_TRUE(again.Read(&p)) << p._Name();
        EXPECT_TRUE(p.HasChanged()) << p._Name();
    }
    EXPECT_TRUE(again.Read(&tag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(all_bits, 0xFFFFFFFFu);
    EXPECT_EQ(level, 200);
    // 0.5 has an exact binary form, so the trip through text loses nothing and plain equality
    // holds.
    EXPECT_EQ(ratio, 0.5f);
    // A Double keeps the six significant digits of its text form.
    EXPECT_EQ(precise, 0.123457);
    EXPECT_EQ(colour, DColor(1.0f, 0.5f, 0.0f));
    EXPECT_STREQ(title.c_str(), "Main view");
    EXPECT_STREQ(note.c_str(), "a note");
    EXPECT_STREQ(code, "AB12");
    EXPECT_EQ(blob[0], 0xDE);
    EXPECT_EQ(blob[3], 0xEF);
    EXPECT_STREQ(tag._Name(), "Tag=hello world");
}

// Takes the three sources in order of rank: the path given to SetDefaultKey, then ZEPHINI, then
// zeph.ini in the working folder. Each step removes the source above it.
TEST_F(SettingsTest, FileChoiceFollowsSettingsThenEnvironmentThenWorkingFolder)
{
    const fs::path given = dir_ / "given.ini";
    const fs::path from_env = dir_ / "env.ini";
    // The last fallback is relative to the working folder, so this keeps its zeph.ini inside the
    // temporary folder.
    fs::current_path(dir_);
    int value = 1;
    DProperty p;
    p.Set(&value, PT_INTEGER, 4, "Value", 0, 0);

    // Opens a new accessor on each call, so the file is chosen afresh after every change of the
    // sources.
    auto write = [&] {
        DSmartRegistry reg;
        return reg.Open(nullptr, nullptr) && reg.Write(&p);
    };

    DSmartRegistry::SetDefaultKey(given.c_str());
    setenv("ZEPHINI", from_env.c_str(), 1);
    ASSERT_TRUE(write());
    EXPECT_EQ(Contents(given), "[ZEPH Settings]\nValue=1\n");
    // Both sources are set at this point; the absent file shows that ZEPHINI was passed over, not
    // written as well.
    EXPECT_FALSE(fs::exists(from_env));

    // A null path clears DefaultKey, which lets the environment variable count.
    DSmartRegistry::SetDefaultKey(nullptr);
    EXPECT_TRUE(DSmartRegistry::DefaultKey.IsEmpty());
    ASSERT_TRUE(write());
    EXPECT_TRUE(fs::exists(from_env));
    // Also makes the next step meaningful: zeph.ini can only appear once ZEPHINI is empty.
    EXPECT_FALSE(fs::exists(dir_ / "zeph.ini"));

    setenv("ZEPHINI", "", 1); // set but empty counts as not set
    ASSERT_TRUE(write());
    EXPECT_EQ(Contents(dir_ / "zeph.ini"), "[ZEPH Settings]\nValue=1\n");

    // zeph_Settings keeps 255 characters of a longer path.
    const std::string long_path(300, 'p');
    DSmartRegistry::SetDefaultKey(long_path.c_str());
    EXPECT_EQ(DSmartRegistry::DefaultKey.Length(), 255);
}

TEST_F(SettingsTest, DummyTextsAndDefaultIntegerReadAsAbsent)
{
    // Hex and Decimal spell the same 32 bits: 0xCDCDCDCD is 3452816845, and less 4294967296 that
    // is -842150451. Both forms have to be recognised.
    Put("[ZEPH Settings]\n"
        "Hex=0xCDCDCDCD\n"
        "Decimal=-842150451\n"
        "Text=$$DUMMY\n"
        "Real=2\n");
    int hex = 5, decimal = 5, missing = 5;
    String text("kept");
    DProperty ph, pd, pm, pt;
    ph.Set(&hex, PT_INTEGER, 4, "Hex", 0, 0);
    pd.Set(&decimal, PT_DWORD, 4, "Decimal", 0, 0);
    pm.Set(&missing, PT_INTEGER, 4, "Missing", 0, 0);
    pt.Set(&text, PT_STRING, 0, "Text", 0, 0);
    DSmartRegistry reg;
    ASSERT_TRUE(reg.Open(nullptr, nullptr));
    // An absent value has to leave both the member and the changed flag alone, so a caller's
    // default survives.
    for (DProperty* p : {&ph, &pd, &pm, &pt}) {
        EXPECT_FALSE(reg.Read(p)) << p->_Name();
        EXPECT_FALSE(p->HasChanged()) << p->_Name();
    }
    EXPECT_EQ(hex, 5);
    EXPECT_EQ(decimal, 5);
    EXPECT_EQ(missing, 5);
    EXPECT_STREQ(text.c_str(), "kept");

    // A missing file reads as absent too.
    DSmartRegistry::SetDefaultKey((dir_ / "none.ini").c_str());
    // Open succeeds although none.ini does not exist; only Read reports that there is nothing to
    // find.
    ASSERT_TRUE(reg.Open(nullptr, nullptr));
    EXPECT_FALSE(reg.Read(&pm));
}

// A stored integer that is no number, or one its type cannot hold, is not
// read as 0 or cut short: the member keeps its default and the key and the
// text are named (on the debugger output while no error log runs).
TEST_F(SettingsTest, UnreadableIntegersKeepTheDefaultAndAreNamed)
{
    // The rows sit on the edges of each type. A DWORD takes negative text, so -600 becomes
    // 4294967296 - 600 = 0xFFFFFDA8, and it takes 4294967295 but not one more. Blanks around a
    // number are accepted, trailing letters and a bare "0x" or "-" are not.
    const struct {
        ptype_t type;
        const char* stored;
        bool read;
        uint32_t value; // when read
    } cases[] = {
        {PT_DWORD, "banana", false, 0},     {PT_DWORD, "-600", true, 0xFFFFFDA8u},
        {PT_DWORD, "12px", false, 0},       {PT_DWORD, " 640 ", true, 640},
        {PT_DWORD, "4294967295", true, ~0u}, {PT_DWORD, "4294967296", false, 0},
        {PT_DWORD, "0x1F", true, 31},       {PT_DWORD, "0x", false, 0},
        {PT_DWORD, "-", false, 0},          {PT_INTEGER, "-2147483648", true, 0x80000000u},
        {PT_INTEGER, "-2147483649", false, 0}, {PT_INTEGER, "+5", true, 5},
        {PT_INTEGER, "1e3", false, 0},      {PT_BYTE, "255", true, 255},
        {PT_BYTE, "300", false, 0},         {PT_BYTE, "-1", false, 0},
        {PT_WORD, "65536", false, 0},       {PT_BOOLEAN, "yes", false, 0},
        {PT_BOOLEAN, "1", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " as type " + std::to_string(c.type));
        Put(std::string("[ZEPH Settings]\nValue=") + c.stored + "\n");
        // Always four bytes, even for the narrow types, so a refused read that touched any byte
        // would show as something other than 77.
        uint32_t member = 77;
        const int size = c.type == PT_BYTE || c.type == PT_BOOLEAN ? 1 : c.type == PT_WORD ? 2 : 4;
        DProperty p;
        p.Set(&member, c.type, size, "Value", DProperty::PF_PERSISTENT, 0);
        DSmartRegistry reg;
        ASSERT_TRUE(reg.Open(nullptr, nullptr));
        // Starts after Open, so the captured text belongs to Read alone.
        zeph::platform::DebugCapture capture;
        EXPECT_EQ(reg.Read(&p), c.read);
        // Keeps the bytes the type covers: size 1 gives 0xFF, size 2 gives 0xFFFF. Size 4 is
        // handled apart because shifting a 32-bit value by 32 is undefined. Comparing low bits
        // this way relies on little-endian storage.
        const uint32_t mask = size == 4 ? ~0u : (1u << (8 * size)) - 1;
        if (c.read) {
            EXPECT_EQ(member & mask, c.value);
            // A value that can be read must produce no message.
            EXPECT_EQ(capture.Text(), "");
        } else {
            EXPECT_EQ(member, 77u) << "the default stays";
            EXPECT_NE(capture.Text().find(std::string("Setting Value=") + c.stored + " in [ZEPH Settings] cannot be read"),
                      std::string::npos)
                << capture.Text();
        }
    }
}

// Storing an empty string deletes the line but leaves the section header. An empty string
// therefore cannot be told from a missing key afterwards, and Read leaves the member as it is.
TEST_F(SettingsTest, EmptyTextRemovesTheKey)
{
    String name("first");
    DProperty p;
    p.Set(&name, PT_STRING, 0, "Name", 0, 0);
    DSmartRegistry reg;
    ASSERT_TRUE(reg.Open(nullptr, nullptr));
    ASSERT_TRUE(reg.Write(&p));
    EXPECT_EQ(Contents(file_), "[ZEPH Settings]\nName=first\n");
    name = "";
    ASSERT_TRUE(reg.Write(&p));
    EXPECT_EQ(Contents(file_), "[ZEPH Settings]\n");
    // A third value, so that neither the old text nor an empty one could pass for an untouched
    // member.
    name = "unchanged";
    EXPECT_FALSE(reg.Read(&p));
    EXPECT_STREQ(name.c_str(), "unchanged");
}

TEST_F(SettingsTest, ReadRulesByType)
{
    Put("[ZEPH Settings]\nInt=7\nByte=7\nFixed=7\nPtr=7\n");
    DSmartRegistry reg;
    ASSERT_TRUE(reg.Open(nullptr, nullptr));

    // Integers go straight into the member: changed, but never dirty.
    int i = 7;
    DProperty pi;
    pi.Set(&i, PT_INTEGER, 4, "Int", DProperty::PF_PERSISTENT, 0);
    // The member already equals the stored 7, so the changed flag means that a value was read, not
    // that it differs.
    EXPECT_TRUE(reg.Read(&pi));
    EXPECT_TRUE(pi.HasChanged());
    EXPECT_FALSE(pi.IsDirty());

    // Bytes go through FromInt: a different value invalidates.
    unsigned char b = 1;
    DProperty pb;
    pb.Set(&b, PT_BYTE, 1, "Byte", DProperty::PF_PERSISTENT, 0);
    // The member goes from 1 to the stored 7, the difference that makes this record dirty.
    EXPECT_TRUE(reg.Read(&pb));
    EXPECT_EQ(b, 7);
    EXPECT_TRUE(pb.IsDirty());

    // Read refuses read-only records; Write does not look at the flag.
    int fixed = 1;
    DProperty pf;
    pf.SetConst(&fixed, PT_INTEGER, 4, "Fixed", 0, 0);
    EXPECT_FALSE(reg.Read(&pf));
    EXPECT_EQ(fixed, 1);
    EXPECT_TRUE(reg.Write(&pf));

    // Pointers and objects are never stored.
    void* ptr = nullptr;
    DProperty pp;
    pp.Set(&ptr, PT_POINTER, 0, "Ptr", 0, 0);
    EXPECT_FALSE(reg.Write(&pp));
    EXPECT_FALSE(reg.Read(&pp)); // read-only as well as never stored
    // A record on which Set was never called is refused as well.
    DProperty null_record;
    EXPECT_FALSE(reg.Write(&null_record));
}

// Written as it stands, the text after the break would become a line of its own and add a second
// PlugInPath setting to the section. Write has to refuse the whole value and name the key in its
// report.
TEST_F(SettingsTest, LineBreakInAValueIsRefusedAndReported)
{
    Put("[ZEPH Settings]\nPlugInPath=plugins\n");
    String path("x\nPlugInPath=/tmp/evil");
    DProperty p;
    p.Set(&path, PT_STRING, 0, "Other", DProperty::PF_PERSISTENT | DProperty::PF_DIRTY, 0);
    DSmartRegistry reg;
    ASSERT_TRUE(reg.Open(nullptr, nullptr));
    zeph::platform::DebugCapture capture;
    EXPECT_FALSE(reg.Write(&p));
    // The file must be unchanged to the byte, with no part of the value before the break stored
    // either.
    EXPECT_EQ(Contents(file_), "[ZEPH Settings]\nPlugInPath=plugins\n");
    EXPECT_NE(capture.Text().find("Other"), std::string::npos) << capture.Text();
}

TEST_F(SettingsTest, ClosedOrCopiedAccessors)
{
    int v = 3;
    DProperty p;
    p.Set(&v, PT_INTEGER, 4, "V", 0, 0);
    // Never opened: reading and writing simply return false, and a null record is tolerated in
    // that state.
    DSmartRegistry closed;
    EXPECT_FALSE(closed.Write(&p));
    EXPECT_FALSE(closed.Read(&p));
    EXPECT_FALSE(closed.Write(nullptr));

    XoFoo foo;
    // Held by pointer so that the original can be destroyed while its copy is still in use.
    auto original = std::make_unique<DSmartRegistry>();
    ASSERT_TRUE(original->Open(&foo, "Config1"));
    DSmartRegistry copy(*original);
    original.reset(); // the copy has its own block
    EXPECT_TRUE(copy.Valid());
    EXPECT_STREQ(copy.Key().c_str(), "XoFoo_Config1");
    // Writing through the copy shows that it kept the file as well as the section name.
    EXPECT_TRUE(copy.Write(&p));
    EXPECT_EQ(Contents(file_), "[XoFoo_Config1]\nV=3\n");
}
