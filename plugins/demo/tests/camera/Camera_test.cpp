// The demo camera in a scripted session: its dispatcher (keyword order,
// consumed words, the 255-character buffer), the click and drag replies,
// the camera position, and the demo files: playing, recording with the
// rule for names that a page gives, the hot keys and the right button.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/scene/XoCamera.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "plugins/demo/tests/camera/DemoSession.h"

// Sends text commands, mouse moves and key presses to a demo camera and compares the filtered
// transcript, line by line, with the replies expected. The puppet class registered here turns info
// lines into "DEBUG: INFO" transcript lines, which is how the tests see a demo start, stop or
// fail. Tests that touch files declare their temporary folders or home before the session, so that
// the environment is in place when the session begins and outlives it. Within a test the commands
// share one camera, so their order matters: a demo left playing or recording changes what the next
// command answers.
ZEPH_IMPLEMENT_CLASS(DemoTestPuppet, HxTestPuppet, "Demo test puppet", "HxDemo Test")

namespace fs = std::filesystem;
using demotest::DemoSession;
using demotest::Lines;
using demotest::TemporaryHome;

namespace {

// Only the side effect of the initializer counts: the environment is registered during static
// initialization, before any test runs.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

// Binary mode keeps "\r\n" and "\n" as given, which the demo files below depend on. An existing
// file is replaced, and the temporary stream closes at the end of the statement, so the text is on
// disk when the function returns.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A missing file and an empty one both give "", so a test that needs the difference must also
// check that the file exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(DemoCamera, CreatedByClassNameFromTheModulesList)
{
    hxtest::SessionOptions options = DemoSession::Options();
    // Here the session itself makes the camera from the module and class name; the other tests add
    // one by hand through DemoSession.
    options.variables = {{"Modules", "HxDemo.HxDemoCamera"}};
    hxtest::Session session(options);
    ASSERT_TRUE(session.Begin());
    auto* camera = session.User()->FindHandler(&HxDemoCamera::_CD);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(HxDemoCamera::_CD.GetDesc().c_str(), "Skylume DemoCamera");
    EXPECT_EQ(HxDemoCamera::_CD.GetBuild(), 2792);
}

TEST(DemoCamera, DispatcherKeywordsInOrder)
{
    demotest::TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    // The rows run in order on one session. An empty list means that the text was neither consumed
    // nor answered. LOADXMLLAYOUT and GETCAMERAPOSITION show that a text can be answered without
    // being consumed, and the bare DEMOCAMERA that a keyword with a blank needs that blank.
    const struct {
        const char* text;
        Lines replies;
    } rows[] = {
        // Keywords without a blank match longer words.
        {"SAVEXMLLAYOUTS", {}},
        {"LOADXMLLAYOUT x", {"TEXT XML_LAYOUT_LOADED"}},
        {"GETCAMERAPOSITION", {"TEXT HXDEMO GOTO XYZDE 0.00 0.00 -10.00 0 0"}},
        {"DEMOCAMERA STOP", {"consumed"}},
        {"DEMOCAMERA WHATEVER", {"consumed"}},
        {"DEMOCAMERA PLAYLOOP 1", {"consumed"}},
        {"DEMOCAMERA", {}},
        {"SETMATERIAL x", {}},
        {"OVEROBJECT 1", {}},
        {"SENDPOSITION 1", {}},
        {"LOCATION 0 nothing ABSOLUTE 1 2 3", {"consumed"}},
        {"PAINTING x", {"consumed"}},
        {"TOOLTIPTEXT hello", {"consumed"}},
        {"TOOLTIPFONT Arial", {"consumed"}},
        {"TOOLTIPSIZE 12", {"consumed"}},
        // Case matters.
        {"getcamera", {}},
        {"SOMETHING ELSE", {}},
        {"", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(s.Replies(row.text), row.replies) << row.text;
}

TEST(DemoCamera, ClickObjectFlagAndItsBlank)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    auto& highlighter = s.camera->GetHighlighter();
    // The flag changes although the text is reported as not consumed, so the result has to be read
    // from the highlighter.
    EXPECT_EQ(s.Replies("CLICKOBJECT "), Lines{}) << "never consumed";
    EXPECT_TRUE(highlighter.IsEnabled()) << "an empty flag is on";
    EXPECT_EQ(s.Replies("CLICKOBJECT 0"), Lines{});
    EXPECT_FALSE(highlighter.IsEnabled());
    // The flag is off at this point. If the bare word were taken as an empty flag, it would switch
    // the highlighter on.
    s.Replies("CLICKOBJECT");
    EXPECT_FALSE(highlighter.IsEnabled()) << "the word without its blank matches nothing";
    s.Replies("CLICKOBJECT 1");
    EXPECT_TRUE(highlighter.IsEnabled());
}

TEST(DemoCamera, TextsAreCutAt255Characters)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    s.Replies("ONSCREENBUTTON b NEW");
    // The prefix has 28 characters. With 272 x's the text reaches 300, and the cut at 255 leaves
    // 227 of them in the stored function. The command is still consumed, so the cut is silent.
    const std::string prefix = "ONSCREENBUTTON b FUNCTION 0 ";
    EXPECT_EQ(s.Replies(prefix + std::string(300 - prefix.size(), 'x')), Lines{"consumed"});
    ASSERT_EQ(s.camera->GetButtons().Count(), 1);
    ASSERT_EQ(s.camera->GetButtons()[0].functions.Count(), 1);
    EXPECT_EQ(s.camera->GetButtons()[0].functions[0], std::string(255 - prefix.size(), 'x'));
}

TEST(DemoCamera, ClickAndDragReplies)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    // Nothing is under the pointer, hence NULL, and a click without movement gives direction 0.
    const Lines click = s.Run("mouse 0.5 0.5\nclick");
    EXPECT_EQ(click, (Lines{"> mouse 0.5 0.5", "> click", "TEXT 3DDBASE NULL", "TEXT MOUSE DIRECTION 0.000000"}));

    // Pointer coordinates have y up.
    const struct {
        const char* to;
        const char* direction;
    } drags[] = {{"0.5 0", "0.000000"}, {"0 0.5", "90.000000"}, {"-0.5 0", "180.000000"}, {"0 -0.5", "-90.000000"}};
    // The angle runs counterclockwise from the positive x axis: up is 90, left is 180 and down is
    // -90, not 270. The direction comes with the release of the button, so it is the last line of
    // the transcript.
    for (const auto& drag : drags) {
        const Lines lines = s.Run(std::string("mouse 0 0\nbutton down\nmouse ") + drag.to + "\nbutton up");
        EXPECT_EQ(lines.back(), std::string("TEXT MOUSE DIRECTION ") + drag.direction) << drag.to;
    }
}

TEST(DemoCamera, CameraPositionInDegreesTruncatedTowardZero)
{
    DemoSession s;
    ASSERT_TRUE(s.ok);
    HxPuppet* puppet = s.user->GetPuppet();
    XoCamera* eye = puppet->GetCamera();
    // 0.5 radians is 28.65 degrees. Rounding would give 29 and -29, and rounding down would give
    // 28 and -29; only truncation toward zero gives 28 and -28.
    eye->SetEuler(0.5f, -0.5f, 0.0f); // 28.65 and -28.65 degrees
    eye->MoveTo(1.234f, 2.0f, 0.0f);
    const Lines replies = s.Replies("GETCAMERA");
    ASSERT_EQ(replies.size(), 1u);
    // The z of 0 given to MoveTo is reported as -10.00, the same depth as in the untouched session
    // of the dispatcher test, so the reply is not simply the numbers passed in.
    EXPECT_TRUE(replies[0].starts_with("TEXT HXDEMO GOTO XYZDE 1.23 2.00 -10.00 ")) << replies[0];
    EXPECT_TRUE(replies[0].ends_with(" 28 -28")) << replies[0];

    // Without an avatar only the prefix.
    StrongPtr<HxPuppet> kept(puppet);
    // The extra reference in kept holds the puppet while the user has none, so that it can be
    // given back below.
    s.user->SetPuppet(nullptr);
    EXPECT_EQ(s.Replies("GETCAMERA"), Lines{"TEXT HXDEMO "});
    s.user->SetPuppet(kept.get());
}

TEST(DemoCamera, PlayingReadsTheTotalLength)
{
    demotest::TempDir documents;
    hxtest::SessionOptions options = DemoSession::Options();
    options.variables = {{"DocDir", documents.Path().string() + "/"}};
    DemoSession s(options);
    ASSERT_TRUE(s.ok);
    // Reading ends at the first blank line and the last length read before it counts. In the
    // second file that is 3.0, because TOTAL comes after the blank line; in the third nothing is
    // read at all. Text that is not a number counts as 0. The stop reply is -100 divided by the
    // total: -10.00 for 10 and -33.33 for 3.
    const struct {
        const char* file;
        float total;
        const char* stop;
    } demos[] = {
        {"1.5 a\r\n3.0 b\r\nTOTAL 10\r\n", 10.0f, "TEXT DEMOCAMERA STOP -10.00"},
        {"1.5 a\n3.0 b\n\nTOTAL 10\n", 3.0f, "TEXT DEMOCAMERA STOP -33.33"},
        // No length: 0 in place of the quotient.
        {"\n1.5 a\nTOTAL 10\n", 0.0f, "TEXT DEMOCAMERA STOP 0.00"},
        {"", 0.0f, "TEXT DEMOCAMERA STOP 0.00"},
        {"x y\nTOTAL abc\n", 0.0f, "TEXT DEMOCAMERA STOP 0.00"},
    };
    // All rows use the same file name and the same camera, so a total left over from the row
    // before would show up as a wrong length.
    for (const auto& demo : demos) {
        WriteFile(documents.Path() / "walk.txt", demo.file);
        EXPECT_EQ(s.Replies("DEMOCAMERA PLAY walk.txt"), (Lines{"consumed", "DEBUG: INFO Demo Demo playing"}));
        EXPECT_TRUE(s.camera->IsPlaying());
        EXPECT_FLOAT_EQ(s.camera->GetTotalLength(), demo.total) << demo.file;
        EXPECT_EQ(s.Replies("DEMOCAMERA STOP"), (Lines{"consumed", "DEBUG: INFO Demo Demo stopped", demo.stop}));
        EXPECT_FALSE(s.camera->IsDemoActive());
    }
    // Stopping while idle says nothing; a missing file stays idle silently.
    EXPECT_EQ(s.Replies("DEMOCAMERA STOP"), Lines{"consumed"});
    // A file that cannot be opened still consumes the command; only the absence of the "Demo
    // playing" line tells the page.
    EXPECT_EQ(s.Replies("DEMOCAMERA PLAY missing.txt"), Lines{"consumed"});
    EXPECT_FALSE(s.camera->IsDemoActive());
}

TEST(DemoCamera, BareNamesFromDocDirElseTheDesktop)
{
    TemporaryHome home;
    WriteFile(home.Desktop() / "desk.txt", "TOTAL 4\n");
    demotest::TempDir documents;
    WriteFile(documents.Path() / "doc.txt", "TOTAL 5\n");

    {
        // The inner scope ends this session before the one with DocDir begins.
        DemoSession s; // no DocDir
        ASSERT_TRUE(s.ok);
        s.Replies("DEMOCAMERA PLAY desk.txt");
        EXPECT_FLOAT_EQ(s.camera->GetTotalLength(), 4.0f);
        // A name with a leading separator is used unchanged.
        s.Replies("DEMOCAMERA PLAY " + (documents.Path() / "doc.txt").string());
        // The first demo is still playing here, so a length of 5 also shows that a second PLAY
        // takes over from it.
        EXPECT_FLOAT_EQ(s.camera->GetTotalLength(), 5.0f);
    }
    hxtest::SessionOptions options = DemoSession::Options();
    options.variables = {{"DocDir", documents.Path().string() + "/"}};
    DemoSession s(options);
    ASSERT_TRUE(s.ok);
    s.Replies("DEMOCAMERA PLAY doc.txt");
    EXPECT_FLOAT_EQ(s.camera->GetTotalLength(), 5.0f);
    // Stopped first, so that an active demo after the next command could only come from desk.txt.
    s.Replies("DEMOCAMERA STOP");
    s.Replies("DEMOCAMERA PLAY desk.txt");
    EXPECT_FALSE(s.camera->IsDemoActive()) << "DocDir set: the desktop is not searched";
}

TEST(DemoCamera, DesktopFolderFromTheUsersDirectoryList)
{
    demotest::TempDir elsewhere;
    TemporaryHome home(elsewhere.Path().string());
    // The folder comes back with a trailing slash, so a bare file name can be appended directly.
    EXPECT_EQ(hxdemo::DesktopFolder(), elsewhere.Path().string() + "/");
    // This home is laid over the first one and has no user-dirs.dirs, so the answer falls back to
    // Desktop below HOME. The two are destroyed in reverse order, which brings back the first home
    // and then the original environment.
    TemporaryHome plain;
    EXPECT_EQ(hxdemo::DesktopFolder(), plain.Desktop().string() + "/");
}

TEST(DemoCamera, RecordingCreatesAnEmptyFileOnTheDesktop)
{
    TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    // A page may record here because the name is bare and not yet taken.
    EXPECT_EQ(s.Replies("DEMOCAMERA REC new.hxrec", HxOrigin::Page),
              (Lines{"consumed", "DEBUG: INFO Demo Demo recording..."}));
    EXPECT_TRUE(s.camera->IsRecording());
    ASSERT_TRUE(fs::exists(home.Desktop() / "new.hxrec"));
    EXPECT_EQ(fs::file_size(home.Desktop() / "new.hxrec"), 0u);
    // The file is readable and writable by its owner alone. The mask leaves out bits beyond the
    // ordinary permissions.
    EXPECT_EQ((fs::status(home.Desktop() / "new.hxrec").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(s.Replies("DEMOCAMERA STOP"), (Lines{"consumed", "DEBUG: INFO Demo Demo recording stopped"}));
    EXPECT_FALSE(s.camera->IsDemoActive());
}

TEST(DemoCamera, APageCannotReplaceOrEscapeButTheConsoleCan)
{
    TemporaryHome home;
    demotest::TempDir outside;
    WriteFile(home.Desktop() / "notes.txt", "my notes");
    // The link dangles on purpose: its target does not exist, so an existence test that follows
    // links would call the name free and the recording would be created outside the desktop.
    fs::create_symlink(outside.Path() / "target.hxrec", home.Desktop() / "link.hxrec");
    DemoSession s;
    ASSERT_TRUE(s.ok);
    const Lines failed{"consumed", "DEBUG: INFO Demo Demo recording failed"};

    EXPECT_EQ(s.Replies("DEMOCAMERA REC notes.txt", HxOrigin::Page), failed);
    EXPECT_EQ(ReadFile(home.Desktop() / "notes.txt"), "my notes");
    EXPECT_FALSE(s.camera->IsDemoActive());

    const std::string absolute = (outside.Path() / "abs.hxrec").string();
    // Each name is tried with each of the three origins, so the rule covers session and model
    // texts as well as pages.
    for (const std::string& name : {std::string("../x.hxrec"), absolute, std::string("link.hxrec")})
        for (HxOrigin origin : {HxOrigin::Page, HxOrigin::Session, HxOrigin::Model})
            EXPECT_EQ(s.Replies("DEMOCAMERA REC " + name, origin), failed) << name;
    // From the desktop, "../x.hxrec" leads to the home folder itself.
    EXPECT_FALSE(fs::exists(home.home.Path() / "x.hxrec"));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists(outside.Path() / "target.hxrec"));

    // The console replaces and may write anywhere the user can.
    EXPECT_EQ(s.Replies("DEMOCAMERA REC notes.txt"), (Lines{"consumed", "DEBUG: INFO Demo Demo recording..."}));
    // Starting the recording has already emptied the old notes.
    EXPECT_EQ(ReadFile(home.Desktop() / "notes.txt"), "");
    // The recording of notes.txt is still running, so each REC first stops the one before it and
    // reports that ahead of its own start.
    for (const std::string& name : {std::string("../x.hxrec"), absolute, std::string("link.hxrec")}) {
        EXPECT_EQ(s.Replies("DEMOCAMERA REC " + name), (Lines{"consumed", "DEBUG: INFO Demo Demo recording stopped",
                                                             "DEBUG: INFO Demo Demo recording..."}))
            << name;
    }
    EXPECT_TRUE(fs::exists(home.home.Path() / "x.hxrec"));
    EXPECT_TRUE(fs::exists(absolute));
    EXPECT_TRUE(fs::exists(outside.Path() / "target.hxrec"));
}

TEST(DemoCamera, HotKeysAndTheRightButton)
{
    TemporaryHome home;
    DemoSession s;
    ASSERT_TRUE(s.ok);
    // Shift and Control held, then R twice: record, stop.
    s.Run("key down 16\nkey down 17\nkey down 82");
    EXPECT_TRUE(s.camera->IsRecording());
    // The hot keys take no name; they use HxDemo.hxrec, which without DocDir lies on the desktop.
    EXPECT_TRUE(fs::exists(home.Desktop() / "HxDemo.hxrec"));
    s.Run("key down 80");
    EXPECT_TRUE(s.camera->IsRecording()) << "P while recording does nothing";
    s.Run("key down 82");
    EXPECT_FALSE(s.camera->IsDemoActive());

    // The recording left this file behind. It is overwritten with a known length, so that stopping
    // later gives -100 / 8 = -12.50.
    WriteFile(home.Desktop() / "HxDemo.hxrec", "TOTAL 8\n");
    s.Run("key down 80");
    EXPECT_TRUE(s.camera->IsPlaying());
    EXPECT_FLOAT_EQ(s.camera->GetTotalLength(), 8.0f);
    // Without the modifiers R is a plain key.
    s.Run("key up 16\nkey up 17\nkey down 82");
    EXPECT_TRUE(s.camera->IsPlaying());

    // The right button ends the demo with the same reply as DEMOCAMERA STOP. The line is searched
    // for because the transcript also holds the echo of the script.
    const Lines right = s.Run("click 2");
    EXPECT_NE(std::find(right.begin(), right.end(), "TEXT DEMOCAMERA STOP -12.50"), right.end()) << right.size();
    EXPECT_FALSE(s.camera->IsDemoActive());
}

TEST(DemoCamera, UserStopsAndBinaryLeaveTheHandlerIdle)
{
    demotest::TempDir documents;
    WriteFile(documents.Path() / "d.txt", "TOTAL 2\n");
    hxtest::SessionOptions options = DemoSession::Options();
    options.variables = {{"DocDir", documents.Path().string() + "/"}};
    DemoSession s(options);
    ASSERT_TRUE(s.ok);
    s.Replies("DEMOCAMERA PLAY d.txt");
    ASSERT_TRUE(s.camera->IsPlaying());
    // BINARY ends the running demo without the info line or the percentage that STOP would give.
    EXPECT_EQ(s.Replies("DEMOCAMERA BINARY 1"), Lines{"consumed"});
    EXPECT_FALSE(s.camera->IsDemoActive());
    EXPECT_EQ(s.Replies("DEMOCAMERA STOP"), Lines{"consumed"}) << "idle: nothing to stop";
    s.Replies("DEMOCAMERA PLAY d.txt");
    ASSERT_TRUE(s.camera->IsPlaying());
    // The message is handed straight to the handler, bypassing the text dispatcher.
    s.camera->OnInput(HXMSG_USER_STOPS, s.user);
    EXPECT_FALSE(s.camera->IsDemoActive());
}
