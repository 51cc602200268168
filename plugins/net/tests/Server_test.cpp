// The session server on a loopback port, with members played frame by frame
// on raw sockets: member ids, the key exchange and the encrypted log-on with
// the script from a file, denials, relaying with true sender ids, members
// leaving, "SET " client texts, the extended-info request, and hostile
// packets. Then real network devices through it, and the program itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/kernel/CryptoBuffer.h"
#include "core/kernel/XoCrypto.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/testing/TempDir.h"
#include "core/types/LittleEndian.h"
#include "framework/session/PacketBounds.h"
#include "framework/session/SessionPackets.h"
#include "plugins/net/SessionServer.h"
#include "plugins/net/tests/NetTestSupport.h"

extern char** environ;

using namespace nettest;
using namespace zephnet;
using namespace hxsession;

namespace {

constexpr uint32_t kServer = SessionServer::kServerId;

using Block = zeph::CryptoBuffer;

StrongPtr<XoCrypto> NewCrypto()
{
    LoadPlugIns();
    return StrongPtr<XoCrypto>(zeph_cast<XoCrypto>(zeph_CreateClassByName("XoCrypto_CryptoAPI_RSA")));
}

// A member played by the test.
struct Member {
    RawSocket socket;
    uint32_t id = 0;

    void Send(uint32_t to, const Bytes& packet) { socket.WriteFrame(kFrameData, to, packet); }
    // The next data frame's packet, with its sender.
    std::optional<Frame> Packet()
    {
        auto frame = socket.ReadFrame();
        EXPECT_TRUE(frame && frame->kind == kFrameData);
        return frame;
    }
};

std::vector<std::string> StringsOf(const Bytes& packet)
{
    const auto strings = ReadStringList({packet.data(), static_cast<uint32_t>(packet.size()), kServer});
    EXPECT_TRUE(strings);
    return strings.value_or(std::vector<std::string>{});
}

class Server : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadPlugIns();
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        script_ = dir_ + "/logon.txt";
        std::ofstream(script_) << "AUTHORITY ALLOW LOCATION *\r\nCLIENTPASS secret\n\n  HXCORE SAY hello  \n";
    }
    void TearDown() override { server_.reset(); }

    void Start(ServerOptions options = {})
    {
        options.port = 0;
        options.report_to_error_log = false;
        if (options.script_file.empty())
            options.script_file = script_;
        server_ = std::make_unique<SessionServer>(options);
        ASSERT_TRUE(server_->Start());
    }

    // `receive_buffer` above 0: the member's socket buffer, small for a
    // member whose queue at the server is to fill early.
    Member Join(int receive_buffer = 0)
    {
        Member member;
        member.socket = RawSocket::Connect(server_->Port(), receive_buffer);
        Bytes id(4);
        zephTypes::PutU32LE(id.data(), zeph::ClassId("HxApplication"));
        member.socket.WriteFrame(kFrameJoin, 0, id);
        const auto welcome = member.socket.ReadFrame();
        EXPECT_TRUE(welcome && welcome->kind == kFrameWelcome);
        if (welcome) {
            member.id = welcome->member;
            EXPECT_EQ(zephTypes::GetU32LE(welcome->bytes.data()), kServer);
        }
        return member;
    }

    // Joins and logs on without a key; the script comes back plain.
    Member LogOn(const std::string& name, int receive_buffer = 0)
    {
        Member member = Join(receive_buffer);
        member.Send(kServer, B(BuildLogonRequest(MakeLogonText({name, "", "demo", "HxProjectApplication", ""}))));
        const auto answer = member.Packet();
        EXPECT_TRUE(answer && zephTypes::GetU32LE(answer->bytes.data()) == hxLogonInfo);
        return member;
    }

    // The number of the server's messages containing the text.
    size_t Said(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& message : server_->Messages())
            n += message.find(part) != std::string::npos;
        return n;
    }

    // The member's view, or an empty one (id 0) when it is gone.
    MemberView View(uint32_t id) const
    {
        for (const MemberView& view : server_->Members())
            if (view.id == id)
                return view;
        return {};
    }

    zeph::testing::TempDir folder_{"zephserver"};
    const std::string dir_ = folder_.path().string();
    std::string script_;
    std::unique_ptr<SessionServer> server_;
};

} // namespace

TEST_F(Server, MembersGetIdsOfTheirOwn)
{
    Start();
    EXPECT_TRUE(server_->HasKey());
    Member a = Join();
    Member b = Join();
    EXPECT_EQ(a.id, 2u);
    EXPECT_EQ(b.id, 3u);

    // Another application's session is refused.
    RawSocket other = RawSocket::Connect(server_->Port());
    other.WriteFrame(kFrameJoin, 0, Bytes{1, 2, 3, 4});
    const auto refusal = other.ReadFrame();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, kFrameRefused);
    EXPECT_EQ(FrameText(*refusal), "This server runs the session of another application");
    EXPECT_TRUE(other.PeerCloses());

    // Data before the join ends the connection.
    RawSocket early = RawSocket::Connect(server_->Port());
    early.WriteFrame(kFrameData, kServer, B(BuildGetInfo()));
    EXPECT_TRUE(early.PeerCloses());
    EXPECT_TRUE(Eventually([&] { return Said("before joining: connection closed") == 1; }));
}

TEST_F(Server, KeyExchangeAndTheEncryptedLogOn)
{
    Start();
    StrongPtr<XoCrypto> crypto = NewCrypto();
    ASSERT_TRUE(crypto);
    Member member = Join();
    Block own_key;
    ASSERT_TRUE(crypto->GetPublicKey(own_key));
    member.Send(kServer, B(BuildPublicKey(own_key.data, static_cast<size_t>(own_key.size))));
    auto answer = member.Packet();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->member, kServer);
    ASSERT_EQ(answer->bytes.size(), 8u + 84u);
    EXPECT_EQ(zephTypes::GetU32LE(answer->bytes.data()), hxPublicKey);
    Block server_key(Bytes(answer->bytes.begin() + 8, answer->bytes.end()));

    // The log-on request, encrypted with the server's key.
    const Bytes request = B(BuildLogonRequest(MakeLogonText({"Anna", "", "demo", "HxProjectApplication", ""})));
    Block plain(request);
    Block cipher;
    ASSERT_TRUE(crypto->EncryptWithKey(plain, cipher, server_key));
    member.Send(kServer, B(BuildEncrypted(cipher.data, static_cast<size_t>(cipher.size))));

    // The script comes back encrypted with the member's key: the password
    // is nowhere in the bytes on the wire.
    answer = member.Packet();
    ASSERT_TRUE(answer);
    ASSERT_EQ(zephTypes::GetU32LE(answer->bytes.data()), hxEncrypted);
    EXPECT_EQ(std::search(answer->bytes.begin(), answer->bytes.end(), "secret", "secret" + 6), answer->bytes.end());
    Block sealed(Bytes(answer->bytes.begin() + 8, answer->bytes.end()));
    Block opened;
    ASSERT_TRUE(crypto->Decrypt(sealed, opened));
    EXPECT_EQ(StringsOf(opened.Bytes()),
              (std::vector<std::string>{"YOURIPADDRESS 127.0.0.1", "AUTHORITY ALLOW LOCATION *", "CLIENTPASS secret",
                                        "HXCORE SAY hello"}));

    // What the server saw: 15 -> 15 -> 13{7} -> 13{6}.
    const auto trace = server_->Trace();
    ASSERT_EQ(trace.size(), 4u);
    const struct {
        bool outgoing;
        uint32_t type, inner;
    } expected[] = {{false, 15, TraceEntry::kNoInnerType},
                    {true, 15, TraceEntry::kNoInnerType},
                    {false, 13, 7},
                    {true, 13, 6}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trace[i].outgoing, expected[i].outgoing) << i;
        EXPECT_EQ(trace[i].type, expected[i].type) << i;
        EXPECT_EQ(trace[i].inner_type, expected[i].inner) << i;
        EXPECT_EQ(trace[i].member, member.id) << i;
    }
    const auto members = server_->Members();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "Anna");
    EXPECT_TRUE(members[0].logged_on);
}

TEST_F(Server, APlainLogOnAndAServerWithoutKey)
{
    ServerOptions options;
    options.use_crypto = false;
    Start(options);
    EXPECT_FALSE(server_->HasKey());
    Member member = Join();
    // A key offered to a server without one gets an empty key back.
    member.Send(kServer, B(BuildPublicKey(nullptr, 0)));
    auto answer = member.Packet();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, B(BuildPublicKey(nullptr, 0)));
    member.Send(kServer, B(BuildLogonRequest(MakeLogonText({"Bea", "", "demo", "HxProjectApplication", ""}))));
    answer = member.Packet();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StringsOf(answer->bytes).size(), 4u);
    // A second request from a member logged on is not answered.
    member.Send(kServer, B(BuildLogonRequest("Bea;;demo;HxProjectApplication;Client")));
    EXPECT_TRUE(member.socket.Quiet());
}

TEST_F(Server, DenialsCarryTheirReason)
{
    const struct {
        const char* name;
        std::string deny, project, script, user;
        const char* reason;
    } cases[] = {
        {"denied by setting", "Closed today", "", "", "Anna", "Closed today"},
        {"no name", "", "", "", "  ", "No user name was given"},
        {"other project", "", "harbour", "", "Anna", "This server runs the project harbour"},
        {"no script", "", "", "/nonexistent/logon.txt", "Anna", "The server's log-on script cannot be read"},
    };
    for (const auto& c : cases) {
        ServerOptions options;
        options.deny_reason = c.deny;
        options.project = c.project;
        options.script_file = c.script;
        Start(options);
        Member member = Join();
        member.Send(kServer, B(BuildLogonRequest(MakeLogonText({c.user, "", "demo", "HxProjectApplication", ""}))));
        const auto answer = member.Packet();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->bytes, B(BuildLogonDenied(c.reason))) << c.name;
        EXPECT_FALSE(server_->Members().at(0).logged_on) << c.name;
        server_.reset();
    }
    // A member whose key cannot be used gets no script at all (it may hold
    // the package password), not a plain one.
    Start();
    Member keyless = Join();
    keyless.Send(kServer, B(BuildPublicKey(Bytes(84, 0x41).data(), 84)));
    ASSERT_TRUE(keyless.Packet());
    keyless.Send(kServer, B(BuildLogonRequest("Dan;;demo;HxProjectApplication;Client")));
    auto denied = keyless.Packet();
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->bytes, B(BuildLogonDenied("The client's key cannot be used")));
    server_.reset();

    // A name in use.
    Start();
    Member anna = LogOn("Anna");
    Member other = Join();
    other.Send(kServer, B(BuildLogonRequest("ANNA;;demo;HxProjectApplication;Client")));
    const auto answer = other.Packet();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, B(BuildLogonDenied("The name ANNA is in use")));
}

// A log-on request carrying the text as it stands (the builder cuts it).
Bytes RawLogonRequest(const std::string& text)
{
    Bytes packet(8 + text.size() + 1, 0);
    zephTypes::PutU32LE(packet.data(), hxLogonRequest);
    zephTypes::PutU32LE(packet.data() + 4, static_cast<uint32_t>(packet.size()));
    std::memcpy(packet.data() + 8, text.data(), text.size());
    return packet;
}

TEST_F(Server, ALogOnTextThatIsNotTheFiveFieldsIsDenied)
{
    Start();
    const struct {
        const char* name;
        std::string text;
        const char* said;
    } cases[] = {
        {"a 3,000-character name alone", std::string(3000, 'A'), "longer than 255 characters"},
        {"no separator", "Anna", "fewer than five fields"},
        {"four fields", "Anna;;demo;HxProjectApplication", "fewer than five fields"},
        {"256 characters", "Anna;;demo;HxProjectApplication;" + std::string(224, 'x'), "longer than 255"},
        {"a line break in the name", "An\nna;;demo;HxProjectApplication;Client", "a control character"},
    };
    for (const auto& c : cases) {
        const size_t said = Said(c.said);
        Member member = Join();
        member.Send(kServer, RawLogonRequest(c.text));
        const auto answer = member.Packet();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->bytes, B(BuildLogonDenied("The log-on request is not a valid log-on text"))) << c.name;
        EXPECT_FALSE(View(member.id).logged_on) << c.name;
        EXPECT_EQ(View(member.id).name, "") << c.name;
        EXPECT_EQ(Said(c.said), said + 1) << c.name;
    }
    // The longest text, and a log-on type holding a ";", are fields still.
    Member longest = Join();
    const std::string text = "Anna;;demo;HxProjectApplication;" + std::string(223, 'x');
    ASSERT_EQ(text.size(), 255u);
    longest.Send(kServer, RawLogonRequest(text));
    auto answer = longest.Packet();
    ASSERT_TRUE(answer);
    EXPECT_EQ(zephTypes::GetU32LE(answer->bytes.data()), hxLogonInfo);
    Member typed = Join();
    typed.Send(kServer, B(BuildLogonRequest("Bea;;demo;HxProjectApplication;Kiosk;2")));
    answer = typed.Packet();
    ASSERT_TRUE(answer);
    EXPECT_EQ(zephTypes::GetU32LE(answer->bytes.data()), hxLogonInfo);
}

TEST_F(Server, ConnectionsThatNeverJoinHoldNoPlace)
{
    ServerOptions options;
    options.max_members = 2;
    options.join_limit_ms = 300;
    Start(options);
    // More idle connections than the session has places.
    std::vector<RawSocket> idle;
    for (int i = 0; i < 5; ++i)
        idle.push_back(RawSocket::Connect(server_->Port()));
    Member a = Join();
    ASSERT_NE(a.id, 0u);
    for (RawSocket& socket : idle)
        EXPECT_TRUE(socket.PeerCloses());
    EXPECT_TRUE(Eventually([&] { return Said("did not join within 300 ms") == 5; })) << Said("did not join");

    // The limit counts joined members.
    Member b = Join();
    ASSERT_NE(b.id, 0u);
    RawSocket third = RawSocket::Connect(server_->Port());
    Bytes id(4);
    zephTypes::PutU32LE(id.data(), zeph::ClassId("HxApplication"));
    third.WriteFrame(kFrameJoin, 0, id);
    const auto refusal = third.ReadFrame();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, kFrameRefused);
    EXPECT_EQ(FrameText(*refusal), "The session is full");
    EXPECT_TRUE(third.PeerCloses());
    // A place that comes free is taken again.
    a.socket.Close();
    EXPECT_TRUE(Eventually([&] { return server_->Members().size() == 1; }));
    Member c = Join();
    EXPECT_NE(c.id, 0u);
    server_.reset();

    // However many connect and wait, the oldest waiting goes first, so
    // that a member that joins at once always finds its way in.
    options.join_limit_ms = 60000;
    Start(options);
    std::vector<RawSocket> waiting;
    for (int i = 0; i < 65; ++i)
        waiting.push_back(RawSocket::Connect(server_->Port()));
    EXPECT_TRUE(waiting.front().PeerCloses());
    EXPECT_NE(Join().id, 0u);
}

// A member sending faster than another reads is held back: the slow
// readers get every packet, in order, and nobody is dropped.
TEST_F(Server, AFloodIsHeldBackNotTheSlowReader)
{
    ServerOptions options;
    options.relay_bound = 64 * 1024;
    options.backlog_bound = 1024 * 1024;
    Start(options);
    Member flooder = LogOn("Anna");
    Member b = LogOn("Bea", 16 * 1024);
    Member c = LogOn("Cem", 16 * 1024);

    // More than the network and the bounds hold between the flooder and
    // each reader.
    constexpr uint32_t kPackets = 12000;
    const auto packet = [](uint32_t n) {
        Bytes bytes = B(BuildPuppetText(std::string(1000, 'a' + n % 26)));
        zephTypes::PutU32LE(bytes.data() + 8, n);
        return bytes;
    };
    std::thread flood([&] {
        for (uint32_t n = 0; n < kPackets; ++n)
            flooder.Send(kEveryone, packet(n));
    });
    const bool held = Eventually([&] { return View(flooder.id).held; });
    EXPECT_TRUE(held) << "the flooder was never held back; Bea has " << View(b.id).queued << " bytes waiting";
    EXPECT_LE(View(b.id).queued, options.backlog_bound);
    // The flood goes at the pace of its slowest reader: both read in turn.
    for (uint32_t n = 0; n < kPackets; ++n) {
        for (Member* reader : {&b, &c}) {
            const auto got = reader->socket.ReadFrame();
            if (!got)
                flooder.socket.Close(); // so that the thread ends
            ASSERT_TRUE(got) << "packet " << n << " did not come";
            ASSERT_EQ(got->member, flooder.id);
            ASSERT_EQ(got->bytes, packet(n)) << "packet " << n;
        }
    }
    flood.join();
    EXPECT_EQ(server_->Members().size(), 3u);
    EXPECT_EQ(Said(" left: "), 0u);
    EXPECT_TRUE(Eventually([&] { return !View(flooder.id).held && View(b.id).queued == 0; }));
}

// A member that takes nothing is let go for its own backlog; the flood it
// held back goes on to the others.
TEST_F(Server, AMemberThatTakesNothingIsLetGo)
{
    ServerOptions options;
    options.relay_bound = 64 * 1024;
    options.stall_limit_ms = 500;
    Start(options);
    Member flooder = LogOn("Anna");
    Member reader = LogOn("Bea", 16 * 1024);
    Member stuck = LogOn("Cem", 16 * 1024);
    constexpr uint32_t kPackets = 12000;
    const Bytes text = B(BuildPuppetText(std::string(1000, 'x')));
    std::thread flood([&] {
        for (uint32_t n = 0; n < kPackets; ++n)
            flooder.Send(kEveryone, text);
    });
    uint32_t got = 0;
    for (; got < kPackets; ++got) {
        const auto frame = reader.socket.ReadFrame();
        if (!frame)
            flooder.socket.Close(); // so that the thread ends
        ASSERT_TRUE(frame) << "packet " << got << " did not come";
        if (frame->kind != kFrameData) {
            // Cem's departure, told once.
            EXPECT_EQ(frame->kind, kFrameMemberLeft);
            EXPECT_EQ(frame->member, stuck.id);
            --got;
        }
    }
    flood.join();
    EXPECT_EQ(Said("(Cem) left: it took nothing for 500 ms"), 1u);
    EXPECT_TRUE(stuck.socket.PeerCloses());
    const auto members = server_->Members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "Anna");
    EXPECT_EQ(members[1].name, "Bea");
}

TEST_F(Server, RelaysCarryTheTrueSender)
{
    Start();
    Member a = LogOn("Anna");
    Member b = LogOn("Bea");
    Member c = LogOn("Cem");
    Member d = Join(); // not logged on
    MovementRecord record;
    record.avatar_id = 0x7777; // whatever the packet says, the frame names the sender
    record.kind = 2;
    const Bytes update = B(BuildPuppetUpdate(record));
    a.Send(kEveryone, update);
    for (Member* receiver : {&b, &c}) {
        const auto got = receiver->Packet();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->member, a.id);
        EXPECT_EQ(got->bytes, update);
    }
    EXPECT_TRUE(a.socket.Quiet());
    EXPECT_TRUE(d.socket.Quiet(10ms));

    // To one member only.
    const Bytes ping = B(BuildPing(5, a.id));
    a.Send(b.id, ping);
    const auto got = b.Packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->member, a.id);
    EXPECT_EQ(got->bytes, ping);
    EXPECT_TRUE(c.socket.Quiet());
    EXPECT_EQ(server_->RelayedCount(), 3u);

    // Nobody hears a member that has not logged on, nor about a member
    // that is not there.
    d.Send(kEveryone, update);
    a.Send(0x999, ping);
    EXPECT_TRUE(Eventually([&] { return Said("is not logged on") == 1 && Said("who is not in the session") == 1; }));
    EXPECT_TRUE(b.socket.Quiet(10ms));
    EXPECT_TRUE(c.socket.Quiet(10ms));

    // Leaving: the logged-on members hear of it, with the id.
    a.socket.Close();
    for (Member* receiver : {&b, &c}) {
        const auto left = receiver->socket.ReadFrame();
        ASSERT_TRUE(left);
        EXPECT_EQ(left->kind, kFrameMemberLeft);
        EXPECT_EQ(left->member, a.id);
    }
    EXPECT_TRUE(d.socket.Quiet(10ms));
    // One who never logged on leaves unheard.
    d.socket.Close();
    EXPECT_TRUE(b.socket.Quiet());
}

TEST_F(Server, ClientTextsAndExtendedInformation)
{
    Start();
    Member a = LogOn("Anna");
    Member b = LogOn("Bea");
    server_->SendClientText(b.id, a.id, "COLOR red");
    auto got = b.Packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->member, kServer);
    EXPECT_EQ(got->bytes, B(BuildClientText(a.id, "SET COLOR red")));
    EXPECT_TRUE(a.socket.Quiet(10ms));
    // To everyone logged on.
    server_->SendClientText(0, b.id, "MOOD happy");
    for (Member* receiver : {&a, &b}) {
        got = receiver->Packet();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->bytes, B(BuildClientText(b.id, "SET MOOD happy")));
    }

    server_->RequestExtendedInfo(b.id);
    got = b.Packet();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, B(BuildRequestExtendedInfo()));
    b.Send(kServer, B(CreateLogonInfo({"AUTHORITY ALLOW LOCATION *", "PRIVACY DEFAULT"}, hxExtendedInfo)));
    ASSERT_TRUE(Eventually([&] {
        for (const auto& member : server_->Members())
            if (member.id == b.id)
                return member.extended_info.size() == 2;
        return false;
    }));
}

TEST_F(Server, HostilePacketsGetOneWarningAndNoAnswer)
{
    Start();
    StrongPtr<XoCrypto> crypto = NewCrypto();
    Member member = Join();
    // The server's key, for a packet encrypted inside an encrypted one.
    member.Send(kServer, B(BuildPublicKey(nullptr, 0)));
    const auto key_packet = member.Packet();
    ASSERT_TRUE(key_packet);
    Block server_key(Bytes(key_packet->bytes.begin() + 8, key_packet->bytes.end()));
    const Bytes inner = B(BuildEncrypted(reinterpret_cast<const uint8_t*>("abcd"), 4));
    Block plain(inner);
    Block nested;
    ASSERT_TRUE(crypto->EncryptWithKey(plain, nested, server_key));

    const auto with_word = [](Bytes b, size_t at, uint32_t value) {
        zephTypes::PutU32LE(b.data() + at, value);
        return b;
    };
    const struct {
        const char* name;
        Bytes packet;
        const char* said;
    } cases[] = {
        {"public key, size + 1", with_word(B(BuildPublicKey(nullptr, 0)), 4, 9), "type 15, 8 bytes"},
        {"encrypted, size 0xFFFFFFFF", with_word(B(BuildEncrypted(nested.data, 64)), 4, 0xFFFFFFFF), "type 13, 72 bytes"},
        {"encrypted for another key", B(BuildEncrypted(Bytes(64, 0x5A).data(), 64)),
         "cannot be decrypted with the server's key"},
        {"encrypted inside encrypted", B(BuildEncrypted(nested.data, static_cast<size_t>(nested.size))),
         "an encrypted packet inside an encrypted packet"},
        {"log-on text without its zero", [] {
             Bytes b = B(BuildLogonRequest("Anna;;demo;HxProjectApplication;Client"));
             b.back() = 'x';
             return b;
         }(),
         "its text does not end inside the packet"},
        {"extended info with a count of 0xFFFFFFFF",
         with_word(B(CreateLogonInfo({"x"}, hxExtendedInfo)), 8, 0xFFFFFFFF), "its string count 4294967295"},
        {"three bytes", Bytes{7, 0, 0}, "3 bytes"},
    };
    for (const auto& c : cases) {
        member.Send(kServer, c.packet);
        EXPECT_TRUE(Eventually([&] { return Said(c.said) == 1; })) << c.name;
        EXPECT_TRUE(member.socket.Quiet(10ms)) << c.name;
    }
    // Each breach was one warning, naming the sender.
    EXPECT_EQ(Said("from 0x00000002 dropped"), std::size(cases));
    // A log-on script or a denial sent to the server means nothing to it;
    // type 77 neither.
    member.Send(kServer, B(CreateLogonInfo({"CLIENTPASS x"})));
    member.Send(kServer, B(BuildLogonDenied("go away")));
    member.Send(kServer, Bytes{77, 0, 0, 0, 8, 0, 0, 0});
    EXPECT_TRUE(member.socket.Quiet());
    EXPECT_FALSE(server_->Members().at(0).logged_on);

    // A malformed frame ends the member's connection.
    member.socket.Write(Bytes{4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(member.socket.PeerCloses());
    EXPECT_EQ(Said("sent a frame of 4 bytes: connection closed"), 1u);
}

TEST_F(Server, NetworkDevicesThroughTheServer)
{
    Start();
    const std::string address = "127.0.0.1:" + std::to_string(server_->Port());
    const uint32_t application = zeph::ClassId("HxApplication");
    Device a;
    Device b;
    ASSERT_TRUE(a->JoinSession(application, address.c_str()));
    ASSERT_TRUE(b->JoinSession(application, address.c_str()));
    EXPECT_EQ(a->GetPlayerID(-1), kServer);
    for (Device* device : {&a, &b}) {
        const Bytes request = B(BuildLogonRequest(MakeLogonText({device == &a ? "Anna" : "Bea", "", "demo",
                                                                 "HxProjectApplication", ""})));
        ASSERT_TRUE((*device)->SendTo(request.data(), static_cast<int32_t>(request.size()),
                                      (*device)->GetPlayerID(-1), NET_PRIORITY_GUARANTEED));
        const auto script = device->Next();
        ASSERT_TRUE(script);
        EXPECT_EQ(script->sender, kServer);
        EXPECT_EQ(StringsOf(script->bytes).at(0), "YOURIPADDRESS 127.0.0.1");
    }
    const Bytes update = B(BuildPuppetUpdate(MovementRecord{}));
    ASSERT_TRUE(a->SendToAll(update.data(), static_cast<int32_t>(update.size()), NET_PRIORITY_GUARANTEED));
    const auto got = b.Next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, XoNetworkDevice::PACKET_DATA);
    EXPECT_EQ(got->sender, a->GetPlayerID(0));
    EXPECT_EQ(got->bytes.size(), 48u);

    // A leaves: B hears it as kind 5; the server stops: kind 4.
    const uint32_t a_id = a->GetPlayerID(0);
    a->LeaveSession();
    auto left = b.Next();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, XoNetworkDevice::PACKET_MEMBER_LEFT);
    EXPECT_EQ(left->sender, a_id);
    server_->Stop();
    left = b.Next();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, XoNetworkDevice::PACKET_SESSION_LOST);
    EXPECT_FALSE(b->IsInSession());
}

TEST_F(Server, TheProgram)
{
    const uint16_t port = FreePort();
    const std::string port_text = std::to_string(port);
    std::vector<std::string> args = {ZEPH_SESSION_SERVER, "--port", port_text, "--script", script_};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ + "/out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZEPH_SESSION_SERVER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    Device device;
    const std::string address = "127.0.0.1:" + port_text;
    // The program needs a moment to listen (and to make its key).
    ASSERT_TRUE(Eventually([&] {
        if (device->RequestJoin(zeph::ClassId("HxApplication"), address.c_str(), true) > 0)
            return true;
        device->CancelJoin();
        return false;
    }));
    ASSERT_TRUE(device->CompleteJoin(false));
    const Bytes request = B(BuildLogonRequest("Anna;;demo;HxProjectApplication;Client"));
    ASSERT_TRUE(device->SendTo(request.data(), static_cast<int32_t>(request.size()), device->GetPlayerID(-1),
                               NET_PRIORITY_GUARANTEED));
    const auto script = device.Next();
    ASSERT_TRUE(script);
    EXPECT_EQ(StringsOf(script->bytes).at(2), "CLIENTPASS secret");
    device->LeaveSession();

    // Its lines reach the file as they happen, not when it ends.
    const auto printed = [&] {
        std::ifstream out(dir_ + "/out.txt");
        return std::string((std::istreambuf_iterator<char>(out)), {});
    };
    EXPECT_TRUE(Eventually([&] { return printed().find("logged on as Anna") != std::string::npos; }))
        << printed();
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // "--help" is an answer, a wrong argument an error.
    const struct {
        const char* arg;
        int code;
        const char* out;
    } cases[] = {{"--help", 0, "out.txt"}, {"--frobnicate", 2, "err.txt"}};
    for (const auto& c : cases) {
        char* help_argv[] = {const_cast<char*>(ZEPH_SESSION_SERVER), const_cast<char*>(c.arg), nullptr};
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_ + "/out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ + "/err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&pid, ZEPH_SESSION_SERVER, &actions, nullptr, help_argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << c.arg;
        std::ifstream out(dir_ + "/" + c.out);
        const std::string text((std::istreambuf_iterator<char>(out)), {});
        EXPECT_EQ(text.rfind("usage: session_server", 0), 0u) << c.arg << ": " << text;
    }
}
