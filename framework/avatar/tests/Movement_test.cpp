// The walking movement without an avatar, in a scripted session on fixed
// frames of 20 ms: held keys moving and turning a fly camera, the speed keys,
// the Shift and Ctrl rules, mouse steering with its cross-hair, the guide
// line texts, the joystick through a device of the test's own, and
// non-finite numbers. The avatar's part (owner texts, free walking, a view
// taken over) runs on a test puppet that drives its movement as the model
// avatar will.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoProcess.h"
#include "framework/HxMessages.h"
#include "framework/avatar/tests/MovementSupport.h"
#include "framework/testing/Session.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxUser.h"

using movetest::Walker;
using zephTypes::Vector3;

namespace {

// In metres per second: the owner's test shows this default as 15.0 km/h, so 15 / 3.6 = 4.1667.
// The expected texts below hold literals derived from it (41.667, 5.00000, 18.0 kmh), so a new
// default means new literals too.
constexpr float kWalk = DNormalMovement::kDefaultWalkSpeed;
constexpr float kTurn = DNormalMovement::kDefaultTurnSpeed;
// For single frames and for angles. Distances walked over 25 or 50 frames get 1e-3, since each
// frame adds its own rounding.
constexpr float kTolerance = 1e-4f;

// Key codes.
constexpr int kShift = 0x10, kCtrl = 0x11, kPageUp = 0x21, kPageDown = 0x22, kLeft = 0x25, kUp = 0x26,
              kRight = 0x27, kDown = 0x28, kR = 0x52, kPlus = 0xBB, kNumPlus = 0x6B, kMinus = 0xBD,
              kNumMinus = 0x6D;

// Builds one script line per key, in the order given: {kCtrl, kUp} with "down" becomes "key down
// 17" and "key down 38". Modifiers stand first in the lists so that they are already held when the
// other key arrives. Scripts written by hand use the same decimal codes.
std::string Keys(const std::vector<int>& keys, const char* how)
{
    std::string script;
    for (int key : keys)
        script += std::string("key ") + how + " " + std::to_string(key) + "\n";
    return script;
}

// A session with a walker on top of the user's output stack.
struct WalkSession {
    // Declared before the walker, so it is destroyed after it: members go in reverse order.
    hxtest::Session session;
    StrongPtr<Walker> walker;
    XoCamera* camera = nullptr;

    // EXPECT, since gtest's ASSERT cannot be used in a constructor. A session that fails to begin
    // therefore marks the test as failed, but the body still runs on.
    WalkSession()
    {
        EXPECT_TRUE(session.Begin());
        walker = new Walker(session.World());
        walker->Join(session.User());
        camera = walker->GetCamera();
        // Empties the transcript, so that lines from starting and joining do not mix with those of
        // the first script.
        session.TakeTranscript();
    }
    // The body runs before any member is destroyed, so the walker leaves the user's chain while
    // both are still alive.
    ~WalkSession() { session.User()->RemoveInputHandler(walker); }

    // A script that does not run through fails the calling test and prints its text, so callers
    // may ignore the result unless they want the transcript.
    hxtest::ScriptResult Run(const std::string& script)
    {
        hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        return result;
    }
    Vector3 Position() const { return camera->GetTransform().GetPosition(); }
    DNormalMovement& Movement() { return walker->movement; }
};

// The avatar that the model avatar will be, as far as the movement sees
// it: it runs its movement every frame while it is the view, and records
// its message lines and the texts it is offered.
class DrivingPuppet : public HxTestPuppet {
public:
    // Hands on every frame without the IsActive check that OnInput makes.
    void OnFrame(float seconds) override { movement_.OnFrame(seconds); }
    // Texts are recorded whether or not the puppet is the view, but the movement gets input only
    // while it is. The movement's own answer is dropped and the result is false in each case.
    bool OnInput(int32_t id, const void* data) override
    {
        if (id == HXMSG_TEXT && data)
            texts.emplace_back(static_cast<const char*>(data));
        if (IsActive())
            movement_.OnInput(id, data);
        return false;
    }
    void AddInfoLine(const char* title, const char* text) override
    {
        // Joins title and text with a bar, so one string checks both: "Turn speed |Turn speed
        // +20%". The blank before the bar belongs to the title.
        info.push_back(std::string(title) + "|" + text);
    }
    void SetFreeWalking(bool on) { free_walking_ = on; }

    std::vector<std::string> info;
    std::vector<std::string> texts;
};

// A session whose user's avatar is a driving puppet.
struct PuppetSession {
    hxtest::Session session;
    StrongPtr<DrivingPuppet> puppet;

    // SetPuppet is what links the puppet's movement to the user; the tests below make no SetUser
    // call of their own. The transcript is emptied last, so that a test can compare a whole
    // transcript with its expected lines.
    PuppetSession()
    {
        EXPECT_TRUE(session.Begin());
        puppet = new DrivingPuppet;
        session.User()->SetPuppet(puppet);
        session.TakeTranscript();
    }
    hxtest::ScriptResult Run(const std::string& script)
    {
        hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        return result;
    }
};

} // namespace

// One second of each key (50 frames) from the origin, looking along +z.
TEST(WalkingMovement, HeldKeysMoveAndTurnTheEntity)
{
    const struct {
        const char* name;
        std::vector<int> keys;
        // Displacement from the origin after the second, then the final azimuth and elevation in
        // radians. Azimuth grows to the right. Elevation grows downwards, hence the minus for
        // Ctrl+Up.
        Vector3 moved;
        float az, el;
    } cases[] = {
        {"Up walks ahead", {kUp}, {0, 0, kWalk}, 0, 0},
        {"Down walks back", {kDown}, {0, 0, -kWalk}, 0, 0},
        {"Left turns left", {kLeft}, {0, 0, 0}, -kTurn, 0},
        {"Right turns right", {kRight}, {0, 0, 0}, kTurn, 0},
        {"Shift+Left steps left", {kShift, kLeft}, {-kWalk, 0, 0}, 0, 0},
        {"Shift+Right steps right", {kShift, kRight}, {kWalk, 0, 0}, 0, 0},
        {"Page Up rises", {kPageUp}, {0, kWalk, 0}, 0, 0},
        {"Page Down sinks", {kPageDown}, {0, -kWalk, 0}, 0, 0},
        {"Shift+Up rises", {kShift, kUp}, {0, kWalk, 0}, 0, 0},
        {"Shift+Down sinks", {kShift, kDown}, {0, -kWalk, 0}, 0, 0},
        {"Ctrl+Up pitches to the limit", {kCtrl, kUp}, {0, 0, 0}, 0, -DNormalMovement::kMaxElevation},
        {"Ctrl+Down pitches the other way", {kCtrl, kDown}, {0, 0, 0}, 0, DNormalMovement::kMaxElevation},
        {"R runs three times as fast", {kR, kUp}, {0, 0, 3 * kWalk}, 0, 0},
        {"Up and Down cancel", {kUp, kDown}, {0, 0, 0}, 0, 0},
        {"Left and Right cancel", {kLeft, kRight}, {0, 0, 0}, 0, 0},
        {"Page Up and Page Down cancel", {kPageUp, kPageDown}, {0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case puts the camera back at the origin and leaves no key held
        // from the case before.
        WalkSession s;
        // 50 frames of 20 ms make one second, so a speed equals the distance expected. The
        // releases follow the last frame and cannot move the camera any more. The Ctrl cases rely
        // on one second of turning being enough to reach kMaxElevation, where the pitch stops.
        s.Run(Keys(c.keys, "down") + "frames 50\n" + Keys(c.keys, "up"));
        const Vector3 p = s.Position();
        EXPECT_NEAR(p.x, c.moved.x, 1e-3f);
        EXPECT_NEAR(p.y, c.moved.y, 1e-3f);
        EXPECT_NEAR(p.z, c.moved.z, 1e-3f);
        EXPECT_NEAR(s.camera->GetAz(), c.az, kTolerance);
        EXPECT_NEAR(s.camera->GetEl(), c.el, kTolerance);
    }
}

TEST(WalkingMovement, WalksAlongTheHeadingItHasAtTheStartOfEachFrame)
{
    WalkSession s;
    // A quarter turn, so the walk should run along x. The sign is read from the camera's own
    // direction instead of being assumed.
    s.camera->SetAz(1.5707964f);
    const Vector3 ahead = s.camera->GetTransform().GetDirection();
    ASSERT_NEAR(std::fabs(ahead.x), 1.0f, kTolerance);
    // Key 38 is Up; 25 frames are 0.5 s, hence the factor 0.5 below.
    s.Run("key down 38\nframes 25\nkey up 38");
    EXPECT_NEAR(s.Position().x, ahead.x * kWalk * 0.5f, 1e-3f);
    EXPECT_NEAR(s.Position().z, 0.0f, 1e-3f);

    // A group that no pass brings up to date (a rig of its own, not drawn)
    // turns and walks the same.
    WalkSession rig;
    // The strong pointer keeps the root alive for the test; the carrier is reached through a plain
    // pointer and hangs below it.
    StrongPtr<XoGroup> root = new XoGroup("rig");
    auto* carrier = new XoGroup("carrier", root);
    rig.Movement().SetEntities(carrier, carrier);
    // Half a second of turning right, then half a second ahead. The heading is then kTurn * 0.5,
    // and the walk splits into its sine along x and its cosine along z. Walking by an outdated
    // transform would go straight along z and leave x at 0.
    rig.Run("key down 39\nframes 25\nkey up 39\nkey down 38\nframes 25\nkey up 38");
    const Vector3 walked = carrier->GetTransform().GetPosition();
    EXPECT_NEAR(carrier->GetAz(), kTurn * 0.5f, kTolerance);
    EXPECT_NEAR(walked.x, std::sin(kTurn * 0.5f) * kWalk * 0.5f, 1e-3f);
    EXPECT_NEAR(walked.z, std::cos(kTurn * 0.5f) * kWalk * 0.5f, 1e-3f);
    EXPECT_TRUE(rig.Position().IsZero()) << "the walker's own camera stays";

    // Looking down, walking stays level and slower by the cosine.
    WalkSession down;
    down.camera->SetEl(0.5f);
    const Vector3 dir = down.camera->GetTransform().GetDirection();
    // With the elevation at 0.5 the direction's z is cos 0.5 = 0.878, so one second covers 0.878 *
    // kWalk. That is below the 0.9 checked last, which proves that the direction is not stretched
    // back to full length.
    down.Run("key down 38\nframes 50\nkey up 38");
    EXPECT_NEAR(down.Position().y, 0.0f, kTolerance);
    EXPECT_NEAR(down.Position().z, dir.z * kWalk, 1e-3f);
    EXPECT_LT(down.Position().z, kWalk * 0.9f);
}

TEST(WalkingMovement, MovingFlagRatesAndLastVelocity)
{
    WalkSession s;
    // NaN tells "no frame yet" apart from "stood still", which is zero after the first idle frame.
    EXPECT_TRUE(std::isnan(s.Movement().GetLastVelocity().x)) << "not a number before the first frame";
    s.Run("frames 1");
    EXPECT_FALSE(s.Movement().IsMoving());
    EXPECT_TRUE(s.Movement().GetLastVelocity().IsZero());
    // Turning and walking share this frame. The velocity is still the full kWalk along z, because
    // the walk uses the heading from before the turn; turning first would give kWalk times the
    // cosine of one frame's turn.
    s.Run("key down 39\nkey down 38\nframes 1");
    EXPECT_TRUE(s.Movement().IsMoving());
    EXPECT_FLOAT_EQ(s.Movement().GetAzRate(), kTurn);
    EXPECT_NEAR(s.Movement().GetLastVelocity().z, kWalk, kTolerance);
    // The release alone is not enough: flag, rate and velocity describe the last frame, so one
    // more has to run.
    s.Run("key up 39\nkey up 38\nframes 1");
    EXPECT_FALSE(s.Movement().IsMoving());
    EXPECT_EQ(s.Movement().GetAzRate(), 0.0f);
    EXPECT_TRUE(s.Movement().GetLastVelocity().IsZero());
}

TEST(WalkingMovement, GuideLineTexts)
{
    WalkSession s;
    // Each of the two frames sends a start and a speed, and the release sends the stop without
    // waiting for a frame. The number is ten times the walk speed: 4.1667 gives 41.667.
    s.Run("key down 38\nframes 2\nkey up 38");
    EXPECT_EQ(s.walker->TakeTexts(),
              (std::vector<std::string>{"GUIDELINE START", "GUIDELINE SPEED 41.667", "GUIDELINE START",
                                        "GUIDELINE SPEED 41.667", "GUIDELINE STOP"}));
    // Turning sends the speed (0) but no start; Down releases with a stop.
    s.Run("key down 37\nframes 1\nkey up 37\nkey down 40\nkey up 40");
    EXPECT_EQ(s.walker->TakeTexts(), (std::vector<std::string>{"GUIDELINE SPEED 0.000", "GUIDELINE STOP"}));
    // Down with R: the speed is sent before running triples it.
    s.Run("key down 82\nkey down 40\nframes 1\nkey up 40\nkey up 82");
    EXPECT_EQ(s.walker->TakeTexts(),
              (std::vector<std::string>{"GUIDELINE START", "GUIDELINE SPEED -41.667", "GUIDELINE STOP"}));
}

TEST(WalkingMovement, SpeedKeys)
{
    WalkSession s;
    // Each key-down event is one step, with no frame or release needed. Faster multiplies by 1.2,
    // so two steps give 1.44 times the speed.
    s.Run(Keys({kPlus}, "down") + Keys({kNumPlus}, "down"));
    EXPECT_FLOAT_EQ(s.Movement().GetWalkSpeed(), kWalk * 1.2f * 1.2f);
    // Slower divides by 1.2, which undoes a faster step except for rounding; hence the tolerance.
    s.Run(Keys({kMinus}, "down") + Keys({kNumMinus}, "down"));
    EXPECT_NEAR(s.Movement().GetWalkSpeed(), kWalk, 1e-5f);
    EXPECT_FLOAT_EQ(s.Movement().GetTurnSpeed(), kTurn) << "without Ctrl only the walk speed";

    // With Ctrl held the same key steps the turn speed and leaves the walk speed alone.
    s.Run("key down 17\nkey down 187\nkey up 187\nkey up 17");
    EXPECT_FLOAT_EQ(s.Movement().GetTurnSpeed(), kTurn * 1.2f);
    EXPECT_NEAR(s.Movement().GetWalkSpeed(), kWalk, 1e-5f);

    // Faster stops at the maximum; slower has no floor.
    s.Movement().SetWalkSpeed(1500.0f);
    // 1500 * 1.2 = 1800 lies above the maximum (6175 km/h, about 1715), so the step ends exactly
    // on it.
    s.Run(Keys({kPlus}, "down"));
    EXPECT_EQ(s.Movement().GetWalkSpeed(), DNormalMovement::kDefaultMaxWalkSpeed);
    s.Movement().SetWalkSpeed(1e-30f);
    s.Run(Keys({kMinus}, "down"));
    EXPECT_LT(s.Movement().GetWalkSpeed(), 1e-30f);
    EXPECT_TRUE(s.walker->TakeTexts().empty()) << "speed keys send nothing through the chain";
}

TEST(WalkingMovement, CtrlTapLevelsTheViewSmoothly)
{
    const struct {
        // In frames of 20 ms: 9 frames are 180 ms and still a tap, 10 are 200 ms and already a
        // hold. These two cases pin the limit; 7 and 15 lie well to either side.
        int held_frames;
        bool levels;
    } cases[] = {{7, true}, {9, true}, {10, false}, {15, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("Ctrl held " + std::to_string(c.held_frames * 20) + " ms");
        WalkSession s;
        s.camera->SetEl(-0.5f);
        s.Run("key down 17\nframes " + std::to_string(c.held_frames) + "\nkey up 17");
        // The release of Ctrl decides, before any further frame has run.
        EXPECT_EQ(s.Movement().IsLevelViewPending(), c.levels);
        EXPECT_FLOAT_EQ(s.camera->GetEl(), -0.5f) << "nothing moves while Ctrl is held";
        s.Run("frames 1");
        // Levelling runs at the turn speed: one frame brings the elevation kTurn * 0.02 nearer to
        // 0.
        EXPECT_NEAR(s.camera->GetEl(), c.levels ? -0.5f + kTurn * 0.02f : -0.5f, kTolerance);
        // With the frame above that makes 13, or 0.26 s, enough for the 0.5 to go. The exact
        // comparison with 0 shows that the last step stops at level and does not swing past it.
        s.Run("frames 12");
        EXPECT_EQ(s.camera->GetEl(), c.levels ? 0.0f : -0.5f);
        EXPECT_FALSE(s.Movement().IsLevelViewPending());
    }

    // Pitching with Ctrl ends a pending level view.
    WalkSession s;
    s.camera->SetEl(-0.5f);
    // The first press and release make a tap and leave a level view pending; the second press with
    // Down pitches. Both would raise the elevation from -0.5 by kTurn * 0.02 in one frame, so the
    // flag tells which one ran, and the elevation shows that they did not add up.
    s.Run("key down 17\nkey up 17\nkey down 17\nkey down 40\nframes 1");
    EXPECT_FALSE(s.Movement().IsLevelViewPending());
    EXPECT_NEAR(s.camera->GetEl(), -0.5f + kTurn * 0.02f, kTolerance);
}

TEST(WalkingMovement, MouseSteering)
{
    // Steering on with a right click at (0, 0); then keys held and the mouse
    // moved, one frame. Speeds as in the avatar's eye: turn T, forward F,
    // strafe S, up U, pitch P.
    const struct {
        const char* name;
        std::vector<int> keys;
        float dx, dy;
        // Shares of the turn speed (T, P) or walk speed (F, S, U). The sideways share is dx
        // itself; a quarter of its size is taken off dy, down to 0. So 0.3 and 0.1 give 0.1 -
        // 0.075 = 0.025, while 0.3 and 0.05 give nothing.
        float T, F, S, U, P;
    } cases[] = {
        {"right and a little up", {}, 0.3f, 0.1f, 0.3f, 0.025f, 0, 0, 0},
        {"mostly sideways only turns", {}, 0.3f, 0.05f, 0.3f, 0, 0, 0, 0},
        {"straight down walks back", {}, 0.0f, -0.2f, 0, -0.2f, 0, 0, 0},
        {"left and up", {}, -0.4f, 0.3f, -0.4f, 0.2f, 0, 0, 0},
        {"with Ctrl the mouse pitches", {kCtrl}, 0.3f, 0.1f, 0.3f, 0, 0, 0, 0.025f},
        {"with Shift it strafes and rises", {kShift}, 0.3f, 0.1f, 0, 0, 0.3f, 0.025f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSession s;
        // The keys go down before the mouse moves, and the order matters: pressing Shift moves the
        // reference point to the mouse. Pressed after the move, it would leave no offset to steer
        // by.
        s.Run("mouse 0 0\nclick 2\n" + Keys(c.keys, "down") + "mouse " + std::to_string(c.dx) + " " +
              std::to_string(c.dy) + "\nframes 1");
        DNormalMovement& m = s.Movement();
        EXPECT_TRUE(m.IsSteering());
        EXPECT_NEAR(m.GetAzRate(), c.T * kTurn, kTolerance);
        // Mouse up looks up, and up is negative elevation; hence the minus.
        EXPECT_NEAR(m.GetElRate(), -c.P * kTurn, kTolerance);
        // The velocity can be compared axis by axis although the frame also turns, because it is
        // taken along the heading at the frame's start, which is +z.
        EXPECT_NEAR(m.GetLastVelocity().x, c.S * kWalk, kTolerance);
        EXPECT_NEAR(m.GetLastVelocity().y, c.U * kWalk, kTolerance);
        EXPECT_NEAR(m.GetLastVelocity().z, c.F * kWalk, kTolerance);
    }
}

TEST(WalkingMovement, SteeringSwitchesTheCrossHairAndTheGuideLine)
{
    WalkSession s;
    HxUser* user = s.session.User();
    DViewport& viewport = user->GetSpectator()->GetViewport();
    // A click away from the centre, so that a mark left at the origin would be noticed.
    s.Run("mouse 0.2 0.1\nclick 2");
    EXPECT_TRUE(s.Movement().IsSteering());
    EXPECT_EQ(user->GetInput().GetMouseMode(), DNormalMovement::kMouseSteering);
    // The walker notes the press before its movement handles it, so the guide line's start falls
    // between the press and the release.
    EXPECT_EQ(s.walker->TakeTexts(), (std::vector<std::string>{"button down 2", "GUIDELINE START", "button up 2"}));

    // A red X in viewport units at the reference point, 0.03 high, as wide
    // over the aspect ratio, drawn last.
    XoGeometry* cross = s.Movement().GetCrossHair();
    ASSERT_NE(cross, nullptr);
    EXPECT_FALSE(cross->IsHidden());
    EXPECT_GE(viewport.GetDrawableCount(), 1);
    // The mark is searched for in the whole list, so the test does not depend on its place or on
    // what else the viewport draws.
    bool listed = false;
    for (int32_t i = 0; i < viewport.GetDrawableCount(); ++i)
        listed = listed || viewport.GetDrawableNo(i) == cross;
    EXPECT_TRUE(listed);
    EXPECT_NE(cross->GetFlags() & XoProcess::PASS_LAST, 0u);
    const Vector3 at = cross->GetTransform().GetPosition();
    EXPECT_FLOAT_EQ(at.x, 0.2f);
    EXPECT_FLOAT_EQ(at.y, 0.1f);
    // At 640 x 480 the aspect ratio is 4/3, so the width is 0.03 / 1.333 = 0.0225.
    const float w = 0.03f / (640.0f / 480.0f), h = 0.03f;
    XoVertexData* lines = cross->GetVertexDataNo(0);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->GetVertexCount(), 4);
    // Two separate lines of two points each: top left to bottom right, then bottom left to top
    // right.
    const Vector3 corners[4] = {{-w / 2, h / 2, 0}, {w / 2, -h / 2, 0}, {-w / 2, -h / 2, 0}, {w / 2, h / 2, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(lines->GetVectors()[i].x, corners[i].x, 1e-6f) << i;
        EXPECT_NEAR(lines->GetVectors()[i].y, corners[i].y, 1e-6f) << i;
    }
    XoRenderState* state = cross->GetRenderState();
    ASSERT_NE(state, nullptr);
    // The casts come before the null check on purpose: a null pointer stays null through
    // static_cast, and the ASSERT below stops the test before either is used.
    auto* flags = static_cast<XoRenderFlagsProperty*>(state->FindRenderProperty(&XoRenderFlagsProperty::_CD));
    auto* wire = static_cast<XoWireFrameProperty*>(state->FindRenderProperty(&XoWireFrameProperty::_CD));
    ASSERT_TRUE(flags && wire);
    EXPECT_TRUE(flags->GetFlag(RF_VIEWPORT_2D));
    EXPECT_EQ(wire->GetColor().r, 1.0f);
    EXPECT_EQ(wire->GetColor().g, 0.0f);
    EXPECT_EQ(wire->GetColor().a, 1.0f);

    // Shift takes the reference (and the mark) to the mouse.
    s.Run("mouse -0.5 0.5\nkey down 16\nkey up 16");
    EXPECT_FLOAT_EQ(cross->GetTransform().GetPosition().x, -0.5f);

    // Page Up keeps steering; Up ends it, and the mark goes with it.
    s.Run("key down 33\nframes 1\nkey up 33");
    EXPECT_TRUE(s.Movement().IsSteering());
    s.Run("key down 38\nframes 1\nkey up 38");
    EXPECT_FALSE(s.Movement().IsSteering());
    EXPECT_TRUE(cross->IsHidden());
    EXPECT_EQ(user->GetInput().GetMouseMode(), HXMOUSE_DEFAULT);

    // On again, then off with a second click.
    s.walker->TakeTexts();
    // The texts of the Up walk were dropped just before, so the list compared at the end holds
    // these two clicks alone.
    s.Run("click 2");
    EXPECT_FALSE(cross->IsHidden());
    // The same object is shown again, so switching steering on repeatedly does not fill the
    // viewport with marks.
    EXPECT_EQ(s.Movement().GetCrossHair(), cross) << "made once";
    s.Run("click 2");
    EXPECT_FALSE(s.Movement().IsSteering());
    EXPECT_TRUE(cross->IsHidden());
    EXPECT_EQ(s.walker->TakeTexts(), (std::vector<std::string>{"button down 2", "GUIDELINE START", "button up 2",
                                                               "button down 2", "GUIDELINE STOP", "button up 2"}));
}

TEST(WalkingMovement, SteeringWhileTheRightButtonIsHeld)
{
    WalkSession s;
    s.Movement().SetWalkMode(DNormalMovement::kWalkWhileRight);
    s.Movement().SetWalkMode(7);
    EXPECT_EQ(s.Movement().GetWalkMode(), DNormalMovement::kWalkWhileRight) << "other modes change nothing";
    HxUser* user = s.session.User();
    // The events go straight to the user, because the script's click sends press and release
    // together and could not show the button held.
    user->OnInput(HXEV_BUTTONDOWN, HxEventData(2));
    EXPECT_TRUE(s.Movement().IsSteering());
    // In the click mode of the test above a second press ends steering; here just the release
    // does.
    user->OnInput(HXEV_BUTTONDOWN, HxEventData(2));
    EXPECT_TRUE(s.Movement().IsSteering()) << "a second press does not switch it off";
    user->OnInput(HXEV_BUTTONUP, HxEventData(2));
    EXPECT_FALSE(s.Movement().IsSteering());
    EXPECT_TRUE(s.Movement().GetCrossHair()->IsHidden());
    EXPECT_EQ(s.walker->TakeTexts(),
              (std::vector<std::string>{"button down 2", "button down 2", "button up 2"}))
        << "no guide line texts in this mode";

    // Input switched off: the right button does nothing.
    s.Movement().EnableInput(false);
    user->OnInput(HXEV_BUTTONDOWN, HxEventData(2));
    EXPECT_FALSE(s.Movement().IsSteering());
}

TEST(WalkingMovement, MarksFollowTheAspectRatioOfTheView)
{
    WalkSession s;
    XoRenderTarget* device = s.session.User()->GetSpectator()->GetVideoDevice();
    ASSERT_NE(device, nullptr);
    // A portrait view, set before the click that makes the mark. In the wide view above the height
    // stayed and the width shrank; here the width stays 0.03 and the height is multiplied by 900 /
    // 1600 = 0.5625.
    device->SetResolution(900, 1600);
    s.Run("click 2");
    const float a = 900.0f / 1600.0f;
    XoVertexData* cross = s.Movement().GetCrossHair()->GetVertexDataNo(0);
    EXPECT_NEAR(cross->GetVectors()[0].x, -0.015f, 1e-6f);
    EXPECT_NEAR(cross->GetVectors()[0].y, 0.015f * a, 1e-6f);

    // The aim point: twelve sides of 0.06 (over the aspect) and a cross of
    // half that.
    s.Movement().SetAimpoint(true);
    XoGeometry* aim = s.Movement().GetAimPoint();
    ASSERT_NE(aim, nullptr);
    XoVertexData* ring = aim->GetVertexDataNo(0);
    // Twelve sides of two points each make 24, and the two lines of the cross add 4.
    ASSERT_EQ(ring->GetVertexCount(), 28);
    EXPECT_NEAR(ring->GetVectors()[0].x, 0.06f, 1e-6f);
    // Each side starts at an even index, 30 degrees after the one before, so index 6 opens the
    // fourth side at 90 degrees. Its height is 0.06 * 0.5625 = 0.03375.
    EXPECT_NEAR(ring->GetVectors()[6].y, 0.06f * a, 1e-6f) << "the point at 90 degrees";
    EXPECT_NEAR(ring->GetVectors()[24].x, -0.03f, 1e-6f);
    EXPECT_NEAR(ring->GetVectors()[27].y, 0.03f * a, 1e-6f);
    s.Movement().SetAimpoint(false);
    // Switching off hides the mark and keeps the object, which the next switch-on shows again.
    EXPECT_TRUE(aim->IsHidden());
    s.Movement().SetAimpoint(true);
    EXPECT_EQ(s.Movement().GetAimPoint(), aim);
    EXPECT_FALSE(aim->IsHidden());
    // Puts back the size that the cross-hair test's 640 / 480 counts on.
    device->SetResolution(640, 480);
}

TEST(WalkingMovement, WithoutAUserOrAVideoDeviceNothingIsDrawn)
{
    StrongPtr<XoCamera> camera = new XoCamera("alone");
    DNormalMovement movement;
    movement.SetEntities(camera, camera);
    // The result is false although the press did switch steering on, as the next check shows.
    EXPECT_FALSE(movement.OnInput(HXEV_BUTTONDOWN, HxEventData(2)));
    EXPECT_TRUE(movement.IsSteering());
    movement.SetAimpoint(true);
    // The marks are drawn in the viewport of the user's view; with no user there is none, and no
    // mark is made.
    EXPECT_EQ(movement.GetCrossHair(), nullptr);
    EXPECT_EQ(movement.GetAimPoint(), nullptr);
    // Steering moves ahead at the mouse's share (0 here): still, yet moving.
    movement.OnFrame(0.1f);
    EXPECT_TRUE(movement.IsMoving());
    EXPECT_TRUE(camera->GetTransform().GetPosition().IsZero());
    // Plus without a user changes the walk speed.
    movement.OnInput(HXEV_KEYDOWN, HxEventData(kPlus));
    EXPECT_FLOAT_EQ(movement.GetWalkSpeed(), kWalk * 1.2f);
}

TEST(WalkingMovement, NonFiniteNumbersTakeDefaults)
{
    // Frame times: not-a-number is no time, anything above 0.2 s is 0.2 s.
    const struct {
        // The time handed over and the distance expected: 1.5 s counts as 0.2 s, and negative
        // times, minus infinity included, count as none.
        float dt;
        float walked;
    } frames[] = {{std::nanf(""), 0.0f},       {1.5f, 0.2f * kWalk},  {INFINITY, 0.2f * kWalk},
                  {-INFINITY, 0.0f},           {-0.1f, 0.0f},         {0.05f, 0.05f * kWalk}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.dt);
        WalkSession s;
        s.Run("key down 38");
        // Called directly, because script frames have a fixed length. The key-down script ran no
        // frame, so this call makes the whole walk.
        s.Movement().OnFrame(f.dt);
        EXPECT_NEAR(s.Position().z, f.walked, kTolerance);
        EXPECT_TRUE(std::isfinite(s.Position().z));
    }

    // A mouse position that is not finite is reported and taken as 0.
    WalkSession s;
    s.Run("mouse 0 0\nclick 2");
    // With x taken as 0 nothing is subtracted from the 0.2 of y, so the walk goes on at 0.2 *
    // kWalk and the turn rate is exactly 0.
    const hxtest::ScriptResult mouse = s.Run("mouse nan 0.2\nframes 1");
    bool reported = false;
    for (const std::string& line : mouse.transcript)
        reported = reported || line == "DEBUG: MouseX nan";
    EXPECT_TRUE(reported) << mouse.Text();
    EXPECT_EQ(s.Movement().GetAzRate(), 0.0f);
    EXPECT_NEAR(s.Movement().GetLastVelocity().z, 0.2f * kWalk, kTolerance);
    // A NaN that once got into the azimuth would stay, since every later sum with it is NaN again.
    EXPECT_TRUE(std::isfinite(s.camera->GetAz()));

    // Settings: the default for speeds and factors, the eye keeps its height.
    DNormalMovement m;
    m.SetWalkSpeed(std::nanf(""));
    m.SetTurnSpeed(INFINITY);
    m.SetMaxWalkSpeed(-INFINITY);
    m.SetLookYMulti(std::nanf(""));
    // First a height other than the default 1.68, so that keeping the old value can be told from
    // going back to the default.
    m.SetEyeHeight(1.0f);
    m.SetEyeHeight(std::nanf(""));
    EXPECT_EQ(m.GetWalkSpeed(), kWalk);
    EXPECT_EQ(m.GetTurnSpeed(), kTurn);
    EXPECT_EQ(m.GetMaxWalkSpeed(), DNormalMovement::kDefaultMaxWalkSpeed);
    EXPECT_EQ(m.GetLookYMulti(), -1.0f);
    EXPECT_EQ(m.GetEyeHeight(), 1.0f);

    // Moves that are not finite are not applied.
    StrongPtr<XoCamera> camera = new XoCamera("still");
    m.SetEntities(camera, camera);
    m.SetAz(std::nanf(""));
    m.SetEl(INFINITY);
    m.MoveBy(Vector3(std::nanf(""), 0, 0));
    // NaN equals nothing, itself included, so these exact comparisons would also catch one that
    // slipped through.
    EXPECT_EQ(camera->GetAz(), 0.0f);
    EXPECT_EQ(camera->GetEl(), 0.0f);
    EXPECT_TRUE(camera->GetTransform().GetPosition().IsZero());

    // Turn speed pressed up to infinity still gives a whole number.
    WalkSession fast;
    // 3e38 * 1.2 = 3.6e38 exceeds the largest float, about 3.4e38, so the step overflows to
    // infinity. Unlike the setter, which replaces infinity by the default, the key step lets it
    // stand.
    fast.Movement().SetTurnSpeed(3e38f);
    fast.Run("key down 17\nkey down 187\nkey up 187\nkey up 17");
    EXPECT_TRUE(std::isinf(fast.Movement().GetTurnSpeed()));
}

// ---- the joystick ----------------------------------------------------------------

namespace {

// The base session is built first and destroyed last, so its movement exists both when the
// joystick is obtained and when it is released.
struct JoystickSession : WalkSession {
    XoHardwareIO* joystick = nullptr;

    JoystickSession()
    {
        // The class must be known before ObtainJoystick, which looks for the device by class name.
        // Rest comes before it too: the channels are static, shared by all sessions, and may hold
        // values from an earlier test.
        XoUserJoystickHWIO::Register();
        XoUserJoystickHWIO::Rest();
        joystick = Movement().ObtainJoystick();
        EXPECT_NE(joystick, nullptr);
    }
    ~JoystickSession()
    {
        Movement().ReleaseJoystick();
        // Clears the shared channels for the next test. The class itself stays registered.
        XoUserJoystickHWIO::Rest();
    }
};

} // namespace

TEST(WalkingMovement, JoystickAxesWithTheirDeadZone)
{
    // Button 2 held: axis 0 walks at twice the shaped value, axis 1 strafes
    // likewise, axis 2 turns, axis 4 rises.
    const struct {
        int axis;
        double value;
        // The value becomes x = 2 * value - 1, the first 0.2 of either half is cut off, and the
        // rest is stretched by 1.25 so that full deflection is 1. For 0.7: x = 0.4, (0.4 - 0.2) *
        // 1.25 = 0.25. At 0.6, x is just 0.2, still nothing.
        float shaped;
    } cases[] = {
        {0, 0.5, 0.0f}, {0, 0.6, 0.0f},    {0, 0.7, 0.25f},        {0, 1.0, 1.0f},  {0, 0.0, -1.0f},
        {0, 0.3, -0.25f}, {1, 1.0, 1.0f},  {2, 0.9, 0.75f},        {4, 0.0, -1.0f}, {0, NAN, 0.0f},
        {0, INFINITY, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + " at " + std::to_string(c.value));
        JoystickSession s;
        // Set after the session is made, as its constructor puts all channels at rest.
        XoUserJoystickHWIO::buttons[2] = true;
        XoUserJoystickHWIO::axes[c.axis] = c.value;
        s.Run("frames 1");
        const Vector3 v = s.Movement().GetLastVelocity();
        // Holding button 2 counts as moving even where the shaped value is 0.
        EXPECT_TRUE(s.Movement().IsMoving());
        // Walking and strafing are doubled, so full deflection gives 2 * kWalk; rising and turning
        // below are not.
        EXPECT_NEAR(v.z, c.axis == 0 ? 2 * c.shaped * kWalk : 0.0f, kTolerance);
        EXPECT_NEAR(v.x, c.axis == 1 ? 2 * c.shaped * kWalk : 0.0f, kTolerance);
        EXPECT_NEAR(v.y, c.axis == 4 ? c.shaped * kWalk : 0.0f, kTolerance);
        EXPECT_NEAR(s.Movement().GetAzRate(), c.axis == 2 ? c.shaped * kTurn : 0.0f, kTolerance);
    }

    // Without button 2 the axes do nothing.
    JoystickSession s;
    XoUserJoystickHWIO::axes[0] = 1.0;
    s.Run("frames 1");
    EXPECT_FALSE(s.Movement().IsMoving());
}

TEST(WalkingMovement, JoystickButtonsClickLookAndAim)
{
    JoystickSession s;
    HxUser* user = s.session.User();

    // The fire button clicks at the centre of the view once per press.
    user->GetInput().SetMousePos(0.4f, -0.3f);
    XoUserJoystickHWIO::buttons[0] = true;
    s.Run("frames 3");
    EXPECT_EQ(user->GetInput().GetMouseX(), 0.0f);
    EXPECT_EQ(user->GetInput().GetMouseY(), 0.0f);
    EXPECT_EQ(s.walker->TakeTexts(), (std::vector<std::string>{"button down 1", "button up 1"}));
    ASSERT_NE(s.Movement().GetAimPoint(), nullptr) << "aimed while the button is held";
    EXPECT_FALSE(s.Movement().GetAimPoint()->IsHidden());
    XoUserJoystickHWIO::buttons[0] = false;
    // A frame with the button up lets the movement see the release; without it the next press
    // would look like the same one still held.
    s.Run("frames 1");
    EXPECT_TRUE(s.Movement().GetAimPoint()->IsHidden());
    XoUserJoystickHWIO::buttons[0] = true;
    s.Run("frames 1");
    EXPECT_EQ(s.walker->TakeTexts(), (std::vector<std::string>{"button down 1", "button up 1"}));
    XoUserJoystickHWIO::buttons[0] = false;

    // The look button turns up to 40 degrees from the heading and pitches
    // up to 30; let go, the heading comes back.
    s.camera->SetAz(0.3f);
    XoUserJoystickHWIO::buttons[1] = true;
    XoUserJoystickHWIO::axes[6] = 1.0;
    XoUserJoystickHWIO::axes[5] = 0.0;
    // Two frames, yet the offset is applied once: it is measured from the heading at the press,
    // 0.3, and not from the last frame's azimuth. 40 degrees are 0.6981317 and 30 degrees
    // 0.5235988; axis 5 at its lower end looks down.
    s.Run("frames 2");
    EXPECT_NEAR(s.camera->GetAz(), 0.3f + 0.6981317f, kTolerance);
    EXPECT_NEAR(s.camera->GetEl(), 0.5235988f, kTolerance);
    EXPECT_FALSE(s.Movement().GetAimPoint()->IsHidden());
    XoUserJoystickHWIO::axes[6] = 0.0;
    s.Run("frames 1");
    EXPECT_NEAR(s.camera->GetAz(), 0.3f - 0.6981317f, kTolerance);
    XoUserJoystickHWIO::buttons[1] = false;
    s.Run("frames 1");
    EXPECT_NEAR(s.camera->GetAz(), 0.3f, kTolerance);
    EXPECT_NEAR(s.camera->GetEl(), 0.5235988f, kTolerance) << "the pitch stays";
    EXPECT_TRUE(s.Movement().GetAimPoint()->IsHidden());

    // The look button turns Ctrl off for the frame: Ctrl+Up does not pitch.
    XoUserJoystickHWIO::buttons[1] = true;
    XoUserJoystickHWIO::axes[5] = 0.5;
    s.Run("key down 17\nkey down 38\nframes 1\nkey up 38\nkey up 17");
    // The elevation goes from 0.52 to 0 because axis 5 is back in the middle and the look button
    // sets the pitch from it, not because of the keys.
    EXPECT_NEAR(s.camera->GetEl(), 0.0f, kTolerance);
    EXPECT_EQ(s.Movement().GetElRate(), 0.0f);
    XoUserJoystickHWIO::buttons[1] = false;
}

TEST(WalkingMovement, JoystickElevationAxisAndStoppedDevice)
{
    JoystickSession s;
    XoUserJoystickHWIO::buttons[2] = true;
    s.Run("frames 5");
    EXPECT_EQ(s.camera->GetEl(), 0.0f) << "a still axis leaves the elevation";
    XoUserJoystickHWIO::axes[3] = 1.0;
    // Five frames are 0.1 s, just the span over which the axis is smoothed; fewer would end short
    // of the full -80 degrees (-1.3962634).
    s.Run("frames 5");
    EXPECT_NEAR(s.camera->GetEl(), -1.3962634f, 1e-3f) << "a moved axis sets it, over the last 0.1 s";

    // Copies share the device; a stopped device is let go.
    DNormalMovement copy = s.Movement();
    EXPECT_EQ(copy.GetJoystick(), s.joystick);
    // The original still holds the device, so releasing it through the copy does not stop it.
    copy.ReleaseJoystick();
    EXPECT_TRUE(s.joystick->IsStarted());
    s.joystick->Stop();
    // The movement notices the stopped device in its next frame, so one has to run before the
    // pointer is null.
    s.Run("frames 1");
    EXPECT_EQ(s.Movement().GetJoystick(), nullptr);
    EXPECT_FALSE(s.Movement().IsMoving()) << "keyboard and mouse alone";
    s.Run("key down 38\nframes 1\nkey up 38");
    EXPECT_TRUE(s.Movement().IsMoving());
}

// ---- with an avatar as owner ----------------------------------------------------

TEST(WalkingMovement, OwnerAnnouncesTheSpeeds)
{
    PuppetSession s;
    DNormalMovement& m = s.puppet->GetMovement();
    EXPECT_EQ(m.GetOwner(), s.puppet.get());
    EXPECT_EQ(m.GetUser(), s.session.User()) << "linked when the avatar joins its user";

    const hxtest::ScriptResult faster = s.Run("key down 187");
    // Two steps down from 5: 5 / 1.2 / 1.2 = 3.47222.
    const hxtest::ScriptResult slower = s.Run("key down 189\nkey down 189");
    EXPECT_EQ(faster.transcript, (std::vector<std::string>{"> key down 187", "TEXT PUPPET SPEED 5.00000"}));
    EXPECT_EQ(slower.transcript.back(), "TEXT PUPPET SPEED 3.47222");
    s.puppet->SetWalkSpeed(5000.0f);
    EXPECT_EQ(s.puppet->GetWalkSpeed(), DNormalMovement::kDefaultMaxWalkSpeed) << "the avatar limits it";
    s.puppet->SetWalkSpeed(std::nanf(""));
    EXPECT_EQ(s.puppet->GetWalkSpeed(), kWalk);
    // 1600 * 1.2 = 1920 is over the maximum, so the next press gives the "(maximum)" line. The
    // setters called here add no line themselves; the four speed lines expected belong to four key
    // presses.
    m.SetWalkSpeed(1600.0f);
    s.Run("key down 107");

    // Turn speed: one step each way from the default shows +20 and -16;
    // five up and five down come back to the default exactly.
    s.Run("key down 17\nkey down 187\nkey down 189\nkey down 189\nkey down 187");
    // The powers of 1.2 are 1.2, 1.44, 1.728, 2.0736 and 2.48832. Percentages are cut, not
    // rounded: 72.8 shows as +72, and one step below the default, -16.67, as -16.
    for (int i = 0; i < 5; ++i)
        s.Run("key down 107");
    for (int i = 0; i < 5; ++i)
        s.Run("key down 109");
    s.Run("key up 17");
    // An exact comparison: rounding left over from the steps up and down would fail it.
    EXPECT_EQ(m.GetTurnSpeed(), kTurn);

    const std::vector<std::string> expected = {
        "Speed set to |Speed set to 18.0 kmh ",
        "Speed set to |Speed set to 15.0 kmh ",
        "Speed set to |Speed set to 12.5 kmh ",
        "Speed set to |Speed set to 6175.0 kmh (maximum)",
        "Turn speed |Turn speed +20%",
        "Turn speed |Turn speed default",
        "Turn speed |Turn speed -16%",
        "Turn speed |Turn speed default",
        "Turn speed |Turn speed +20%",
        "Turn speed |Turn speed +44%",
        "Turn speed |Turn speed +72%",
        "Turn speed |Turn speed +107%",
        "Turn speed |Turn speed +148%",
        "Turn speed |Turn speed +107%",
        "Turn speed |Turn speed +72%",
        "Turn speed |Turn speed +44%",
        "Turn speed |Turn speed +20%",
        "Turn speed |Turn speed default",
    };
    EXPECT_EQ(s.puppet->info, expected);
}

TEST(WalkingMovement, ShiftTapResetsTheEyeUnlessWalkingFreely)
{
    const struct {
        const char* name;
        // 5 frames are 100 ms, a tap; 15 are 300 ms, a hold.
        int held_frames;
        bool free;
        float eye;
    } cases[] = {
        {"tap", 5, false, 1.68f},
        {"held", 15, false, 1.0f},
        {"tap while walking freely", 5, true, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PuppetSession s;
        s.puppet->SetFreeWalking(c.free);
        // Any height but 1.68 would do; with that one a reset could not be seen.
        s.puppet->SetEyeHeight(1.0f);
        s.Run("key down 16\nframes " + std::to_string(c.held_frames) + "\nkey up 16");
        EXPECT_EQ(s.puppet->GetEyeHeight(), 1.0f) << "reset at the next frame";
        s.Run("frames 1");
        EXPECT_EQ(s.puppet->GetEyeHeight(), c.eye);
    }
}

TEST(WalkingMovement, OwnerTurnsItsRootAndStopsSteeringWhenAnotherViewTakesOver)
{
    PuppetSession s;
    XoGroup* root = s.puppet->GetRoot();
    // The walk is measured from here, so the test does not rely on the avatar standing at the
    // origin.
    const Vector3 start = root->GetTransform().GetPosition();
    s.Run("key down 38\nframes 50\nkey up 38");
    EXPECT_NEAR(root->GetTransform().GetPosition().z - start.z, kWalk, 1e-3f);
    // The key went up after the last frame, so that frame still counts as moved; the next one
    // clears the flag.
    EXPECT_TRUE(s.puppet->HasMovedLastFrame());
    s.Run("frames 1");
    EXPECT_FALSE(s.puppet->HasMovedLastFrame());

    // Rotate-only: the arrows turn, Up does not move, the speed is still sent.
    s.puppet->GetMovement().SetRotateOnly(true);
    s.puppet->texts.clear();
    const Vector3 before = root->GetTransform().GetPosition();
    // Ten frames are 0.2 s, hence the azimuth of -kTurn * 0.2. The position is compared exactly,
    // since no step at all may be added.
    s.Run("key down 37\nkey down 38\nframes 10\nkey up 38\nkey up 37");
    EXPECT_NEAR(root->GetAz(), -kTurn * 0.2f, kTolerance);
    EXPECT_EQ(root->GetTransform().GetPosition().z, before.z);
    // Index 1, because each frame sends its start line before the speed, as in the guide line
    // test.
    EXPECT_EQ(s.puppet->texts[1], "GUIDELINE SPEED 41.667");
    s.puppet->GetMovement().SetRotateOnly(false);

    // Steering needs the avatar to be the view; another output handler on
    // top ends it at the next frame.
    s.Run("click 2");
    EXPECT_TRUE(s.puppet->GetMovement().IsSteering());
    StrongPtr<Walker> viewer = new Walker(s.session.World());
    // Joining also activates the viewer, which takes the view from the puppet.
    viewer->Join(s.session.User());
    s.Run("frames 1");
    EXPECT_FALSE(s.puppet->GetMovement().IsSteering());
    EXPECT_TRUE(s.puppet->GetMovement().GetCrossHair()->IsHidden());
    // The viewer leaves the chain while it and the session are both alive, as in WalkSession's
    // destructor.
    s.session.User()->RemoveInputHandler(viewer);
}
