// The on-screen ball in a scripted session (recording render target) laid out
// in a window of this process on the test's X server, whose pointer the test
// moves: presses on its zones, centre, dead ring and outside, the keys and
// texts they send, the toggle and the extra buttons, and its text commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/HxMessages.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/WindowInput.h"
#include "plugins/features/controls/HxOnScreenBall.h"
#include "plugins/features/controls/tests/ControlsSupport.h"

using controlstest::Convert;
using controlstest::TempFolder;
using controlstest::TestWindow;
using hxtest::Session;
using zeph::platform::WindowInput;

namespace {

// Set up during static initialisation, so that the environment is registered before the tests run.
// Nothing reads the pointer afterwards, hence the attribute.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

using Lines = std::vector<std::string>;

// The ball's images: a 240 x 240 ball (a blue disc on magenta, which is
// keyed out), toggle buttons of 48 x 32 and 40 x 40, two extra-button
// images of 64 x 24.
bool MakeImages(const std::filesystem::path& folder, const char* ball_size = "240x240")
{
    // The chain stops at the first image that cannot be made, and the result is then false. The
    // circle goes from its centre 120,120 through 120,10, a radius of 110, so the disc reaches a
    // little past the outer radius of 100 in kProps.
    return Convert(std::string("-size ") + ball_size + " xc:magenta -fill blue -draw 'circle 120,120 120,10' -type TrueColor",
                   folder / "osk_image.tga") &&
           Convert("-size 48x32 xc:magenta -fill green -draw 'rectangle 4,4 43,27' -type TrueColor",
                   folder / "osk_btn_show.tga") &&
           Convert("-size 40x40 xc:magenta -fill red -draw 'rectangle 4,4 35,35' -type TrueColor",
                   folder / "osk_btn_hide.tga") &&
           Convert("-size 64x24 xc:magenta -fill yellow -draw 'rectangle 2,2 61,21' -type TrueColor",
                   folder / "ext_on.tga") &&
           Convert("-size 64x24 xc:magenta -fill cyan -draw 'rectangle 2,2 61,21' -type TrueColor",
                   folder / "ext_off.tga");
}

// The radii 100, 60, 30 and the zones' start values.
constexpr const char* kProps = "SET_OSK_PROPS 100 60 30 220 261 96 145 160 202 337 21 275 321 37 82";

// A test builds one of these and must assert ok before anything else, since user, ball and
// recorder are set only when the window, the images and the session all came up. It then calls
// SetUp or sends its own commands, presses and releases through the user, and reads the outcome
// from the ball, the recorder and the window's queue.
struct BallSession {
    explicit BallSession(bool with_images = true) : window(800, 600)
    {
        // Each step runs only if those before it succeeded: without a display Id() is 0, and
        // neither images nor session are started.
        ok = window.Id() != 0 && (!with_images || MakeImages(folder.path)) && session.Begin();
        if (!ok)
            return;
        user = session.User();
        StrongPtr<HxOnScreenBall> made = new HxOnScreenBall;
        user->AddInputHandler(made.get());
        // The local strong pointer ends with the constructor. From then on this raw pointer relies
        // on the user keeping the handler.
        ball = made.get();
        recorder = new EventRecorder;
        // The recorder is added after the ball. The tests count on it hearing what the ball sends
        // or lets through, but not an input the ball consumed.
        user->AddInputHandler(recorder.get());
    }
    // The standard set-up, activated.
    void SetUp()
    {
        // Folder, radii and window are given before the activation, so that the ball has them when
        // it is generated; the frame at the end lets the layout happen. The slash closes the
        // folder because the image names are appended to it.
        Run("OSK_IMG_FOLDER " + folder.path.string() + "/\n" + kProps + "\nOSBALL_WINDOW " +
            std::to_string(window.Id()) + "\nOSK_ACTIVE 1\nframes 1");
    }
    hxtest::ScriptResult Run(const std::string& script)
    {
        hxtest::ScriptResult result = session.Run(script);
        // A failed script is reported with its output, but the test goes on and the caller still
        // gets the result.
        EXPECT_TRUE(result.ok) << result.Text();
        return result;
    }
    // A left press (down only) at the window pixel; whether it was consumed.
    bool Press(int32_t x, int32_t y)
    {
        // The event carries nothing but the button number, so the pointer has to be in place
        // before it is sent: its position is all that tells the ball where the press is.
        window.MovePointer(x, y);
        return user->OnInput(HXEV_BUTTONDOWN, HxEventData(1));
    }
    // Leaves the pointer where the last press put it. The result again says whether the release
    // was consumed.
    bool Release() { return user->OnInput(HXEV_BUTTONUP, HxEventData(1)); }
    std::vector<WindowInput> Posted() { return zeph::platform::TakeWindowInput(window.Id()); }

    // Members are destroyed in reverse order, so the recorder reference and the session go first,
    // while the window and the image folder still exist. Keep folder and window declared above
    // session.
    TempFolder folder;
    TestWindow window;
    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    HxOnScreenBall* ball = nullptr;
    StrongPtr<EventRecorder> recorder;
};

// Gives the queue as one line that a table can hold, in the order posted: key 16 down, key 37 down
// and a move to (321, 479) become "down 16, down 37, move 321,479". An empty queue gives an empty
// string.
std::string Describe(const std::vector<WindowInput>& posted)
{
    std::string out;
    for (const WindowInput& input : posted) {
        if (!out.empty())
            out += ", ";
        if (input.kind == WindowInput::MouseMove)
            out += "move " + std::to_string(input.x) + "," + std::to_string(input.y);
        else
            out += std::string(input.kind == WindowInput::KeyDown ? "down " : "up ") + std::to_string(input.key);
    }
    return out;
}

} // namespace

TEST(OnScreenBall, LaidOutAtTheBottomCentreOfItsWindow)
{
    BallSession s;
    ASSERT_TRUE(s.ok);
    s.SetUp();
    ASSERT_TRUE(s.ball->IsGenerated());
    EXPECT_TRUE(s.ball->IsActive());
    // Half of the window's width of 800.
    EXPECT_EQ(s.ball->CenterX(), 400);
    // The ball ends 2 pixels above the bottom edge: its top is at 600 - 2 - 240 = 358, and half
    // its height further down is 478.
    EXPECT_EQ(s.ball->CenterY(), 600 - 2 - 240 + 120);
    // The left edge of a centred ball: (800 - 240) / 2 = 280.
    EXPECT_FLOAT_EQ(s.ball->GetBallFace()->GetPosition().x, 280.0f);
    EXPECT_FALSE(s.ball->GetBallFace()->IsHidden());
    // While the ball is displayed the toggle offers to hide it, so only one of the two toggle
    // faces is visible at a time.
    EXPECT_FALSE(s.ball->GetHideFace()->IsHidden());
    EXPECT_TRUE(s.ball->GetShowFace()->IsHidden());
    // Each toggle face is placed by its own width against the right edge: 753 for the show button,
    // 48 wide, and 761 for the hide button, 40 wide.
    EXPECT_FLOAT_EQ(s.ball->GetShowFace()->GetPosition().x, 800 - 48 + 1);
    EXPECT_FLOAT_EQ(s.ball->GetHideFace()->GetPosition().x, 800 - 40 + 1);
}

TEST(OnScreenBall, ANonSquareBallIsCentredOnItsHeight)
{
    // Starts without the standard images, so that the folder holds just the wide ball image made
    // below.
    BallSession s(false);
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(Convert("-size 300x120 xc:magenta -fill blue -draw 'ellipse 150,60 140,55 0,360' -type TrueColor",
                        s.folder.path / "osk_image.tga"));
    s.SetUp();
    ASSERT_TRUE(s.ball->IsGenerated());
    EXPECT_EQ(s.ball->CenterX(), 400);
    // This gives 538. Adding half the width, 150, in place of half the height would give 628,
    // below the window's bottom edge.
    EXPECT_EQ(s.ball->CenterY(), 600 - 2 - 120 + 60) << "the height, not the width";
    // (800 - 300) / 2 = 250.
    EXPECT_FLOAT_EQ(s.ball->GetBallFace()->GetPosition().x, 250.0f);
    // The ball image alone is enough for the ball to count as generated; the toggle faces are
    // optional and stay null without their images.
    EXPECT_EQ(s.ball->GetShowFace(), nullptr) << "no toggle images in the folder";
}

// From a press at (radius, angle) on the ball to what it sends: texts and
// events into the chain, and key presses posted into the window's queue.
TEST(OnScreenBall, PressesOnTheBallTable)
{
    BallSession s;
    ASSERT_TRUE(s.ok);
    s.SetUp();
    // With SetUp's layout the centre is (400, 478). kProps gives the zones up 220 to 261, down 96
    // to 145, left 160 to 202, right 337 through 0 to 21, look up 275 to 321 and look down 37 to
    // 82.
    const int32_t cx = s.ball->CenterX(), cy = s.ball->CenterY();
    // Drops what the set-up left in the recorder, and the next line does the same for the queue,
    // so that the first case sees only its own output.
    s.recorder->Take();
    s.Posted();

    // Offsets from the centre in window pixels (y down); the angles cut to
    // whole degrees.
    const struct {
        const char* name;
        // The offset decides radius and angle. (-40, -70) lies about 80.6 from the centre, between
        // the radii 60 and 100, at 240 degrees clockwise from the right, so in the up zone. (70,
        // 40) is at 29 degrees, between right's end at 21 and look down's start at 37. (7, 7) is
        // about 9.9 away, inside 30; (0, 45) falls in the ring between 30 and 60; (0, 100) shows
        // that the outer radius itself is already outside.
        int32_t dx, dy;
        bool consumed;
        Lines down;          // what the chain heard on the press
        // A posted move goes to the pressed pixel plus one in both directions: a press at (320,
        // 478) gives "move 321,479".
        std::string posted;  // what went into the window's queue on the press
        Lines up;            // and on the release
        // The keys come up in the reverse of the order in which they went down, so key 16 is held
        // around the arrow key.
        std::string posted_up;
    } cases[] = {
        {"left, level with the centre (360 becomes 180)", -80, 0, true,
         {"TEXT TrackBall Clicked Point Angle:180 as local", "TEXT PUPPET SPEED 1 as local"},
         "down 16, down 37, move 321,479", {"TEXT PUPPET SPEED 5 as local"}, "up 37, up 16"},
        {"right, level with the centre (180 becomes 360)", 80, 0, true,
         {"TEXT TrackBall Clicked Point Angle:360 as local", "TEXT PUPPET SPEED 1 as local"},
         "down 16, down 39, move 481,479", {"TEXT PUPPET SPEED 5 as local"}, "up 39, up 16"},
        {"right, just below the axis (through 0)", 80, 10, true,
         {"TEXT TrackBall Clicked Point Angle:7 as local", "TEXT PUPPET SPEED 1 as local"},
         "down 16, down 39, move 481,489", {"TEXT PUPPET SPEED 5 as local"}, "up 39, up 16"},
        {"up", -40, -70, true,
         {"TEXT TrackBall Clicked Point Angle:240 as local", "TEXT PUPPET SPEED 1 as local"},
         "down 16, down 38, move 361,409", {"TEXT PUPPET SPEED 5 as local"}, "up 38, up 16"},
        {"down", -40, 70, true,
         {"TEXT TrackBall Clicked Point Angle:119 as local", "TEXT PUPPET SPEED 1 as local"},
         "down 16, down 40, move 361,549", {"TEXT PUPPET SPEED 5 as local"}, "up 40, up 16"},
        {"look up: Ctrl and Up fed to the chain", 40, -70, true,
         {"TEXT TrackBall Clicked Point Angle:299 as local", "TEXT PUPPET SPEED 1 as local", "KEYDOWN 38"}, "",
         {"KEYUP 38", "TEXT PUPPET SPEED 5 as local"}, ""},
        {"look down", 40, 70, true,
         {"TEXT TrackBall Clicked Point Angle:60 as local", "TEXT PUPPET SPEED 1 as local", "KEYDOWN 40"}, "",
         {"KEYUP 40", "TEXT PUPPET SPEED 5 as local"}, ""},
        {"between two zones", 70, 40, false, {"TEXT TrackBall Clicked Point Angle:29 as local", "DOWN 1"}, "",
         {"UP 1"}, ""},
        {"the centre: the right button", 7, 7, true, {"TEXT PUPPET SPEED 2 as local", "DOWN 2"}, "", {}, ""},
        {"the dead ring", 0, 45, false, {"DOWN 1"}, "", {"UP 1"}, ""},
        {"outside the rim", 0, 100, false, {"DOWN 1"}, "", {"UP 1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.Press(cx + c.dx, cy + c.dy), c.consumed);
        // Taken before the release, so that the lines of the press and those of the release are
        // compared separately.
        EXPECT_EQ(s.recorder->Take(), c.down);
        EXPECT_EQ(Describe(s.Posted()), c.posted);
        s.Release();
        EXPECT_EQ(s.recorder->Take(), c.up);
        EXPECT_EQ(Describe(s.Posted()), c.posted_up);
        // Neither of these two keys may stay down in the user's state after a release, or it would
        // colour the cases that follow.
        EXPECT_FALSE(s.user->GetInput().GetKeyState(0x10));
        EXPECT_FALSE(s.user->GetInput().GetKeyState(0x11));
        // A centre press leaves the right button held: the next press ends it.
        if (s.user->GetInput().GetKeyState(2)) {
            // The corner (0, 0) is far from the ball, yet the press is consumed because it ends
            // the held right button.
            EXPECT_TRUE(s.Press(0, 0));
            EXPECT_EQ(s.recorder->Take(), (Lines{"DOWN 2", "UP 2", "TEXT PUPPET SPEED 5 as local"}));
            // This release belongs to the press that ended the navigation; its lines are thrown
            // away so that the next case starts with an empty recorder.
            s.Release();
            s.recorder->Take();
        }
    }
}

TEST(OnScreenBall, CentreNavigationWithAndWithoutLeftButtonNavigation)
{
    BallSession s;
    ASSERT_TRUE(s.ok);
    s.SetUp();
    const int32_t cx = s.ball->CenterX(), cy = s.ball->CenterY();
    s.recorder->Take();

    // On: the emulated right button outlives the release.
    EXPECT_TRUE(s.Press(cx, cy));
    // The release is consumed, but the state of button 2 stays down.
    EXPECT_TRUE(s.Release());
    EXPECT_TRUE(s.user->GetInput().GetKeyState(2));
    // Both start at 1, a value neither is expected to have, so a call that left them alone would
    // fail the checks.
    float mx = 1, my = 1;
    s.user->GetInput().GetMousePos(mx, my);
    EXPECT_FLOAT_EQ(mx, 0.0f);
    // Mouse positions run from -1 to 1 with y up. The ball's centre at row 478 is 178 below the
    // middle row 300, so y is -178 / 300, about -0.593; column 400 is the middle and gives 0.
    EXPECT_FLOAT_EQ(my, -(478.0f - 300.0f) / 300.0f);
    s.recorder->Take();
    EXPECT_TRUE(s.Press(10, 10)) << "any press ends it";
    EXPECT_EQ(s.recorder->Take(), (Lines{"DOWN 2", "UP 2", "TEXT PUPPET SPEED 5 as local"}));
    EXPECT_FALSE(s.user->GetInput().GetKeyState(2));
    s.Release();
    s.recorder->Take();

    // Off: the release ends it.
    s.Run("OSBALL_LBTNNAV_FALSE");
    EXPECT_TRUE(s.Press(cx, cy));
    // Drops the lines of the press, so that the next check sees what the release alone caused.
    s.recorder->Take();
    EXPECT_TRUE(s.Release());
    // The same three lines as when a further press ended the navigation: only the moment differs.
    EXPECT_EQ(s.recorder->Take(), (Lines{"DOWN 2", "UP 2", "TEXT PUPPET SPEED 5 as local"}));
    EXPECT_FALSE(s.user->GetInput().GetKeyState(2));
}

TEST(OnScreenBall, TheToggleHidesAndShowsTheBallAcrossDeactivation)
{
    BallSession s;
    ASSERT_TRUE(s.ok);
    s.SetUp();
    // The two toggles, 40 x 40 and 48 x 32, share the bottom right corner of the window. This
    // point lies in both, so it serves for hiding here and for showing further down.
    EXPECT_TRUE(s.Press(790, 590)) << "the hide button";
    s.Release();
    EXPECT_TRUE(s.ball->IsCollapsed());
    EXPECT_TRUE(s.ball->GetBallFace()->IsHidden());
    EXPECT_FALSE(s.ball->GetShowFace()->IsHidden());
    EXPECT_FALSE(s.Press(s.ball->CenterX(), s.ball->CenterY())) << "a hidden ball takes no press";
    s.Release();

    // Switching off and on again must not forget that the ball was collapsed: only the toggle
    // brings it back.
    s.Run("OSK_ACTIVE 0\nOSK_ACTIVE 1");
    EXPECT_TRUE(s.ball->GetBallFace()->IsHidden()) << "still collapsed";
    EXPECT_FALSE(s.ball->GetShowFace()->IsHidden());
    EXPECT_TRUE(s.Press(790, 590)) << "the show button";
    s.Release();
    EXPECT_FALSE(s.ball->IsCollapsed());
    EXPECT_FALSE(s.ball->GetBallFace()->IsHidden());

    // Deactivation hides the toggle along with the ball, unlike collapsing, which leaves the show
    // button on screen.
    s.Run("OSK_ACTIVE 0");
    EXPECT_TRUE(s.ball->GetBallFace()->IsHidden());
    EXPECT_TRUE(s.ball->GetHideFace()->IsHidden());
    EXPECT_FALSE(s.Press(s.ball->CenterX(), s.ball->CenterY())) << "inactive";
    s.Release();
    // Sent while the ball is inactive, so that an unknown character taken for "on" would show.
    const hxtest::ScriptResult other = s.Run("OSK_ACTIVE x");
    EXPECT_FALSE(s.ball->IsActive()) << "another character changes nothing";
}

// The stored commands run with the origin of the command that stored them.
TEST(OnScreenBall, ExtraButtonsSendTheirCommandsWithTheirOrigin)
{
    BallSession s;
    ASSERT_TRUE(s.ok);
    // The texts are handed to the user directly because each needs its own origin. Only the
    // command of state 2 comes from a page.
    s.user->OnText("SET_EXT_BTN_FLAG 3 lights", HxOrigin::Local);
    // Just the file name: the folder is not known until SetUp sends it, and the faces are made
    // when the ball is activated.
    s.user->OnText("SET_EXT_BTN_IMG 3 1 ext_on.tga", HxOrigin::Local);
    s.user->OnText("SET_EXT_BTN_IMG 3 2 ext_off.tga", HxOrigin::Local);
    s.user->OnText("SET_EXT_BTN_CMD 3 1 LIGHTS OFF", HxOrigin::Local);
    s.user->OnText("SET_EXT_BTN_CMD 3 2 LIGHTS ON", HxOrigin::Page);
    s.user->OnText("SET_EXT_BTN_STATUS 3 0", HxOrigin::Local);
    s.SetUp();
    // Held by reference, so the checks after each press read the button's current status. State 1
    // of the commands is index 0 here, state 2 is index 1.
    const HxOnScreenBall::OskExtButton& button = s.ball->GetExtButton(3);
    ASSERT_TRUE(button.state[0].face && button.state[1].face);
    EXPECT_TRUE(button.state[0].face->IsHidden());
    EXPECT_FALSE(button.state[1].face->IsHidden()) << "state 2 shows while the status is 0";
    // Stacked above the taller toggle (40): y = 42, rows 600 - 24 - 42 = 534 to 558.
    EXPECT_EQ(button.state[1].y0, 534);
    EXPECT_EQ(button.state[1].y1, 558);
    // The face's y counts up from the bottom edge, while y0 and y1 count rows down from the top.
    EXPECT_FLOAT_EQ(button.state[1].face->GetPosition().y, 42.0f);
    s.recorder->Take();

    // Row 545 lies between 534 and 558. The press sends the command of the state on display, here
    // state 2, and then flips the status, so that state 1 shows next.
    EXPECT_TRUE(s.Press(770, 545));
    EXPECT_EQ(s.recorder->Take(), (Lines{"TEXT LIGHTS ON as page"})) << "a page's command stays a page's";
    EXPECT_TRUE(button.status);
    EXPECT_FALSE(button.state[0].face->IsHidden());
    s.Release();
    s.recorder->Take();
    // The second press finds state 1 on display, sends that command with its own local origin and
    // flips the status back.
    EXPECT_TRUE(s.Press(770, 545));
    EXPECT_EQ(s.recorder->Take(), (Lines{"TEXT LIGHTS OFF as local"}));
    EXPECT_FALSE(button.status);
    s.Release();
}

TEST(OnScreenBall, FixedPositionCommandsTable)
{
    BallSession s(false);
    ASSERT_TRUE(s.ok);
    // Both texts are already too long for their fields, and the rows that use them expect the old
    // value to stay whole rather than be cut.
    const std::string long_name(131, 'n'), long_command(128, 'c');
    // The rows build on each other: nothing is reset between them, and each expects what all rows
    // before it left behind, so their order matters. A refused command must therefore show exactly
    // the values of the row above it. The ':' row uses the character that follows '9' in ASCII,
    // where a digit check that is off by one would let it through.
    const struct {
        std::string text;
        int32_t button;
        std::string name, file1, file2, command1;
        bool status;
    } cases[] = {
        {"SET_EXT_BTN_FLAG 2 doors", 2, "doors", "", "", "", false},
        {"set_ext_btn_flag 4 lower case", 4, "lower case", "", "", "", false},
        {"SET_EXT_BTN_IMG 2 1 a.tga", 2, "doors", "a.tga", "", "", false},
        {"SET_EXT_BTN_IMG 2 2 b.tga", 2, "doors", "a.tga", "b.tga", "", false},
        {"SET_EXT_BTN_CMD 2 1 OPEN", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        {"SET_EXT_BTN_STATUS 2 1", 2, "doors", "a.tga", "b.tga", "OPEN", true},
        {"SET_EXT_BTN_STATUS 2 0", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        // Cut short: nothing is read past the end, nothing changes.
        {"SET_EXT_BTN_FLAG ", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        {"SET_EXT_BTN_IMG 2", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        {"SET_EXT_BTN_CMD 2 1", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        {"SET_EXT_BTN_STATUS 2", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        // A letter where the digit belongs: ignored.
        {"SET_EXT_BTN_FLAG x gone", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        {"SET_EXT_BTN_CMD : 1 QUIT", 2, "doors", "a.tga", "b.tga", "OPEN", false},
        // Longer than its field: refused.
        {"SET_EXT_BTN_FLAG 2 " + long_name, 2, "doors", "a.tga", "b.tga", "OPEN", false},
        {"SET_EXT_BTN_CMD 2 1 " + long_command, 2, "doors", "a.tga", "b.tga", "OPEN", false},
        // The index and state present, the text empty: the field is cleared.
        {"SET_EXT_BTN_CMD 2 1 ", 2, "doors", "a.tga", "b.tga", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        s.user->OnText(c.text.c_str(), HxOrigin::Local);
        const HxOnScreenBall::OskExtButton& b = s.ball->GetExtButton(c.button);
        EXPECT_EQ(b.name, c.name);
        EXPECT_EQ(b.state[0].file, c.file1);
        EXPECT_EQ(b.state[1].file, c.file2);
        EXPECT_EQ(b.state[0].command, c.command1);
        EXPECT_EQ(b.status, c.status);
    }
    // Button 4 was named by the second row; all the later commands for button 2 and the refused
    // ones left it alone.
    EXPECT_EQ(s.ball->GetExtButton(4).name, "lower case");
    // Refused and cut short commands count as well: the ball consumes them although they change
    // nothing.
    EXPECT_TRUE(s.recorder->Take().empty()) << "every one consumed";

    // The folder: 2047 characters at most, and the names appended to it too.
    const std::string folder(2040, 'f');
    // 2040 characters fit the limit of 2047, but with the 13 characters of "osk_image.tga" the
    // path would have 2053. That is what the activation below runs into.
    s.user->OnText(("OSK_IMG_FOLDER " + folder).c_str(), HxOrigin::Local);
    EXPECT_EQ(s.ball->GetImageFolder(), folder);
    s.user->OnText(("OSK_IMG_FOLDER " + std::string(2048, 'g')).c_str(), HxOrigin::Local);
    EXPECT_EQ(s.ball->GetImageFolder(), folder) << "too long: refused";
    s.Run("OSK_ACTIVE 1");
    EXPECT_FALSE(s.ball->IsGenerated()) << "folder and name too long together: no image";
}

TEST(OnScreenBall, OskPropsWithFifteenAndWithNineValues)
{
    BallSession s(false);
    ASSERT_TRUE(s.ok);
    const hxtest::ScriptResult full =
        s.Run("SET_OSK_PROPS 90 50 20 1 2 3 4 5 6 7 8 9 10 11 12");
    EXPECT_EQ(s.ball->GetRadius(1), 90);
    EXPECT_EQ(s.ball->GetRadius(2), 50);
    EXPECT_EQ(s.ball->GetRadius(3), 20);
    // After the three radii the values come as start and end pairs in this order of zones, so 1
    // and 2 belong to Up and 11 and 12 to LookDown.
    const struct {
        int32_t zone;
        float start, end;
    } full_zones[] = {{HxOnScreenBall::Up, 1, 2},     {HxOnScreenBall::Down, 3, 4},    {HxOnScreenBall::Left, 5, 6},
                      {HxOnScreenBall::Right, 7, 8},  {HxOnScreenBall::LookUp, 9, 10}, {HxOnScreenBall::LookDown, 11, 12}};
    for (const auto& z : full_zones) {
        EXPECT_FLOAT_EQ(s.ball->GetZone(z.zone).startAngle, z.start) << z.zone;
        EXPECT_FLOAT_EQ(s.ball->GetZone(z.zone).endAngle, z.end) << z.zone;
    }
    // The text reaches the front ends twice and the chain not at all.
    int told = 0;
    // Adds one for each line that equals the whole command; a longer line that merely contains it
    // is not counted.
    for (const std::string& line : full.transcript)
        told += line == "TEXT SET_OSK_PROPS 90 50 20 1 2 3 4 5 6 7 8 9 10 11 12";
    EXPECT_EQ(told, 2) << full.Text();
    EXPECT_TRUE(s.recorder->Take().empty());

    // Nine values cover the radii and the first three zones. The other zones do not keep the 7 to
    // 12 of the previous command but fall to 0.
    s.Run("SET_OSK_PROPS 100 60 30 220 261 96 145 160 202");
    EXPECT_EQ(s.ball->GetRadius(1), 100);
    EXPECT_FLOAT_EQ(s.ball->GetZone(HxOnScreenBall::Left).startAngle, 160.0f);
    EXPECT_FLOAT_EQ(s.ball->GetZone(HxOnScreenBall::Left).endAngle, 202.0f);
    EXPECT_FLOAT_EQ(s.ball->GetZone(HxOnScreenBall::Right).startAngle, 0.0f) << "missing values read as 0";
    EXPECT_FLOAT_EQ(s.ball->GetZone(HxOnScreenBall::LookDown).endAngle, 0.0f);
    // Reading stops at the "x": the 3 behind it is not used, though it is a valid number.
    s.Run("SET_OSK_PROPS 1 x 3");
    EXPECT_EQ(s.ball->GetRadius(1), 1);
    EXPECT_EQ(s.ball->GetRadius(2), 0) << "not a number: 0, and so is the rest";
    EXPECT_EQ(s.ball->GetRadius(3), 0);
}

TEST(OnScreenBall, OnlyThisProgramsOwnWindowIsTaken)
{
    BallSession s(false);
    ASSERT_TRUE(s.ok);
    s.Run("OSBALL_WINDOW " + std::to_string(s.window.Id()));
    EXPECT_EQ(s.ball->GetWindow(), s.window.Id());
    // 4294967296 is 2 to the power of 32 and would turn into 0 if cut to 32 bits; 12345678 is a
    // proper number, but no window registered here. Each is refused with a warning, and the window
    // set before stays.
    for (const std::string id : {"0", "-5", "garbage", "4294967296", "12345678"}) {
        const hxtest::ScriptResult result = s.Run("OSBALL_WINDOW " + id);
        EXPECT_EQ(s.ball->GetWindow(), s.window.Id()) << id;
        EXPECT_NE(result.Text().find("is not one of this program's windows"), std::string::npos) << result.Text();
    }
    // A window of this program that is gone meanwhile: no X error ends the
    // program, and the layout and presses answer nothing.
    uint32_t gone = 0;
    {
        // Lives only to the end of this block, where its destructor unregisters and destroys it
        // while the ball still holds its id.
        TestWindow other(320, 200);
        gone = other.Id();
        s.Run("OSBALL_WINDOW " + std::to_string(gone));
        EXPECT_EQ(s.ball->GetWindow(), gone);
    }
    // The session began without images, so they are made now; the ball can then be generated and
    // its layout has to cope with the vanished window for three frames.
    ASSERT_TRUE(MakeImages(s.folder.path));
    s.Run("OSK_IMG_FOLDER " + s.folder.path.string() + "/\n" + kProps + "\nOSK_ACTIVE 1\nframes 3");
    EXPECT_TRUE(s.ball->IsGenerated());
    // The pointer moves in the session's own window, but the ball still refers to the one that is
    // gone, so the press passes through unconsumed.
    EXPECT_FALSE(s.Press(10, 10));
    s.Release();
}
