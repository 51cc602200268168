// Who sees whom: the avatars the maps may show, as members join, leave and
// change their "PUPPETVIZ" rights and this user its filters (members played
// on raw sockets against our session server); deleted avatars; no privacy
// handler; and two real viewers, the second being this program run again.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/kernel/ZephClasses.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/puppetviz/HxPuppetViz.h"
#include "framework/rights/tests/RightsTestSupport.h"
#include "framework/session/SessionPackets.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"

extern char** environ;

using namespace rightstest;
using mutest::AnyHas;
using mutest::RawMember;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

constexpr const char* kChanged = "PUPPETVIZ CHANGED";
constexpr const char* kSecondViewer = "PUPPETVIZ_SECOND_VIEWER";

// Keeps list order, so a direct comparison with the result also checks the order.
std::vector<std::string> Names(const HxPuppetViz* viz)
{
    std::vector<std::string> names;
    for (const HxPuppet* avatar : viz->GetPuppets())
        names.emplace_back(avatar->GetName());
    return names;
}

} // namespace

// A viewer's own avatar as the avatar classes will answer an information
// request: its user information (its member id, class and name) back to
// the member who asked.
ZEPH_CLASS_DESC(HxViewerPuppet)
class HxViewerPuppet : public HxTestRemotePuppet {
    ZEPH_DECLARE_CLASS(HxViewerPuppet)
    bool OnPacket(uint32_t sender, const hxpacket_t* packet) override
    {
        // The application and its session are looked up for each packet, and a missing one is
        // tolerated: unless all of user, session and device exist, the request goes to the base
        // class like any other packet type.
        auto* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
        HxMultiUser* session = app ? app->GetMultiUser() : nullptr;
        if (packet->type != hxsession::hxGetInfo || !GetUser() || !session || !session->GetDevice())
            return HxTestRemotePuppet::OnPacket(sender, packet);
        const auto info = hxsession::BuildUserInfo(session->GetOwnID(), _ID, GetName(), "");
        // The answer goes to the asking member alone, with guaranteed delivery, since the other
        // viewer needs it to learn this avatar's name.
        session->GetDevice()->SendTo(info.data(), static_cast<int32_t>(info.size()), sender,
                                     NET_PRIORITY_GUARANTEED);
        return true;
    }
};
ZEPH_IMPLEMENT_DESC(HxViewerPuppet, &HxTestRemotePuppet::_CD, "Viewer test puppet", "HxCore Test", true,
                    &CR_Brix::instance, 2600, nullptr)

struct WhoSeesWhom : ::testing::Test {
    // The session comes first because both members connect to its server's port while they are
    // constructed. Members are destroyed in reverse order, so both connections close before the
    // server goes.
    RightsSession session{{.modules = "HxPuppetViz"}};
    RawMember bob{session.Loop().Server().Port(), "Bob"};
    RawMember carol{session.Loop().Server().Port(), "Carol"};
    HxPuppetViz* viz = session.Handler<HxPuppetViz>();

    void SetUp() override
    {
        ASSERT_TRUE(viz);
        ASSERT_TRUE(session.LogOn());
        // Reads off what the log-on wrote, so that the tests can compare later texts exactly.
        session.Transcript();
    }
    void Type(const char* text) { session.User()->OnText(text, HxOrigin::Local); }
    // The member's right for Anna, and frames until it arrived.
    void Grant(RawMember& member, const char* name, int32_t value)
    {
        // The record travels through the server, so the right is not there when this call returns.
        // Waiting for it here lets the callers check the list straight afterwards.
        session.SendRecord(member, 0, value, "PUPPETVIZ", name);
        EXPECT_TRUE(session.Loop().FramesUntil(
            [&] { return session.Privacy()->_FindRight(name, "PUPPETVIZ") == static_cast<HxPrivacy::Right>(value); }));
    }
};

TEST_F(WhoSeesWhom, MembersRightsAndThisUsersFiltersDecide)
{
    ASSERT_TRUE(session.Introduce(bob, "Bob"));
    EXPECT_EQ(Names(viz), std::vector<std::string>{"Bob"});
    EXPECT_EQ(session.Texts(), std::vector<std::string>{kChanged});

    // Carol denies before she arrives: never listed.
    Grant(carol, "Carol", -1);
    // Her right is already stored under her name although she has no avatar yet. The arrival
    // itself must therefore consult it, and no notice may follow.
    ASSERT_TRUE(session.Introduce(carol, "Carol"));
    EXPECT_EQ(Names(viz), std::vector<std::string>{"Bob"});
    EXPECT_TRUE(session.Texts().empty());

    // The steps build on each other: each starts from the rights and filters left by those before.
    // After "allowed but blocked", for instance, Bob's right is still 1 and the filter alone hides
    // him. In "default and default" both values are 0, whose minimum is not -1, so he is shown
    // again.
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> shown;
        bool changed;
    } steps[] = {
        {"Bob denies", [&] { Grant(bob, "Bob", -1); }, {}, true},
        {"Bob allows", [&] { Grant(bob, "Bob", 1); }, {"Bob"}, true},
        {"allowed but blocked", [&] { Type("FILTER BLOCK Bob PUPPETVIZ"); }, {}, true},
        {"a block of another right", [&] { Type("FILTER BLOCK Carol CHAT"); }, {}, false},
        {"default and default", [&] { Type("FILTER DEFAULT Bob PUPPETVIZ"); Grant(bob, "Bob", 0); }, {"Bob"}, true},
        {"Carol allows", [&] { Grant(carol, "Carol", 1); }, {"Bob", "Carol"}, true},
        {"blocking everyone's everything", [&] { Type("FILTER BLOCK * *"); }, {}, true},
        {"allowing everyone's everything", [&] { Type("FILTER ALLOW * *"); }, {"Bob", "Carol"}, true},
        {"a change that moves nobody", [&] { Type("FILTER ALLOW Bob CHAT"); }, {"Bob", "Carol"}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Sorted because removal moves the last entry into the gap and re-adding follows the
        // session's order; the expected lists are alphabetical.
        std::vector<std::string> shown = Names(viz);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, step.shown);
        const std::vector<std::string> texts = session.Texts();
        // Looks for the notice among the texts instead of comparing them all, so further lines
        // written by a command do not matter.
        EXPECT_EQ(AnyHas(texts, kChanged), step.changed) << ::testing::PrintToString(texts);
    }

    // Leaving: with the notice.
    carol.Leave();
    // Carol's departure has to come over the socket, so frames run until the list has shrunk to
    // Bob.
    ASSERT_TRUE(session.Loop().FramesUntil([&] { return viz->GetCount() == 1; }));
    EXPECT_EQ(session.Texts(), std::vector<std::string>{kChanged});
}

TEST(PuppetViz, DeletedAvatarsLeaveSilentlyAndWithoutPrivacyEveryoneIsShown)
{
    mutest::AvatarClasses classes;
    // The same script runs with and without the privacy handler, and the flag computed below picks
    // the expected results.
    for (const char* modules : {"HxPrivacy HxPuppetViz", "HxPuppetViz"}) {
        SCOPED_TRACE(modules);
        hxtest::SessionOptions options;
        options.variables = {{"Modules", modules}};
        hxtest::Session session(options);
        ASSERT_TRUE(session.Begin());
        auto* viz = static_cast<HxPuppetViz*>(session.User()->FindHandler(&HxPuppetViz::_CD));
        ASSERT_TRUE(viz);
        session.User()->OnText("FILTER BLOCK Dora *", HxOrigin::Local);
        // The list holds plain pointers, so this strong pointer is what keeps Eve alive and
        // clearing it later deletes her.
        StrongPtr<HxTestRemotePuppet> eve = new HxTestRemotePuppet;
        eve->SetName("Eve");
        StrongPtr<HxTestRemotePuppet> dora = new HxTestRemotePuppet;
        dora->SetName("Dora");
        session.TakeTranscript();
        session.User()->OnInput(HXMSG_NEW_PUPPET, eve.get());
        session.User()->OnInput(HXMSG_NEW_PUPPET, dora.get());
        // Eve is announced a second time on purpose: she must still appear once in the list.
        session.User()->OnInput(HXMSG_NEW_PUPPET, eve.get());
        const bool privacy = std::string(modules).find("HxPrivacy") != std::string::npos;
        const std::vector<std::string> both = {"Eve", "Dora"};
        EXPECT_EQ(Names(viz), privacy ? std::vector<std::string>{"Eve"} : both);
        // No session: privacy changes change nothing.
        session.User()->OnInput(HXMSG_PRIVACY_CHANGED, eve.get());
        // The handler gives up early in both runs, for want of a session in the first and of a
        // privacy handler in the second, so the counts stay as they were.
        EXPECT_EQ(viz->GetCount(), privacy ? 1 : 2);
        session.TakeTranscript();
        // Deletes the avatar while it is listed. This goes through OnDelete, which takes the entry
        // out without telling the front ends.
        eve = nullptr;
        EXPECT_EQ(Names(viz), privacy ? std::vector<std::string>{} : std::vector<std::string>{"Dora"});
        EXPECT_FALSE(AnyHas(session.TakeTranscript(), kChanged)) << "deleted, not gone from the session";
        // With privacy Dora was blocked and is not listed, so her exit finds nothing and sends
        // nothing. Without it she is the last entry, and her exit empties the list with a notice.
        session.User()->OnInput(HXMSG_EXIT_PUPPET, dora.get());
        EXPECT_EQ(viz->GetCount(), 0);
        EXPECT_EQ(AnyHas(session.TakeTranscript(), kChanged), !privacy);
    }
}

// Two viewers on one server: Bob, in a second process, denies Anna
// "PUPPETVIZ", and Anna's list drops him.
TEST(TwoViewers, ADenialFromTheOtherViewerDropsItFromTheList)
{
    // The static makes the registration happen once per process, and the comma expression gives it
    // a value to store.
    static const bool registered = [] { return zeph_RegisterClass(&HxViewerPuppet::_CD), true; }();
    (void)registered;
    RightsSession anna{{.modules = "HxPuppetViz", .puppet = &HxViewerPuppet::_CD}};
    ASSERT_TRUE(anna.LogOn("Anna"));
    auto* viz = anna.Handler<HxPuppetViz>();

    const std::string port = std::to_string(anna.Loop().Server().Port());
    // The child gets a copy of this environment plus the port. The pointers are collected after
    // the last string is added, because a growing vector moves its strings and would leave earlier
    // pointers dangling.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(std::string(kSecondViewer) + "=" + port);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // On Linux this path names the running executable, so the child is the same test program,
    // narrowed by the filter to the one test that plays Bob.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=TwoViewers.SecondViewer";
    std::string brief = "--gtest_brief=1";
    char* argv[] = {program.data(), filter.data(), brief.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    ASSERT_TRUE(anna.Loop().FramesUntil([&] { return viz->GetCount() == 1; })) << "Bob's viewer arrives";
    EXPECT_EQ(Names(viz), std::vector<std::string>{"Bob"});
    EXPECT_TRUE(AnyHas(anna.Texts(), kChanged));
    // Bob answers once he has this.
    anna.User()->OnText("PRIVACY ALLOW Bob READY", HxOrigin::Local);
    // Bob's denial arrives as a privacy change, so he leaves the list through OnPrivacyChanged
    // while his avatar stays in the session.
    ASSERT_TRUE(anna.Loop().FramesUntil([&] { return viz->GetCount() == 0; })) << "Bob denies";
    EXPECT_EQ(anna.Privacy()->_FindRight("Bob", "PUPPETVIZ"), HxPrivacy::DENY);
    EXPECT_TRUE(AnyHas(anna.Texts(), kChanged));
    EXPECT_EQ(anna.Client()->GetClientCount(), 1) << "still in the session, not on the map";

    // The log-off must come before the wait: Bob's process keeps running frames until Anna has
    // left, and this process would otherwise block in waitpid while still holding her in the
    // session.
    anna.Client()->Logoff();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A failed expectation in the child makes its test program exit with a non-zero status, so the
    // child's failures show up here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second viewer failed";
}

// Bob's viewer: runs only as the second process of the test above.
TEST(TwoViewers, SecondViewer)
{
    // The variable carries the server's port and also marks the child process. In an ordinary run
    // it is unset and the test skips itself.
    const char* port = std::getenv(kSecondViewer);
    if (!port)
        GTEST_SKIP() << "the second viewer of TwoViewers runs in a process of its own";
    static const bool registered = [] { return zeph_RegisterClass(&HxViewerPuppet::_CD), true; }();
    (void)registered;
    mutest::AvatarClasses classes;
    nettest::LoadPlugIns();
    hxtest::SessionOptions options;
    options.variables = {{"Modules", "HxPrivacy HxAuthority"}};
    options.puppet = &HxViewerPuppet::_CD;
    hxtest::Session session(options);
    ASSERT_TRUE(session.Begin());
    HxMultiUser* client = session.App()->GetMultiUser();
    ASSERT_TRUE(client->Logon("Bob", (std::string("127.0.0.1:") + port).c_str(), nullptr, nullptr));
    // Each attempt runs one frame before it asks, since the frames are what process the packets
    // being waited for.
    auto frames_until = [&](const std::function<bool()>& done) {
        return nettest::Eventually([&] {
            session.App()->DoFrame();
            return done();
        });
    };
    auto* privacy = static_cast<HxPrivacy*>(session.User()->FindHandler(&HxPrivacy::_CD));
    ASSERT_TRUE(privacy);
    // This right serves as a signal between the processes. Anna grants it after she has seen Bob
    // listed; if he denied sooner, his denial could overtake his arrival and her list would never
    // reach one entry.
    ASSERT_TRUE(frames_until([&] { return privacy->_FindRight("Anna", "READY") == HxPrivacy::ALLOW; }));
    session.User()->OnText("PRIVACY DENY Anna PUPPETVIZ", HxOrigin::Local);
    // Until Anna leaves.
    EXPECT_TRUE(frames_until([&] { return client->GetClientCount() == 0; }));
    client->Logoff();
    session.End();
}
