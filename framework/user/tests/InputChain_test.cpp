// The user's input chain, one case per row: what each handler, the debug
// handler and the puppet see of an event, in which order, what the user
// answers and what its key set holds afterwards; removing and adding
// handlers; the output stack; the frame time; the handlers "Modules" names;
// and the project settings that Start sends to the front ends only.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Probes.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxCommandRules.h"
#include "framework/user/HxUser.h"

using namespace probes;
using hxtest::Session;
using hxtest::SessionOptions;

namespace {

// The initializer registers the environment before main runs the tests; the variable itself has no
// further use.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// The handlers of one case, made by the set-up and held for its checks.
struct Stage {
    Session* session = nullptr;
    HxUser* user = nullptr;
    StrongPtr<ProbePuppet> puppet;
    // The stage holds its handlers along with the user, so a check can still ask about one that
    // the user has removed.
    StrongPtr<Probe> a, b, c;
    StrongPtr<ProbeViewer> viewer;
    // Groups made through their descriptor before the session began.
    int32_t group_instances = 0;

    // Puppet first, then A, B and C in this order.
    void Chain(Rule ra = {}, Rule rb = {}, Rule rc = {})
    {
        // A default Rule takes nothing, so a plain Chain() lets an event pass A, B and C and reach
        // the puppet.
        a = new ProbeA;
        b = new ProbeB;
        c = new ProbeC;
        a->rule = ra;
        b->rule = rb;
        c->rule = rc;
        user->AddInputHandler(a);
        user->AddInputHandler(b);
        user->AddInputHandler(c);
    }
};

// A row is played in this order: the session begins with variables, setup runs, then the script,
// then the transcript is compared and check is called. Setup and check may be null.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> variables;
    // Runs after the start's lines were dropped but before the script. What it causes is therefore
    // part of expected and stands ahead of the first "> " line, as the NULL handler message does.
    std::function<void(Stage&)> setup;
    // May be empty. The transcript then holds just what setup wrote.
    const char* script;
    std::vector<std::string> expected;
    std::function<void(Stage&)> check;
    // The transcript from the session's start (else from after Begin).
    bool from_start = false;
};

// The line of a start script that the session's configuration folder does
// not hold.
std::string NoStartScript(const std::string& folder)
{
    // The folder is either empty or ends in a slash: "HxTest/" gives the path of autoexec.hxscript
    // in HxTest below the user's script folder.
    return "DEBUG: Script file not found: \"" + hxcommands::UserScriptFolder() + "/" + folder +
           "autoexec.hxscript\"";
}

// The first two rules each end one kind of event and let the others pass; the last ends whatever
// comes.
const Rule kTakesKeyDown{HXEV_KEYDOWN, false};
const Rule kTakesText{HXMSG_TEXT, false};
const Rule kTakesAll{0, true};

} // namespace

TEST(InputChain, Cases)
{
    // Comes before the first session, because some rows name their classes only as text in
    // "Modules".
    RegisterClasses();
    const Case cases[] = {
        {"a handler that takes a key: its bit is set all the same, later handlers and the puppet do not see it",
         {},
         [](Stage& s) { s.Chain({}, kTakesKeyDown); },
         "key down 65",
         {"> key down 65", "A: KEYDOWN 65", "B: KEYDOWN 65", "consumed"},
         [](Stage& s) { EXPECT_TRUE(s.user->GetInput().GetKeyState(65)); }},
        {"an event only the puppet takes: every handler sees it, the answer is false",
         {},
         [](Stage& s) {
             // The puppet is asked last and its answer is not handed on, so no "consumed" follows
             // here, unlike in the row above.
             s.puppet->rule = kTakesAll;
             s.Chain();
         },
         "key down 65\nkey up 65",
         {"> key down 65", "A: KEYDOWN 65", "B: KEYDOWN 65", "C: KEYDOWN 65", "puppet: KEYDOWN 65", "> key up 65",
          "A: KEYUP 65", "B: KEYUP 65", "C: KEYUP 65", "puppet: KEYUP 65"},
         [](Stage& s) { EXPECT_FALSE(s.user->GetInput().GetKeyState(65)); }},
        {"the debug handler sees every event first, whoever takes it",
         {},
         [](Stage& s) {
             // A takes texts but no buttons. The click therefore travels through the whole chain,
             // while the text ends at A, and D sees both before A does.
             s.Chain(kTakesText);
             s.user->SetDebugHandler(new ProbeD);
         },
         "click 2\nHELLO there",
         {"> click 2", "D: BUTTONDOWN 2", "A: BUTTONDOWN 2", "B: BUTTONDOWN 2", "C: BUTTONDOWN 2",
          "puppet: BUTTONDOWN 2", "D: BUTTONUP 2", "A: BUTTONUP 2", "B: BUTTONUP 2", "C: BUTTONUP 2",
          "puppet: BUTTONUP 2", "> HELLO there", "D: TEXT HELLO there", "A: TEXT HELLO there", "consumed"},
         nullptr},
        {"codes outside 0..255 change no bit and say so; the event still travels",
         {},
         [](Stage& s) {
             s.a = new ProbeA;
             s.user->AddInputHandler(s.a);
         },
         "key down 300\nkey up -1\nkey down 256",
         {"> key down 300", "DEBUG: HxUser: key code 300 is outside 0..255; no key changed", "A: KEYDOWN 300",
          "puppet: KEYDOWN 300", "> key up -1", "DEBUG: HxUser: key code -1 is outside 0..255; no key changed",
          "A: KEYUP -1", "puppet: KEYUP -1", "> key down 256",
          "DEBUG: HxUser: key code 256 is outside 0..255; no key changed", "A: KEYDOWN 256",
          "puppet: KEYDOWN 256"},
         [](Stage& s) {
             // All 256 keys are checked, since a code cut down to eight bits would show up
             // elsewhere: 300 would set key 44 and 256 key 0.
             for (hxkey_t key = 0; key < 256; ++key)
                 EXPECT_FALSE(s.user->GetInput().GetKeyState(key)) << key;
             EXPECT_FALSE(s.user->GetInput().GetKeyState(300));
         }},
        {"a text command without a text reaches nobody",
         {},
         [](Stage& s) {
             // Each of the three would take and log whatever reached it, so the absence of an "A:
             // " line shows that not even the first was asked.
             s.Chain(kTakesAll, kTakesAll, kTakesAll);
             // Called directly, as a line of a script cannot stand for a null text.
             EXPECT_FALSE(s.user->OnInput(HXMSG_TEXT, nullptr));
         },
         "",
         {"DEBUG: HxUser: text command without a text"},
         nullptr},
        {"a mapped key is the user's own: no handler sees it",
         {},
         [](Stage& s) {
             s.Chain();
             s.user->SetDebugHandler(new ProbeD);
             // The user answers true by itself. The debug handler still sees the message, but A, B
             // and C do not.
             EXPECT_TRUE(s.user->OnInput(HXMSG_MAPPEDKEY, "NoSuchAction"));
         },
         "",
         {"D: 0x3019A85F", "DEBUG: Mapped key received in USER: NoSuchAction"},
         nullptr},
        {"removing the first of A, B, C leaves C, B",
         {},
         [](Stage& s) {
             s.Chain();
             // The answer tells whether a listed handler outlived its removal. The first call
             // finds A and the case still holds it, hence true; the second finds nothing listed,
             // hence false. C, the last entry, has moved into A's place, so the key goes to C
             // before B.
             EXPECT_TRUE(s.user->RemoveInputHandler(s.a)) << "the case still holds it";
             EXPECT_FALSE(s.user->RemoveInputHandler(s.a)) << "no longer listed";
         },
         "key down 66",
         {"> key down 66", "C: KEYDOWN 66", "B: KEYDOWN 66", "puppet: KEYDOWN 66"},
         nullptr},
        {"a second handler of a class is ignored without a line; null writes one",
         {},
         [](Stage& s) {
             s.a = new ProbeA;
             s.user->AddInputHandler(s.a);
             StrongPtr<Probe> twin = new ProbeA;
             // Had the twin been listed too, the key below would be logged twice as "A: KEYDOWN
             // 67".
             s.user->AddInputHandler(twin);
             s.user->AddInputHandler(nullptr);
             EXPECT_EQ(s.user->FindHandler(&ProbeA::_CD), s.a.get());
             EXPECT_EQ(s.user->FindHandler(&HxUserInputHandler::_CD), nullptr) << "no subclass matches its base";
             EXPECT_EQ(s.user->FindHandler(nullptr), nullptr);
         },
         "key down 67",
         {"DEBUG: AddInputHandler: NULL HxUserInputHandler", "> key down 67", "A: KEYDOWN 67",
          "puppet: KEYDOWN 67"},
         [](Stage& s) { EXPECT_EQ(s.user->GetHandlerCount(), 4) << "the puppet, the key mapper, the context menu, A"; }},
        {"the output stack: the puppet never moves, the top stays, deactivating gives the puppet's camera back",
         {},
         [](Stage& s) {
             s.viewer = new ProbeViewer;
             s.user->AddInputHandler(s.viewer);
         },
         "",
         {},
         [](Stage& s) {
             EXPECT_TRUE(s.viewer->Activate());
             EXPECT_TRUE(s.viewer->IsActive());
             EXPECT_EQ(s.user->GetCamera(), s.viewer->camera);
             // The puppet's output is the bottom of the stack and cannot be raised above the
             // viewer, which is still on top in the next line.
             EXPECT_FALSE(s.puppet->Activate()) << "the puppet stays at the bottom";
             EXPECT_FALSE(s.puppet->IsActive());
             EXPECT_TRUE(s.viewer->Activate()) << "already on top";
             // The viewer was activated twice but has one entry; the other is the puppet's.
             EXPECT_EQ(s.user->GetOutputCount(), 2);
             s.viewer->Deactivate();
             EXPECT_FALSE(s.viewer->IsActive());
             // With the viewer gone from the top, the camera and the microphone both fall back to
             // the puppet's without a frame being run.
             EXPECT_EQ(s.user->GetCamera(), s.puppet->GetCamera());
             EXPECT_EQ(s.user->GetSpectator()->GetMicrophone(), s.puppet->GetMicrophone());
             ProbeViewer loose;
             EXPECT_FALSE(loose.Activate()) << "no user";
             EXPECT_FALSE(loose.IsActive());
         }},
        {"a frame time that is not a number reaches every handler as 0.01 s",
         {},
         [](Stage& s) {
             s.Chain();
             // B is in the chain but does not log its frames, which is why expected has no line
             // for it.
             s.a->log_frames = s.c->log_frames = s.puppet->log_frames = true;
             // NaN compares false with every number, so a plain lower limit would let it through;
             // minus infinity covers the other kind. In a frame the puppet comes first, where in
             // an input event it comes last.
             s.user->OnFrame(std::numeric_limits<float>::quiet_NaN());
             s.user->OnFrame(-std::numeric_limits<float>::infinity());
         },
         "",
         {"DEBUG: User::OnFrame frametime = nan", "puppet: frame 0.01", "A: frame 0.01", "C: frame 0.01",
          "DEBUG: User::OnFrame frametime = -inf", "puppet: frame 0.01", "A: frame 0.01", "C: frame 0.01"},
         nullptr},
        {"\"Modules\" adds the handler it names and keeps nothing else",
         {{"Modules", "  ProbeM\tXoGroup NoSuchHandlerClass ProbeM "}},
         nullptr,
         "",
         {},
         [](Stage& s) {
             // The value has leading blanks, a tab, a class that is no handler, an unknown name
             // and ProbeM twice, and still only one handler may be added. Fatal, because entry 3,
             // the fourth, is read next.
             ASSERT_EQ(s.user->GetHandlerCount(), 4) << "the puppet, the key mapper, the context menu, M";
             EXPECT_EQ(s.user->GetHandlerNo(3)->GetCD(), &ProbeM::_CD);
             // The repeated name must not leave a second object behind.
             EXPECT_EQ(ProbeM::_CD.GetInstances(), 1);
             EXPECT_EQ(XoGroup::_CD.GetInstances(), s.group_instances) << "the group was released at once";
         }},
        {"Start sends the project settings to the front ends, not to the handlers",
         {{"Modules", "ProbeA"}, {"Colour", "red"}, {"Empty", ""}},
         nullptr,
         "",
         {"TEXT HXVERSION 2.6", "TEXT PROJECTSETTING Colour=red", "TEXT PROJECTSETTING Modules=ProbeA",
          "TEXT PROJECTSETTING Empty=", NoStartScript(""), NoStartScript("HxTest/"), "TEXT CONTEXTMENU ACTIVE",
          "A: USER_STARTED",
          "puppet: USER_STARTED", "USER_STARTED"},
         nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the session, so it is destroyed after it and its pointers still hold the
        // probes while the session goes down.
        Stage stage;
        // Counted before the session exists, so that a group made and kept by "Modules" would show
        // as a difference.
        stage.group_instances = XoGroup::_CD.GetInstances();
        SessionOptions options;
        options.variables = c.variables;
        options.puppet = &ProbePuppet::_CD;
        Session session(options);
        // Set before Begin, because the row that reads from the start expects lines that the
        // probes write during it.
        SetJournal([&session](const std::string& line) { session.FrontEnd()->Write(line); });
        ASSERT_TRUE(session.Begin());
        // Only the row about Start keeps these lines; for the others they would stand ahead of
        // what they expect.
        if (!c.from_start)
            session.TakeTranscript();
        stage.session = &session;
        stage.user = session.User();
        stage.puppet = zeph_cast<ProbePuppet>(stage.user->GetPuppet());
        // Fatal, since setups and checks use the puppet without asking again.
        ASSERT_NE(stage.puppet, nullptr);
        if (c.setup)
            c.setup(stage);
        // Called for an empty script too, because its result also brings back the lines written
        // during setup.
        const hxtest::ScriptResult result = session.Run(c.script);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.transcript, c.expected);
        if (c.check)
            c.check(stage);
        // The lambda refers to the session of this pass, so it has to go before the session does.
        SetJournal(nullptr);
    }
}
