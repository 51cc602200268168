// The avatars in a session against the loopback session server, Bob played
// on a raw socket: what Anna's own model avatar tells him (its movement
// records, its user information and lines when asked) and how Bob's avatar
// on Anna's side takes his records and lines.
#include <gtest/gtest.h>

#include <cstring>

#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/multiuser/tests/MultiUserSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"

using namespace hxsession;
using namespace mutest;
using nettest::Bytes;

namespace {

// Only the call matters: it adds the environment during static initialisation, and nothing reads
// the pointer.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

Bytes B(const PacketBytes& packet) { return Bytes(packet.begin(), packet.end()); }

// The view borrows the frame's bytes, so the frame must outlive it; the callers keep theirs in a
// named local.
ReceivedPacket View(const zephnet::Frame& frame)
{
    return {frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()), frame.member};
}

// Own() casts the user's avatar to HxModelPuppet unchecked, so the session has to be started with
// this class.
hxtest::SessionOptions ModelAvatar()
{
    hxtest::SessionOptions options;
    options.puppet = &HxModelPuppet::_CD;
    return options;
}

// The member order matters. The avatar class is registered before the session exists and
// unregistered after it is gone, and Bob needs the port of a server that is already running.
struct AvatarSession : ::testing::Test {
    AvatarClasses classes;
    Loopback session{{}, {"HELLO"}, ModelAvatar()};
    RawMember bob{session.Server().Port(), "Bob"};
    HxMultiUser* client = session.Client();
    uint32_t anna = 0;

    void SetUp() override
    {
        ASSERT_TRUE(session.Logon());
        ASSERT_TRUE(session.FramesUntil([&] { return client->IsLoggedOn(); }));
        // The id is read only now because GetOwnID gives 0 while there is no connection.
        anna = client->GetOwnID();
        // Expect throws away what came before the request, so each test starts reading Bob's
        // socket from this point.
        ASSERT_TRUE(bob.Expect(hxGetInfo));
    }
    // A test may have logged off already, and Loopback's destructor logs off once more, so Logoff
    // has to bear repeated calls.
    void TearDown() override { client->Logoff(); }

    HxModelPuppet* Own() { return static_cast<HxModelPuppet*>(session.Session().User()->GetPuppet()); }
    HxTestRemotePuppet* BobsAvatar()
    {
        // Bob's member id doubles as the avatar id, since the client takes an avatar only when the
        // two are equal. If none is made, the lookup gives null and the cast keeps it null, which
        // the callers assert on.
        bob.Send(anna, B(BuildUserInfo(bob.Id(), HxTestRemotePuppet::_ID, "Bob", "")));
        EXPECT_TRUE(session.FramesUntil([&] { return client->FindClientByID(bob.Id()) != nullptr; }));
        return static_cast<HxTestRemotePuppet*>(client->FindClientByID(bob.Id()));
    }
};

} // namespace

TEST_F(AvatarSession, AnnasAvatarAnswersAnInformationRequestAndSendsItsRecords)
{
    ASSERT_TRUE(Own());
    // The log-on gave the avatar its member id and its names.
    EXPECT_EQ(Own()->GetID(), anna);
    EXPECT_STREQ(Own()->GetName(), "Anna");
    EXPECT_STREQ(Own()->GetDisplayName(), "Anna");
    ASSERT_STREQ(Own()->GetCD()->GetName(), "HxModelPuppet");
    Own()->SetVoiceChatInfo("voip:anna");
    bob.Send(anna, B(BuildGetInfo()));
    // Anna's side reads the request and answers it only inside a frame, so this wait runs frames.
    // The reads below use the plain Expect: no frame runs between them, so the whole answer must
    // already have been sent.
    const auto info = bob.Expect(hxUserInfo, session);
    ASSERT_TRUE(info);
    const auto user = ReadUserInfo(View(*info));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->avatar_id, anna);
    EXPECT_EQ(user->class_id, HxModelPuppet::_ID);
    EXPECT_EQ(user->name, "Anna");
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {
        const auto text = bob.Expect(hxPuppetText);
        ASSERT_TRUE(text);
        lines.push_back(ReadText(View(*text)).value_or("?"));
    }
    EXPECT_EQ(lines[1], "CLIENTINFO VOICECHAT voip:anna");
    EXPECT_EQ(lines[0], "NAME Anna") << "the log-on name is the name shown";
    // Where she stands now, in a short record.
    const auto now = bob.Expect(hxPuppetUpdate);
    ASSERT_TRUE(now);
    const auto record = ReadMovementRecord(View(*now));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, 1);
    EXPECT_EQ(record->avatar_id, anna);

    // Her eye rises by 0.3: a full record with the eye height, to everyone.
    session.SomeFrames(60);
    Own()->SetEyeHeight(Own()->GetEyeHeight() + 0.3f);
    // The height is read back from the avatar, so the exact comparisons below use the very float
    // it holds and not a sum worked out here.
    const float eye = Own()->GetEyeHeight();
    ASSERT_TRUE(session.FramesUntil([&] { return Own()->GetRecord().eye_height == eye; }));
    std::optional<MovementRecord> sent;
    // Older records may still be queued, so reading goes on until one carries the new height. If
    // the frames run out first, the last record read stays in `sent` and the checks below fail on
    // it.
    while (const auto frame = bob.Expect(hxPuppetUpdate)) {
        sent = ReadMovementRecord(View(*frame));
        if (sent && sent->eye_height == eye)
            break;
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->eye_height, eye);
    EXPECT_EQ(sent->kind, 3);
    EXPECT_EQ(sent->avatar_id, anna);
    EXPECT_GT(sent->clock, 0.0f);

    // Logged off, the avatar keeps its record but sends nothing.
    client->Logoff();
    Own()->SetEyeHeight(Own()->GetEyeHeight() + 0.3f);
    session.SomeFrames(20);
    // The frames still refresh the avatar's own record without a session; only the sending stops.
    EXPECT_NEAR(Own()->GetRecord().eye_height, Own()->GetEyeHeight(), 1e-5f);
    EXPECT_TRUE(bob.NothingOf(hxPuppetUpdate));
}

TEST_F(AvatarSession, BobsAvatarFollowsHisRecordsAndTellsHisLines)
{
    HxTestRemotePuppet* avatar = BobsAvatar();
    ASSERT_TRUE(avatar);
    session.Transcript();

    MovementRecord r;
    r.avatar_id = bob.Id();
    r.kind = 3;
    r.position[0] = 4.0f;
    r.position[2] = 6.0f;
    r.clock = 1.0f;
    r.eye_height = 1.5f;
    bob.Send(anna, B(BuildPuppetUpdate(r)));
    // Position x serves as the signal: z and the eye height come in the same record, so they can
    // be checked straight after.
    ASSERT_TRUE(session.FramesUntil([&] { return avatar->GetRoot()->GetPosition().x == 4.0f; }));
    EXPECT_EQ(avatar->GetRoot()->GetPosition().z, 6.0f);
    EXPECT_NEAR(avatar->GetEyeHeight(), 1.5f, 1e-6f);

    // Anna's side puts the sender's id into the lines as eight upper-case hex digits, so id 2
    // would read 0x00000002.
    const std::string hex = [&] {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", bob.Id());
        return std::string(text);
    }();
    bob.Send(anna, B(BuildPuppetText("SELECT ON door")));
    bob.Send(anna, B(BuildPuppetText("SELECT OFF door")));
    bob.Send(anna, B(BuildPuppetText("CLIENTINFO VOICECHAT voip:bob")));
    bob.Send(anna, B(BuildPuppetText("LOCATION Area Kitchen")));
    // This line goes last as a marker: packets are dispatched in order, so once the display name
    // changes the four lines before it have been handled. The extra spaces check that the name is
    // trimmed to "Bobby".
    bob.Send(anna, B(BuildPuppetText("NAME  Bobby ")));
    ASSERT_TRUE(session.FramesUntil([&] { return std::string(avatar->GetDisplayName()) == "Bobby"; }));
    const std::vector<std::string> heard = session.Recorder()->Texts();
    EXPECT_TRUE(InOrder(heard, {"SELECT ON " + hex + " door", "SELECT OFF " + hex + " door",
                                "CLIENTINFO " + hex + " VOICECHAT voip:bob"}))
        << ::testing::PrintToString(heard);
    EXPECT_STREQ(avatar->GetVoiceChatInfo(), "voip:bob");
    EXPECT_STREQ(avatar->GetLocationValue("Area"), "Kitchen");

    // The server's client text about Bob; the same from Bob is not heard.
    session.Server().SendClientText(anna, bob.Id(), "SET VOICECHAT on");
    ASSERT_TRUE(session.FramesUntil([&] { return AnyHas(session.Recorder()->Texts(), "VOICECHAT on"); }));
    bob.Send(anna, B(BuildClientText(bob.Id(), "SET HIJACK 1")));
    // Something that must not happen cannot be waited for, so a fixed number of frames gives the
    // packet time to arrive.
    session.SomeFrames();
    EXPECT_FALSE(AnyHas(session.Recorder()->Texts(), "HIJACK"));
}

TEST_F(AvatarSession, TextureSetsGotoAndLinksBetweenViewers)
{
    HxTestRemotePuppet* avatar = BobsAvatar();
    ASSERT_TRUE(avatar);

    // Bob's texture set reaches his copy here, a path does not.
    const auto set = [&](const char* name) {
        // The size counts the closing zero, so "blue" travels as five bytes.
        bob.Send(anna, B(BuildHandlerData(HxTestRemotePuppet::_ID, bob.Id(), HxPuppet::kTextureSetData, name,
                                          static_cast<int32_t>(std::strlen(name) + 1))));
    };
    set("../../x");
    set("blue");
    // The path was sent first, so by the time "blue" is recorded it has been handled too. The
    // exact comparison below then shows that it never reached LoadPuppetTexture.
    ASSERT_TRUE(session.FramesUntil([&] { return !avatar->texture_sets.empty(); }));
    session.SomeFrames();
    EXPECT_EQ(avatar->texture_sets, std::vector<std::string>{"blue"});

    // Bob stands at (4, 0, 6) facing +x; Anna goes there and rides along.
    MovementRecord r;
    r.avatar_id = bob.Id();
    r.kind = 3;
    r.azimuth = 64;
    r.position[0] = 4.0f;
    r.position[2] = 6.0f;
    r.clock = 1.0f;
    r.eye_height = 1.6f;
    bob.Send(anna, B(BuildPuppetUpdate(r)));
    // GOTOPUPPET is given only after Bob's copy has moved, because the copy's place on Anna's side
    // is what she is compared with.
    ASSERT_TRUE(session.FramesUntil([&] { return avatar->GetRoot()->GetPosition().x == 4.0f; }));
    HxUser* user = session.Session().User();
    user->OnText("GOTOPUPPET Bob", HxOrigin::Local);
    session.SomeFrames(2);
    const zephTypes::Vector3 at = Own()->GetRoot()->GetPosition();
    EXPECT_NEAR(at.x, 4.0f, 1e-3f);
    EXPECT_NEAR(at.z, 6.0f, 1e-3f);
    EXPECT_NEAR(Own()->GetAz(), avatar->GetAz(), 1e-3f);

    user->OnText("HXCORE PUPPET LINK TO Bob", HxOrigin::Local);
    EXPECT_EQ(Own()->GetLinked(), avatar);
    // The record is reused, so only x and the clock differ from the first one; Anna sends no
    // movement of her own and has to be carried by the link.
    r.position[0] = 8.0f;
    r.clock = 2.0f;
    bob.Send(anna, B(BuildPuppetUpdate(r)));
    ASSERT_TRUE(session.FramesUntil([&] { return Own()->GetRoot()->GetPosition().x > 7.9f; }));
    // Both cameras are brought up to date by hand before their world positions are read, so that
    // the two are compared in the same state.
    Own()->GetFirstPersonCamera()->UpdateWorldSpace();
    avatar->GetFirstPersonCamera()->UpdateWorldSpace();
    const zephTypes::Vector3 mine = Own()->GetFirstPersonCamera()->GetWorldPosition();
    const zephTypes::Vector3 his = avatar->GetFirstPersonCamera()->GetWorldPosition();
    EXPECT_NEAR((mine - his).Length(), 0.0f, 1e-3f);
}

// A body put on while logged on (directly, by "LOADPUPPET ", by a
// "changepuppet " trigger) is told to every member unasked: the members
// asked for the user information once, at the start.
TEST_F(AvatarSession, ABodyPutOnWhileLoggedOnIsToldToEveryMember)
{
    ASSERT_TRUE(Own());
    session.SomeFrames();
    // The result is text, so a failure shows what came instead. Each call uses up one user
    // information: a second one for coat.tre would make told("hat.tre") return "coat.tre / NAME
    // Anna".
    const auto told = [&](const std::string& model) {
        const auto info = bob.Expect(hxUserInfo);
        if (!info)
            return std::string("nothing");
        const auto user = ReadUserInfo(View(*info));
        if (!user || user->avatar_id != anna || user->name != "Anna")
            return std::string("a broken user information");
        const auto name = bob.Expect(hxPuppetText);
        const std::string line = name ? ReadText(View(*name)).value_or("?") : "no name line";
        return user->model == model && line == "NAME Anna" ? std::string("told") : user->model + " / " + line;
    };
    // No frame runs between this call and the check, so the packets must go out within LoadPuppet
    // itself. The two script commands below are given frames first.
    ASSERT_TRUE(Own()->LoadPuppet("coat.tre"));
    EXPECT_EQ(told("coat.tre"), "told");
    hxtest::ScriptResult run = session.Session().Run("LOADPUPPET hat.tre");
    EXPECT_TRUE(run.ok) << run.Text();
    session.SomeFrames();
    EXPECT_STREQ(Own()->GetModelName(), "hat.tre");
    EXPECT_EQ(told("hat.tre"), "told");
    run = session.Session().Run("HXTRIGGER changepuppet scarf.tre");
    EXPECT_TRUE(run.ok) << run.Text();
    session.SomeFrames();
    EXPECT_EQ(told("scarf.tre"), "told");
    // Logged off, a body is told to nobody.
    client->Logoff();
    // The result is left unchecked, as only the silence on Bob's socket counts here.
    Own()->LoadPuppet("gloves.tre");
    EXPECT_TRUE(bob.NothingOf(hxUserInfo));
}

// A member's "LOCATION" lines with ever new categories: the avatar keeps a
// bounded list, says so once, and still takes new values of the categories
// it keeps; texts are cut at 255 characters.
TEST_F(AvatarSession, AMembersLocationCategoriesAreBounded)
{
    HxTestRemotePuppet* avatar = BobsAvatar();
    ASSERT_TRUE(avatar);
    // What was written so far is taken and dropped, so the warnings counted at the end all stem
    // from the lines below.
    session.Transcript();
    const std::string long_value(300, 'v');
    // This long value takes the first place in the list, and the last line of the test replaces
    // it.
    bob.Send(0, B(BuildPuppetText("LOCATION Building " + long_value)));
    for (int i = 0; i < 200; ++i)
        bob.Send(0, B(BuildPuppetText("LOCATION Cat" + std::to_string(i) + " x")));
    // By now the list is full, so this shows that a kept category still takes a new value. Being
    // last, it also marks that all the lines before it were handled.
    bob.Send(0, B(BuildPuppetText("LOCATION Building B7")));
    ASSERT_TRUE(session.FramesUntil([&] {
        const char* building = avatar->GetLocationValue("Building");
        return building && std::string(building) == "B7";
    })) << "count " << avatar->GetLocationsCount();
    // Building and Cat0 to Cat62 make 1 + 63 = 64 entries, so Cat62 is the last one kept and Cat63
    // the first one refused.
    EXPECT_EQ(avatar->GetLocationsCount(), 64);
    EXPECT_STREQ(avatar->GetLocationValue("Cat62"), "x");
    EXPECT_EQ(avatar->GetLocationValue("Cat63"), nullptr);
    int warnings = 0;
    for (const std::string& line : session.Transcript())
        warnings += line.find("location categories") != std::string::npos;
    // Cat63 to Cat199 are 137 refused categories, yet they may give only one warning between them.
    EXPECT_EQ(warnings, 1);
}
