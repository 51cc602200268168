// The on-screen keys in a scripted session (recording render target, a
// 640 x 480 view): the built-in strip centred at the bottom, presses on its
// keys fed to the chain as key events, the modifiers held, a strip too narrow
// to have keys, and when the strip shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "framework/HxMessages.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/features/controls/HxOnScreenBall.h"
#include "plugins/features/controls/HxOnScreenKeys.h"
#include "plugins/features/controls/tests/ControlsSupport.h"

using hxtest::Session;

// An output handler that owns the view without being steered with the keys
// (as the top viewer).
ZEPH_CLASS_DESC(StillViewer)
class StillViewer : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(StillViewer)

    XoCamera* GetCamera() override { return camera.get(); }
    XoMicrophone* GetMicrophone() override { return nullptr; }
    using HxUserOutputHandler::Activate;
    using HxUserOutputHandler::Deactivate;

    // The viewer holds the camera for its whole life, and GetCamera hands out a plain pointer to
    // it, so that pointer must not outlive the viewer.
    StrongPtr<XoCamera> camera = new XoCamera;
};
ZEPH_IMPLEMENT_CLASS(StillViewer, HxUserOutputHandler, "Still viewer", "HxCore Test")

namespace {

using Lines = std::vector<std::string>;

// Puts the keys into the user's handler chain ahead of a recorder. A press the keys consume
// therefore reaches the recorder only as the key events they feed, while a press they let pass
// arrives as "DOWN 1".
struct KeysSession {
    KeysSession()
    {
        ok = session.Begin();
        // A constructor cannot report failure, so ok stays false and user and keys stay null. Each
        // test must assert ok before it touches them.
        if (!ok)
            return;
        user = session.User();
        StrongPtr<HxOnScreenKeys> made = new HxOnScreenKeys;
        user->AddInputHandler(made.get());
        // The local StrongPtr ends with the constructor. This plain pointer then relies on the
        // handler staying in the user's chain, so a test that removes the keys must not use it
        // afterwards.
        keys = made.get();
        recorder = new EventRecorder;
        user->AddInputHandler(recorder.get());
    }
    void Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
    }
    // The mouse on the pixel (x, y from the bottom left) of the 640 x 480 view.
    void MouseAt(int32_t x, int32_t y)
    {
        // Scripts take the mouse in view coordinates from -1 to 1, so half the view's size maps to
        // 1. The middle of key 4 is pixel (293, 27), which becomes about -0.0844 and -0.8875.
        Run("mouse " + std::to_string(x / 320.0 - 1.0) + " " + std::to_string(y / 240.0 - 1.0));
    }
    // The middle of key i of the built-in strip (512 x 50 at (64, 2)).
    void MouseOnKey(int32_t i) { MouseAt(64 + i * 51 + 25, 27); }

    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    HxOnScreenKeys* keys = nullptr;
    StrongPtr<EventRecorder> recorder;
};

} // namespace

TEST(OnScreenKeys, TheBuiltInStripCentredAtTheBottom)
{
    KeysSession s;
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.keys->GetKeyRoot(), nullptr) << "bitmap 101 of the plug-in";
    EXPECT_EQ(s.keys->GetKeyCount(), 10);
    EXPECT_FALSE(s.keys->IsShown());
    s.Run("OSK_ACTIVE 1\nframes 1");
    ASSERT_TRUE(s.keys->IsShown());
    EXPECT_FALSE(s.keys->GetKeyRoot()->IsHidden());
    // Centred: (640 - 512) / 2 = 64 pixels are left on either side.
    EXPECT_FLOAT_EQ(s.keys->GetKeyRoot()->GetPosition().x, 64.0f);
    EXPECT_FLOAT_EQ(s.keys->GetKeyRoot()->GetPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(s.keys->GetStripScale(), 1.0f);
    const Hx2DPickZone* zone = s.keys->GetPickZone();
    ASSERT_NE(zone, nullptr);
    // The pick zone is in view coordinates, not pixels. The strip covers x 64 to 64 + 512 = 576
    // and y 2 to 2 + 50 = 52, so x runs from -0.8 to 0.8.
    EXPECT_FLOAT_EQ(zone->min_x, 64.0f / 320.0f - 1.0f);
    EXPECT_FLOAT_EQ(zone->max_x, 576.0f / 320.0f - 1.0f);
    EXPECT_FLOAT_EQ(zone->min_y, 2.0f / 240.0f - 1.0f);
    EXPECT_FLOAT_EQ(zone->max_y, 52.0f / 240.0f - 1.0f);
    EXPECT_EQ(s.user->GetPickZoneCount(), 1);
}

TEST(OnScreenKeys, PressesOnKeysFeedTheKeyAndItsModifier)
{
    KeysSession s;
    ASSERT_TRUE(s.ok);
    s.Run("OSK_ACTIVE 1\nframes 1");
    // The modifier goes down before its key and comes up after it, so the key is pressed and
    // released under the modifier. Keys 4 and 9 have 0 in the modifier's place; 16 and 17 are the
    // 0x10 and 0x11 of the Shift and Ctrl test.
    const struct {
        int32_t key;
        Lines down, up;
    } cases[] = {
        {4, {"KEYDOWN 0", "KEYDOWN 33"}, {"KEYUP 33", "KEYUP 0"}},
        {0, {"KEYDOWN 16", "KEYDOWN 37"}, {"KEYUP 37", "KEYUP 16"}},
        {7, {"KEYDOWN 17", "KEYDOWN 40"}, {"KEYUP 40", "KEYUP 17"}},
        {9, {"KEYDOWN 0", "KEYDOWN 39"}, {"KEYUP 39", "KEYUP 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        s.MouseOnKey(c.key);
        EXPECT_EQ(s.keys->HitKey(), c.key);
        // Empties the recorder after the mouse move, so that the next Take holds the press alone.
        s.recorder->Take();
        EXPECT_TRUE(s.user->OnInput(HXEV_BUTTONDOWN, HxEventData(1)));
        EXPECT_EQ(s.recorder->Take(), c.down);
        EXPECT_TRUE(s.user->OnInput(HXEV_BUTTONUP, HxEventData(1)));
        EXPECT_EQ(s.recorder->Take(), c.up);
    }
    // Beside the strip: no key, the press goes on.
    for (const auto& [x, y] : {std::pair{40, 27}, {63, 27}, {577, 27}, {320, 1}, {320, 53}, {320, 200}}) {
        // The points at x 63 and 577 and at y 1 and 53 lie one pixel outside the strip's edges, so
        // an edge that is off by little shows up here.
        s.MouseAt(x, y);
        EXPECT_EQ(s.keys->HitKey(), -1) << x << "," << y;
        s.recorder->Take();
        EXPECT_FALSE(s.user->OnInput(HXEV_BUTTONDOWN, HxEventData(1)));
        EXPECT_EQ(s.recorder->Take(), (Lines{"DOWN 1"}));
        s.user->OnInput(HXEV_BUTTONUP, HxEventData(1));
    }
}

TEST(OnScreenKeys, ShiftAndCtrlAreHeldAgainstKeyReleases)
{
    KeysSession s;
    ASSERT_TRUE(s.ok);
    s.Run("OSK_ACTIVE 1\nframes 1");
    for (const auto& [key, modifier] : {std::pair{1, 0x10}, {6, 0x11}}) {
        SCOPED_TRACE(key);
        s.MouseOnKey(key);
        s.user->OnInput(HXEV_BUTTONDOWN, HxEventData(1));
        // The state is read from the user's input, so the fed modifier counts there as a held key,
        // not just as an event passing down the chain.
        EXPECT_TRUE(s.user->GetInput().GetKeyState(modifier));
        // The keyboard's own release of the modifier while the key is held.
        EXPECT_TRUE(s.user->OnInput(HXEV_KEYUP, HxEventData(modifier))) << "consumed";
        EXPECT_TRUE(s.user->GetInput().GetKeyState(modifier)) << "set again";
        s.user->OnInput(HXEV_BUTTONUP, HxEventData(1));
        EXPECT_FALSE(s.user->GetInput().GetKeyState(modifier));
        // The same event that was consumed above now passes, so it is the held strip key that
        // makes the handler take it.
        EXPECT_FALSE(s.user->OnInput(HXEV_KEYUP, HxEventData(modifier))) << "no key held: not taken";
    }
}

TEST(OnScreenKeys, AStripNarrowerThanTenPixelsHitsNoKey)
{
    KeysSession s;
    ASSERT_TRUE(s.ok);
    s.Run("OSK_ACTIVE 1\nframes 1");
    s.keys->_SetStripSize(9, 50);
    // The new size is checked only after a frame has run, as the strip's place is brought up to
    // date there.
    s.Run("frames 1");
    // (640 - 9) / 2 is 315.5, and the strip sits on the whole pixel below.
    EXPECT_FLOAT_EQ(s.keys->GetKeyRoot()->GetPosition().x, 315.0f);
    // Pixel 319 lies inside the strip's 315 to 324, so the miss comes from the width: ten keys in
    // nine pixels have less than one pixel each.
    s.MouseAt(319, 27);
    EXPECT_EQ(s.keys->HitKey(), -1);
    EXPECT_FALSE(s.user->OnInput(HXEV_BUTTONDOWN, HxEventData(1)));
    s.user->OnInput(HXEV_BUTTONUP, HxEventData(1));
}

TEST(OnScreenKeys, ShownOnlyWhileActiveAndTheCameraOwnerIsSteeredWithKeys)
{
    KeysSession s;
    ASSERT_TRUE(s.ok);
    s.Run("frames 1");
    EXPECT_FALSE(s.keys->IsShown()) << "not switched on";
    s.Run("OSK_ACTIVE 1\nframes 1");
    EXPECT_TRUE(s.keys->IsShown()) << "the avatar owns the camera";

    StrongPtr<StillViewer> viewer = new StillViewer;
    s.user->AddInputHandler(viewer.get());
    ASSERT_TRUE(viewer->Activate());
    s.Run("frames 1");
    EXPECT_FALSE(s.keys->IsShown()) << "a viewer that is not steered with the keys";
    EXPECT_TRUE(s.keys->GetKeyRoot()->IsHidden());
    // Hiding also takes the zone away from the user, so a press where key 4 was is no longer
    // caught.
    EXPECT_EQ(s.keys->GetPickZone(), nullptr);
    EXPECT_EQ(s.user->GetPickZoneCount(), 0);
    s.MouseOnKey(4);
    EXPECT_FALSE(s.user->OnInput(HXEV_BUTTONDOWN, HxEventData(1)));
    s.user->OnInput(HXEV_BUTTONUP, HxEventData(1));

    viewer->Deactivate();
    s.Run("frames 1");
    // No new OSK_ACTIVE was sent: the switch stays on while another viewer owns the camera, and
    // only the showing is suspended.
    EXPECT_TRUE(s.keys->IsShown());
    s.Run("OSK_ACTIVE 0\nframes 1");
    EXPECT_FALSE(s.keys->IsShown());
    EXPECT_TRUE(s.keys->GetKeyRoot()->IsHidden());
    s.Run("OSK_ACTIVE now\nframes 1");
    EXPECT_TRUE(s.keys->IsShown()) << "any other rest switches it on";
    s.user->RemoveInputHandler(viewer.get());
}

// A ball before the keys in the chain takes "OSK_ACTIVE " for itself.
TEST(OnScreenKeys, ABallBeforeTheKeysTakesOskActive)
{
    // KeysSession does not serve here, because it adds the keys in its constructor and the ball
    // has to come before them.
    Session session;
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    StrongPtr<HxOnScreenBall> ball = new HxOnScreenBall;
    StrongPtr<HxOnScreenKeys> keys = new HxOnScreenKeys;
    user->AddInputHandler(ball.get());
    user->AddInputHandler(keys.get());
    ASSERT_TRUE(session.Run("OSK_ACTIVE 1\nframes 1").ok);
    // Checked apart from IsShown, since a strip can be active and still hidden; here the text
    // never switched the keys on.
    EXPECT_FALSE(keys->IsActive());
    EXPECT_FALSE(keys->IsShown());
}
