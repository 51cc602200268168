// The session client in a scripted session against our session server on a
// loopback port: log-on with and without keys and its denial (with the
// packets the server saw), the server's script between its markers as
// session commands, the package password, a lost server, no server; then
// with other members played on raw sockets: their avatars, pings, call-back
// requests, handler data, client texts, extended information, a member
// leaving; and hostile peers: members playing the server, avatar classes
// that are no avatars, another member's avatar id, sizes past the packet,
// avatar models outside the project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/kernel/CryptoBuffer.h"
#include "core/kernel/XoCrypto.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoFileManager.h"
#include "core/testing/TempDir.h"
#include "core/types/LittleEndian.h"
#include "framework/HxMessages.h"
#include "framework/multiuser/tests/MultiUserSupport.h"
#include "framework/scene/HxScene.h"
#include "framework/session/PacketBounds.h"
#include "framework/session/tests/GoldenPackets.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "platform/Clock.h"

using namespace hxsession;
using namespace mutest;
using nettest::Bytes;
using zephnet::SessionServer;

namespace {

// The initializer registers the environment during static initialization, before the test runner
// starts. Nothing reads the variable afterwards, hence the maybe_unused.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false});

// The id the server uses for itself. The tests that play the server by hand write 1 for it, in the
// welcome frame and as the sender of server packets.
constexpr uint32_t kServer = SessionServer::kServerId;

// Copies a built packet into the byte vector that the raw sockets send and that can be compared,
// cut and patched, so the result does not depend on the packet's lifetime.
Bytes B(const PacketBytes& packet) { return Bytes(packet.begin(), packet.end()); }

// While it lives, the crypto plug-in's class is not registered: the client
// finds no crypto class, as without zephRSA.
class NoCryptoClass {
public:
    // The descriptor is looked up by name and may be null when the crypto plug-in has not
    // registered its class; constructor and destructor then both do nothing.
    NoCryptoClass() : cd_(zeph_FindClassDescByName("XoCrypto_CryptoAPI_RSA"))
    {
        if (cd_)
            zeph_UnregisterClass(cd_);
    }
    // Registration has to come back, because the tests share one process and others create this
    // class by its name.
    ~NoCryptoClass()
    {
        if (cd_)
            zeph_RegisterClass(cd_);
    }
    // A copy would register the same descriptor a second time when it is destroyed.
    NoCryptoClass(const NoCryptoClass&) = delete;
    NoCryptoClass& operator=(const NoCryptoClass&) = delete;

private:
    // The descriptor taken out of the registry, kept so that the same one can be put back; null if
    // there was none.
    ClassDesc* cd_;
};

using Block = zeph::CryptoBuffer;

// Reads the password back from the file manager. The length comes from the block and not from a
// terminator, so a stored zero stays visible in the result. "(none)" tells a missing service or
// password from an empty one.
std::string PackagePassword()
{
    auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD));
    Block password;
    if (!files || !files->GetPackagePassword(password))
        return "(none)";
    return std::string(reinterpret_cast<const char*>(password.data), static_cast<size_t>(password.size));
}

uint32_t Sender(const zephnet::Frame& frame) { return frame.member; }

} // namespace

// ---- log-on ---------------------------------------------------------------------

TEST(SessionClient, LogsOnWithAndWithoutKeysOrIsDeniedAndTheServerSeesThePackets)
{
    // One row per combination of keys and verdict. Braces in a trace hold the type found inside a
    // sealed packet: with keys, the public keys cross first and the request and script travel
    // sealed, while the denial goes out plain. Without the class the request goes out at once.
    const struct {
        const char* name;
        bool client_crypto;
        const char* deny;
        const char* trace; // what the server received from the client and sent it
        std::vector<std::string> transcript;
    } cases[] = {
        {"keys", true, "", "in 15, out 15, in 13{7}, out 13{6}, in 0",
         {"USER_REMOVED null", "USER_ADDED Anna", "PUPPETNAME_CHANGED Anna", "LOGGED_ON"}},
        {"no crypto class", false, "", "in 7, out 6, in 0",
         {"DEBUG: No Cryptography available", "DEBUG: Rq Logon. String: \"Anna;;HxTest;HxTestApplication;Client\"",
          "LOGGED_ON"}},
        {"denied", true, "Closed for repairs", "in 15, out 15, in 13{7}, out 10",
         {"ERROR: Logon was denied: Closed for repairs", "TEXT MULTIUSER LOGONDENIED Closed for repairs",
          "APP_QUITS"}},
        {"denied, no crypto class", false, "Closed for repairs", "in 7, out 10",
         {"DEBUG: No Cryptography available", "TEXT MULTIUSER LOGONDENIED Closed for repairs", "APP_QUITS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zephnet::ServerOptions options;
        options.deny_reason = c.deny;
        Loopback session(options, {"HELLO from the server"});
        {
            // The class is missing only while Logon runs and is back when this scope closes. The
            // plain traces expected for these rows show that the choice between keys and no keys
            // falls inside Logon.
            std::optional<NoCryptoClass> without;
            if (!c.client_crypto)
                without.emplace();
            // The blanks around the name must not reach the server: the transcript row without
            // keys expects the request to begin with "Anna;".
            ASSERT_TRUE(session.Logon("  Anna \t"));
        }
        HxMultiUser* client = session.Client();
        EXPECT_TRUE(client->IsConnected());
        // Taken now, because a denial disconnects the client and the server's trace is still
        // looked up by this id afterwards.
        const uint32_t own = client->GetOwnID();
        const bool denied = *c.deny != 0;
        // Both sides must have arrived. The trace alone could be complete on the server before the
        // client has handled the last packet, and the checks below look at the client's state.
        ASSERT_TRUE(session.FramesUntil([&] {
            return TraceText(session.Server().Trace(), own) == c.trace &&
                   (denied ? session.Session().App()->ShouldQuit() : client->IsLoggedOn());
        })) << TraceText(session.Server().Trace(), own);
        const std::vector<std::string> transcript = session.Transcript();
        EXPECT_TRUE(InOrder(transcript, c.transcript)) << ::testing::PrintToString(transcript);
        EXPECT_EQ(client->IsLoggedOn(), !denied);
        EXPECT_EQ(client->IsConnected(), !denied) << "a denial ends the session";
        EXPECT_EQ(session.Session().App()->ShouldQuit(), denied) << "a denial ends the application";
        // The script line is the proof from the handlers' side: it reaches the recorder after an
        // accepted log-on and must be missing after a denied one.
        EXPECT_EQ(AnyHas(session.Recorder()->Texts(), "HELLO from the server"), !denied);
    }
}

TEST(SessionClient, RunsTheServersScriptBetweenItsMarkersAsSessionCommandsAndKeepsThePasswordOutOfSight)
{
    // The script mixes lines for the handlers with lines the client keeps to itself: the password,
    // the address and a line of blanks must not appear among the commands heard.
    Loopback session({}, {"AUTHORITY ALLOW LOCATION *", "CLIENTPASS s3cr3t pass", "   ", "HELLO world",
                          "YOURIPADDRESS 10.9.8.7"});
    ASSERT_TRUE(session.Logon());
    ASSERT_TRUE(session.FramesUntil([&] { return session.Client()->IsLoggedOn(); }));

    // The server puts the member's address first; a later line wins.
    const std::vector<std::string> expected = {"LOGINSCRIPT START",     "AUTHORITY ALLOW LOCATION *", "HELLO world",
                                               "LOGINSCRIPT BEFOREEND", "LOGINSCRIPT END"};
    // Compared as a whole list, so an extra line fails as well as a missing one. The markers
    // START, BEFOREEND and END enclose the two lines that are left as commands.
    EXPECT_EQ(session.Recorder()->Texts(), expected);
    for (const auto& heard : session.Recorder()->heard) {
        EXPECT_EQ(heard.origin, HxOrigin::Session) << heard.text;
        EXPECT_TRUE(heard.in_script) << heard.text;
    }
    // The recorder noted the script flag while the lines ran; by now it must be down again, or
    // later commands would pass for script lines.
    EXPECT_FALSE(session.Client()->IsRunningLogonScript());
    EXPECT_EQ(session.Client()->GetOwnAddress(), "10.9.8.7");
    // The text has 11 characters, and the count of 12 takes in the literal's closing zero, which
    // the stored block is expected to hold too.
    EXPECT_EQ(PackagePassword(), std::string("s3cr3t pass", 12)) << "the rest of the line with its zero";

    // Said nowhere: not on the front ends, not in the error log.
    const std::vector<std::string> transcript = session.Transcript();
    EXPECT_FALSE(AnyHas(transcript, "s3cr3t")) << ::testing::PrintToString(transcript);
    EXPECT_FALSE(AnyHas(hxtest::Log(), "s3cr3t"));
    EXPECT_TRUE(InOrder(transcript, {"LOGGED_ON"}));

    // The script was sent for the client's key: on the wire it is cipher.
    const auto trace = session.Server().Trace();
    // One outgoing entry that is sealed and has the script's type inside is enough. The server's
    // trace is asked because the client shows only the opened text.
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const zephnet::TraceEntry& e) {
        return e.outgoing && e.type == hxEncrypted && e.inner_type == hxLogonInfo;
    }));
}

TEST(SessionClient, TheProjectsVariablesChooseTheServerTheProjectAndTheLogonType)
{
    Loopback session;
    // The variables are set before Logon, which reads them in preference to its arguments and to
    // the application's own project name.
    HxSettings& variables = session.Session().App()->GetVariables();
    variables.SetVariable("OverrideServerIP", variant_t(session.Address().c_str()));
    variables.SetVariable("ServerProjectName", variant_t("Shared"));
    // The blanks are deliberate. In the server's message this type appears as Guest_user: the
    // outer blanks are gone and the inner one has become an underscore, so it stays one word.
    variables.SetVariable("LogonType", variant_t(" Guest user "));
    // The address in the call belongs to a range reserved for documentation, so the log-on can
    // succeed only if the variable has replaced it.
    ASSERT_TRUE(session.Client()->Logon("Anna", "192.0.2.1:9", nullptr, nullptr));
    ASSERT_TRUE(session.FramesUntil([&] { return session.Client()->IsLoggedOn(); }));
    EXPECT_TRUE(AnyHas(hxtest::Log(), "Overridden Server IP: " + session.Address()));
    EXPECT_TRUE(AnyHas(session.Server().Messages(),
                       "logged on as Anna (project \"Shared\", HxTestApplication, Guest_user)"))
        << ::testing::PrintToString(session.Server().Messages());
    // Emptied so that the next comparison sees the lines of the second Logon alone.
    hxtest::Log().clear();
    // A Logon during a session reports success and changes nothing. The single log line shows that
    // no second connection was tried, as that would have logged the overridden address again.
    EXPECT_TRUE(session.Client()->Logon("Anna", "192.0.2.1:9", nullptr, nullptr));
    EXPECT_EQ(hxtest::Log(), std::vector<std::string>{"Already logged on"});
    // Needed before the next part: while the session lasts, a further Logon would return early and
    // the empty variable would not be tried.
    session.Client()->Logoff();

    // An empty variable overrides nothing.
    variables.SetVariable("OverrideServerIP", variant_t(""));
    ASSERT_TRUE(session.Logon("Anna2"));
    ASSERT_TRUE(session.FramesUntil([&] { return session.Client()->IsLoggedOn(); }));
}

TEST(SessionClient, AServerPlayedByTheTestGetsOneRequestForTwoKeysSealedPacketsKeepTheirSenderAndLaterScriptsAreIgnored)
{
    nettest::LoadPlugIns();
    nettest::RawListener listener;
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    HxMultiUser* client = session.App()->GetMultiUser();
    RegisterRecorder();
    StrongPtr<HxTestRecorder> recorder = new HxTestRecorder;
    session.User()->AddInputHandler(recorder);

    // The server's side of the join, while the client waits in Logon.
    nettest::RawSocket server;
    // Logon blocks until the welcome frame comes, so the other end must run on its own thread. It
    // takes the connection, reads the client's first frame and answers with member id 42 and, as
    // four little-endian bytes, the server's id 1.
    std::thread accept([&] {
        server = listener.Accept();
        server.ReadFrame();
        uint8_t server_id[4];
        zephTypes::PutU32LE(server_id, 1);
        server.WriteFrame(zephnet::kFrameWelcome, 42, Bytes(server_id, server_id + 4));
    });
    const bool joined = client->Logon("Anna", listener.Address().c_str(), nullptr, nullptr);
    // Joined before the result is asserted: a failing assertion leaves the function, and
    // destroying a thread that is still joinable ends the program. Only after the join may this
    // thread use the socket, which the other one assigned.
    accept.join();
    ASSERT_TRUE(joined);
    EXPECT_EQ(client->GetOwnID(), 42u);

    // The test's own crypto object stands for the server's key pair. Its public key goes to the
    // client, so what the client seals in reply can be opened with this object.
    StrongPtr<XoCrypto> crypto(zeph_cast<XoCrypto>(zeph_CreateClassByName("XoCrypto_CryptoAPI_RSA")));
    ASSERT_TRUE(crypto);
    Block key;
    ASSERT_TRUE(crypto->GetPublicKey(key));
    auto from_client = server.ReadFrame();
    // More than eight bytes, because the key itself starts after the type word and the size word;
    // with eight or fewer there would be no key to take out further down.
    ASSERT_TRUE(from_client && from_client->bytes.size() > 8);
    EXPECT_EQ(zephTypes::GetU32LE(from_client->bytes.data()), uint32_t{hxPublicKey});
    EXPECT_EQ(from_client->member, 1u) << "addressed to the server";

    const Bytes server_key = B(BuildPublicKey(key.data, static_cast<size_t>(key.size)));
    server.WriteFrame(zephnet::kFrameData, 1, server_key);
    // The same key a second time. The frames that follow let the client handle both before the
    // request is read, so a second request would already be on its way when the socket is checked
    // for silence.
    server.WriteFrame(zephnet::kFrameData, 1, server_key);
    for (int i = 0; i < 10; ++i)
        session.App()->DoFrame();
    std::optional<zephnet::Frame> request;
    // The client sends and receives inside DoFrame, so frames and short reads have to alternate.
    // The assignment in the condition keeps the frame that ended the wait.
    ASSERT_TRUE(nettest::Eventually([&] {
        session.App()->DoFrame();
        return (request = server.ReadFrame(std::chrono::milliseconds(5))).has_value();
    }));
    ASSERT_EQ(zephTypes::GetU32LE(request->bytes.data()), uint32_t{hxEncrypted});
    // The cipher text starts at byte 8, after the type and size words, and runs to the end of the
    // frame.
    Block cipher(Bytes(request->bytes.begin() + 8, request->bytes.end()));
    Block plain;
    ASSERT_TRUE(crypto->Decrypt(cipher, plain));
    const ReceivedPacket inner{plain.data, static_cast<uint32_t>(plain.size), 42};
    // Fields are separated by semicolons: the name, an empty field, the project, the application
    // and the log-on type. Compare the server's message about "Shared", which shows the last three
    // after the variables have changed two of them.
    EXPECT_EQ(ReadText(inner).value_or("?"), "Anna;;HxTest;HxTestApplication;Client");
    for (int i = 0; i < 10; ++i)
        session.App()->DoFrame();
    EXPECT_TRUE(server.Quiet()) << "the second key asks for nothing";

    // Packets sealed for the client's key keep their outer sender, their
    // own bounds, and do not nest.
    const Block client_key(Bytes(from_client->bytes.begin() + 8, from_client->bytes.end()));
    // Makes a valid outer packet around any content, sealed with the key the client sent. A
    // refusal must therefore come from what the client finds after opening it, or from the sender.
    auto seal = [&](const Bytes& packet) {
        Block in(packet);
        Block out;
        EXPECT_TRUE(crypto->EncryptWithKey(in, out, client_key));
        return B(BuildEncrypted(out.data, static_cast<size_t>(out.size)));
    };
    Bytes lying = B(CreateLogonInfo({"LYING SCRIPT"}));
    // The size word at offset 4 now claims one byte more than the packet has. The seal is put on
    // afterwards, so the outer size is right and only the inner check can notice.
    zephTypes::PutU32LE(lying.data() + 4, static_cast<uint32_t>(lying.size() + 1));
    const struct {
        const char* name;
        uint32_t sender;
        Bytes packet;
        const char* warning;
    } sealed[] = {
        {"a member's script", 7, seal(B(CreateLogonInfo({"MEMBER SCRIPT"}))),
         "it is taken from the session server only"},
        {"nested", 1, seal(seal(B(CreateLogonInfo({"NESTED SCRIPT"})))),
         "an encrypted packet inside an encrypted packet"},
        {"a lying size", 1, seal(lying), "differs from its length"},
    };
    for (const auto& c : sealed) {
        SCOPED_TRACE(c.name);
        // Cleared for every row, because the wait ends with the first line logged and the check
        // below demands exactly one.
        hxtest::Log().clear();
        server.WriteFrame(zephnet::kFrameData, c.sender, c.packet);
        ASSERT_TRUE(nettest::Eventually([&] {
            session.App()->DoFrame();
            return !hxtest::Log().empty();
        }));
        ASSERT_EQ(hxtest::Log().size(), 1u) << ::testing::PrintToString(hxtest::Log());
        EXPECT_NE(hxtest::Log()[0].find(c.warning), std::string::npos) << hxtest::Log()[0];
        // The rows carry log-on scripts, and a script that was accepted would log the client on.
        // This is the check that the packet had no effect beyond its warning.
        EXPECT_FALSE(client->IsLoggedOn());
    }
    EXPECT_TRUE(recorder->heard.empty());

    // Logged on, the server's script and denial are not taken again.
    server.WriteFrame(zephnet::kFrameData, 1, B(CreateLogonInfo({"FIRST SCRIPT"})));
    ASSERT_TRUE(nettest::Eventually([&] {
        session.App()->DoFrame();
        return client->IsLoggedOn();
    }));
    server.WriteFrame(zephnet::kFrameData, 1, B(CreateLogonInfo({"SECOND SCRIPT"})));
    server.WriteFrame(zephnet::kFrameData, 1, B(BuildLogonDenied("Go away")));
    // Packets that are ignored give no sign to wait for, so a fixed number of frames is run, with
    // a millisecond between them for the bytes to arrive.
    for (int i = 0; i < 20; ++i) {
        session.App()->DoFrame();
        usleep(1000);
    }
    EXPECT_TRUE(AnyHas(recorder->Texts(), "FIRST SCRIPT"));
    EXPECT_FALSE(AnyHas(recorder->Texts(), "SECOND SCRIPT"));
    EXPECT_TRUE(client->IsLoggedOn());
    EXPECT_FALSE(session.App()->ShouldQuit());
    client->Logoff();
}

TEST(SessionClient, NoServerIsReportedWithinTenSeconds)
{
    nettest::LoadPlugIns();
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    HxMultiUser* client = session.App()->GetMultiUser();
    session.TakeTranscript();

    // Nothing listens: refused at once.
    const std::string nobody = "127.0.0.1:" + std::to_string(nettest::FreePort());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->Logon("Anna", nobody.c_str(), nullptr, nullptr));
    // A steady clock is used, so a change of the system time during the test cannot falsify the
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::vector<std::string> transcript = session.TakeTranscript();
    EXPECT_TRUE(InOrder(transcript, {"USER_REMOVED null", "WARNING: No Skylume server was found", "USER_REMOVED null",
                                     "USER_ADDED null"}))
        << ::testing::PrintToString(transcript);
    EXPECT_FALSE(client->IsConnected());

    // A server that takes the connection and never answers: the join gives
    // up after 10 s of polling (the pauses taken over here).
    nettest::RawListener silent;
    zeph::platform::SleepCapture pauses;
    EXPECT_FALSE(client->Logon("Anna", silent.Address().c_str(), nullptr, nullptr));
    // Slept counts the captured pauses in milliseconds, so 10000 is the ten seconds of the limit.
    // They are added up and not waited for, which keeps the test short.
    EXPECT_LE(pauses.Slept(), 10000);
    EXPECT_TRUE(AnyHas(session.TakeTranscript(), "No Skylume server was found"));
    EXPECT_FALSE(client->IsLoggedOn());

    // The device was kept for the next try; a log-off without a log-on
    // lets go of it and tells nobody.
    EXPECT_NE(client->GetDevice(), nullptr);
    EXPECT_TRUE(client->Logoff());
    EXPECT_EQ(client->GetDevice(), nullptr);
    EXPECT_EQ(session.TakeTranscript(), std::vector<std::string>{});
}

TEST(SessionClient, AServerThatGoesLosesTheSessionAndLogsOffAndTheServerStartedAgainTakesANewLogon)
{
    Loopback session;
    ASSERT_TRUE(session.Logon());
    ASSERT_TRUE(session.FramesUntil([&] { return session.Client()->IsLoggedOn(); }));
    session.Transcript();
    // Port and address are noted while the server still runs, because the second server has to
    // appear at the same place.
    const uint16_t port = session.Server().Port();
    const std::string address = session.Address();
    session.Server().Stop();
    // The client learns of the loss while it runs frames, so the state is waited for and not read
    // straight after Stop.
    ASSERT_TRUE(session.FramesUntil([&] { return !session.Client()->IsConnected(); }));
    EXPECT_FALSE(session.Client()->IsLoggedOn());
    const std::vector<std::string> transcript = session.Transcript();
    EXPECT_TRUE(InOrder(transcript, {"ERROR: Session lost", "LOGGING_OFF", "USER_REMOVED null", "USER_ADDED null"}))
        << ::testing::PrintToString(transcript);
    EXPECT_FALSE(session.Session().App()->ShouldQuit()) << "the application goes on without a session";

    zephnet::ServerOptions again;
    // On the old port the saved address is valid again, and the same client object can show that a
    // lost session leaves it fit for a new log-on.
    again.port = port;
    again.report_to_error_log = false;
    zephnet::SessionServer restarted(again);
    ASSERT_TRUE(restarted.Start());
    ASSERT_TRUE(session.Client()->Logon("Anna", address.c_str(), nullptr, nullptr));
    EXPECT_TRUE(session.FramesUntil([&] { return session.Client()->IsLoggedOn(); }));
    session.Client()->Logoff();
}

// ---- members ------------------------------------------------------------------------

// Anna is the client under test; Bob and Carol are raw members of the same
// server, logged on before her, so that her information request reaches
// them.
struct Members : ::testing::Test {
    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse: the classes outlive the session and its avatars, and the server runs before Bob and
    // Carol ask for its port and until they are gone.
    AvatarClasses classes;
    Loopback session{{}, {"HELLO"}};
    RawMember bob{session.Server().Port(), "Bob"};
    RawMember carol{session.Server().Port(), "Carol"};
    HxMultiUser* client = session.Client();
    // Anna's id, known only after the log-on in SetUp; zero until then.
    uint32_t anna = 0;

    void SetUp() override
    {
        ASSERT_TRUE(session.Logon());
        ASSERT_TRUE(session.FramesUntil([&] { return client->IsLoggedOn(); }));
        anna = client->GetOwnID();
        // Bob is already a member when Anna logs on, so her request for information must reach
        // him. The frame's sender shows which id the server stamped on it.
        const auto ask = bob.Expect(hxGetInfo);
        ASSERT_TRUE(ask);
        EXPECT_EQ(Sender(*ask), anna);
    }
    // Runs even if SetUp failed part of the way. Logoff is fit for that: it may be called without
    // a log-on.
    void TearDown() override { client->Logoff(); }

    // Bob introduces himself with his own avatar id and the test avatar class.
    HxTestRemotePuppet* BobsAvatar(const std::string& model = "")
    {
        bob.Send(anna, B(BuildUserInfo(bob.Id(), HxTestRemotePuppet::_ID, "Bob", model)));
        EXPECT_TRUE(session.FramesUntil([&] { return client->FindClientByID(bob.Id()) != nullptr; }));
        // The cast holds because the packet named this very class. If the wait ran out, the lookup
        // gives null and so does the cast, so callers have to check the result before using it.
        return static_cast<HxTestRemotePuppet*>(client->FindClientByID(bob.Id()));
    }
};

TEST_F(Members, AMemberIntroducesItsAvatarAndLeaves)
{
    session.Transcript();
    HxTestRemotePuppet* avatar = BobsAvatar();
    ASSERT_TRUE(avatar);
    // One and not two: Carol is a member of the session as well, but she has not introduced
    // herself, and only an introduction makes an avatar.
    EXPECT_EQ(client->GetClientCount(), 1);
    // The name was sent as "Bob", so this lookup also shows that upper and lower case do not
    // matter.
    EXPECT_EQ(client->FindClientByName("BOB"), avatar);
    EXPECT_EQ(client->GetAvatarID(avatar), bob.Id());
    EXPECT_EQ(avatar->GetID(), bob.Id()) << "the avatar carries its id";
    ASSERT_TRUE(avatar->GetRoot()->GetPropertyByName("ClientID"));
    EXPECT_EQ(std::string(avatar->GetRoot()->GetPropertyByName("ClientID")->ToString().c_str()), std::to_string(bob.Id()));
    EXPECT_EQ(avatar->GetRoot()->GetParent(), session.Session().Scene()->GetWorld());
    EXPECT_TRUE(InOrder(session.Transcript(), {"USER_ADDED Bob", "NEW_PUPPET Bob"}));

    // The server stamps what Bob sends: his text reaches his avatar only,
    // Carol's reaches nobody (she has none here).
    bob.Send(0, B(BuildPuppetText("NAME Bobby")));
    carol.Send(0, B(BuildPuppetText("NAME Carol")));
    // Two, because the introduction that made the avatar was itself handed to it first. The extra
    // frames afterwards give Carol's text time to turn up here by mistake.
    ASSERT_TRUE(session.FramesUntil([&] { return avatar->packets.size() == 2; }));
    session.SomeFrames();
    EXPECT_EQ(avatar->Types(), (std::vector<uint32_t>{hxUserInfo, hxPuppetText}));
    // Eight bytes ahead of the text, ten characters of "NAME Bobby" and the closing zero make 19.
    EXPECT_EQ(avatar->packets[1].length, 19u) << "handed on with its received length";
    // Found by the name he shows too, after his log-on name.
    EXPECT_STREQ(avatar->GetDisplayName(), "Bobby");
    EXPECT_EQ(client->FindClientByName("bobby"), avatar);
    EXPECT_EQ(client->FindClientByName("Bob"), avatar);
    EXPECT_EQ(client->FindClientByName("Carol"), nullptr);

    bob.Leave();
    ASSERT_TRUE(session.FramesUntil([&] { return client->GetClientCount() == 0; }));
    EXPECT_TRUE(InOrder(session.Transcript(), {"USER_REMOVED Bob", "EXIT_PUPPET Bob"}));
}

TEST_F(Members, PingsAreEchoedAndRepliesTimed)
{
    BobsAvatar();
    // Bob's ping comes back to him unchanged.
    const Bytes ping = B(BuildPing(123456, bob.Id()));
    bob.Send(anna, ping);
    ASSERT_TRUE(session.FramesUntil([&] { return AnyHas(hxtest::Log(), "Ping request from Bob"); }));
    const auto echo = bob.Expect(hxPing);
    ASSERT_TRUE(echo);
    // Compared byte for byte, because the sender times the reply by what it wrote into the packet;
    // an altered word would spoil its result.
    EXPECT_EQ(echo->bytes, ping);
    EXPECT_EQ(Sender(*echo), anna);

    // Anna's ping: Bob echoes it, Anna times it on her own clock.
    EXPECT_FALSE(client->PingClient("Dave"));
    EXPECT_TRUE(AnyHas(hxtest::Log(), "Unknown client: Dave"));
    ASSERT_TRUE(client->PingClient("bob"));
    const auto mine = bob.Expect(hxPing);
    ASSERT_TRUE(mine);
    // The word at offset 8 is the id of the member that asked. It separates the two cases: a ping
    // with a foreign id is a request to echo, and one that returns with the client's own id is a
    // reply to time.
    EXPECT_EQ(zephTypes::GetU32LE(mine->bytes.data() + 8), anna);
    // Some frames pass before Bob answers, so that the ping is not returned within the same frame.
    session.SomeFrames(5);
    bob.Send(anna, mine->bytes);
    ASSERT_TRUE(session.FramesUntil([&] { return AnyHas(hxtest::Log(), "Ping reply from Bob: "); }));
    EXPECT_FALSE(AnyHas(hxtest::Log(), "Ping request from Bob: "));
}

TEST_F(Members, CallBacksHandlerDataClientTextsAndExtendedInformation)
{
    HxTestRemotePuppet* avatar = BobsAvatar();
    ASSERT_TRUE(avatar);
    session.Transcript();

    bob.Send(anna, B(BuildCallTo("10.1.2.3")));
    ASSERT_TRUE(session.FramesUntil([&] { return AnyHas(session.Transcript(), "TEXT CALLTO 10.1.2.3"); }));
    client->AskForNetMeetingCall("Bob");
    const auto call = bob.Expect(hxCallTo);
    ASSERT_TRUE(call);
    // The request carries the address at which Anna can be called back. Both ends run on this
    // machine, so it is the loopback address.
    EXPECT_EQ(ReadText({call->bytes.data(), static_cast<uint32_t>(call->bytes.size()), anna}).value_or("?"),
              "127.0.0.1");

    // Handler data reaches the handler of the same class, with its size.
    bob.Send(anna, B(BuildHandlerData(HxTestRecorder::_ID, bob.Id(), 7, "abc\0def", 7)));
    // No data at all is valid: a null pointer with size zero must still reach the handler, as an
    // empty string.
    bob.Send(anna, B(BuildHandlerData(HxTestRecorder::_ID, bob.Id(), 8, nullptr, 0)));
    ASSERT_TRUE(session.FramesUntil([&] { return session.Recorder()->data.size() == 2; }));
    EXPECT_EQ(session.Recorder()->data[0].sender, bob.Id());
    EXPECT_EQ(session.Recorder()->data[0].kind, 7);
    // The zero in the middle is the point: a copy that stopped at the terminator would give three
    // bytes and not seven.
    EXPECT_EQ(session.Recorder()->data[0].bytes, std::string("abc\0def", 7));
    EXPECT_EQ(session.Recorder()->data[1].bytes, "");

    // The server's "SET " line about Bob reaches Bob's avatar.
    session.Server().SendClientText(anna, bob.Id(), "VOICECHAT on");
    ASSERT_TRUE(session.FramesUntil([&] { return avatar->packets.back().type == hxClientText; }));
    // The sender is the server while the avatar is Bob's, so the client must have chosen the
    // avatar by the id inside the packet and not by the sender.
    EXPECT_EQ(avatar->packets.back().sender, kServer);

    // The server asks for the extended information: the user's lines.
    session.Server().RequestExtendedInfo(anna);
    std::vector<std::string> lines;
    // The answer travels back to the server, so its list of members is read anew after the frames
    // until Anna's entry has lines.
    ASSERT_TRUE(session.FramesUntil([&] {
        for (const zephnet::MemberView& m : session.Server().Members())
            if (m.id == anna)
                lines = m.extended_info;
        return !lines.empty();
    }));
    EXPECT_TRUE(InOrder(lines, {"*** Test recorder", "RECORDER LINE"})) << ::testing::PrintToString(lines);
}

// ---- hostile peers ------------------------------------------------------------------

TEST(SessionClient, AMemberPlayingTheServerIsNotHeard)
{
    // The test plays the server and stamps packets with the id of member 7,
    // before the log-on and after it.
    nettest::LoadPlugIns();
    nettest::RawListener listener;
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    HxMultiUser* client = session.App()->GetMultiUser();
    RegisterRecorder();
    StrongPtr<HxTestRecorder> recorder = new HxTestRecorder;
    session.User()->AddInputHandler(recorder);
    nettest::RawSocket server;
    std::thread accept([&] {
        server = listener.Accept();
        server.ReadFrame();
        uint8_t server_id[4];
        zephTypes::PutU32LE(server_id, 1);
        server.WriteFrame(zephnet::kFrameWelcome, 42, Bytes(server_id, server_id + 4));
    });
    // Without the crypto class the client sends its request in plain at once, which spares the
    // test a key exchange. It is registered again before the hostile packets, so the refusals
    // cannot be put down to its absence.
    std::optional<NoCryptoClass> without(std::in_place);
    ASSERT_TRUE(client->Logon("Anna", listener.Address().c_str(), nullptr, nullptr));
    accept.join();
    without.reset();
    ASSERT_TRUE(server.ReadFrame()) << "the plain log-on request";

    // Packet types that are taken from the server alone. If one were accepted from member 7 it
    // would log the client on, end the application, draw an answer or change a setting.
    const struct {
        const char* name;
        Bytes packet;
    } cases[] = {
        {"log-on script", B(CreateLogonInfo({"MEMBER SCRIPT"}))},
        {"denial", B(BuildLogonDenied("You are out"))},
        {"extended-info request", B(BuildRequestExtendedInfo())},
        {"server-encrypted", B(BuildEncrypted(reinterpret_cast<const uint8_t*>("xxxxxxxx"), 8, hxServerEncrypted))},
        {"server key", B(BuildPublicKey(reinterpret_cast<const uint8_t*>("key"), 3))},
        {"client text", B(BuildClientText(42, "SET VOICECHAT off"))},
    };
    // Two rounds, since the sender must be checked in both states: before the log-on a forged
    // script could open the session, and afterwards a forged denial could end it.
    for (bool logged_on : {false, true}) {
        if (logged_on) {
            server.WriteFrame(zephnet::kFrameData, 1, B(CreateLogonInfo({"REAL SCRIPT"})));
            ASSERT_TRUE(nettest::Eventually([&] {
                session.App()->DoFrame();
                return client->IsLoggedOn();
            }));
            // Taken off the socket here, or the check that nothing was answered would find this
            // request and fail.
            server.ReadFrame(); // the information request to everyone
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (logged_on ? ", logged on" : ", before the log-on"));
            hxtest::Log().clear();
            server.WriteFrame(zephnet::kFrameData, 7, c.packet);
            ASSERT_TRUE(nettest::Eventually([&] {
                session.App()->DoFrame();
                return !hxtest::Log().empty();
            }));
            // One more frame after the first log line, so that a second line or a late answer
            // would be seen by the checks below.
            session.App()->DoFrame();
            ASSERT_EQ(hxtest::Log().size(), 1u) << ::testing::PrintToString(hxtest::Log());
            EXPECT_NE(hxtest::Log()[0].find("from 0x00000007 dropped: it is taken from the session server only"),
                      std::string::npos)
                << hxtest::Log()[0];
            EXPECT_EQ(client->IsLoggedOn(), logged_on);
            EXPECT_FALSE(session.App()->ShouldQuit());
            EXPECT_TRUE(server.Quiet(std::chrono::milliseconds(5))) << "nothing answered";
        }
    }
    EXPECT_FALSE(AnyHas(recorder->Texts(), "MEMBER SCRIPT"));
    EXPECT_TRUE(AnyHas(recorder->Texts(), "REAL SCRIPT"));
    EXPECT_FALSE(AnyHas(session.TakeTranscript(), "VOICECHAT"));
    client->Logoff();
}

TEST_F(Members, AnotherMembersAvatarIdAndBrokenPacketsAreDropped)
{
    HxTestRemotePuppet* avatar = BobsAvatar();
    ASSERT_TRUE(avatar);
    hxtest::Log().clear();

    MovementRecord record;
    record.kind = 3;
    // The record names Bob's avatar. It is sent twice: from Carol, where it must be dropped, and
    // at the end from Bob, where it must arrive. Only the sender differs.
    record.avatar_id = bob.Id();
    const struct {
        const char* name;
        RawMember* from;
        Bytes packet;
        const char* warning;
    } cases[] = {
        {"Carol's information under Bob's id", &carol, B(BuildUserInfo(bob.Id(), HxTestRemotePuppet::_ID, "Bob", "")),
         "its avatar id is not its sender's"},
        {"Carol's movement under Bob's id", &carol, B(BuildPuppetUpdate(record)), "its avatar id is not its sender's"},
        {"handler data longer than its packet", &bob, [&] {
             Bytes p = B(BuildHandlerData(HxTestRecorder::_ID, bob.Id(), 7, "abcd", 4));
             // The data size stands at offset 16. It claims 100 bytes where four follow, so a
             // handler trusting it would read past the end of the packet.
             zephTypes::PutU32LE(p.data() + 16, 100);
             return p;
         }(),
         "its data size 100 does not fit"},
        {"a user information one byte short", &bob, [&] {
             Bytes p = B(BuildUserInfo(bob.Id(), HxTestRemotePuppet::_ID, "Bob", ""));
             // The packet has 268 bytes when whole, so this leaves 267, the nearest length that
             // must be refused.
             p.pop_back();
             return p;
         }(),
         "shorter than 268 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hxtest::Log().clear();
        // Counted before sending, so the check below covers just this row. The three extra frames
        // after the first warning would bring out a second warning or a delivery in spite of it.
        const size_t seen = avatar->packets.size();
        c.from->Send(anna, c.packet);
        ASSERT_TRUE(session.FramesUntil([&] { return !hxtest::Log().empty(); }));
        session.SomeFrames(3);
        ASSERT_EQ(hxtest::Log().size(), 1u) << ::testing::PrintToString(hxtest::Log());
        EXPECT_NE(hxtest::Log()[0].find(c.warning), std::string::npos) << hxtest::Log()[0];
        EXPECT_EQ(avatar->packets.size(), seen);
        EXPECT_EQ(client->GetClientCount(), 1);
        EXPECT_TRUE(session.Recorder()->data.empty());
    }
    // Bob's own movement still reaches his avatar; type 99 goes to the
    // application and the user's handlers with its length.
    bob.Send(anna, B(BuildPuppetUpdate(record)));
    ASSERT_TRUE(session.FramesUntil([&] { return avatar->packets.back().type == hxPuppetUpdate; }));
    EXPECT_EQ(avatar->packets.back().length, 48u);
    Bytes unknown = B(BuildPing(0, 0));
    // Only the type word is changed, to a type the client has no case for. A ping has 12 bytes,
    // and with the one added below the handlers must be told 13.
    zephTypes::PutU32LE(unknown.data(), 99);
    unknown.push_back(1);
    bob.Send(anna, unknown);
    ASSERT_TRUE(session.FramesUntil([&] { return !session.Recorder()->packets.empty(); }));
    EXPECT_EQ(session.Recorder()->packets.back(), (std::pair<uint32_t, uint32_t>{99, 13}));
}

TEST_F(Members, EveryGoldenPacketBrokenAnyWayIsDroppedWithOneWarning)
{
    ASSERT_TRUE(BobsAvatar());
    // Both senders are needed: some types are taken from the server alone, and with Bob as the
    // only sender those would not get past the sender check.
    const uint32_t senders[] = {bob.Id(), client->GetServerID()};
    int dropped = 0;
    for (const sessiontest::NamedPacket& golden : sessiontest::GoldenPackets()) {
        SCOPED_TRACE(golden.name);
        // Every shorter length, and every word of the packet made huge or
        // the packet's length plus or minus one.
        std::vector<Bytes> broken;
        // Lengths from zero, an empty packet, up to one byte less than the whole.
        for (size_t n = 0; n < golden.bytes.size(); ++n)
            broken.emplace_back(golden.bytes.begin(), golden.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        // Starts at 4 to leave the type word alone, so the packet stays of its kind. A packet of
        // 12 bytes gives 12 shorter ones and, with three values for each of the words at 4 and 8,
        // six altered ones.
        for (size_t at = 4; at + 4 <= golden.bytes.size(); at += 4) {
            for (uint32_t value : {0xFFFFFFFFu, static_cast<uint32_t>(golden.bytes.size() + 1),
                                   static_cast<uint32_t>(golden.bytes.size() - 1)}) {
                Bytes b = B(golden.bytes);
                zephTypes::PutU32LE(b.data() + at, value);
                broken.push_back(b);
            }
        }
        for (const Bytes& b : broken) {
            // PacketFault is the measure here: its text, when not empty, must be the very reason
            // the client logs.
            const std::string fault = PacketFault(b.data(), static_cast<uint32_t>(b.size()));
            for (uint32_t sender : senders) {
                hxtest::Log().clear();
                // Called directly and not over a socket, which makes thousands of packets quick
                // and lets the test choose the sender freely.
                client->_HandleHxPacket(b.data(), static_cast<uint32_t>(b.size()), sender);
                // Not every altered word breaks the bounds; it may be plain data. Such a packet is
                // still handled, but what it logs is not checked.
                if (fault.empty())
                    continue;
                ++dropped;
                ASSERT_EQ(hxtest::Log().size(), 1u) << ::testing::PrintToString(hxtest::Log());
                EXPECT_EQ(hxtest::Log()[0],
                          DroppedPacketText({b.data(), static_cast<uint32_t>(b.size()), sender}, fault));
            }
        }
    }
    // Keeps the test from passing on nothing, as it would with an empty list of packets or a
    // PacketFault that finds no faults.
    EXPECT_GT(dropped, 1000);
    EXPECT_TRUE(client->IsLoggedOn());
    EXPECT_FALSE(session.Session().App()->ShouldQuit());
}

TEST_F(Members, AvatarModelsOutsideTheProjectAreNotHandedOn)
{
    // A model found along the scene service's model path is handed on, as
    // is one of the project's avatar models.
    const zeph::testing::TempDir models("models");
    const std::filesystem::path& folder = models.path();
    ASSERT_FALSE(folder.empty());
    // The content does not matter, only that a file of this name exists in the folder. This makes
    // "walker.tre" acceptable although it is not in the project's list.
    std::ofstream(folder / "walker.tre") << "x";
    auto* scenes = zeph_cast<XoSceneCacheManager>(zeph_GetService(&XoSceneCacheManager::_CD));
    ASSERT_TRUE(scenes);
    // Copied as a string, because the scene service is shared by the whole process and its path
    // must be put back at the end of the test.
    const std::string old_path = scenes->GetPropertyByName("ModelPath")->ToString().c_str();
    scenes->SetScenePath(folder.string().c_str());
    // The list is separated by semicolons, with a blank before the second name. "man.tre" and
    // "MAN.TRE" must both match it, so blanks and case do not count.
    session.Session().App()->GetVariables().SetVariable("PuppetModels", variant_t("lady.tre; man.tre"));

    HxTestRemotePuppet* avatar = BobsAvatar("man.tre");
    ASSERT_TRUE(avatar);
    // The rows depend on their order, as the warning comes once for the member. "../walker.tre"
    // names a file that exists in the folder and is still refused for its way there.
    const struct {
        const char* model;
        const char* handed; // what the avatar gets
        bool warned;
    } cases[] = {
        // One warning for the member, at its first such model.
        {"/etc/passwd", "", true},     {"..\\..\\x.tre", "", false}, {"../walker.tre", "", false},
        {"c:\\x.tre", "", false},      {"other.tre", "", false},       {"walker.tre", "walker.tre", false},
        {"MAN.TRE", "MAN.TRE", false},
    };
    EXPECT_EQ(avatar->packets.back().model, "man.tre");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        hxtest::Log().clear();
        const size_t seen = avatar->packets.size();
        bob.Send(anna, B(BuildUserInfo(bob.Id(), HxTestRemotePuppet::_ID, "Bob", c.model)));
        // The introduction is handed on even when its model is not: the avatar gets the packet
        // with an empty model name, so a new packet can be waited for in all rows.
        ASSERT_TRUE(session.FramesUntil([&] { return avatar->packets.size() > seen; }));
        EXPECT_EQ(avatar->packets.back().model, c.handed);
        EXPECT_EQ(AnyHas(hxtest::Log(), "no model of this project"), c.warned)
            << ::testing::PrintToString(hxtest::Log());
    }
    scenes->SetScenePath(old_path.c_str());
}

TEST(SessionClient, TwoClientsThatCannotMakeEachOthersAvatarsAskEachOtherOnce)
{
    // Bob is a second client of our own kind, played on a raw socket that
    // answers every information request with one; Anna asks back only
    // once however often Bob asks.
    Loopback session;
    RawMember bob{session.Server().Port(), "Bob"};
    ASSERT_TRUE(session.Logon());
    ASSERT_TRUE(session.FramesUntil([&] { return session.Client()->IsLoggedOn(); }));
    const uint32_t anna = session.Client()->GetOwnID();
    // This is the request Anna sends to everyone at her log-on. It is taken off first so that it
    // is not mistaken for the one she sends back to Bob.
    ASSERT_TRUE(bob.Expect(hxGetInfo));
    for (int i = 0; i < 5; ++i)
        bob.Send(anna, B(BuildGetInfo()));
    // Bob has not introduced himself, so Anna still lacks his avatar and has a reason to ask. Five
    // requests from him must bring one in return; answering every one would keep two such clients
    // asking without end.
    ASSERT_TRUE(bob.Expect(hxGetInfo, session)) << "asked back once";
    // The other four requests handled too before looking for more.
    session.SomeFrames(20);
    EXPECT_TRUE(bob.NothingOf(hxGetInfo)) << "and not again";
}

// Last: it loads the OpenGL device, whose render target later sessions of
// this program would otherwise be offered.
TEST(RemoteAvatars, OnlyAvatarClassesAreMadeForMembers)
{
    nettest::LoadPlugIns();
    hxtest::Session session;
    ASSERT_TRUE(session.Begin());
    // A device class the process knows, as an id a member might send.
    ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr);
    HxMultiUser* client = session.App()->GetMultiUser();

    // The model avatar's class is the framework's own.
    ClassDesc* model = zeph_FindClassDescByName("HxModelPuppet");
    // Compared by address: the name must lead to the framework's own descriptor and not to another
    // class registered under the same name.
    ASSERT_EQ(model, &HxModelPuppet::_CD);

    AvatarClasses classes;
    // Ids a member might send: registered classes that are no avatars, an unknown id, the abstract
    // base and an avatar of the wrong kind. Being registered, or even being an avatar, is not
    // enough.
    const struct {
        const char* name;
        uint32_t class_id;
    } refused[] = {
        {"the application class", zeph::ClassId("HxProjectApplication")},
        {"a registered application class", HxTestApplication::_ID},
        {"the OpenGL device", zeph::ClassId("XoOpenGLRenderer")},
        {"an unknown id", 0xDEADBEEF},
        {"the abstract avatar base", HxPuppet::_ID},
        {"an avatar that is no model avatar", HxTestPuppet::_ID},
    };
    // Every row gets a member id of its own, 10 to 15. The warning is given once per member, so
    // with a shared id only the first row would log it.
    uint32_t member = 10;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ClassDesc* cd = zeph_FindClassDesc(c.class_id);
        // The instance count is taken before the attempts, so that an object made and left behind
        // would show. An id without a descriptor counts as zero.
        const int32_t instances = cd ? cd->GetInstances() : 0;
        hxtest::Log().clear();
        EXPECT_EQ(client->CreateClient(member, c.class_id, member), nullptr);
        // The second attempt must be refused like the first but without a second warning, so that
        // a member who repeats itself cannot flood the log.
        EXPECT_EQ(client->CreateClient(member, c.class_id, member), nullptr);
        EXPECT_EQ(cd ? cd->GetInstances() : 0, instances);
        EXPECT_EQ(std::count_if(hxtest::Log().begin(), hxtest::Log().end(),
                                [](const std::string& line) {
                                    return line.find("no avatar made") != std::string::npos;
                                }),
                  1)
            << "one warning per member";
        ++member;
    }
    EXPECT_EQ(client->GetClientCount(), 0);
    HxPuppet* made = client->CreateClient(99, HxTestRemotePuppet::_ID, 99);
    ASSERT_NE(made, nullptr);
    // The member already has an avatar, so the lookup by id comes first and the class id, which
    // would be refused for a new member, plays no part.
    EXPECT_EQ(client->CreateClient(99, HxTestApplication::_ID, 99), made) << "found by the member's id";
    HxPuppet* plain = client->CreateClient(98, HxModelPuppet::_ID, 98);
    ASSERT_NE(plain, nullptr) << "the model avatar itself";
    // The descriptor must be that of the model avatar itself, not of a class derived from it.
    EXPECT_EQ(plain->GetCD(), &HxModelPuppet::_CD);
    EXPECT_EQ(client->GetClientCount(), 2);
    // The avatars are removed here because the class helper was declared after the session and is
    // destroyed before it; avatars left in the list would outlast it.
    client->EmptyClientList();
}
