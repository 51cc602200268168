// The project application's frames: what one frame runs and in which order
// (session packets, trigger text tracks, the engine, the user, the session's
// other members), and a model load that waits while another output handler
// has the user's view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephUpdates.h"
#include "core/scene/XoGroup.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/scene/tests/support/WorldTestSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/project/app/HxProjectApplication.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

using projecttest::ProjectOptions;
using projecttest::RuntimeClass;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// What ran, in order, over the frames of a test.
std::vector<std::string>& Order()
{
    static std::vector<std::string> order;
    return order;
}

// A network device that is always in its session and has never received
// anything: each look at its packets is written down.
class QuietNet : public XoNetworkDevice {
public:
    ClassDesc* GetCD() const override { return desc; }
    int32_t RequestJoin(uint32_t, const char*, bool) override { return 1; }
    int32_t GetJoinState() override { return 1; }
    bool CancelJoin() override { return false; }
    int32_t EnumSessions(const char*) override { return 0; }
    const char* GetSessionName(int32_t) override { return nullptr; }
    bool CompleteJoin(bool cancel) override { return !cancel; }
    bool LeaveSession() override { return true; }
    bool IsInSession() override { return true; }
    uint32_t GetSessionID() override { return 1; }
    uint32_t GetPlayerID(int32_t which) override { return which == -1 ? 1 : 2; }
    int32_t GetPlayerCount() override { return 2; }
    uint32_t GetPlayerNo(int32_t index) override { return static_cast<uint32_t>(index + 1); }
    const char* GetPlayerName(uint32_t) override { return nullptr; }
    bool SetPlayerName(const char*) override { return true; }
    bool SendToAll(const void*, int32_t, priority_t) override { return true; }
    bool SendTo(const void*, int32_t, uint32_t, priority_t) override { return true; }
    packet_t* GetNextPacket() override
    {
        Order().push_back("network");
        return nullptr;
    }
    int32_t GetPacketCount() override { return 0; }
    void FlushPackets() override {}
    int32_t GetSendQueueLength(uint32_t) override { return 0; }
    bool CancelSends(uint32_t) override { return false; }
    int32_t GetLatency(uint32_t) override { return 0; }
    int32_t GetBandwidth() override { return 0; }
    void SetTimeout(int32_t) override {}
    int32_t GetTimeout() override { return 0; }
    int32_t GetLastNetError() override { return 0; }

    static inline ClassDesc* desc = nullptr;
};

// Another member's avatar: its frame is written down.
class MemberPuppet : public HxTestPuppet {
public:
    ClassDesc* GetCD() const override { return desc; }
    void OnFrame(float) override { Order().push_back("session"); }
    static inline ClassDesc* desc = nullptr;
};

// The user's handler and an engine update: their frames are written down.
class UserHandler : public HxUserInputHandler {
public:
    void OnFrame(float) override { Order().push_back("user"); }
};
class EngineUpdate : public XoAggregated {
public:
    void Tick(int32_t) { Order().push_back("engine"); }
};

// The trigger text "frontend tick" reaches the user's front end.
class TrackFrontEnd : public HxFrontEnd {
public:
    void HxText(const char* text) override
    {
        if (text && std::string(text) == "tick")
            Order().push_back("text tracks");
    }
};

// The model avatar's class, as the session client asks for it.
ClassDesc* ModelPuppetClass() { return projecttest::FindClass("HxModelPuppet"); }

// A selection screen as the application meets it: it takes the view as
// soon as it joins the user.
class Screen : public HxUserOutputHandler {
public:
    ClassDesc* GetCD() const override { return desc; }
    XoCamera* GetCamera() override { return nullptr; }
    XoMicrophone* GetMicrophone() override { return nullptr; }
    void Generate() override { Activate(); }
    void Leave() { Deactivate(); }
    static inline ClassDesc* desc = nullptr;
    static inline Screen* made = nullptr;
};

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(projecttest::LoadProjectPlugIn());
        hxtest::Log().clear();
        Order().clear();
    }
};

} // namespace

TEST_F(Frames, OneFrameInItsOrder)
{
    // Kept for the program: the device service keeps its devices until the
    // core stops.
    static RuntimeClass* const net =
        new RuntimeClass("HxProjectTestNet", &XoNetworkDevice::_CD, [] { return new QuietNet; });
    QuietNet::desc = net;
    RuntimeClass member("HxProjectTestMember", ModelPuppetClass(), [] { return new MemberPuppet; });
    MemberPuppet::desc = &member;

    // A model whose text track says "tick" at its start.
    worldtest::TempDir folder;
    StrongPtr<XoGroup> model = new XoGroup("clock");
    worldtest::Animate(worldtest::MakeCube("Clock", model, 1.0f), 1000, {{0, "HxTrigger anim frontend tick"}});
    ASSERT_TRUE(worldtest::Save(model, folder / "clock.tre"));

    StrongPtr<TrackFrontEnd> front_end = new TrackFrontEnd;
    hxtest::SessionOptions options =
        ProjectOptions(projecttest::SampleProject(), {{"MainModel", folder / "clock.tre"}});
    options.front_end = front_end;
    hxtest::Session session(options);
    ASSERT_TRUE(session.Begin());
    HxApplication* app = session.Application();
    ASSERT_TRUE(app->GetMultiUser()->Logon("Anna", "127.0.0.1", "HxProjectTestNet", nullptr));
    ASSERT_NE(app->GetMultiUser()->CreateClient(7, member.GetID(), 7), nullptr);
    StrongPtr<UserHandler> handler = new UserHandler;
    session.User()->AddInputHandler(handler);
    StrongPtr<EngineUpdate> update = new EngineUpdate;
    zeph_AddUpdate(update, static_cast<UpdateCallback>(&EngineUpdate::Tick), 0, 0);

    Order().clear();
    session.Frame();
    EXPECT_EQ(Order(), (std::vector<std::string>{"network", "text tracks", "engine", "user", "session"}));
    Order().clear();
    session.Frame();
    EXPECT_EQ(Order(), (std::vector<std::string>{"network", "engine", "user", "session"})) << "the text once";

    zeph_RemoveUpdate(update, static_cast<UpdateCallback>(&EngineUpdate::Tick));
    session.End();
}

// While another output handler has the view (a selection screen), the model
// waits; it loads in the first frame the avatar has the view again, or when
// the handler says the choice is made.
TEST_F(Frames, TheModelWaitsForTheAvatar)
{
    if (projecttest::FindClass("HxPuppetSelection2"))
        GTEST_SKIP() << "the real selection screen is there";
    RuntimeClass screen("HxPuppetSelection2", &HxUserOutputHandler::_CD, [] { return Screen::made = new Screen; });
    Screen::desc = &screen;

    for (bool by_call : {false, true}) {
        SCOPED_TRACE(by_call ? "the screen calls back" : "the next frame");
        Screen::made = nullptr;
        // Modules names no screen: the application adds it.
        hxtest::Session session(ProjectOptions(projecttest::SampleProject(), {{"Modules", ""}}));
        ASSERT_TRUE(session.CreateUser());
        auto* app = zeph_cast<HxProjectApplication>(session.Application());
        ASSERT_TRUE(app->Init());
        ASSERT_NE(Screen::made, nullptr) << "the screen was added";
        EXPECT_EQ(app->GetModelGroup(), nullptr) << "no load while the screen has the view";
        session.Run("frames 3");
        EXPECT_EQ(app->GetModelGroup(), nullptr);
        session.TakeTranscript();

        StrongPtr<Screen> held = Screen::made;
        held->Leave();
        if (by_call)
            app->OnPuppetSelected();
        else
            session.Frame();
        ASSERT_NE(app->GetModelGroup(), nullptr);
        EXPECT_STREQ(app->GetModelGroup()->GetName(), "house.tre");
        const std::vector<std::string> lines = session.TakeTranscript();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "TEXT SCENELOADED"), lines.end());
        session.Frame();
        EXPECT_TRUE(session.TakeTranscript().empty()) << "loaded once";
    }
}
