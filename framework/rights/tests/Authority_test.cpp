// The session rights: the table as the server's log-on script sets it
// (through our session server on a loopback port), its activation with the
// user, its closing, and every other source of AUTHORITY lines refused:
// the console, a script file, a model's "ivmsg", a plain OnInput, before
// log-on and between the join and the server's script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "framework/HxMessages.h"
#include "framework/rights/tests/RightsTestSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"

using namespace rightstest;
using mutest::AnyHas;

namespace {

// Never read; it exists for its initialiser, which registers the environment before the tests run.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

using Right = HxAuthority::Right;

// The rights handler's own texts to the front ends, taken.
std::vector<std::string> AuthorityTexts(RightsSession& session)
{
    // Matches at position 0 only, so a text that merely mentions AUTHORITY further on is left out.
    std::vector<std::string> texts;
    for (const std::string& text : session.Texts())
        if (text.rfind("AUTHORITY", 0) == 0)
            texts.push_back(text);
    return texts;
}

} // namespace

// Each case logs on to a server that sends the case's script, then compares the stored rules, the
// answers to single questions and the lines that went past the handler.
TEST(Authority, TheServersScriptSetsTheTable)
{
    struct Ask {
        const char* name;
        const char* object;
        Right right;
    };
    // In the wildcard case "B?" takes exactly one character after the B, so B1 is denied while B12
    // finds no rule and gets DEFAULT. "B1;*" covers both "B1;L2" and "B1;L2;Hall". The run of
    // spaces before a pattern is dropped, but the one inside "Upper floor" stays, as the object
    // pattern runs to the end of the line.
    const struct {
        const char* what;
        std::vector<std::string> script;
        // The order matters: the newest matching rule decides, so a later ALLOW for B1 stands
        // above the earlier DENY and wins.
        std::vector<std::string> rules; // newest first
        std::vector<Ask> asks;
        std::vector<std::string> passed_on; // AUTHORITY lines the handler left to others
    } cases[] = {
        {"every right for everything after other rules leaves one rule",
         {"AUTHORITY DENY LOCATION B1", "AUTHORITY DENY LOCATION B2;L1", "AUTHORITY ALLOW * *"},
         {"AUTHORITY ALLOW * *"},
         {{"LOCATION", "B1", HxAuthority::ALLOW}, {"ANYTHING", "at all", HxAuthority::ALLOW}},
         {}},
        {"of two rules for the same patterns the later decides",
         {"AUTHORITY DENY LOCATION B1", "AUTHORITY ALLOW LOCATION B1", "AUTHORITY ALLOW LOCATION B2",
          "AUTHORITY DENY LOCATION B2"},
         {"AUTHORITY DENY LOCATION B2", "AUTHORITY ALLOW LOCATION B2", "AUTHORITY ALLOW LOCATION B1",
          "AUTHORITY DENY LOCATION B1"},
         {{"LOCATION", "B1", HxAuthority::ALLOW}, {"LOCATION", "B2", HxAuthority::DENY}},
         {}},
        {"a value word in lower case or a missing pattern is no rule and goes on",
         {"AUTHORITY allow x y", "AUTHORITY DENY x", "AUTHORITY PERMIT x y"},
         {},
         {{"x", "y", HxAuthority::DEFAULT}},
         {"AUTHORITY allow x y", "AUTHORITY DENY x", "AUTHORITY PERMIT x y"}},
        {"wildcards, with case; the object pattern is the rest of the line",
         {"AUTHORITY DENY LOCATION B?", "AUTHORITY ALLOW LOCATION B1;*", "AUTHORITY DEFAULT  LOC*   B3;Upper floor"},
         {"AUTHORITY DEFAULT LOC* B3;Upper floor", "AUTHORITY ALLOW LOCATION B1;*", "AUTHORITY DENY LOCATION B?"},
         {{"LOCATION", "B1", HxAuthority::DENY},
          {"LOCATION", "B12", HxAuthority::DEFAULT},
          {"LOCATION", "B1;L2", HxAuthority::ALLOW},
          {"LOCATION", "B1;L2;Hall", HxAuthority::ALLOW},
          {"LOCATION", "B2;L1", HxAuthority::DEFAULT},
          {"location", "B1", HxAuthority::DEFAULT},
          {"LOCATION", "b1", HxAuthority::DEFAULT},
          {"LOCATIONS", "B3;Upper floor", HxAuthority::DEFAULT},
          {"LOCATION", "B3", HxAuthority::DENY}},
         {}},
        {"an empty table answers DEFAULT", {}, {}, {{"LOCATION", "B1", HxAuthority::DEFAULT}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The closed state is static and outlives a handler, so every new session has to begin
        // with it open, or the script of the second case would already be ignored.
        RightsSession session({.script = c.script});
        ASSERT_TRUE(session.LogOn());
        HxAuthority* authority = session.Authority();
        ASSERT_TRUE(authority);
        EXPECT_TRUE(authority->IsActive());
        EXPECT_EQ(Rules(authority), c.rules);
        zephTypes::ArrayVal<zephTypes::String> lines;
        // The return value tells whether there was anything to list, so it is false for an empty
        // table.
        EXPECT_EQ(authority->GetExtendedInfo(lines), !c.rules.empty());
        for (const Ask& ask : c.asks)
            EXPECT_EQ(authority->GetAuthority(ask.name, ask.object), ask.right) << ask.name << " " << ask.object;
        // The recorder hears what the rights handler did not consume; well-formed rules must
        // therefore be missing here and malformed ones present.
        std::vector<std::string> passed_on;
        for (const std::string& text : session.Loop().Recorder()->Texts())
            if (text.rfind("AUTHORITY", 0) == 0)
                passed_on.push_back(text);
        EXPECT_EQ(passed_on, c.passed_on);
        // Holds for the case with no script lines too: the end of the log-on script closes the
        // table, not the first rule.
        EXPECT_TRUE(HxAuthority::IsScriptClosed());
    }
}

// Follows one handler through log-on, stop, restart and a second log-on, to show that activation
// comes back with the user while the right to set rules does not.
TEST(Authority, TheUsersStopEmptiesTheTableAndALaterLogOnChangesNothing)
{
    RightsSession session({.script = {"AUTHORITY DENY LOCATION B1;L2"}});
    ASSERT_TRUE(session.LogOn());
    HxAuthority* authority = session.Authority();
    ASSERT_EQ(Rules(authority), std::vector<std::string>{"AUTHORITY DENY LOCATION B1;L2"});
    // Takes the texts of the log-on, so that the comparison after the stop sees only what the stop
    // caused.
    session.Texts();

    session.User()->Stop();
    EXPECT_EQ(AuthorityTexts(session), std::vector<std::string>{"AUTHORITY INACTIVE"});
    EXPECT_FALSE(authority->IsActive());
    EXPECT_EQ(authority->GetRuleCount(), 0);
    EXPECT_EQ(authority->GetAuthority("LOCATION", "B1;L2"), HxAuthority::DEFAULT);
    EXPECT_TRUE(HxAuthority::IsScriptClosed()) << "for the rest of the program";
    // A second stop must not announce INACTIVE again; the text marks a change of state, not a
    // call.
    session.User()->Stop();
    EXPECT_TRUE(AuthorityTexts(session).empty()) << "inactive already";

    ASSERT_TRUE(session.User()->Start());
    EXPECT_EQ(AuthorityTexts(session), std::vector<std::string>{"AUTHORITY ACTIVE"});
    EXPECT_TRUE(authority->IsActive());

    // The same script again: heard, not taken.
    session.Client()->Logoff();
    // Emptied so that the line looked for below can only come from the second log-on.
    session.Loop().Recorder()->heard.clear();
    ASSERT_TRUE(session.LogOn("Anna"));
    // Both checks are needed: the empty table alone could also mean that the server sent nothing,
    // while the recorded line proves that the script arrived and was passed on.
    EXPECT_EQ(authority->GetRuleCount(), 0);
    EXPECT_TRUE(AnyHas(session.Loop().Recorder()->Texts(), "AUTHORITY DENY LOCATION B1;L2"));
}

// What a user, a page or a model could try: AUTHORITY lines and a script's
// end from every source but the server's script, before the log-on and
// while the client waits for the server's key.
TEST(Authority, OnlyTheServersLogonScriptSetsRights)
{
    RightsSession session({.script = {"AUTHORITY DENY LOCATION B1;L2"}});
    HxUser* user = session.User();
    HxAuthority* authority = session.Authority();
    // The process id keeps test programs running side by side from sharing the file.
    const std::string script = (std::filesystem::temp_directory_path() /
                                ("rights-" + std::to_string(getpid()) + ".hxscript"))
                                   .string();
    {
        // The inner scope closes the stream, so both lines are on disk before a source reads the
        // file.
        std::ofstream out(script);
        out << "AUTHORITY ALLOW * *\nLOGINSCRIPT END\n";
    }
    // The origin is the word expected in the refusal. The script file ignores the text it is
    // handed and replays its own two lines, which count as local like the console's. A trigger
    // typed locally turns into origin "model", and a plain OnInput counts as "session", which is
    // still not enough to set rights.
    const struct {
        const char* what;
        std::function<void(const char*)> send;
        const char* origin;
    } sources[] = {
        {"the console", [&](const char* text) { user->OnText(text, HxOrigin::Local); }, "local"},
        {"a script file", [&](const char*) { user->OnText(("@" + script).c_str(), HxOrigin::Local); }, "local"},
        {"a model's ivmsg",
         [&](const char* text) { user->OnText((std::string("HXTRIGGER ivmsg ") + text).c_str(), HxOrigin::Local); },
         "model"},
        {"a page", [&](const char* text) { user->OnText(text, HxOrigin::Page); }, "page"},
        {"a plain OnInput", [&](const char* text) { user->OnInput(HXMSG_TEXT, text); }, "session"},
    };
    // The rule count and closed state passed in are those that must still hold after every source
    // has tried.
    auto try_all = [&](const char* when, int32_t rules, bool closed) {
        for (const auto& source : sources) {
            SCOPED_TRACE(std::string(source.what) + ", " + when);
            // Transcript and recorder are emptied for each source, so that a refusal left by the
            // previous one cannot satisfy the checks.
            session.Transcript();
            session.Loop().Recorder()->heard.clear();
            // Sent first, because an end taken from the wrong source would close the table and
            // shut out the server's own script later on.
            source.send("LOGINSCRIPT END");
            source.send("AUTHORITY ALLOW * *");
            EXPECT_EQ(authority->GetRuleCount(), rules);
            EXPECT_EQ(HxAuthority::IsScriptClosed(), closed);
            const std::vector<std::string> transcript = session.Transcript();
            EXPECT_TRUE(AnyHas(transcript, std::string("DEBUG: \"AUTHORITY\" refused: origin ") + source.origin))
                << ::testing::PrintToString(transcript);
            const std::vector<std::string> heard = session.Loop().Recorder()->Texts();
            // The refused command is consumed; the trigger's own text
            // ("HXTRIGGER ivmsg ...") goes on to the handlers.
            EXPECT_FALSE(std::any_of(heard.begin(), heard.end(),
                                     [](const std::string& h) { return h.rfind("AUTHORITY ALLOW", 0) == 0; }))
                << "consumed";
            // Unlike the AUTHORITY line, the script's end is not consumed, even when it has no
            // effect on the table.
            EXPECT_TRUE(AnyHas(heard, "LOGINSCRIPT END")) << "left to others";
        }
    };
    try_all("before the log-on", 0, false);
    // Joined; the server's key and script wait in the device.
    ASSERT_TRUE(session.Loop().Logon());
    // These two checks pin down the moment between join and log-on; without them the next round
    // could run in another state and prove nothing about the key exchange.
    ASSERT_TRUE(session.Client()->IsConnected());
    ASSERT_FALSE(session.Client()->IsLoggedOn());
    try_all("during the key exchange", 0, false);

    ASSERT_TRUE(session.Loop().FramesUntil([&] { return session.Client()->IsLoggedOn(); }));
    // The server's rule is taken although ten attempts to end the script came before it, five in
    // each round, which shows that none of them closed the table.
    EXPECT_EQ(Rules(authority), std::vector<std::string>{"AUTHORITY DENY LOCATION B1;L2"});
    EXPECT_TRUE(HxAuthority::IsScriptClosed());
    try_all("after the script", 1, true);
    std::filesystem::remove(script);
}
