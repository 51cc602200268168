// The user's own words and scripts, scripted: what the front end hears and
// what a handler after the user sees (the witness, "W: "), for words typed
// at the console (local).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "Probes.h"
#include "core/render/XoBasicSpectator.h"
#include "framework/app/HxApplication.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using namespace commands_test;
using hxtest::ScriptResult;
using hxtest::Session;
using hxtest::SessionOptions;

namespace {

// AddEnvironment runs while this variable is initialized, so the environment is registered before
// main starts the first test. Nothing reads the variable afterwards, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// A started session whose texts are local, with a witness after the user's
// own words; the start's lines are dropped.
struct Stage {
    // The order matters. The witness joins after Begin, so it hears none of the start, and
    // TakeTranscript then empties what the start wrote, so a test's transcript begins with its own
    // script. The journal goes to the same front end, which puts the witness's lines in sequence
    // with the user's. The lambda keeps this, so a Stage must stay where it was built; the
    // declared destructor and the unique_ptr already rule out copies and moves.
    explicit Stage(std::vector<std::pair<std::string, std::string>> variables = {})
    {
        RegisterClasses();
        SessionOptions options;
        options.origin = HxOrigin::Local;
        options.variables = std::move(variables);
        session = std::make_unique<Session>(options);
        // Fatal assertions cannot be used in a constructor, so the result is kept and each test
        // asserts it before it runs a script.
        started = session->Begin();
        user = session->User();
        witness = new Witness;
        user->AddInputHandler(witness);
        session->TakeTranscript();
        probes::SetJournal([this](const std::string& line) { session->FrontEnd()->Write(line); });
    }
    ~Stage()
    {
        // The journal is taken away before the session ends, because its lambda writes through
        // session and this. Left set, it would be called with a dangling pointer by the next probe
        // that writes.
        probes::SetJournal(nullptr);
        session->End();
    }
    const char* Variable(const char* name) const { return session->App()->GetVariables().GetVariable(name); }

    // Members are destroyed in reverse order, so the witness declared below lets go of its handler
    // before the session is destroyed.
    std::unique_ptr<Session> session;
    bool started = false;
    HxUser* user = nullptr;
    StrongPtr<Witness> witness;
};

// Compares whole lines, not parts of them. The log is shared by the tests of the program, so a
// caller has to clear it first, or a line left by an earlier case would count as a match.
bool Logged(const std::string& text)
{
    for (const std::string& line : hxtest::Log())
        if (line == text)
            return true;
    return false;
}

} // namespace

TEST(UserWords, Cases)
{
    // Each row runs in a Stage of its own: the script is played, the whole transcript is compared
    // line by line, then check looks at state the transcript cannot show.
    const struct {
        const char* name;
        const char* script;
        // A line with "> " echoes the script and one with "W: " proves that the text got past the
        // user's own words. A text without a "W: " line therefore ended at the user, as "pp root"
        // does in the first row.
        std::vector<std::string> expected;
        // May be null. The BGCOLOR rows read the packed colour here: "0.5 -0.5 1" has to give
        // 0xFF8000FF, with alpha FF, red 0.5 as 80, green -0.5 raised to 00 and blue 1 as FF. A
        // 200 is taken as it stands and gives C8.
        std::function<void(Stage&)> check;
    } cases[] = {
        {"\"pp root\" in lower case is the user's word and ends there; with two blanks it goes on",
         "pp root\nPP  ROOT",
         {"> pp root", "> PP  ROOT", "W: PP  ROOT (local)"},
         nullptr},
        {"SET keeps the value's leading blank under the trimmed name; an unset name shows so",
         "SET a = b\nSET x",
         {"> SET a = b", "DEBUG: a= b", "W: SET a = b (local)", "> SET x", "DEBUG: x=(value not set)",
          "W: SET x (local)"},
         [](Stage& s) { EXPECT_STREQ(s.Variable("a"), " b"); }},
        {"CREATE of a class the user has: the duplicate line, nothing made, and the text goes on",
         "CREATE witness",
         {"> CREATE witness", "W: CREATE witness (local)"},
         [](Stage&) {
             // The transcript looks the same whether CREATE succeeds or not, so the outcome is
             // read from the log.
             EXPECT_TRUE(Logged("Not adding duplicate handler Witness"));
             // The stage's own witness was made with new and is not counted here. A count of 1
             // would mean that CREATE built an object before it noticed the duplicate.
             EXPECT_EQ(Witness::_CD.GetInstances(), 0) << "none made through the descriptor";
         }},
        {"CREATE of a handler class adds it, says so, and the text goes on",
         "CREATE Bystander\nCREATE NoSuchClass",
         {"> CREATE Bystander", "W: CREATE Bystander (local)", "> CREATE NoSuchClass",
          "W: CREATE NoSuchClass (local)"},
         [](Stage& s) {
             // The lookup goes by class descriptor, so this shows that the new handler is in the
             // user's list and was not merely created.
             EXPECT_NE(s.user->FindHandler(&Bystander::_CD), nullptr);
             EXPECT_TRUE(Logged("Created Handler Bystander"));
             EXPECT_TRUE(Logged("Handler not found: NoSuchClass"));
         }},
        {"a debug text is a text, never a format; INFO lists the handlers",
         "zeph_debug 100% %s%n%x\nINFO",
         {"> zeph_debug 100% %s%n%x", "DEBUG: 100% %s%n%x", "consumed", "> INFO", "DEBUG: Extended Info",
          "DEBUG: -------------", "DEBUG: *** Test puppet", "DEBUG: *** Skylume KeyMapper", "DEBUG: *** Skylume ContextMenu", "DEBUG: *** Witness",
          "DEBUG: -------------", "W: INFO (local)"},
         nullptr},
        {"BGCOLOR: a fraction below 0 counts as 0",
         "BGCOLOR 0.5 -0.5 1",
         {"> BGCOLOR 0.5 -0.5 1", "W: BGCOLOR 0.5 -0.5 1 (local)"},
         [](Stage& s) { EXPECT_EQ(s.user->GetSpectator()->GetViewport().GetBackgroundColor().argb, 0xFF8000FFu); }},
        {"BGCOLOR: reading stops at a word that is no number; the rest are 0",
         "BGCOLOR 200 x 7",
         {"> BGCOLOR 200 x 7", "W: BGCOLOR 200 x 7 (local)"},
         [](Stage& s) { EXPECT_EQ(s.user->GetSpectator()->GetViewport().GetBackgroundColor().argb, 0xFFC80000u); }},
        {"MAKEACALLTO without a session",
         "MAKEACALLTO bob",
         {"> MAKEACALLTO bob", "DEBUG: Asking bob to call me", "ERROR: You are not logged on!",
          "W: MAKEACALLTO bob (local)"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the stage is built, so that Logged finds only lines from this row's
        // session.
        hxtest::Log().clear();
        // A fresh session for each row keeps variables, added handlers and the background colour
        // of one row out of the next.
        Stage stage;
        ASSERT_TRUE(stage.started);
        const ScriptResult result = stage.session->Run(c.script);
        EXPECT_EQ(result.transcript, c.expected);
        if (c.check)
            c.check(stage);
    }
}

// "HXTRIGGER " runs the trigger command and the text goes on to the
// handlers, whether the trigger took it or not.
TEST(UserWords, TriggerCommandsGoOnToTheHandlers)
{
    Stage stage;
    ASSERT_TRUE(stage.started);
    // The first line names a trigger and gives it a text, the second a word that no trigger is
    // expected to know. Both have to reach the witness.
    const ScriptResult result = stage.session->Run("HXTRIGGER frontend hello\nHXTRIGGER nosuchword");
    const auto has = [&](const std::string& line) {
        for (const std::string& l : result.transcript)
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    };
    bool told = false;
    // The echo and the witness's line contain "hello" too, but both also contain "HXTRIGGER". Only
    // a line with the first and without the second can come from the trigger itself.
    for (const std::string& l : result.transcript)
        told = told || (l.find("hello") != std::string::npos && l.find("HXTRIGGER") == std::string::npos);
    EXPECT_TRUE(told) << "the trigger ran: " << ::testing::PrintToString(result.transcript);
    EXPECT_TRUE(has("W: HXTRIGGER frontend hello (local)")) << ::testing::PrintToString(result.transcript);
    EXPECT_TRUE(has("W: HXTRIGGER nosuchword (local)")) << ::testing::PrintToString(result.transcript);
}

TEST(UserWords, MovieModeIdlesUnlessShiftAndControlAreDown)
{
    // Declared before the stage, so the folder object outlives the session that writes into it.
    TempFolder temp;
    // Names the capture folder itself, where the MOVIEREC test below gives only the project folder
    // and finds its files in Capture under it.
    Stage stage({{"CaptureDir", temp / "capture"}});
    ASSERT_TRUE(stage.started);
    // The key is mapped and reported as MovieMode even without 16 and 17 held. Only the capture is
    // withheld, which the empty folder shows.
    const ScriptResult idle = stage.session->Run("key down 77\nframes 2\nkey up 77");
    EXPECT_EQ(idle.transcript, (std::vector<std::string>{"> key down 77",
                                                         "DEBUG: Mapped key received in USER: MovieMode",
                                                         "> frames 2", "> key up 77"}));
    EXPECT_TRUE(FilesIn(temp.Path() / "capture").empty());

    // 16 and 17 stay down for the whole script. The first press of 77 starts the capture, two
    // frames become Capt0000 and Capt0001, the key goes up, and the second press stops it. The
    // last two frames must leave no file.
    stage.session->Run("key down 16\nkey down 17\nkey down 77\nframes 2\nkey up 77\nkey down 77\nframes 2");
    EXPECT_EQ(FilesIn(temp.Path() / "capture"), (std::vector<std::string>{"Capt0000.tga", "Capt0001.tga"}))
        << "two frames between the toggles";
    EXPECT_EQ(Identify(temp / "capture/Capt0000.tga"), "TGA 640x480");
}

TEST(UserWords, MovieRecordWritesTargaFramesUntilZeroStopsIt)
{
    TempFolder temp;
    Stage stage({{"ProjectDir", temp.Path().string() + "/"}});
    ASSERT_TRUE(stage.started);
    // Three frames give Capt0000 to Capt0002, the second MOVIEREC 25 restarts, and its one frame
    // becomes Capt0003. After MOVIEREC 0 the next two frames write nothing, and each SNAP adds one
    // picture.
    stage.session->Run("MOVIEREC 25\nframes 3\nMOVIEREC 25\nframes 1\nMOVIEREC 0\nframes 2\nSNAP\nSNAP");
    // A restart begins a new grabber, counting from 0 again but passing the
    // numbers taken (frames are never replaced); the snapshots are numbered
    // for the whole library.
    std::vector<std::string> frames, snapshots;
    // Whatever does not begin with "Capt" is counted as a snapshot, so a stray file in the folder
    // also fails the count of two.
    for (const std::string& name : FilesIn(temp.Path() / "Capture"))
        (name.rfind("Capt", 0) == 0 ? frames : snapshots).push_back(name);
    EXPECT_EQ(frames, (std::vector<std::string>{"Capt0000.tga", "Capt0001.tga", "Capt0002.tga", "Capt0003.tga"}));
    for (const std::string& frame : frames)
        EXPECT_EQ(Identify(temp / ("Capture/" + frame)), "TGA 640x480") << frame;
    ASSERT_EQ(snapshots.size(), 2u);
    for (const std::string& snapshot : snapshots) {
        // Only the prefix is compared, because the number after it depends on the snapshots taken
        // earlier in the same process.
        EXPECT_EQ(snapshot.substr(0, 5), "frame");
        EXPECT_EQ(Identify(temp / ("Capture/" + snapshot)), "JPEG 640x480") << snapshot;
    }
}

// ---- scripts -------------------------------------------------------------------------

TEST(Scripts, LinesAreCutTrimmedAndSkipped)
{
    TempFolder temp;
    // One line for each rule: a comment, an empty line, one of blanks, one that is too long, a
    // padded one, and line ends written as CR LF, LF and a lone CR. The NUL is added as a
    // std::string of length 1, since a literal would end at it and lose what follows.
    const std::string script = temp.Write("lines.hxscript", "# a comment\n\n   \t \n" + std::string(300, 'x') +
                                                                "\r\n  padded  \n\rB\rC\n" + std::string(1, '\0') +
                                                                "D");
    Stage stage;
    ASSERT_TRUE(stage.started);
    const ScriptResult result = stage.session->Run("@" + script);
    // The 300 x's arrive as two texts of 255 and 45. The comment and the blank lines leave no
    // trace, and the NUL before D does not swallow it. The "@" text itself stops at the user, so
    // the witness never gets it.
    EXPECT_EQ(result.transcript,
              (std::vector<std::string>{"> @" + script, "DEBUG: Running script file: \"" + script + "\"",
                                        "W: " + std::string(255, 'x') + " (local)",
                                        "W: " + std::string(45, 'x') + " (local)", "W: padded (local)",
                                        "W: B (local)", "W: C (local)", "W: D (local)",
                                        "DEBUG: Finished script file: \"" + script + "\"", "consumed"}));
}

TEST(Scripts, ANestedScriptFinishesFirstAndNoScriptRunsItself)
{
    TempFolder temp;
    const std::string inner = temp.Write("inner.hxscript", "TWO\n");
    // The path is worked out before the file is written, because the script has to contain its own
    // name.
    const std::string outer = temp / "outer.hxscript";
    // The script calls itself in three spellings: as it is, through "./" in another case, and
    // through "sub/..". If one of them ran, ONE would be heard again and the script would call
    // itself without end.
    temp.Write("outer.hxscript", "ONE\n@" + inner + "\nTHREE\n@" + outer + "\n@" + (temp / "./OUTER.hxscript") +
                                     "\n@" + (temp / "sub/../outer.hxscript") + "\nFOUR\n");
    Stage stage;
    ASSERT_TRUE(stage.started);
    const ScriptResult result = stage.session->Run("@" + outer);
    // The inner script's lines stand complete between ONE and THREE. The three calls of itself
    // leave no line at all, and the script carries on to FOUR.
    EXPECT_EQ(result.transcript,
              (std::vector<std::string>{"> @" + outer, "DEBUG: Running script file: \"" + outer + "\"",
                                        "W: ONE (local)", "DEBUG: Running script file: \"" + inner + "\"",
                                        "W: TWO (local)", "DEBUG: Finished script file: \"" + inner + "\"",
                                        "W: THREE (local)", "W: FOUR (local)",
                                        "DEBUG: Finished script file: \"" + outer + "\"", "consumed"}));
}

TEST(Scripts, StartScriptsRunAfterTheProjectSettingsAsLocalCommands)
{
    TempFolder temp;
    // The file directly in Skylume is run for both projects below, the one in Demo only when the
    // project has that name.
    temp.Write("config/Skylume/autoexec.hxscript", "FIRST\nSET Started=yes\n");
    temp.Write("config/Skylume/Demo/autoexec.hxscript", "SECOND\n");
    // Where a project named "../x" would lead.
    temp.Write("config/x/autoexec.hxscript", "ESCAPED\n");
    // Copied into a string, since the text getenv points to may change once setenv is called.
    const std::string previous = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    // Has to be set before the sessions are made, because the start scripts run inside Begin.
    setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    RegisterClasses();
    const std::string scripts = temp / "config/Skylume";
    for (const char* project : {"Demo", "../x"}) {
        SCOPED_TRACE(project);
        SessionOptions options;
        options.project = project;
        // The witness comes in through Modules, as one added after Begin, the way Stage does it,
        // would miss the start scripts.
        options.variables = {{"Modules", "Witness"}};
        Session session(options);
        probes::SetJournal([&session](const std::string& line) { session.FrontEnd()->Write(line); });
        ASSERT_TRUE(session.Begin());
        // The common script follows the project settings, and USER_STARTED comes only after the
        // last script. No origin is set in these options, yet the witness reports the commands as
        // local.
        std::vector<std::string> expected = {
            "TEXT HXVERSION 2.6",
            "TEXT PROJECTSETTING Modules=Witness",
            "DEBUG: Running script file: \"" + scripts + "/autoexec.hxscript\"",
            "TEXT CONTEXTMENU ACTIVE",
            "W: FIRST (local)",
            "DEBUG: Started=yes",
            "W: SET Started=yes (local)",
            "DEBUG: Finished script file: \"" + scripts + "/autoexec.hxscript\"",
        };
        if (std::string(project) == "Demo") {
            expected.insert(expected.end(), {"DEBUG: Running script file: \"" + scripts + "/Demo/autoexec.hxscript\"",
                                             "W: SECOND (local)",
                                             "DEBUG: Finished script file: \"" + scripts +
                                                 "/Demo/autoexec.hxscript\""});
        } else {
            // The refusal stands where Demo has its second script. Since the whole transcript is
            // compared, an ESCAPED from config/x would fail the test.
            expected.push_back("DEBUG: The project name \"../x\" is no plain folder name: its start script is "
                               "skipped");
        }
        expected.push_back("USER_STARTED");
        EXPECT_EQ(session.TakeTranscript(), expected);
        // The lambda refers to this pass's session, so it is removed before that session goes out
        // of scope.
        probes::SetJournal(nullptr);
    }
    // A configuration folder too long to be one runs no start script at all.
    setenv("XDG_CONFIG_HOME", ("/" + std::string(300, 'c')).c_str(), 1);
    {
        Session session;
        ASSERT_TRUE(session.Begin());
        const std::vector<std::string> lines = session.TakeTranscript();
        // Only this one line is looked for. The folder name has 300 characters, more than the 255
        // that common file systems allow for a name.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "DEBUG: No configuration folder (XDG_CONFIG_HOME or HOME): the start scripts are skipped"),
                  lines.end());
    }
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}
