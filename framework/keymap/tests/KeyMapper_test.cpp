// The key mapper, scripted: which events fire which actions, the words of
// its commands, and its list read back as commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/kernel/ZephClasses.h"
#include "framework/HxMessages.h"
#include "framework/keymap/HxKeyMapper.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::ScriptResult;
using hxtest::Session;
using hxtest::SessionOptions;

namespace {

// The initialiser is run for its effect, before the tests start; nothing reads the pointer
// afterwards, hence the maybe_unused.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// The way from a Catcher, which is made without arguments, to the transcript. Stage sets it and
// clears it again; while it is null a Catcher writes nothing.
RecordingFrontEnd* g_front_end = nullptr;

// Writes "C: <action>" for every mapped action and "C: TEXT <text>" for
// every text it sees; takes nothing.
ZEPH_CLASS_DESC(Catcher)
class Catcher : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(Catcher)

    bool OnInput(int32_t id, const void* data) override
    {
        // The data of both messages is read as a zero-terminated string, so whoever sends one must
        // pass a string and not null.
        if (g_front_end && id == HXMSG_MAPPEDKEY)
            g_front_end->Write(std::string("C: ") + static_cast<const char*>(data));
        if (g_front_end && id == HXMSG_TEXT)
            g_front_end->Write(std::string("C: TEXT ") + static_cast<const char*>(data));
        // Leaves the input unconsumed. A "consumed" line in a transcript therefore comes from
        // another handler, and a script line that reaches just the catcher shows its "C: " line
        // alone.
        return false;
    }
};
ZEPH_IMPLEMENT_CLASS(Catcher, HxUserInputHandler, "Catcher", "HxCore Test")

// A handler class no user has.
ZEPH_CLASS_DESC(Absent)
class Absent : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(Absent)
};
ZEPH_IMPLEMENT_CLASS(Absent, HxUserInputHandler, "Absent", "HxCore Test")

// A started session whose texts are local, with a catcher after the key
// mapper; the start's lines are dropped.
struct Stage {
    Stage()
    {
        // The mapper looks classes up by name for KEYMAPPER SET, so both must be registered before
        // a script names them; an unknown name ends in "no class", as the NoSuchClass case shows.
        zeph_RegisterClass(&Catcher::_CD);
        zeph_RegisterClass(&Absent::_CD);
        SessionOptions options;
        options.origin = HxOrigin::Local;
        session = std::make_unique<Session>(options);
        started = session->Begin();
        // Needs the user that Begin has made. Texts which the mapper consumes do not get this far,
        // which is how the cases tell a command from ordinary text.
        session->User()->AddInputHandler(new Catcher);
        mapper = static_cast<HxKeyMapper*>(session->User()->FindHandler(&HxKeyMapper::_CD));
        g_front_end = session->FrontEnd();
        session->TakeTranscript();
    }
    // The body runs before the members are destroyed, so a Catcher that still gets input while the
    // session goes down finds null and not a dying front end.
    ~Stage() { g_front_end = nullptr; }

    std::unique_ptr<Session> session;
    bool started = false;
    HxKeyMapper* mapper = nullptr;
};

// The "KEYMAPPER MAP" lines of a transcript.
std::vector<std::string> MapLines(const std::vector<std::string>& transcript)
{
    std::vector<std::string> lines;
    // rfind at position 0 is a prefix test. Cutting five characters drops "TEXT ", so "TEXT
    // KEYMAPPER MAP Catcher K1 KEYDOWN Left" is kept as "KEYMAPPER MAP Catcher K1 KEYDOWN Left".
    for (const std::string& line : transcript)
        if (line.rfind("TEXT KEYMAPPER MAP ", 0) == 0)
            lines.push_back(line.substr(5));
    return lines;
}

} // namespace

TEST(KeyMapper, Cases)
{
    // An expected transcript holds each script line echoed after "> ", then what was written while
    // it ran, then "consumed" if a handler took it. A key that fires nothing leaves its echo
    // alone, as "> key down 77" does in the first case.
    const struct {
        const char* name;
        const char* script;
        std::vector<std::string> expected;
    } cases[] = {
        {"a one-character key word is that character: \"m\" fires on 109, not on 77",
         "KEYMAPPER SET HxUser MovieMode KEYDOWN m\nkey down 77\nkey down 109",
         {"> KEYMAPPER SET HxUser MovieMode KEYDOWN m", "consumed", "> key down 77", "> key down 109",
          "DEBUG: Mapped key received in USER: MovieMode"}},
        {"a longer word beginning with L is the left button",
         "KEYMAPPER SET catcher Click MOUSEDOWN Left\nclick 2\nclick",
         {"> KEYMAPPER SET catcher Click MOUSEDOWN Left", "consumed", "> click 2", "> click", "C: Click"}},
        {"DEFAULT changes an existing mapping only once RESET comes",
         "KEYMAPPER SET Catcher Click onMouseDown Left\nKEYMAPPER DEFAULT Catcher Click MOUSEUP Right\nclick 2\n"
         "click\nKEYMAPPER RESET\nclick\nclick 2",
         {"> KEYMAPPER SET Catcher Click onMouseDown Left", "consumed",
          "> KEYMAPPER DEFAULT Catcher Click MOUSEUP Right",
          "consumed", "> click 2", "> click", "C: Click", "> KEYMAPPER RESET", "consumed", "> click", "> click 2",
          "C: Click"}},
        {"two mappings on one event both fire, in order; one whose class the user lacks fires nothing",
         "KEYMAPPER SET Catcher One KEYUP Q\nKEYMAPPER SET Absent Lost KEYUP Q\nKEYMAPPER SET Catcher Two KEYUP 081\n"
         "key up 81",
         {"> KEYMAPPER SET Catcher One KEYUP Q", "consumed", "> KEYMAPPER SET Absent Lost KEYUP Q", "consumed",
          "> KEYMAPPER SET Catcher Two KEYUP 081", "consumed", "> key up 81", "C: One", "C: Two"}},
        {"lower-case \"keymapper \" is no command and goes on along the chain",
         "keymapper LIST",
         {"> keymapper LIST", "C: TEXT keymapper LIST"}},
        {"words that name nothing do nothing and say so",
         "KEYMAPPER SET Catcher X KEYDOWN 0q\nKEYMAPPER SET Catcher X KEYDOWN\nKEYMAPPER SET Catcher X KEYPRESS A\n"
         "KEYMAPPER SET NoSuchClass X KEYDOWN A\nKEYMAPPER SET Catcher X KEYDOWN Xylophone\nKEYMAPPER FROB\n"
         "KEYMAPPER \nKEYMAPPER LIST",
         {"> KEYMAPPER SET Catcher X KEYDOWN 0q", "DEBUG: KEYMAPPER SET: not a key: 0q", "consumed",
          "> KEYMAPPER SET Catcher X KEYDOWN", "DEBUG: KEYMAPPER SET: needs a class, an action, an event and a key",
          "consumed", "> KEYMAPPER SET Catcher X KEYPRESS A", "DEBUG: KEYMAPPER SET: not an event: KEYPRESS",
          "consumed", "> KEYMAPPER SET NoSuchClass X KEYDOWN A", "DEBUG: KEYMAPPER SET: no class NoSuchClass",
          "consumed", "> KEYMAPPER SET Catcher X KEYDOWN Xylophone", "DEBUG: KEYMAPPER SET: not a key: Xylophone",
          "consumed", "> KEYMAPPER FROB", "DEBUG: KEYMAPPER: unknown command FROB (RESET, LIST, DEFAULT or SET)",
          "consumed", "> KEYMAPPER",
          // The script runner trims its lines: "KEYMAPPER" alone is no command.
          "C: TEXT KEYMAPPER", "> KEYMAPPER LIST", "TEXT KEYMAPPER MAP HxUser MovieMode KEYDOWN M",
          "TEXT KEYMAPPER MAP HxUser SnapShot KEYDOWN 0122",
          "TEXT KEYMAPPER MAP HxContextMenu ContextMenu MOUSEDBLCLICK Left", "consumed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so mappings do not carry over. The last case depends on it:
        // its LIST must show just the three mappings that are there from the start.
        Stage stage;
        ASSERT_TRUE(stage.started);
        // Whole transcripts are compared, so an extra line or a changed order fails as well as a
        // missing line.
        EXPECT_EQ(stage.session->Run(c.script).transcript, c.expected);
    }
}

TEST(KeyMapper, WordsOfKeysAndEvents)
{
    // A one-character word is its character code, so "0" is 48 while "00" is the number 0. A
    // leading zero does not mean octal: "0122" is 122, not 82. Button names match in any case.
    // Refused are a prefix without digits, digits followed by a letter, a single byte beyond ASCII
    // and a number that is too large.
    const struct {
        const char* word;
        bool read;
        hxkey_t key;
    } keys[] = {
        {"0", true, 48},     {"00", true, 0},       {"0122", true, 122}, {"032", true, 32},  {"0x7A", true, 122},
        {"0X1f", true, 31},  {"A", true, 65},       {"m", true, 109},    {"Left", true, 1},  {"rIGHT", true, 2},
        {"Mid", true, 4},    {"0x", false, 0},      {"08a", false, 0},   {"", false, 0},     {"Q2", false, 0},
        {"\xE9", false, 0},  {"099999999999", false, 0},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.word);
        // No row expects -1, so a ParseKey that returns true without storing a key is caught.
        // After a refusal the value is left unchecked.
        hxkey_t key = -1;
        EXPECT_EQ(HxKeyMapper::ParseKey(k.word, key), k.read);
        if (k.read) {
            EXPECT_EQ(key, k.key);
        }
    }
    // Event names match in any case, with or without "on". A number may use the full 32 bits and
    // is kept as the signed value with the same bits: 3028558982 becomes -1266408314. 4294967296
    // is one past that range and is refused, as are 0 and negative numbers.
    const struct {
        const char* word;
        bool read;
        int32_t event;
    } events[] = {
        {"KEYDOWN", true, HXEV_KEYDOWN},      {"onkeyup", true, HXEV_KEYUP},      {"MouseDown", true, HXEV_BUTTONDOWN},
        {"ONMOUSEUP", true, HXEV_BUTTONUP},   {"DBLCLICK", true, HXEV_DBLCLICK},
        {"onMouseDblClick", true, HXEV_DBLCLICK},
        {"3028558982", true, HXEV_KEYDOWN},   {"0xB4842481", true, HXEV_BUTTONUP}, {"0", false, 0},
        {"ON", false, 0},                     {"-5", false, 0},                    {"4294967296", false, 0},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.word);
        int32_t event = 0;
        EXPECT_EQ(HxKeyMapper::ParseEvent(e.word, event), e.read);
        if (e.read) {
            EXPECT_EQ(event, e.event);
        }
    }
}

TEST(KeyMapper, EveryCodeListedReadsBackAsTheSameMapping)
{
    Stage stage;
    ASSERT_TRUE(stage.started);
    HxKeyMapper* mapper = stage.mapper;
    ASSERT_NE(mapper, nullptr);
    // The action name carries the code, so the 256 mappings differ in their action and none
    // replaces another.
    for (hxkey_t code = 0; code < 256; ++code)
        mapper->SetMapping(&Catcher::_CD, ("K" + std::to_string(code)).c_str(), HXEV_KEYDOWN, code);
    // An event without a name is listed as a decimal number: 0x12345678 comes out as 305419896.
    mapper->SetMapping(&Catcher::_CD, "Odd", 0x12345678, 'Z');
    const std::vector<std::string> listed = MapLines(stage.session->Run("KEYMAPPER LIST").transcript);
    // The three mappings present from the start, one for each of the 256 codes, and "Odd": 260
    // lines.
    ASSERT_EQ(listed.size(), 3u + 256u + 1u);
    // The listed word must read back as the same code. Code 48 can be "0", since one character
    // stands for itself, but code 0 needs "00"; a blank would split the command, so 32 is written
    // "032"; lower-case m is "0109" while upper-case M stays a letter.
    const std::vector<std::string> words = {
        "KEYMAPPER MAP Catcher K0 KEYDOWN 00",     "KEYMAPPER MAP Catcher K1 KEYDOWN Left",
        "KEYMAPPER MAP Catcher K32 KEYDOWN 032",  "KEYMAPPER MAP Catcher K48 KEYDOWN 0",
        "KEYMAPPER MAP Catcher K77 KEYDOWN M",    "KEYMAPPER MAP Catcher K109 KEYDOWN 0109",
        "KEYMAPPER MAP Catcher K122 KEYDOWN 0122", "KEYMAPPER MAP Catcher K126 KEYDOWN ~",
        "KEYMAPPER MAP Catcher K255 KEYDOWN 0255", "KEYMAPPER MAP Catcher Odd 305419896 Z",
    };
    for (const std::string& line : words)
        EXPECT_NE(std::find(listed.begin(), listed.end(), line), listed.end()) << line;

    // Every mapping moved away, then each listed line sent back as SET.
    for (int32_t i = 0; i < mapper->GetMappingCount(); ++i) {
        const HxKeyMapper::KeyMapping_t* m = mapper->GetMappingNo(i);
        // The same class and action select the existing mapping, so this changes it in place. No
        // mapping used key 9999 before, so one that the script fails to restore shows up in the
        // second listing.
        mapper->SetMapping(m->target, m->action.c_str(), HXEV_DBLCLICK, 9999);
    }
    std::string script;
    // Only the verb changes: "KEYMAPPER MAP Catcher K77 KEYDOWN M" is sent as "KEYMAPPER SET
    // Catcher K77 KEYDOWN M".
    for (const std::string& line : listed)
        script += "KEYMAPPER SET " + line.substr(std::string("KEYMAPPER MAP ").size()) + "\n";
    script += "KEYMAPPER LIST\n";
    // Order counts in this comparison too: a SET on a known mapping must keep its place in the
    // list.
    EXPECT_EQ(MapLines(stage.session->Run(script).transcript), listed);
}
