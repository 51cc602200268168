// The application service through scripted sessions: Main's loop and its
// end, Init and Deinit in pairs, the session packets it answers itself, the
// application pointer App across the service's stop, the version line, and
// a session client that is never logged on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/ZephClasses.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/MessageBox.h"
#include "support/Assert.h"

using hxtest::Session;

namespace {

// The pointer itself is not used: its initialiser registers the environment before the tests run.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Sends HXMSG_APP_QUIT to the application in its n-th frame; takes the
// packets of one type and writes down every packet it is offered.
class Quitter : public HxUserInputHandler {
public:
    // Frames are counted from 1, so the default 0 never asks to quit.
    int32_t quit_in_frame = 0;
    // None of the packet types sent in these tests has this value, so by default the handler
    // records packets and takes none.
    uint32_t handles_type = 0xFFFFFFFFu;
    int32_t frames = 0;
    std::vector<uint32_t> packets;

    void OnFrame(float) override
    {
        // Counting comes before comparing: 3 means during the third frame. The exit code 3 travels
        // in the pointer's value, and the cast is there because OnMessage takes a pointer to
        // non-const.
        if (++frames == quit_in_frame)
            App->OnMessage(HXMSG_APP_QUIT, const_cast<void*>(HxEventData(3)));
    }
    bool OnPacket(uint32_t, const hxpacket_t* packet) override
    {
        // Recorded before the answer, so refused packets are listed too. A null packet cannot
        // arrive by way of HxApplication::OnPacket, which stops it.
        packets.push_back(packet->type);
        return packet->type == handles_type;
    }
};

// Compares whole lines, not parts of them.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

// Drives Main itself with a handler that asks to quit from inside a frame, then stops the service
// to see that the flag Main left behind prevents a second Deinit.
TEST(Application, QuitEndsMainAfterTheFrameAndTheStopDoesNotDeinitAgain)
{
    Session session;
    ASSERT_TRUE(session.CreateUser());
    HxTestApplication* app = session.App();
    // Held by the test as well as given to the user, so its counters can still be read after Main
    // has returned.
    StrongPtr<Quitter> quitter = new Quitter;
    quitter->quit_in_frame = 3;
    session.User()->AddInputHandler(quitter);

    // The answer is 0 although the handler sent exit code 3: only a failed Init gives another
    // value.
    EXPECT_EQ(app->Main(0, nullptr), 0);
    EXPECT_EQ(app->GetFrameCount(), 3) << "the frame that asked still ran to its end, and no other";
    EXPECT_EQ(quitter->frames, 3);
    EXPECT_TRUE(app->ShouldQuit());
    EXPECT_EQ(app->GetInitCount(), 1);
    EXPECT_EQ(app->GetDeinitCount(), 1);
    const std::vector<std::string> lines = session.TakeTranscript();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "TEXT HXVERSION 2.6") << "the application's first word to every front end";
    EXPECT_TRUE(Has(lines, "APP_INITED"));

    EXPECT_TRUE(app->Stop(false));
    EXPECT_EQ(app->GetDeinitCount(), 1) << "Main de-initialised already";
}

// Main must call Deinit even when Init answers false, skip the frame loop and the APP_INITED
// notice, and still leave nothing for the service's stop to undo.
TEST(Application, AFailedInitRunsNoFrameAndAnswersNonZero)
{
    Session session;
    ASSERT_TRUE(session.CreateUser());
    HxTestApplication* app = session.App();
    app->SetInitAnswer(false);
    EXPECT_NE(app->Main(0, nullptr), 0);
    EXPECT_EQ(app->GetFrameCount(), 0);
    EXPECT_EQ(app->GetInitCount(), 1);
    EXPECT_EQ(app->GetDeinitCount(), 1) << "what Init made is undone";
    EXPECT_FALSE(Has(session.TakeTranscript(), "APP_INITED"));
    EXPECT_TRUE(app->Stop(false));
    EXPECT_EQ(app->GetDeinitCount(), 1);
}

// The counterpart of the first test: Begin initialises without Main, so deinited_by_main_ is still
// false and the stop itself has to call Deinit.
TEST(Application, TheServiceStopDeinitsWhatTheHostInited)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxTestApplication* app = session.App();
    EXPECT_EQ(app->GetInitCount(), 1);
    EXPECT_TRUE(app->Stop(false));
    EXPECT_EQ(app->GetDeinitCount(), 1);
    EXPECT_EQ(app->GetScene(), nullptr);
}

TEST(Application, AppIsAcquiredAgainAfterTheServiceStopped)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxTestApplication* app = session.App();
    EXPECT_EQ(App.get(), app);
    EXPECT_EQ(App->GetUser(), session.User());
    EXPECT_TRUE(app->Stop(false));
    // Peek looks without acquiring. It has to come before the get below, which would start the
    // service again and hide that the pointer was empty.
    EXPECT_EQ(App.Peek(), nullptr) << "the stop let go of it";
    EXPECT_EQ(App.get(), app) << "the next use acquires the service again";
    EXPECT_TRUE(app->IsStarted());
}

// With no application class to make one from, a use of App finds none and
// the module's assertion box says so (answered here by the test).
TEST(Application, AppWithoutAnApplicationShowsTheAssertionBox)
{
    // A service left over from an earlier test would satisfy App, and no box would appear.
    ASSERT_EQ(zeph_FindService(&HxApplication::_CD), nullptr);
    // The class can be registered more than once, so it is removed until the lookup fails and the
    // count is kept to restore the same number. The limit of 100 ends the loop should the lookup
    // keep succeeding.
    int registrations = 0;
    while (zeph_FindClassDesc(HxTestApplication::_ID) && registrations < 100) {
        zeph_UnregisterClass(&HxTestApplication::_CD);
        ++registrations;
    }
    // In place before App is used, so that the box is recorded.
    zeph::platform::MessageBoxCapture boxes;
    // The result is only stored here and checked after the classes are back: a failing ASSERT
    // leaves the test at once and would leave later tests without an application class.
    HxApplication* none = App.get();
    for (int i = 0; i < registrations; ++i)
        zeph_RegisterClass(&HxTestApplication::_CD);
    ASSERT_EQ(none, nullptr);
    const std::vector<zeph::platform::MessageBoxShown> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "ServicePtr<>::Acquire()");
    EXPECT_EQ(shown[0].title, "zeph Assertion in HxCore");
    EXPECT_EQ(shown[0].style, zephTypes::kAssertBoxStyle);

    // With a session the box stays shut.
    Session session;
    ASSERT_TRUE(session.Begin());
    EXPECT_EQ(App.get(), session.App());
    // Still the one box from before, so the successful use added none.
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST(Application, PacketsOfTypeZeroAreAnsweredHereTheOthersGoToTheHandlers)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    StrongPtr<Quitter> handler = new Quitter;
    handler->handles_type = hxpacket_t::kCallTo;
    session.User()->AddInputHandler(handler);
    // Emptied so that the line searched for below can only come from this test's packet.
    hxtest::Log().clear();

    hxpacket_t info;
    info.type = hxpacket_t::kGetInfo;
    info.size = 0;
    EXPECT_TRUE(session.App()->OnPacket(42, &info));
    EXPECT_TRUE(handler->packets.empty()) << "the information request never reaches the user";
    EXPECT_TRUE(std::find(hxtest::Log().begin(), hxtest::Log().end(), "Sending scripts to server") != hxtest::Log().end());

    hxpacket_t call;
    call.type = hxpacket_t::kCallTo;
    call.size = hxpacket_t::kHeadSize;
    EXPECT_TRUE(session.App()->OnPacket(42, &call));
    hxpacket_t text;
    text.type = hxpacket_t::kPuppetText;
    EXPECT_FALSE(session.App()->OnPacket(42, &text)) << "nobody handles it";
    // Both packets got as far as the handler, in the order sent; the second was offered and
    // refused, which is why OnPacket answered false.
    EXPECT_EQ(handler->packets, (std::vector<uint32_t>{hxpacket_t::kCallTo, hxpacket_t::kPuppetText}));
    EXPECT_FALSE(session.App()->OnPacket(42, nullptr));
}

TEST(Application, NotifyReachesTheUsersChainAndEveryFrontEnd)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    // Drops the lines written while the session began, so that the comparison below sees only the
    // two notifications.
    session.TakeTranscript();
    bool retry = false;
    session.App()->Notify(HXMSG_APP_FAILED, &retry);
    session.App()->Notify(HXMSG_APP_QUIT, nullptr);
    // The exact list shows the order and that each notification was written once.
    EXPECT_EQ(session.TakeTranscript(), (std::vector<std::string>{"APP_FAILED retry", "APP_QUITS"}));
    EXPECT_FALSE(session.App()->ShouldQuit()) << "a notification about quitting is no request to quit";
}

TEST(Application, ItsSessionClientIsNeverLoggedOn)
{
    Session session;
    ASSERT_TRUE(session.Begin());
    HxMultiUser* multi = session.App()->GetMultiUser();
    EXPECT_FALSE(multi->IsLoggedOn());
    EXPECT_FALSE(multi->IsConnected());
    EXPECT_EQ(multi->GetClientCount(), 0);
    EXPECT_EQ(multi->FindClientByName("anyone"), nullptr);
    hxtest::Log().clear();
    // With no client of that name the call is expected to leave one log line and nothing else.
    multi->AskForNetMeetingCall("anyone");
    EXPECT_EQ(hxtest::Log(), std::vector<std::string>{"No such client to call"});
    // No result is checked for the broadcast or the frame after it: both have only to run through
    // without a session.
    multi->BroadcastInputHandlerData(session.User()->GetPuppet(), 1, "x", 2);
    session.Run("frames 1");
}
