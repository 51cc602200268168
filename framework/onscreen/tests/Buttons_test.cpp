// On-screen buttons in a scripted session (recording render target, frames
// of 20 ms): their pick zones, clicks and click messages (heard by a
// recording handler, with the origin they run with), the state check's
// frames, tool tip and colours, and their lives: copies, the user's end,
// destruction with the state check running.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/render/XoBasicSpectator.h"
#include "framework/HxMessages.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/onscreen/Hx2DInterFaceHandler.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"

using hxtest::Session;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kAtlas = std::string(ZEPH_TEST_DATA_DIR) + "/buttons.bmp";

} // namespace

// Writes down every text command with the origin it runs with, and runs the
// test's action for it.
ZEPH_CLASS_DESC(ClickRecorder)
class ClickRecorder : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(ClickRecorder)

    bool OnInput(int32_t id, const void* data) override
    {
        if (id != HXMSG_TEXT || !data)
            return false;
        const std::string text = static_cast<const char*>(data);
        heard.push_back(text + " as " + HxOriginName(GetUser()->GetOrigin()));
        if (action)
            action(text);
        return false;
    }
    std::vector<std::string> Take() { return std::exchange(heard, {}); }

    std::vector<std::string> heard;
    std::function<void(const std::string&)> action;
};
ZEPH_IMPLEMENT_CLASS(ClickRecorder, HxUserInputHandler, "Click recorder", "HxCore Test")

namespace {

using Heard = std::vector<std::string>;

// A session with a recording handler and a square behind the buttons.
struct ButtonSession {
    ButtonSession()
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        recorder = new ClickRecorder;
        user->AddInputHandler(recorder);
        picktest::Square(session.World(), "behind", 5.0f);
    }
    // A button of the user centred at (x, y), w x h, sending `message`.
    StrongPtr<Hx2DInterFace> Button(float x, float y, float w, float h, const char* message)
    {
        StrongPtr<Hx2DInterFace> face = new Hx2DInterFace;
        face->MoveTo(x, y, 0.0f);
        face->ScaleTo(Vector3(w, h, 1.0f));
        face->SetClickMessage(message);
        face->SetUser(user);
        return face;
    }
    void Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
    }
    void Click(float x, float y) { Run("mouse " + std::to_string(x) + " " + std::to_string(y) + "\nclick"); }

    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    StrongPtr<ClickRecorder> recorder;
};

} // namespace

TEST(Buttons, AClickInsideSendsTheMessage)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> face = s.Button(0.0f, 0.0f, 0.4f, 0.2f, "HELLO");
    s.Run("frames 1");
    Hx2DPickZone* zone = face->GetPickZone();
    ASSERT_NE(zone, nullptr) << "made when the face is drawn";
    EXPECT_EQ(s.user->GetPickZoneCount(), 1);
    EXPECT_FLOAT_EQ(zone->min_x, -0.2f);
    EXPECT_FLOAT_EQ(zone->max_y, 0.1f);
    EXPECT_EQ(s.user->GetPick(0.0f, 0.0f), nullptr) << "the button's zone hides the square";

    const struct {
        const char* name;
        float x, y;
        bool sends;
    } cases[] = {
        {"the centre", 0.0f, 0.0f, true},
        {"the top right corner", 0.2f, 0.1f, true},
        {"the bottom left corner", -0.2f, -0.1f, true},
        {"just right of the edge", 0.201f, 0.0f, false},
        {"just below", 0.0f, -0.101f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.Click(c.x, c.y);
        EXPECT_EQ(s.recorder->Take(), c.sends ? Heard{"HELLO as local"} : Heard{});
    }
}

TEST(Buttons, OnlyALeftPressOrDoubleClickSends)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> face = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "PRESSED");
    s.Run("frames 1\nmouse 0 0");
    const struct {
        const char* name;
        int32_t id;
        long button;
        bool sends;
    } cases[] = {
        {"left down", HXEV_BUTTONDOWN, 1, true},
        {"left up", HXEV_BUTTONUP, 1, false},
        {"right down", HXEV_BUTTONDOWN, 2, false},
        {"middle down", HXEV_BUTTONDOWN, 4, false},
        {"left double click", HXEV_DBLCLICK, 1, true},
        {"right double click", HXEV_DBLCLICK, 2, false},
        {"key down 1", HXEV_KEYDOWN, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(s.user->OnInput(c.id, HxEventData(c.button))) << "the click goes on";
        EXPECT_EQ(s.recorder->Take(), c.sends ? Heard{"PRESSED as local"} : Heard{});
    }
}

TEST(Buttons, OverlappingButtonsSendInTheOrderTheyJoined)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> b = s.Button(0.1f, 0.0f, 0.4f, 0.4f, "B");
    StrongPtr<Hx2DInterFace> a = s.Button(-0.1f, 0.0f, 0.4f, 0.4f, "A");
    StrongPtr<Hx2DInterFace> c = s.Button(0.5f, 0.0f, 0.2f, 0.2f, "C");
    s.Run("frames 1");
    s.Click(0.0f, 0.0f);
    EXPECT_EQ(s.recorder->Take(), (Heard{"B as local", "A as local"}));
    // A button with a negative scale still has an ordered zone.
    c->ScaleTo(Vector3(-0.2f, -0.2f, 1.0f));
    s.Run("frames 1");
    EXPECT_LT(c->GetPickZone()->min_x, c->GetPickZone()->max_x);
    EXPECT_LT(c->GetPickZone()->min_y, c->GetPickZone()->max_y);
    s.Click(0.55f, -0.05f);
    EXPECT_EQ(s.recorder->Take(), Heard{"C as local"});
}

TEST(Buttons, AClickCommandThatChangesTheButtons)
{
    // Three overlapping buttons A, B and C; the command of one of them
    // removes, destroys or adds buttons while the click walks them.
    const struct {
        const char* name;
        const char* acting;  // whose message acts
        const char* action;  // "remove X", "destroy X" or "add"
        Heard expected;
    } cases[] = {
        {"A removes itself", "A", "remove A", {"A", "B", "C"}},
        {"A destroys itself", "A", "destroy A", {"A", "B", "C"}},
        {"A removes C", "A", "remove C", {"A", "B"}},
        {"B removes A", "B", "remove A", {"A", "B", "C"}},
        {"B destroys A and C", "B", "destroy AC", {"A", "B"}},
        {"A adds a button over them", "A", "add", {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonSession s;
        ASSERT_TRUE(s.ok);
        std::map<char, StrongPtr<Hx2DInterFace>> buttons;
        for (char name : {'A', 'B', 'C'})
            buttons[name] = s.Button(0.0f, 0.0f, 0.4f, 0.4f, std::string(1, name).c_str());
        StrongPtr<Hx2DInterFace> added;
        s.Run("frames 1");
        const std::string action = c.action;
        s.recorder->action = [&](const std::string& text) {
            if (text != c.acting)
                return;
            if (action == "add") {
                added = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "D");
                return;
            }
            for (char name : action.substr(action.find(' ') + 1)) {
                if (action.starts_with("remove"))
                    buttons[name]->SetUser(nullptr);
                else
                    buttons[name] = nullptr;
            }
        };
        s.Click(0.0f, 0.0f);
        Heard texts;
        for (const std::string& line : s.recorder->Take())
            texts.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(texts, c.expected);
    }
}

TEST(Buttons, AClickMessageRunsWithTheOriginOfWhoeverSetIt)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> program = s.Button(-0.5f, 0.0f, 0.2f, 0.2f, "FROM PROGRAM");
    StrongPtr<Hx2DInterFace> page = s.Button(0.0f, 0.0f, 0.2f, 0.2f, nullptr);
    StrongPtr<Hx2DInterFace> unattached = new Hx2DInterFace;
    unattached->MoveTo(0.5f, 0.0f, 0.0f);
    unattached->ScaleTo(Vector3(0.2f, 0.2f, 1.0f));
    // A page's command sets two click messages, one on a button that has
    // no user yet.
    s.recorder->action = [&](const std::string& text) {
        if (text == "MAKE BUTTONS") {
            page->SetClickMessage("FROM PAGE");
            unattached->SetClickMessage("ALSO FROM PAGE");
        }
    };
    s.user->OnText("MAKE BUTTONS", HxOrigin::Page);
    s.recorder->action = nullptr;
    unattached->SetUser(s.user);
    EXPECT_EQ(page->GetClickOrigin(), HxOrigin::Page);
    s.recorder->Take();

    s.Run("frames 1");
    const struct {
        float x;
        const char* heard;
    } cases[] = {{-0.5f, "FROM PROGRAM as local"}, {0.0f, "FROM PAGE as page"}, {0.5f, "ALSO FROM PAGE as page"}};
    for (const auto& c : cases) {
        s.Click(c.x, 0.0f);
        EXPECT_EQ(s.recorder->Take(), Heard{c.heard});
    }
    // An empty message clears it.
    program->SetClickMessage("");
    s.Click(-0.5f, 0.0f);
    EXPECT_EQ(s.recorder->Take(), Heard{});
}

TEST(Buttons, ZonesFollowTheButtonsStateAndUser)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> face = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "CLICKED");
    face->StartAutoStateCheck();
    s.Run("frames 2");
    ASSERT_NE(face->GetPickZone(), nullptr);
    EXPECT_EQ(Hx2DInterFaceHandler::FindForUser(s.user)->GetFaceCount(), 1);

    // Disabled: no zone, no click, the scene is picked there again.
    face->Disable();
    EXPECT_EQ(face->GetPickZone(), nullptr);
    EXPECT_EQ(s.user->GetPickZoneCount(), 0);
    s.Run("frames 1");
    s.Click(0.0f, 0.0f);
    EXPECT_EQ(s.recorder->Take(), Heard{});
    EXPECT_NE(s.user->GetPick(0.0f, 0.0f), nullptr);
    face->Enable();
    s.Run("frames 2");
    s.Click(0.0f, 0.0f);
    EXPECT_EQ(s.recorder->Take(), Heard{"CLICKED as local"});

    // Hidden: the state check lets go of the zone.
    face->Hide();
    s.Run("frames 1");
    EXPECT_EQ(face->GetPickZone(), nullptr);
    s.Click(0.0f, 0.0f);
    EXPECT_EQ(s.recorder->Take(), Heard{});
    face->Show();
    s.Run("frames 2");

    // Taken from its user: its zone goes with it, at once.
    face->StopAutoStateCheck();
    face->SetUser(nullptr);
    EXPECT_EQ(s.user->GetPickZoneCount(), 0);
    EXPECT_EQ(Hx2DInterFaceHandler::FindForUser(s.user)->GetFaceCount(), 0);
    EXPECT_EQ(s.user->GetSpectator()->GetViewport().GetDrawableCount(), 0);
    EXPECT_NE(s.user->GetPick(0.0f, 0.0f), nullptr) << "the square behind";
}

TEST(Buttons, TheAtlasFramesOfTheStates)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> face = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "X");
    // The fixture's 128 x 128 atlas of 2 x 2 cells (ImageMagick's RLE8 BMP).
    ASSERT_TRUE(face->LoadTexture(kAtlas.c_str(), 2, 2, 0, 1, 3));
    EXPECT_TRUE(face->IsAutoSize());
    EXPECT_EQ(face->GetPixelWidth(), 64);
    EXPECT_EQ(face->GetPixelHeight(), 64);
    EXPECT_FALSE(face->GetTexture()->IsFiltered());
    face->StartAutoStateCheck();
    s.Run("frames 2");
    ASSERT_NE(face->GetPickZone(), nullptr);
    const Hx2DPickZone zone = *face->GetPickZone();
    EXPECT_NEAR(zone.max_x - zone.min_x, 64.0f * 2.0f / 640.0f, 1e-6f) << "one cell in pixels";

    const struct {
        const char* script;
        int32_t frame;
        bool over, down;
    } steps[] = {
        {"mouse 0.9 0.9\nframes 1", 0, false, false},
        {"mouse 0 0\nframes 1", 0, true, false},
        {"frames 1", 0, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        s.Run(step.script);
        EXPECT_EQ(face->GetFrame(), step.frame);
        EXPECT_EQ(face->IsMouseOver(), step.over);
        EXPECT_EQ(face->IsMouseDown(), step.down);
    }
    s.user->OnInput(HXEV_BUTTONDOWN, HxEventData(1));
    s.Run("frames 1");
    EXPECT_EQ(face->GetFrame(), 1) << "held down";
    EXPECT_TRUE(face->IsMouseDown());
    s.user->OnInput(HXEV_BUTTONUP, HxEventData(1));
    s.Run("frames 1");
    EXPECT_EQ(face->GetFrame(), 0);
    face->Disable();
    s.Run("frames 1");
    EXPECT_EQ(face->GetFrame(), 3) << "disabled";

    // Frames of -1 leave the frame alone in every state.
    StrongPtr<Hx2DInterFace> plain = s.Button(0.5f, 0.5f, 0.4f, 0.4f, "Y");
    ASSERT_TRUE(plain->LoadTexture(kAtlas.c_str(), 2, 2, -1, -1, -1));
    plain->SetFrame(2);
    plain->StartAutoStateCheck();
    for (const char* script : {"frames 2", "mouse 0.5 0.5\nframes 1", "key down 1\nframes 1", "key up 1\nframes 1"}) {
        s.Run(script);
        EXPECT_EQ(plain->GetFrame(), 2) << script;
    }
    plain->Disable();
    s.Run("frames 1");
    EXPECT_EQ(plain->GetFrame(), 2);

    // An atlas of no columns or rows is sized as one cell, never divided by 0.
    StrongPtr<Hx2DInterFace> whole = new Hx2DInterFace;
    ASSERT_TRUE(whole->LoadTexture(kAtlas.c_str(), 0, -2, 0, 0, 0));
    EXPECT_EQ(whole->GetPixelWidth(), 128);
    EXPECT_EQ(whole->GetPixelHeight(), 128);

    // A file that cannot be loaded: no texture, no pixel size, frames kept.
    EXPECT_FALSE(plain->LoadTexture((kAtlas + ".missing").c_str(), 4, 4, 5, 6, 7));
    EXPECT_EQ(plain->GetTexture(), nullptr);
    EXPECT_FALSE(plain->IsAutoSize());
    EXPECT_EQ(plain->GetColumns(), 2);
    plain->StopAutoStateCheck();
    face->StopAutoStateCheck();
}

TEST(Buttons, TheToolTipComesAfterTheMouseHasRested)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> face = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "X");
    face->toolTipText = "Press me";
    face->StartAutoStateCheck();
    s.Run("mouse 0.9 0.9\nframes 2\nmouse 0.1 0.05");
    // 20 ms frames: 1.0 s is not enough, the 51st frame is.
    s.Run("frames 49");
    EXPECT_EQ(face->GetToolTip(), nullptr);
    s.Run("frames 2");
    ASSERT_NE(face->GetToolTip(), nullptr);
    EXPECT_STREQ(face->GetToolTip()->GetText(), "Press me");
    EXPECT_FLOAT_EQ(face->GetToolTip()->GetPosition().x, 0.1f) << "at the mouse";
    EXPECT_FLOAT_EQ(face->GetToolTip()->GetPosition().y, 0.05f);

    // Pressed: gone, and not back until the mouse has left.
    s.Run("key down 1\nframes 1");
    EXPECT_EQ(face->GetToolTip(), nullptr);
    s.Run("key up 1\nframes 100");
    EXPECT_EQ(face->GetToolTip(), nullptr);
    s.Run("mouse 0.9 0.9\nframes 1\nmouse 0 0\nframes 52");
    EXPECT_NE(face->GetToolTip(), nullptr);

    // Disabled under the mouse: the tip goes.
    face->Disable();
    EXPECT_EQ(face->GetToolTip(), nullptr);
    face->StopAutoStateCheck();
}

TEST(Buttons, TheColourFadesToTheStatesColour)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> face = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "X");
    const DColorA normal(0.2f, 0.2f, 0.2f, 1.0f), over(1.0f, 1.0f, 0.0f, 1.0f), down(0.0f, 1.0f, 0.0f, 1.0f),
        disabled(0.5f, 0.0f, 0.0f, 0.5f);
    face->SetColors(normal, over, down, disabled);
    face->StartAutoStateCheck();
    s.Run("mouse 0.9 0.9\nframes 80");
    EXPECT_NEAR(face->GetColor().r, normal.r, 1e-5f);

    // One 20 ms frame moves a fifth of the way.
    s.Run("mouse 0 0\nframes 1");
    EXPECT_NEAR(face->GetColor().b, normal.b * 0.8f + over.b * 0.2f, 1e-5f);
    s.Run("frames 40");
    EXPECT_NEAR(face->GetColor().g, over.g, 1e-3f);
    s.Run("key down 1\nframes 40");
    EXPECT_NEAR(face->GetColor().r, down.r, 1e-3f);
    s.Run("key up 1\nframes 1");
    face->Disable();
    s.Run("frames 40");
    EXPECT_NEAR(face->GetColor().r, disabled.r, 1e-3f);
    EXPECT_NEAR(face->GetColor().a, disabled.a, 1e-3f);
    face->StopAutoStateCheck();
}

TEST(Buttons, CopiesAndTheEndOfTheButtonOrItsUser)
{
    ButtonSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<Hx2DInterFace> face = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "ORIGINAL");
    face->toolTipText = "tip";
    face->SetColors(DColorA(1, 0, 0, 1), DColorA(0, 1, 0, 1), DColorA(0, 0, 1, 1), DColorA(0, 0, 0, 1));
    face->StartAutoStateCheck();

    // A copy: the same user, messages and check, a zone of its own.
    StrongPtr<Hx2DInterFace> copy = static_cast<Hx2DInterFace*>(face->Copy());
    EXPECT_EQ(copy->GetUser(), s.user);
    EXPECT_STREQ(copy->GetClickMessage(), "ORIGINAL");
    EXPECT_EQ(copy->toolTipText, "tip");
    EXPECT_TRUE(copy->IsAutoStateCheckOn());
    EXPECT_EQ(Hx2DInterFaceHandler::FindForUser(s.user)->GetFaceCount(), 2);
    s.Run("frames 2");
    EXPECT_EQ(s.user->GetPickZoneCount(), 2);
    s.Click(0.0f, 0.0f);
    EXPECT_EQ(s.recorder->Take(), (Heard{"ORIGINAL as local", "ORIGINAL as local"}));

    // Destroyed with their state checks running: never called again (the
    // sanitizer build sees any call), and gone from the user's lists.
    copy = nullptr;
    EXPECT_EQ(Hx2DInterFaceHandler::FindForUser(s.user)->GetFaceCount(), 1);
    EXPECT_EQ(s.user->GetPickZoneCount(), 1);
    s.Run("mouse 0 0\nframes 60");
    ASSERT_NE(face->GetToolTip(), nullptr);
    face = nullptr;
    EXPECT_EQ(s.user->GetPickZoneCount(), 0);
    EXPECT_EQ(s.user->GetSpectator()->GetViewport().GetDrawableCount(), 0) << "the face and its tip";
    s.Run("frames 3");

    // The user's end leaves a button without user, tip or zone, inactive.
    StrongPtr<Hx2DInterFace> left = s.Button(0.0f, 0.0f, 0.4f, 0.4f, "LEFT");
    left->toolTipText = "tip";
    left->StartAutoStateCheck();
    s.Run("frames 60");
    ASSERT_NE(left->GetToolTip(), nullptr);
    s.session.End();
    EXPECT_EQ(left->GetUser(), nullptr);
    EXPECT_EQ(left->GetToolTip(), nullptr);
    EXPECT_EQ(left->GetPickZone(), nullptr);
    left->UpdateState(20);
    left->OnClick();
    EXPECT_FALSE(left->IsMouseOver());
}
