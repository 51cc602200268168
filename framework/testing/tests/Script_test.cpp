// The script runner: its harness words, the transcript it writes, and the
// lines it refuses; and the small scene that the tools' trials load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/kernel/ZephResources.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxCommandRules.h"
#include "framework/user/HxUser.h"

using hxtest::ScriptResult;
using hxtest::Session;
using hxtest::SessionOptions;

namespace {

// The initialiser is there for its effect: it runs before main starts the tests, and nothing reads
// the pointer afterwards.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kBoxes = std::string(ZEPH_TEST_DATA_DIR) + "/boxes.tre";

} // namespace

TEST(Script, ATranscriptFromTheStart)
{
    SessionOptions options;
    // Comes back in the transcript as the PROJECTSETTING line, name and value joined by an equals
    // sign.
    options.variables = {{"ProjectDir", "C:\\projects\\demo\\"}};
    Session session(options);
    ASSERT_TRUE(session.Begin());
    // The script mixes skipped lines, padded lines and a command that nobody handles. Padding is
    // trimmed before the echo, so "  frames 3  " is written as "> frames 3", and the unhandled
    // command is echoed without making the result fail.
    const ScriptResult result = session.Run(
        "# comments and blank lines are skipped\n"
        "\n"
        "  frames 3  \n"
        "mouse 0.5 -0.25\n"
        "key down 16\n"
        "click\n"
        "SOME COMMAND for nobody\n"
        "screenshot script_blank\n");
    EXPECT_TRUE(result.ok);
    // The start scripts of the session's own configuration folder.
    const std::string scripts = hxcommands::UserScriptFolder();
    // The transcript starts with what Begin wrote, since nothing took those lines before Run. The
    // vectors are compared whole, so an additional line or a changed order fails too.
    EXPECT_EQ(result.transcript, (std::vector<std::string>{
                                     "TEXT HXVERSION 2.6",
                                     "TEXT PROJECTSETTING ProjectDir=C:\\projects\\demo\\",
                                     "DEBUG: Script file not found: \"" + scripts + "/autoexec.hxscript\"",
                                     "DEBUG: Script file not found: \"" + scripts + "/HxTest/autoexec.hxscript\"",
                                     "TEXT CONTEXTMENU ACTIVE",
                                     "USER_STARTED",
                                     "> frames 3",
                                     "> mouse 0.5 -0.25",
                                     "> key down 16",
                                     "> click",
                                     "> SOME COMMAND for nobody",
                                     "> screenshot script_blank",
                                     "picture script_blank 640x480",
                                 }));
    // Only the frames line runs frames; the click and the screenshot after it leave the count at
    // 3.
    EXPECT_EQ(session.App()->GetFrameCount(), 3);
    // 0.5 and -0.25 are exact in binary, so the floats can be compared without a tolerance.
    EXPECT_EQ(session.User()->GetInput().GetMouseX(), 0.5f);
    EXPECT_EQ(session.User()->GetInput().GetMouseY(), -0.25f);
    // Key 16 got a down and no up, so it is still held when the script ends.
    EXPECT_TRUE(session.User()->GetInput().GetKeyState(16));
    EXPECT_FALSE(session.User()->GetInput().GetKeyState(1)) << "clicked: down and up";
    ASSERT_NE(result.Picture("script_blank"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::string(ZEPH_SCREENSHOT_DIR) + "/script_blank.png"));
    EXPECT_EQ(session.End(), std::vector<std::string>{"USER_STOPS"});
    EXPECT_EQ(session.App(), nullptr);
    // Without a session the line is still echoed, then answered with a mark.
    EXPECT_EQ(session.Run("frames 1").transcript, (std::vector<std::string>{"> frames 1", "! no session"}));
}

TEST(Script, LinesItCannotRunAreMarkedAndChangeNothing)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    // Throws away the lines written by Begin, so that the first case's transcript holds just its
    // own echo and answer.
    session.TakeTranscript();
    // The rows cover a missing count, a negative one, one with trailing letters, incomplete or
    // wrong arguments, and names that would lead out of the screenshot folder or hide the file.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"frames", "! frames takes a count from 0 to 1000000"},
        {"frames -2", "! frames takes a count from 0 to 1000000"},
        {"frames 3x", "! frames takes a count from 0 to 1000000"},
        {"key sideways 7", "! key takes down or up and a key code"},
        {"key down", "! key takes down or up and a key code"},
        {"mouse 1", "! mouse takes x and y"},
        {"click left", "! click takes a button code"},
        {"screenshot ../outside", "! screenshot takes a name of letters, digits, \"_\", \"-\" and \".\""},
        {"screenshot /tmp/x", "! screenshot takes a name of letters, digits, \"_\", \"-\" and \".\""},
        {"screenshot .hidden", "! screenshot takes a name of letters, digits, \"_\", \"-\" and \".\""},
    };
    // The cases share one session, so anything a refused line left in the transcript would show up
    // in the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ScriptResult result = session.Run(c.line);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.transcript, (std::vector<std::string>{std::string("> ") + c.line, c.answer}));
    }
    // Checked after all the rows: "frames 3x", for instance, must not run three frames before it
    // is refused.
    EXPECT_EQ(session.App()->GetFrameCount(), 0);
    // The answer alone would not show whether a picture was written first, so the place the name
    // points to is checked as well.
    EXPECT_FALSE(std::filesystem::exists(std::string(ZEPH_SCREENSHOT_DIR) + "/../outside.png"));
}

TEST(Script, SessionsFollowEachOtherWithANewApplication)
{
    // A plain pointer that keeps nothing alive; it is read only inside the block, while its
    // session stands.
    HxTestApplication* first = nullptr;
    {
        Session session;
        ASSERT_TRUE(session.Begin());
        first = session.App();
        session.Run("frames 2");
        EXPECT_EQ(first->GetFrameCount(), 2);
    }
    Session session;
    ASSERT_TRUE(session.Begin());
    // The counters tell the applications apart. Comparing addresses would not do, since a new
    // object may get the address of a freed one.
    EXPECT_EQ(session.App()->GetFrameCount(), 0) << "a new application";
    EXPECT_EQ(session.App()->GetInitCount(), 1);
}

// The trials' scene: a cube at the origin and a tower beside it. Written
// again with ZEPH_WRITE_FIXTURES=1.
TEST(TrialScene, LoadsAsTwoBoxes)
{
    // Being set is enough, whatever the value: even 0 writes the file. The test then goes on to
    // load what it has just written.
    if (std::getenv("ZEPH_WRITE_FIXTURES")) {
        StrongPtr<XoGroup> world = new XoGroup("boxes");
        auto* cube = new XoShapeDrawer("cube", world);
        cube->SetShape(new XoBox(zephTypes::Vector3(2, 2, 2)));
        auto* tower = new XoShapeDrawer("tower", world);
        tower->SetShape(new XoBox(zephTypes::Vector3(1, 4, 1)));
        // The same numbers are expected after loading, and the picture tests put their second
        // viewer at x = 3 to have the tower straight ahead. Change them together.
        tower->MoveTo(3.0f, 1.0f, 2.0f);
        ASSERT_TRUE(world->SaveTree(kBoxes.c_str(), 0x27));
    }
    StrongPtr<XoGroup> loaded = new XoGroup("loaded");
    // Emptied just before the load, so that the comparison below sees the messages of this load
    // alone.
    hxtest::Log().clear();
    ASSERT_TRUE(zeph_LoadSceneFile(loaded, kBoxes.c_str(), 1.0f, false));
    EXPECT_EQ(hxtest::Log(), std::vector<std::string>{}) << "every class of the file is one the core registers";
    XoEntity* cube = loaded->FindChildByName("cube");
    XoEntity* tower = loaded->FindChildByName("tower");
    // The next line calls through this cast, so a wrong type has to stop the test here.
    ASSERT_NE(zeph_cast<XoShapeDrawer>(cube), nullptr);
    EXPECT_NE(zeph_cast<XoBox>(zeph_cast<XoShapeDrawer>(cube)->GetShape()), nullptr);
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->GetPosition(), zephTypes::Vector3(3.0f, 1.0f, 2.0f));
}
