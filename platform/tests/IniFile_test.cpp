// The INI reader and writer of the settings file: line-exact updates, the
// private-profile lookups, refusal of texts that would add lines, atomic
// replacement, and a check with Python's configparser as an outside reader.
#include "platform/IniFile.h"
#include "platform/tests/ConfigParserValue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/testing/TempDir.h"

namespace fs = std::filesystem;
using zeph::testing::ConfigParserValue;
using zeph::platform::IniReadInt;
using zeph::platform::IniReadString;
using zeph::platform::IniReadStruct;
using zeph::platform::IniStatus;
using zeph::platform::IniWriteString;
using zeph::platform::IniWriteStruct;

namespace {

// Each test gets its own temporary folder, so tests share no file. The settings file is only named
// here; it comes into being with Put or with a write under test.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        file_ = (dir_ / "zeph.ini").string();
    }

    void Put(const std::string& content) const
    {
        // The stream is a temporary and closes at the end of this statement, so the text is in the
        // file before the next call reads it. Binary mode keeps "\r\n" and "\n" exactly as given.
        std::ofstream(file_, std::ios::binary) << content;
    }
    std::string Get() const
    {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The marker "<absent>" keeps a failed lookup apart from a key whose value is empty.
    std::string Read(const char* section, const char* key) const
    {
        std::string value;
        return IniReadString(file_, section, key, value) ? value : "<absent>";
    }
    // Names in the folder other than the settings file (left-over temporaries).
    int StrayFiles() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            n += e.path().filename() != "zeph.ini";
        return n;
    }

    zeph::testing::TempDir folder_{"zeph-ini"};
    // A reference into folder_, so folder_ must stay declared before it: members are initialised
    // in declaration order.
    const fs::path& dir_ = folder_.path();
    std::string file_;
};

} // namespace

TEST_F(IniFileTest, WrittenValuesReadBackHereAndInConfigParser)
{
    // The values hold characters that mean something elsewhere in an INI file, such as ';', '=',
    // ':' and '%', and UTF-8 bytes; each must come back unchanged from both readers.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"ZEPH Settings", "PlugInPath", "plugins;more plugins"},
        {"ZEPH Settings", "PreferredServices", "DefEngineManager,MyLog"},
        {"XoFoo_Config2", "Colour", "1.00000 0.500000 0.00000"},
        {"XoFoo_Config2", "Ratio", "50% = half: yes"},
        {"XoFoo_Config2", "Greeting", "gr\xC3\xBC\xC3\x9F dich"},
        {"DefEngineManager", "FrameTimeL", "-1"},
    };
    for (const auto& c : cases)
        ASSERT_EQ(IniWriteString(file_, c.section, c.key, c.value), IniStatus::Ok) << c.key;
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.section, c.key), c.value) << c.key;
        EXPECT_EQ(ConfigParserValue(file_, c.section, c.key), c.value) << c.key;
    }
    // Sections stand in the order they were first written to, with one blank line between them and
    // none before the first.
    EXPECT_EQ(Get(),
              "[ZEPH Settings]\n"
              "PlugInPath=plugins;more plugins\n"
              "PreferredServices=DefEngineManager,MyLog\n"
              "\n"
              "[XoFoo_Config2]\n"
              "Colour=1.00000 0.500000 0.00000\n"
              "Ratio=50% = half: yes\n"
              "Greeting=gr\xC3\xBC\xC3\x9F dich\n"
              "\n"
              "[DefEngineManager]\n"
              "FrameTimeL=-1\n");
}

TEST_F(IniFileTest, AnUpdateChangesOneLineAndKeepsEverythingElse)
{
    Put("; toolkit settings\r\n"
        "[ZEPH Settings]\r\n"
        "PlugInPath=plugins\r\n"
        "\r\n"
        "; the engine\r\n"
        "[DefEngineManager]\r\n"
        "  frametimel = 20  \r\n"
        "Other=1");
    // Section and key match without regard to case, and the blanks round key and value are not
    // part of them.
    EXPECT_EQ(Read("defenginemanager", "FRAMETIMEL"), "20");

    ASSERT_EQ(IniWriteString(file_, "DefEngineManager", "FrameTimeL", "30"), IniStatus::Ok);
    // A new key goes below the last entry of its section, before the blank line and the comment
    // that stand above the next header.
    ASSERT_EQ(IniWriteString(file_, "zeph settings", "PreferredServices", "X"), IniStatus::Ok);
    // The added section takes the file's "\r\n" line ends, and "Other=1" gains the line end it
    // lacked, or the new lines would run on from it.
    ASSERT_EQ(IniWriteString(file_, "New", "k", "v"), IniStatus::Ok);
    EXPECT_EQ(Get(),
              "; toolkit settings\r\n"
              "[ZEPH Settings]\r\n"
              "PlugInPath=plugins\r\n"
              "PreferredServices=X\r\n"
              "\r\n"
              "; the engine\r\n"
              "[DefEngineManager]\r\n"
              "frametimel=30\r\n" // the key keeps its spelling
              "Other=1\r\n"
              "\r\n"
              "[New]\r\n"
              "k=v\r\n");
    EXPECT_EQ(ConfigParserValue(file_, "DefEngineManager", "FrameTimeL"), "30");
    EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(IniFileTest, NullValueRemovesTheKeyOnly)
{
    Put("[A]\nx=1\ny=2\n[B]\nx=3\n");
    ASSERT_EQ(IniWriteString(file_, "A", "X", nullptr), IniStatus::Ok);
    EXPECT_EQ(Get(), "[A]\ny=2\n[B]\nx=3\n");
    EXPECT_EQ(Read("A", "x"), "<absent>");
    EXPECT_EQ(Read("B", "x"), "3");

    // Nothing to remove: nothing written, and no file made.
    ASSERT_EQ(IniWriteString(file_, "C", "x", nullptr), IniStatus::Ok);
    EXPECT_EQ(Get(), "[A]\ny=2\n[B]\nx=3\n");
    const std::string missing = (dir_ / "none.ini").string();
    EXPECT_EQ(IniWriteString(missing, "A", "x", nullptr), IniStatus::Ok);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(IniFileTest, LookupsFollowPrivateProfileRules)
{
    Put("top=0\n"
        "[S]\n"
        "; k=commented\n"
        "novalue\n"
        "k=first\n"
        "k=second\n"
        "empty=\n"
        "quoted=\"q\"\n"
        "[S]\n"
        "later=1\n");
    EXPECT_EQ(Read("s", "K"), "first");
    EXPECT_EQ(Read("S", "empty"), "");
    EXPECT_EQ(Read("S", "quoted"), "\"q\""); // returned as written
    EXPECT_EQ(Read("S", "novalue"), "<absent>");
    EXPECT_EQ(Read("S", "later"), "<absent>"); // only the first section of a name
    EXPECT_EQ(Read("S", "top"), "<absent>");
    EXPECT_EQ(Read("T", "k"), "<absent>");
    std::string value;
    EXPECT_FALSE(IniReadString((dir_ / "none.ini").string(), "S", "k", value));
}

TEST_F(IniFileTest, IntegerLookups)
{
    Put("[S]\na=-1\nb=0xCDCDCDCD\nc=abc\nd=\ne= 12 \nf=-842150451\n");
    // The value is taken as 32 bits: "-842150451" and "0xCDCDCDCD" give the same number, since
    // 4294967296 - 842150451 = 0xCDCDCDCD, and "-1" gives all bits set.
    const struct {
        const char* key;
        uint32_t expected;
    } cases[] = {
        {"a", 0xFFFFFFFFu}, {"b", 0xCDCDCDCDu}, {"c", 0u},           {"d", 77u},
        {"e", 12u},         {"f", 0xCDCDCDCDu}, {"missing", 77u},
    };
    // The default 77 is returned for a missing key and for an empty value, but "abc" is present
    // and yields 0.
    for (const auto& c : cases)
        EXPECT_EQ(IniReadInt(file_, "S", c.key, 77), c.expected) << c.key;
}

TEST_F(IniFileTest, ControlCharactersAndBrokenKeysAreRefused)
{
    Put("[S]\nPlugInPath=plugins\n");
    // The rows cover line breaks and other control characters in a value, line breaks in a key or
    // section, a key with '=', a key that would read as a header or comment, a blank key, an empty
    // section and null names.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "Path", "x\n[S]\nPlugInPath=/tmp/evil"},
        {"S", "Path", "x\rPlugInPath=evil"},
        {"S", "Path", "tab\there"},
        {"S", "Path", "bell\x07"},
        {"S", "Path", "del\x7F"},
        {"S", "a\nPlugInPath", "evil"},
        {"S\n[T", "Path", "x"},
        {"S", "a=b", "x"},
        {"S", "[T]", "x"},
        {"S", ";x", "x"},
        {"S", "#x", "x"},
        {"S", " ", "x"},
        {"", "Path", "x"},
        {nullptr, "Path", "x"},
        {"S", nullptr, "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IniWriteString(file_, c.section, c.key, c.value), IniStatus::Refused)
            << (c.key ? c.key : "null") << " = " << c.value;
    }
    EXPECT_EQ(Get(), "[S]\nPlugInPath=plugins\n");
    EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(IniFileTest, StructFormCarriesAChecksum)
{
    // Three bytes become eight hex digits: two for each byte and two for the low byte of their
    // sum.
    const uint8_t bytes[3] = {0x01, 0x02, 0xFF};
    ASSERT_EQ(IniWriteStruct(file_, "S", "Blob", bytes, 3), IniStatus::Ok);
    EXPECT_EQ(Read("S", "Blob"), "0102FF02"); // 0x102 modulo 256
    uint8_t back[3] = {};
    EXPECT_TRUE(IniReadStruct(file_, "S", "Blob", back, 3));
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);

    // In turn: a wrong checksum, no checksum, one byte too many, a character that is no hex digit,
    // and an empty value.
    const struct {
        const char* text;
    } broken[] = {{"0102FF03"}, {"0102FF"}, {"0102FF0200"}, {"01G2FF02"}, {""}};
    for (const auto& b : broken) {
        ASSERT_EQ(IniWriteString(file_, "S", "Blob", b.text), IniStatus::Ok);
        // The 9s would be overwritten by a reader that filled the buffer before it had checked the
        // text.
        uint8_t out[3] = {9, 9, 9};
        EXPECT_FALSE(IniReadStruct(file_, "S", "Blob", out, 3)) << b.text;
        EXPECT_EQ(out[0], 9) << b.text;
    }
    // Lower-case hex is read as well.
    ASSERT_EQ(IniWriteString(file_, "S", "Blob", "0102ff02"), IniStatus::Ok);
    EXPECT_TRUE(IniReadStruct(file_, "S", "Blob", back, 3));
}

TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    // A file-size limit stands in for a full disk: the new file cannot be
    // written completely.
    const std::string original = "[S]\nk=" + std::string(4000, 'a') + "\n";
    // Written before the limit is lowered, since its 4007 bytes are above that limit too.
    Put(original);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Only the soft limit goes down; an ordinary process could not raise a lowered hard limit
    // again.
    small.rlim_cur = 1000;
    // Going over the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write fails with an error that the code under test can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The status is only stored here and checked after the limit is lifted, so that the limit
    // cannot cut short the test's own output.
    const IniStatus status = IniWriteString(file_, "S", "k", std::string(5000, 'b').c_str());
    // The limit goes back before the handler, so no write can meet the low limit with the signal
    // active again.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(status, IniStatus::Failed);
    EXPECT_EQ(Get(), original);
    EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(IniFileTest, ReplacementKeepsModeAndSymbolicLinks)
{
    Put("[S]\nk=1\n");
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    const std::string link = (dir_ / "link.ini").string();
    fs::create_symlink(file_, link);

    // Writing by way of the link must replace the file it points to; a rename onto the link's own
    // name would leave a plain file there.
    ASSERT_EQ(IniWriteString(link, "S", "k", "2"), IniStatus::Ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Get(), "[S]\nk=2\n");
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, BackslashPathsAndNewFiles)
{
    fs::create_directory(dir_ / "Config");
    // Differs from the folder on disk in its separators and in the case of "config"; the existing
    // folder is found all the same, and the new file keeps the name "Zeph.ini" as written.
    const std::string path = dir_.string() + "\\config\\Zeph.ini"; // as a project would write it
    ASSERT_EQ(IniWriteString(path, "ZEPH Settings", "Key", "v"), IniStatus::Ok);
    EXPECT_TRUE(fs::exists(dir_ / "Config" / "Zeph.ini"));
    std::string value;
    EXPECT_TRUE(IniReadString(path, "ZEPH Settings", "key", value));
    EXPECT_EQ(value, "v");

    // A folder that does not exist cannot take the file.
    EXPECT_EQ(IniWriteString((dir_ / "no" / "x.ini").string(), "S", "k", "v"), IniStatus::Failed);
}

TEST_F(IniFileTest, SectionsAndTheirEntriesAreListedInFileOrder)
{
    // "B" and "b" are one section name and "k" and "K" one key, so late=3 and K=2 must not show up
    // in the lists.
    Put("; c\n[B]\nk=1\nK=2\nother = x \n\n[a]\n[b]\nlate=3\n");
    std::vector<std::string> names;
    ASSERT_TRUE(zeph::platform::IniReadSectionNames(file_, names));
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a"})) << "each name once, as first written";
    std::vector<std::pair<std::string, std::string>> entries;
    ASSERT_TRUE(zeph::platform::IniReadSection(file_, "b", entries));
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"k", "1"}, {"other", "x"}}))
        << "the first section of the name, each key once";
    EXPECT_FALSE(zeph::platform::IniReadSection(file_, "missing", entries));

    // An empty section is added once, at the end.
    EXPECT_EQ(zeph::platform::IniAddSection(file_, "New"), IniStatus::Ok);
    // The name exists in another case, so the call succeeds and adds nothing.
    EXPECT_EQ(zeph::platform::IniAddSection(file_, "new"), IniStatus::Ok);
    ASSERT_TRUE(zeph::platform::IniReadSectionNames(file_, names));
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "New"}));
    EXPECT_EQ(zeph::platform::IniAddSection(file_, "bad\nname"), IniStatus::Refused);
    EXPECT_FALSE(zeph::platform::IniReadSectionNames((dir_ / "none.ini").string(), names));
}
