// The network device XoNetworkClientDP81 against a server the test plays
// frame by frame on a loopback socket: the join, packets both ways with
// their lengths and true senders, members leaving, the connection lost or
// broken by a malformed frame, refusals and joins that find no server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/Watchdog.h"
#include "core/types/LittleEndian.h"
#include "framework/session/SessionPackets.h"
#include "plugins/net/XoNetworkClientDP81.h"
#include "plugins/net/tests/NetTestSupport.h"

using namespace nettest;
using namespace zephnet;

namespace {

// Counts matching lines, not matches: a line that holds the text twice counts once. The tests
// clear the log before the steps they count, so that earlier lines do not add to the number.
size_t LoggedContaining(const std::string& part)
{
    size_t n = 0;
    for (const std::string& line : zeph::testing::Log())
        n += line.find(part) != std::string::npos;
    return n;
}

// The four-byte body of a join (the session id) or a welcome (the server's id), low byte first:
// 0x01 becomes 01 00 00 00.
Bytes U32(uint32_t value)
{
    Bytes b(4);
    zephTypes::PutU32LE(b.data(), value);
    return b;
}

} // namespace

TEST(NetworkDevice, ObtainedByNameFromTheDeviceService)
{
    Device device;
    ASSERT_NE(device.get(), nullptr);
    EXPECT_STREQ(device->GetCD()->GetNameText(), "XoNetworkClientDP81");
    EXPECT_TRUE(device->IsStarted());
    // The proxy is a setting that is kept (connections stay direct).
    EXPECT_TRUE(device->SetProperty("ProxyAddress", "proxy.example:8080"));
    DProperty* proxy = device->GetPropertyByName("ProxyAddress");
    ASSERT_NE(proxy, nullptr);
    EXPECT_STREQ(proxy->ToString().c_str(), "proxy.example:8080");
    device->SetProperty("ProxyAddress", "");
}

TEST(NetworkDevice, JoinGivesOwnAndServerIds)
{
    RawListener listener;
    Device device;
    EXPECT_FALSE(device->IsInSession());
    // Without waiting, because this one thread plays both ends: with `wait` the call would only
    // use up its poll interval, as the answer is written further down.
    EXPECT_EQ(device->RequestJoin(0xA1B2C3D4, listener.Address().c_str(), false), 0);
    RawSocket server = listener.Accept();
    const auto join = server.ReadFrame();
    ASSERT_TRUE(join);
    EXPECT_EQ(join->kind, kFrameJoin);
    // The member field is 0 because the client has no id until the welcome gives it one.
    EXPECT_EQ(join->member, 0u);
    EXPECT_EQ(join->bytes, U32(0xA1B2C3D4));
    EXPECT_EQ(device->GetJoinState(), 0);
    // The welcome carries two ids: the head's member field is the client's own (0x22), the four
    // bytes are the server's (0x01). Different values make a swap of the two show up below.
    server.WriteFrame(kFrameWelcome, 0x22, U32(0x01));
    // The device has no thread, so it is the repeated GetJoinState call that reads the welcome; a
    // single call could come before the bytes have arrived.
    ASSERT_TRUE(Eventually([&] { return device->GetJoinState() == 1; }));
    // An accepted join is not yet a session: CompleteJoin makes that step, and until then
    // IsInSession stays false.
    EXPECT_FALSE(device->IsInSession());
    ASSERT_TRUE(device->CompleteJoin(false));
    EXPECT_TRUE(device->IsInSession());
    // Index 0 asks for this member's own id, -1 for the server's.
    EXPECT_EQ(device->GetPlayerID(0), 0x22u);
    EXPECT_EQ(device->GetPlayerID(-1), 0x01u);
    EXPECT_EQ(device->GetSessionID(), 0xA1B2C3D4u);
    // This member and the server; nobody else has been heard from yet.
    EXPECT_EQ(device->GetPlayerCount(), 2);
    // Leaving closes the connection.
    EXPECT_TRUE(device->LeaveSession());
    EXPECT_FALSE(device->IsInSession());
    EXPECT_TRUE(server.PeerCloses());
    EXPECT_FALSE(device->LeaveSession());
}

TEST(NetworkDevice, JoinSessionOfTheCoreWaitsForTheAnswer)
{
    RawListener listener;
    Device device;
    // The test's server answers on a thread of its own while the join waits.
    std::thread answer([&] {
        RawSocket server = listener.Accept();
        if (server.ReadFrame())
            server.WriteFrame(kFrameWelcome, 0x30, U32(0x01));
        // `server` is local to this thread's function, so the socket lives on until this call
        // returns; without it the connection could end right behind the welcome, while the join is
        // still being completed.
        server.PeerCloses();
    });
    // With a time-out far beyond the watchdog's limit, only the answer can
    // end the wait in time.
    device->SetTimeout(3600 * 1000);
    zeph::testing::RunWithWatchdog("a join with the answer on its way",
                                   [&] { EXPECT_TRUE(device->JoinSession(0x1234, listener.Address().c_str())); });
    EXPECT_EQ(device->GetPlayerID(0), 0x30u);
    // Leave first, then join the thread: the thread ends by waiting for the device to close, so
    // the other order would wait for a close that has not been asked for.
    device->LeaveSession();
    answer.join();
}

TEST(NetworkDevice, PacketsArriveWithTheirLengthAndSender)
{
    RawListener listener;
    Device device;
    RawSocket server = device.JoinRaw(listener, 0x22, 0x01);
    const Bytes info = B(hxsession::BuildUserInfo(0x33, 0xCAFE, "Bea", "bea.tre"));
    const Bytes text = B(hxsession::BuildPuppetText("NAME Bea"));
    // Two frames in one write, then one frame split over two writes.
    Bytes both = EncodeFrame(kFrameData, 0x33, info.data(), info.size());
    const Bytes second = EncodeFrame(kFrameData, 0x34, text.data(), text.size());
    both.insert(both.end(), second.begin(), second.end());
    server.Write(both);
    const Bytes third = EncodeFrame(kFrameData, 0x35, text.data(), text.size());
    // Seven bytes are less than the 12-byte head: the whole length word and three of the kind's
    // four bytes. The reader has to keep them until the rest comes.
    server.Write(Bytes(third.begin(), third.begin() + 7));

    auto p = device.Next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, XoNetworkDevice::PACKET_DATA);
    EXPECT_EQ(p->sender, 0x33u);
    EXPECT_EQ(p->bytes, info);
    p = device.Next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sender, 0x34u);
    EXPECT_EQ(p->bytes, text);
    // The piece of the third frame must show up neither as a packet nor as a lost connection.
    EXPECT_TRUE(device.Quiet(50ms));
    server.Write(Bytes(third.begin() + 7, third.end()));
    p = device.Next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sender, 0x35u);
    EXPECT_EQ(p->bytes.size(), text.size());
    // Every member heard from counts.
    EXPECT_EQ(device->GetPlayerCount(), 5);

    // A member leaving.
    server.WriteFrame(kFrameMemberLeft, 0x34);
    p = device.Next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, XoNetworkDevice::PACKET_MEMBER_LEFT);
    EXPECT_EQ(p->sender, 0x34u);
    // 0x34 is forgotten once its leaving is handled, which takes the count from 5 to 4.
    EXPECT_EQ(device->GetPlayerCount(), 4);
    device->LeaveSession();
}

TEST(NetworkDevice, SendsGoOutAddressed)
{
    RawListener listener;
    Device device;
    RawSocket server = device.JoinRaw(listener, 0x22, 0x01);
    const Bytes ping = B(hxsession::BuildPing(1000, 0x22));
    const Bytes key = B(hxsession::BuildPublicKey(nullptr, 0));
    EXPECT_TRUE(device->SendToAll(ping.data(), static_cast<int32_t>(ping.size()), NET_PRIORITY_NORMAL));
    EXPECT_TRUE(device->SendTo(key.data(), static_cast<int32_t>(key.size()), device->GetPlayerID(-1),
                               NET_PRIORITY_GUARANTEED));
    auto f = server.ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, kFrameData);
    // In a frame going out the member field names the receiver, with kEveryone for SendToAll; in a
    // data frame coming in it names the sender.
    EXPECT_EQ(f->member, kEveryone);
    EXPECT_EQ(f->bytes, ping);
    f = server.ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->member, 0x01u);
    EXPECT_EQ(f->bytes, key);

    // What a frame cannot carry is refused with a warning.
    zeph::testing::Log().clear();
    // One byte more than fits beside the 12-byte head in a frame of kMaxFrame bytes.
    const Bytes huge(kMaxFrameData + 1, 0);
    EXPECT_FALSE(device->SendToAll(huge.data(), static_cast<int32_t>(huge.size()), NET_PRIORITY_NORMAL));
    EXPECT_FALSE(device->SendToAll(ping.data(), 0, NET_PRIORITY_NORMAL));
    EXPECT_FALSE(device->SendToAll(nullptr, 8, NET_PRIORITY_NORMAL));
    // One warning for each refused call: too long, length 0, and a null pointer with a length of
    // 8.
    EXPECT_EQ(LoggedContaining("Cannot send a packet of"), 3u);
    // The largest one goes.
    const Bytes largest(kMaxFrameData, 7);
    // Member 5 has not been heard from, yet the send is taken: the device does not check the
    // receiver against the members it knows.
    EXPECT_TRUE(device->SendTo(largest.data(), static_cast<int32_t>(largest.size()), 5, NET_PRIORITY_NORMAL));
    f = server.ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bytes.size(), kMaxFrameData);
    device->LeaveSession();
    // Out of the session nothing is sent.
    EXPECT_FALSE(device->SendToAll(ping.data(), static_cast<int32_t>(ping.size()), NET_PRIORITY_NORMAL));
}

// A server that takes nothing: sends are refused past the queue's bound with
// one warning; once it reads, everything queued arrives whole and in order
// and sends go again.
TEST(NetworkDevice, AFullSendQueueRefusesWithOneWarning)
{
    RawListener listener;
    Device device;
    RawSocket server = device.JoinRaw(listener, 0x22, 0x01);
    zeph::testing::Log().clear();
    Bytes packet(kMaxFrameData, 0);
    // Doubles as the number written into the next packet. It grows only when a send is taken, so
    // the packets that reach the server are numbered 0 to accepted - 1 without a gap.
    uint32_t accepted = 0;
    // The count only keeps the loop from running forever. A full frame is 64 KiB, so 8 MiB is
    // passed after about 129 frames beyond what the socket buffers take in.
    for (int i = 0; i < 100000; ++i) {
        zephTypes::PutU32LE(packet.data(), accepted);
        if (!device->SendToAll(packet.data(), static_cast<int32_t>(packet.size()), NET_PRIORITY_NORMAL))
            break;
        ++accepted;
    }
    // Above the bound, not at it: a send is refused when too much is already waiting, so the last
    // one taken may carry the queue past the limit.
    EXPECT_GT(static_cast<size_t>(device->GetSendQueueLength(0)), size_t{XoNetworkClientDP81::kMaxSendQueue});
    // A second refusal while the queue is still full; the count of 1 below shows that it adds no
    // warning.
    EXPECT_FALSE(device->SendToAll(packet.data(), static_cast<int32_t>(packet.size()), NET_PRIORITY_NORMAL));
    EXPECT_EQ(LoggedContaining("takes packets slower than they are sent"), 1u);

    for (uint32_t n = 0; n < accepted; ++n) {
        const auto frame = server.ReadFrame();
        ASSERT_TRUE(frame) << "frame " << n << " of " << accepted;
        ASSERT_EQ(zephTypes::GetU32LE(frame->bytes.data()), n);
        // The device writes more as the server reads.
        device->GetPacketCount();
    }
    EXPECT_EQ(device->GetSendQueueLength(0), 0);
    EXPECT_TRUE(device->SendToAll(packet.data(), static_cast<int32_t>(packet.size()), NET_PRIORITY_NORMAL));
    EXPECT_TRUE(server.ReadFrame());
}

TEST(NetworkDevice, ALostConnectionArrivesOnceAsKindFour)
{
    RawListener listener;
    Device device;
    RawSocket server = device.JoinRaw(listener, 0x22, 0x01);
    const Bytes text = B(hxsession::BuildPuppetText("bye"));
    // The data and the close are both under way before the device looks, so the test shows that a
    // packet received ahead of the end is still handed out first.
    server.WriteFrame(kFrameData, 0x40, text);
    server.Close();
    zeph::testing::Log().clear();
    auto p = device.Next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, XoNetworkDevice::PACKET_DATA);
    p = device.Next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, XoNetworkDevice::PACKET_SESSION_LOST);
    // The packet for a lost connection names the server as its sender.
    EXPECT_EQ(p->sender, 0x01u);
    EXPECT_FALSE(device->IsInSession());
    EXPECT_TRUE(device.Quiet(50ms));
    EXPECT_EQ(LoggedContaining("the server closed the connection"), 1u);
}

TEST(NetworkDevice, MalformedFramesEndTheSession)
{
    const Bytes packet = B(hxsession::BuildGetInfo());
    // The first four cases are faults the frame reader finds by itself. The welcome and the join
    // are well formed, with four bytes each, and are wrong only because the device is already in a
    // session.
    const struct {
        const char* name;
        Bytes bytes;
        const char* fault;
    } cases[] = {
        {"a frame above 64 KiB", [] {
             Bytes b = EncodeFrame(kFrameData, 2, "x", 1);
             // Only the length word is overwritten, with 65537; the rest of the frame stays valid,
             // so nothing else can be the cause of the fault.
             zephTypes::PutU32LE(b.data(), kMaxFrame + 1);
             return b;
         }(),
         "a frame of 65537 bytes"},
        {"a length below the head", [] {
             Bytes b = EncodeFrame(kFrameData, 2, "x", 1);
             zephTypes::PutU32LE(b.data(), 3);
             return b;
         }(),
         "a frame of 3 bytes"},
        {"data without bytes", EncodeFrame(kFrameData, 2), "a data frame without bytes"},
        {"an unknown kind", EncodeFrame(9, 2), "a frame of unknown kind 9"},
        {"a second welcome", EncodeFrame(kFrameWelcome, 2, "\1\0\0\0", 4), "a frame of kind 3 in the session"},
        {"a join", EncodeFrame(kFrameJoin, 2, "\1\0\0\0", 4), "a frame of kind 2 in the session"},
    };
    for (const auto& c : cases) {
        RawListener listener;
        Device device;
        RawSocket server = device.JoinRaw(listener, 0x22, 0x01);
        zeph::testing::Log().clear();
        // A good frame ahead of each bad one: it must still be delivered before the session ends.
        server.WriteFrame(kFrameData, 0x50, packet);
        server.Write(c.bytes);
        auto p = device.Next();
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->kind, XoNetworkDevice::PACKET_DATA) << c.name;
        p = device.Next();
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->kind, XoNetworkDevice::PACKET_SESSION_LOST) << c.name;
        EXPECT_FALSE(device->IsInSession()) << c.name;
        EXPECT_TRUE(server.PeerCloses()) << c.name;
        EXPECT_EQ(LoggedContaining(c.fault), 1u) << c.name;
    }
}

TEST(NetworkDevice, ARefusedJoinFailsAndCompleteJoinSaysSo)
{
    RawListener listener;
    Device device;
    zeph::testing::Log().clear();
    EXPECT_EQ(device->RequestJoin(0x1234, listener.Address().c_str(), false), 0);
    RawSocket server = listener.Accept();
    ASSERT_TRUE(server.ReadFrame());
    // The reason travels as text with its closing zero byte; the log line below shows it after
    // "refused the join:".
    server.WriteFrame(kFrameRefused, 0, Bytes{'F', 'u', 'l', 'l', 0});
    ASSERT_TRUE(Eventually([&] { return device->GetJoinState() < 0; }));
    EXPECT_FALSE(device->CompleteJoin(false));
    EXPECT_FALSE(device->IsInSession());
    EXPECT_EQ(LoggedContaining("refused the join: Full"), 1u);
}

TEST(NetworkDevice, JoinsThatFindNoServer)
{
    Device device;
    zeph::testing::Log().clear();
    // Nothing listens on the port: refused at once.
    const std::string nobody = "127.0.0.1:" + std::to_string(FreePort());
    const int32_t state = device->RequestJoin(0x1234, nobody.c_str(), true);
    // Either result is right: below 0 if the refusal came within the wait, 0 if the join is still
    // pending. The polling that follows settles it.
    EXPECT_LE(state, 0);
    ASSERT_TRUE(Eventually([&] { return device->GetJoinState() < 0; }));
    EXPECT_FALSE(device->CompleteJoin(false));
    // Addresses that are none.
    for (const char* address : {"", ":5000", "127.0.0.1:99999", "host:x"})
        EXPECT_EQ(device->RequestJoin(0x1234, address, false), -1) << address;
    EXPECT_EQ(device->RequestJoin(0x1234, nullptr, false), -1);
    // Five: the four texts of the loop and the null pointer.
    EXPECT_EQ(LoggedContaining("Not a session server address"), 5u);

    // A server that never answers: the join gives up after the timeout.
    RawListener silent;
    device->SetTimeout(50);
    // Nobody calls Accept, but the system completes the TCP connection for a listening socket, so
    // the connect succeeds and it is the missing welcome that runs into the timeout.
    EXPECT_EQ(device->RequestJoin(0x1234, silent.Address().c_str(), false), 0);
    ASSERT_TRUE(Eventually([&] { return device->GetJoinState() < 0; }));
    EXPECT_FALSE(device->CompleteJoin(false));
    // Setting 0 does not mean "no wait": it brings back the default of 10000 ms.
    device->SetTimeout(0);
    EXPECT_EQ(device->GetTimeout(), 10000);
}

TEST(NetworkDevice, APendingJoinCanBeCancelled)
{
    RawListener listener;
    Device device;
    EXPECT_EQ(device->RequestJoin(0x1234, listener.Address().c_str(), false), 0);
    // Accepted before the cancel, so that there is a server end on which the close can be seen.
    RawSocket server = listener.Accept();
    EXPECT_TRUE(device->CancelJoin());
    EXPECT_TRUE(server.PeerCloses());
    EXPECT_FALSE(device->CompleteJoin(false));
}
