// Every command from every origin: an allowed command acts, a refused one
// does nothing but write one debug line naming the word and the origin
// (whether its text then goes on to the handlers is the word's own rule).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "Probes.h"
#include "core/kernel/ZephClasses.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/keymap/HxKeyMapper.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using namespace commands_test;
using hxtest::Session;
using hxtest::SessionOptions;
namespace fs = std::filesystem;

namespace {

// Drives the user's command interpreter through a real session and compares three things: the
// lines written, the state left behind, and whether the origin was entitled to the command. Stage
// builds the folders and the session, and its Send returns the lines one command wrote. The first
// test runs a table of commands against the origins and expects effect and permission to agree.
// The later tests take single rules further: scripts, plug-in names, key mappings, capture files
// and saved trees. Class registrations outlast a Stage's variables and files, so tests that ask
// whether a plug-in's class is known depend on none having loaded it earlier in the process.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

const HxOrigin kOrigins[] = {HxOrigin::Session, HxOrigin::Model, HxOrigin::Page, HxOrigin::Project,
                             HxOrigin::Local};

// A project folder with a script, a folder outside it with another, and a
// link from the project to the outside one; a started session on the
// project, with a witness after the user's own words.
struct Stage {
    // Files and the link are made first, then the session starts with ProjectDir already set. The
    // witness joins after Begin, and the transcript is emptied last, so a test's first Send does
    // not see the start-up lines.
    Stage()
    {
        RegisterClasses();
        project = temp / "project";
        outside = temp / "outside";
        temp.Write("project/inside.hxscript", "SET Ran=inside\n");
        temp.Write("outside/out.hxscript", "SET Ran=outside\n");
        // The link's own path lies in the project folder while its target does not, so a check of
        // the path as written would wrongly let it through.
        fs::create_symlink(outside + "/out.hxscript", project + "/link.hxscript");
        SessionOptions options;
        options.variables = {{"ProjectDir", project + "/"}};
        session = std::make_unique<Session>(options);
        started = session->Begin();
        user = session->User();
        user->AddInputHandler(new Witness);
        session->TakeTranscript();
        // The journal is global and this callback holds the Stage's address, so it must be cleared
        // before the Stage goes; the destructor does that.
        probes::SetJournal([this](const std::string& line) { session->FrontEnd()->Write(line); });
    }
    // Stops a recording that a test left running, as Local so that the command is not refused. The
    // journal is detached before End, so whatever the session does while ending no longer writes
    // through this Stage.
    ~Stage()
    {
        user->OnText("MOVIEREC 0", HxOrigin::Local);
        probes::SetJournal(nullptr);
        session->End();
    }
    HxSettings& Variables() { return session->App()->GetVariables(); }
    std::string Variable(const char* name) const
    {
        const char* value = session->App()->GetVariables().GetVariable(name);
        return value ? value : "(unset)";
    }
    // The lines the command wrote, its witness's line left out.
    std::vector<std::string> Send(const std::string& command, HxOrigin origin)
    {
        // Lines left from earlier steps are dropped first, so the result belongs to this command
        // alone. The filter goes by prefix: for "SET Colour=blue" it drops "W: SET Colour=blue
        // (page)", but a witness line for a command inside a script stays, because it does not
        // begin with the "@" command that was sent.
        session->TakeTranscript();
        user->OnText(command.c_str(), origin);
        std::vector<std::string> lines;
        for (const std::string& line : session->TakeTranscript())
            if (line.rfind("W: " + command, 0) != 0)
                lines.push_back(line);
        return lines;
    }

    // Declared before the session and therefore destroyed after it, so the folder is still there
    // while the session goes down.
    TempFolder temp;
    std::string project, outside;
    std::unique_ptr<Session> session;
    bool started = false;
    // Borrowed from the session; nothing here deletes it.
    HxUser* user = nullptr;
};

// For "SET ProjectDir" and Page this gives: DEBUG: "SET ProjectDir" refused: origin page.
std::string Refusal(const std::string& word, HxOrigin origin)
{
    return "DEBUG: \"" + word + "\" refused: origin " + HxOriginName(origin);
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

// Runs the rows one after another in a single session, so a cell's leftovers could pass for the
// next cell's effect. That is why a row brings its own reset, and why the KEYMAPPER row, which has
// none, uses a different mapping name for each origin.
TEST(Origins, EachCommandByEachOrigin)
{
    Stage s;
    ASSERT_TRUE(s.started);
    // Has to precede the SAVETRE row, which takes its file name from the group. Taken as a path
    // from the project folder, this name would end in the parent of the temporary folder; the row
    // expects x.tre in the project folder and in neither folder above it.
    s.session->World()->SetName("..\\..\\x");
    const int32_t loose_before = NotAHandler::_CD.GetInstances();
    // The name is captured by value, since the returned check outlives this call. The scripts set
    // Ran to "inside" or "outside"; after a refusal the reset has left it unset, so the check is
    // false.
    auto ran = [&](const char* which) {
        return [&s, which](HxOrigin, const auto&) { return s.Variable("Ran") == which; };
    };
    auto fixed = [](std::string command) { return [command](HxOrigin) { return command; }; };

    const struct {
        const char* name;
        // A function of the origin, because the KEYMAPPER row builds its mapping name from it.
        std::function<std::string(HxOrigin)> command;
        // The least trusted origin that may use it.
        HxOrigin least;
        // The word the refusal line names.
        const char* word;
        // Whether it acted, from what it left and the lines it wrote; null:
        // nothing to see but the absence of the refusal line.
        std::function<bool(HxOrigin, const std::vector<std::string>&)> acted;
        // Called before and after a cell, so it must also bear having nothing to undo, as after a
        // refused command. Null where nothing needs undoing.
        std::function<void()> reset;
        // The local cell is another test's.
        bool skip_local = false;
    } rows[] = {
        {"@ a script in the project folder", fixed("@" + s.project + "/inside.hxscript"), HxOrigin::Model, "@",
         ran("inside"), [&] { s.Variables().RemoveVariable("Ran"); }},
        {"@ a script outside it", fixed("@" + s.outside + "/out.hxscript"), HxOrigin::Local, "@", ran("outside"),
         [&] { s.Variables().RemoveVariable("Ran"); }},
        {"@ through \"../\"", fixed("@" + s.project + "/../outside/out.hxscript"), HxOrigin::Local, "@",
         ran("outside"), [&] { s.Variables().RemoveVariable("Ran"); }},
        {"@ through a link pointing out", fixed("@" + s.project + "/link.hxscript"), HxOrigin::Local, "@",
         ran("outside"), [&] { s.Variables().RemoveVariable("Ran"); }},
        {"LOADPLUG", fixed("LOADPLUG TestPlugIn"), HxOrigin::Local, "LOADPLUG",
         [](HxOrigin, const auto&) { return zeph_FindClassDescByName("TestPlugInObject") != nullptr; }, nullptr,
         true},
        {"MEMDUMP", fixed("MEMDUMP " + s.project + "/mem_"), HxOrigin::Local, "MEMDUMP",
         [&](HxOrigin, const auto&) {
             // The command's argument is a prefix for two file names, and both files must be
             // there.
             return fs::exists(s.project + "/mem_virt.bmp") && fs::exists(s.project + "/mem_heap.bmp");
         },
         [&] {
             fs::remove(s.project + "/mem_virt.bmp");
             fs::remove(s.project + "/mem_heap.bmp");
         }},
        {"PP", fixed("PP"), HxOrigin::Local, "PP", nullptr, nullptr},
        {"CREATEDEBUG", fixed("CREATEDEBUG Bystander"), HxOrigin::Local, "CREATEDEBUG",
         [&](HxOrigin, const auto&) { return s.user->GetDebugHandler() != nullptr; },
         [&] { s.user->SetDebugHandler(nullptr); }},
        {"CREATE of a class that is no handler", fixed("CREATE NotAHandler"), HxOrigin::Model, "CREATE",
         [](HxOrigin, const auto& lines) { return Has(lines, "DEBUG: AddInputHandler: NULL HxUserInputHandler"); },
         nullptr},
        {"CREATE of a handler", fixed("CREATE Bystander"), HxOrigin::Model, "CREATE",
         [&](HxOrigin, const auto&) { return s.user->FindHandler(&Bystander::_CD) != nullptr; },
         [&] { s.user->RemoveInputHandler(s.user->FindHandler(&Bystander::_CD)); }},
        {"SET ProjectDir=", fixed("SET ProjectDir=" + s.outside), HxOrigin::Local, "SET ProjectDir",
         [&](HxOrigin, const auto&) { return s.Variable("ProjectDir") == s.outside; },
         [&] { s.Variables().SetVariable("ProjectDir", variant_t((s.project + "/").c_str())); }},
        // Where the guide lines and the upload's session text come from.
        {"SET GuideLineXml=", fixed("SET GuideLineXml=http://127.0.0.1:9/g.xml"), HxOrigin::Local,
         "SET GuideLineXml",
         [&](HxOrigin, const auto&) { return s.Variable("GuideLineXml") == "http://127.0.0.1:9/g.xml"; },
         [&] { s.Variables().RemoveVariable("GuideLineXml"); }},
        {"SET SessionCooky=", fixed("SET SessionCooky=stolen"), HxOrigin::Local, "SET SessionCooky",
         [&](HxOrigin, const auto&) { return s.Variable("SessionCooky") == "stolen"; },
         [&] { s.Variables().RemoveVariable("SessionCooky"); }},
        {"SET Colour=", fixed("SET Colour=blue"), HxOrigin::Session, "SET Colour",
         [&](HxOrigin, const auto&) { return s.Variable("Colour") == "blue"; },
         [&] { s.Variables().RemoveVariable("Colour"); }},
        {"SAVETRE of a group named ..\\..\\x", fixed("SAVETRE"), HxOrigin::Page, "SAVETRE",
         [&](HxOrigin, const auto&) {
             return fs::exists(s.project + "/x.tre") && !fs::exists(s.temp / "x.tre") &&
                    !fs::exists(s.temp.Path().parent_path() / "x.tre");
         },
         [&] { fs::remove(s.project + "/x.tre"); }},
        {"MOVIEREC", fixed("MOVIEREC 25"), HxOrigin::Page, "MOVIEREC",
         [&](HxOrigin, const auto&) {
             // The command starts the recording but a picture needs a frame, so one is driven
             // here. Exactly one file is expected; a refused command leaves no Capt0000.tga and
             // the comparison is false.
             s.session->App()->DoFrame();
             return FilesIn(s.project + "/Capture") == std::vector<std::string>{"Capt0000.tga"};
         },
         [&] {
             // Recording stops before the folder goes, so no later frame writes into it again, and
             // the next origin starts at Capt0000.tga.
             s.user->OnText("MOVIEREC 0", HxOrigin::Local);
             fs::remove_all(s.project + "/Capture");
         }},
        {"KEYMAPPER SET",
         [](HxOrigin origin) {
             // Mappings from earlier origins stay in place, so the name tells them apart: Page
             // makes Wave_page, and the check for Project looks for Wave_project.
             return std::string("KEYMAPPER SET Witness Wave_") + HxOriginName(origin) + " KEYDOWN W";
         },
         HxOrigin::Page, "KEYMAPPER SET",
         [&](HxOrigin origin, const auto&) {
             // Clears the transcript, then presses and releases the key. The witness line has to
             // show the origin that made the mapping, as in "W: mapped Wave_page (page)".
             s.session->TakeTranscript();
             s.user->OnInput(HXEV_KEYDOWN, HxEventData('W'));
             s.user->OnInput(HXEV_KEYUP, HxEventData('W'));
             const std::string name = HxOriginName(origin);
             return Has(s.session->TakeTranscript(), "W: mapped Wave_" + name + " (" + name + ")");
         },
         nullptr},
    };

    for (const auto& row : rows) {
        for (const HxOrigin origin : kOrigins) {
            // Loading the plug-in here would register its class, and the next test begins by
            // asserting that the class is unknown.
            if (origin == HxOrigin::Local && row.skip_local)
                continue;
            SCOPED_TRACE(std::string(row.name) + " from " + HxOriginName(origin));
            if (row.reset)
                row.reset();
            const std::vector<std::string> lines = s.Send(row.command(origin), origin);
            // LOADPLUG from Page, for example: the row asks for Local, so allowed is false, the
            // lines must be the one refusal, and the plug-in's class must still be unknown.
            const bool allowed = HxAllows(origin, row.least);
            if (!allowed) {
                // Compares the whole list, so a refused command that writes anything further
                // fails. An allowed one may write other lines, such as those around a script.
                EXPECT_EQ(lines, std::vector<std::string>{Refusal(row.word, origin)});
            } else {
                EXPECT_FALSE(Has(lines, Refusal(row.word, origin))) << lines.size();
            }
            if (row.acted) {
                // Works in both directions: it fails when an allowed command does nothing and also
                // when a refused one acts in spite of its refusal line.
                EXPECT_EQ(row.acted(origin, lines), allowed) << ::testing::PrintToString(lines);
            }
            if (row.reset)
                row.reset();
        }
    }
    EXPECT_EQ(NotAHandler::_CD.GetInstances(), loose_before) << "never constructed";
}

// A script's commands keep the origin of whoever started it. Page may run the file, yet the
// LOADPLUG line in it is refused as Page's. The refused run has to come first, since the Local run
// registers the class.
TEST(Origins, APageScriptCannotLoadAPlugInTheConsoleCan)
{
    Stage s;
    ASSERT_TRUE(s.started);
    const std::string script = s.temp.Write("project/load.hxscript", "LOADPLUG TestPlugIn\n");
    ASSERT_EQ(zeph_FindClassDescByName("TestPlugInObject"), nullptr);
    // Run as the script's file is found, links followed.
    const std::string found = fs::canonical(script).string();
    // The witness's line for LOADPLUG shows that the refused text still went on to the handlers.
    EXPECT_EQ(s.Send("@" + script, HxOrigin::Page),
              (std::vector<std::string>{"DEBUG: Running script file: \"" + found + "\"",
                                        Refusal("LOADPLUG", HxOrigin::Page), "W: LOADPLUG TestPlugIn (page)",
                                        "DEBUG: Finished script file: \"" + found + "\""}));
    EXPECT_EQ(zeph_FindClassDescByName("TestPlugInObject"), nullptr);
    s.Send("@" + script, HxOrigin::Local);
    EXPECT_NE(zeph_FindClassDescByName("TestPlugInObject"), nullptr);
}

// A class name may carry a plug-in's name before the dot. CREATE, REMOVE and KEYMAPPER SET all
// take such names, and none of them may load the plug-in for these origins.
TEST(Origins, BelowLocalNoClassNameLoadsAPlugIn)
{
    Stage s;
    ASSERT_TRUE(s.started);
    ASSERT_EQ(zeph_FindClassDescByName("XoNetworkClientDP81"), nullptr);
    for (const HxOrigin origin : {HxOrigin::Project, HxOrigin::Page, HxOrigin::Model}) {
        SCOPED_TRACE(HxOriginName(origin));
        s.Send("CREATE zephNet.XoNetworkClientDP81", origin);
        s.Send("REMOVE zephNet.", origin);
        // An origin below Page gets the refusal line for KEYMAPPER SET instead of the
        // missing-class line, so it is left out here.
        if (HxAllows(origin, HxOrigin::Page)) {
            EXPECT_EQ(s.Send("KEYMAPPER SET zephNet.XoNetworkClientDP81 Go KEYDOWN G", origin),
                      std::vector<std::string>{"DEBUG: KEYMAPPER SET: no class zephNet.XoNetworkClientDP81"});
        }
        EXPECT_EQ(zeph_FindClassDescByName("XoNetworkClientDP81"), nullptr);
    }
    // A class already registered is found by its plug-in's form too.
    EXPECT_EQ(s.Send("CREATE HxCore.Bystander", HxOrigin::Model), std::vector<std::string>{});
    EXPECT_NE(s.user->FindHandler(&Bystander::_CD), nullptr);
}

TEST(Origins, AMappingMadeByAPageFiresAsThePage)
{
    Stage s;
    ASSERT_TRUE(s.started);
    s.Send("KEYMAPPER SET HxUser SnapShot KEYDOWN 0x70", HxOrigin::Page);
    s.Send("KEYMAPPER SET Witness Shot KEYDOWN 0x70", HxOrigin::Page);
    s.Send("KEYMAPPER SET Witness Mine KEYDOWN 0x71", HxOrigin::Local);
    s.session->TakeTranscript();
    // One press fires both mappings on this key, the user's own snapshot and the witness's. The
    // key events carry no origin; the one in brackets comes from the mapping.
    s.user->OnInput(HXEV_KEYDOWN, HxEventData(0x70));
    s.user->OnInput(HXEV_KEYDOWN, HxEventData(0x71));
    EXPECT_EQ(s.session->TakeTranscript(),
              (std::vector<std::string>{"DEBUG: Mapped key received in USER: SnapShot", "W: mapped Shot (page)",
                                        "W: mapped Mine (local)"}));
    const std::vector<std::string> files = FilesIn(s.project + "/Capture");
    ASSERT_EQ(files.size(), 1u) << "the snapshot, written into the capture folder";
    // The file's name is taken from the listing because its number depends on the snapshots made
    // before in this process.
    EXPECT_EQ(Identify(s.project + "/Capture/" + files[0]), "JPEG 640x480");
}

TEST(Origins, APercentInTheCaptureFolderStandsForItself)
{
    Stage s;
    ASSERT_TRUE(s.started);
    // Used as a printf format, this name would read arguments that are not there and turn "%%"
    // into "%". The frames must turn up under exactly this spelling.
    const std::string folder = s.temp / "cap%s%n%d%%";
    s.Send("SET CaptureDir=" + folder, HxOrigin::Local);
    s.Send("MOVIEREC 25", HxOrigin::Local);
    s.session->Run("frames 2");
    s.Send("MOVIEREC 0", HxOrigin::Local);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Capt0000.tga", "Capt0001.tga"}));
    EXPECT_EQ(Identify(folder + "/Capt0001.tga"), "TGA 640x480");
}

TEST(Origins, CaptureFilesAreNewAndLinksInTheCaptureFolderAreSkipped)
{
    Stage s;
    ASSERT_TRUE(s.started);
    const std::string capture = s.project + "/Capture";
    fs::create_directories(capture);
    for (const char* name : {"first.txt", "second.txt"})
        std::ofstream(s.outside + "/" + name) << "OUTSIDE";
    // The snapshot counter is the library's: links for its first numbers.
    for (int n = 0; n < 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%03d.jpg", n);
        fs::create_symlink(s.outside + "/first.txt", capture + name);
    }
    fs::create_symlink(s.outside + "/second.txt", capture + "/Capt0000.tga");
    std::ofstream(capture + "/Capt0001.tga") << "EARLIER";

    s.Send("SNAP", HxOrigin::Page);
    s.Send("MOVIEREC 25", HxOrigin::Page);
    s.session->Run("frames 1");
    s.Send("MOVIEREC 0", HxOrigin::Local);

    // A file that cannot be opened reads as an empty string, so a deleted target fails the
    // comparisons below as well.
    const auto read = [](const std::string& name) {
        std::ifstream in(name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(read(s.outside + "/first.txt") == "OUTSIDE") << "the snapshot went through a link";
    EXPECT_TRUE(read(s.outside + "/second.txt") == "OUTSIDE") << "a frame went through a link";
    EXPECT_TRUE(read(capture + "/Capt0001.tga") == "EARLIER") << "an earlier capture's frame was replaced";
    EXPECT_EQ(Identify(capture + "/Capt0002.tga"), "TGA 640x480");
    std::vector<std::string> pictures;
    for (const std::string& name : FilesIn(capture))
        if (!fs::is_symlink(capture + "/" + name))
            pictures.push_back(name);
    ASSERT_EQ(pictures.size(), 3u) << "Capt0001.tga, Capt0002.tga and one snapshot, nothing else";
    // The index relies on the listing being in name order, "Capt" before "frame". The number holds
    // while the process's snapshot counter has not gone past 20.
    EXPECT_EQ(pictures[2], "frame020.jpg") << "after the links";
    EXPECT_EQ(Identify(capture + "/" + pictures[2]), "JPEG 640x480");
}

TEST(Origins, SaveTreeReplacesAFileOnlyForTheUserAndNeverThroughALink)
{
    Stage s;
    ASSERT_TRUE(s.started);
    s.session->World()->SetName("x");
    const std::string file = s.project + "/x.tre";
    const auto read = [](const std::string& name) {
        std::ifstream in(name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::ofstream(file) << "OLD";
    EXPECT_EQ(s.Send("SAVETRE", HxOrigin::Page),
              std::vector<std::string>{"DEBUG: project file x.tre refused: a file of that name exists"});
    EXPECT_EQ(read(file), "OLD");
    EXPECT_TRUE(s.Send("SAVETRE", HxOrigin::Local).empty());
    EXPECT_NE(read(file), "OLD");

    // The file has to go first, as create_symlink fails on a name that exists.
    fs::remove(file);
    std::ofstream(s.outside + "/target.tre") << "OUTSIDE";
    fs::create_symlink(s.outside + "/target.tre", file);
    // Local may replace an ordinary file but not write through a link. One line must be written,
    // the target must keep its text, and the link must still be a link, not a new file put in its
    // place.
    for (const HxOrigin origin : {HxOrigin::Local, HxOrigin::Page}) {
        SCOPED_TRACE(HxOriginName(origin));
        EXPECT_EQ(s.Send("SAVETRE", origin).size(), 1u);
        EXPECT_EQ(read(s.outside + "/target.tre"), "OUTSIDE");
        EXPECT_TRUE(fs::is_symlink(file));
    }
}

TEST(Origins, SaveTreeWritesNothingWithoutAProjectFolder)
{
    Stage s;
    ASSERT_TRUE(s.started);
    s.Variables().RemoveVariable("ProjectDir");
    s.session->World()->SetName("x");
    EXPECT_EQ(s.Send("SAVETRE", HxOrigin::Local),
              std::vector<std::string>{"DEBUG: project file x.tre refused: no ProjectDir"});
    // The two places a missing folder could lead to: the bare name in the working directory, and
    // an empty folder joined with "/" at the root.
    EXPECT_FALSE(fs::exists("x.tre"));
    EXPECT_FALSE(fs::exists("/x.tre"));
}
