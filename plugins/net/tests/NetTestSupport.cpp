/*
 * Plays one end of a loopback TCP connection for the tests and drives a real network device
 * against it. Bytes go out through Write and come back through a frame reader kept per socket, so
 * what one read leaves over serves the next. Sockets and listeners own their descriptor, with -1
 * meaning closed. Waits are bounded, and failures to connect, write or listen are reported to
 * gtest rather than thrown. The device depends on the plug-ins being loaded first.
 */
#include "plugins/net/tests/NetTestSupport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/kernel/ZephPlugIns.h"
#include "core/types/LittleEndian.h"

namespace nettest {
namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Clamped at 0 because poll takes a negative timeout as "wait forever"; at 0 it still reports data
// that is already there.
int64_t MsLeft(std::chrono::steady_clock::time_point until)
{
    return std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
}

} // namespace

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return zeph::testing::WaitUntil(done, limit);
}

RawSocket::~RawSocket() { Close(); }

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        // Leaves -1 behind, so the destructor of the moved-from socket does not close the
        // descriptor now owned here.
        fd_ = std::exchange(other.fd_, -1);
        reader_ = std::move(other.reader_);
    }
    return *this;
}

RawSocket RawSocket::Connect(uint16_t port, int receive_buffer)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    // The TCP window scale is settled in the handshake, so the buffer size has to be set before
    // connecting.
    if (fd >= 0 && receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
        if (fd >= 0)
            close(fd);
        return RawSocket();
    }
    // Without this, small frames could be held back until earlier ones are acknowledged.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RawSocket(fd);
}

void RawSocket::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void RawSocket::Write(const Bytes& bytes)
{
    // send may take only part of the bytes: of 1000, a first call taking 600 leaves `at` at 600
    // and the next sends 400. On a closed socket nothing is written.
    size_t at = 0;
    while (fd_ >= 0 && at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end
        // the test program.
        const ssize_t sent = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) {
            ADD_FAILURE() << "cannot write to the peer";
            return;
        }
        at += static_cast<size_t>(sent);
    }
}

void RawSocket::WriteFrame(uint32_t kind, uint32_t member, const Bytes& bytes)
{
    Write(zephnet::EncodeFrame(kind, member, bytes.data(), bytes.size()));
}

std::optional<zephnet::Frame> RawSocket::ReadFrame(std::chrono::milliseconds limit)
{
    // One deadline for the whole frame: bytes trickling in don't extend the wait.
    const auto until = std::chrono::steady_clock::now() + limit;
    zephnet::Frame frame;
    std::string fault;
    for (;;) {
        // Asked before the socket, since one recv can bring several frames and poll knows nothing
        // of those already buffered.
        const auto result = reader_.Next(frame, fault);
        if (result == zephnet::FrameReader::Result::kFrame)
            return frame;
        if (result == zephnet::FrameReader::Result::kMalformed || fd_ < 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(MsLeft(until))) <= 0)
            return std::nullopt;
        uint8_t chunk[65536];
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            return std::nullopt;
        reader_.Append(chunk, static_cast<size_t>(got));
    }
}

// Data arriving before the end is read and dropped, so no frame can be expected from this socket
// afterwards. A reset counts as closing too.
bool RawSocket::PeerCloses(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(MsLeft(until))) <= 0)
            return false;
        uint8_t chunk[4096];
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            return true;
    }
    return false;
}

bool RawSocket::Quiet(std::chrono::milliseconds limit)
{
    // Bytes already taken off the socket count as arrived, though poll would not see them. An end
    // of stream also makes poll return, so a closing peer is not quiet.
    if (reader_.Pending() > 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) == 0;
}

RawListener::RawListener()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free one; getsockname then tells which.
    const sockaddr_in address = Loopback(0);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        ADD_FAILURE() << "cannot listen on the loopback interface";
        return;
    }
    port_ = ntohs(bound.sin_port);
}

RawListener::~RawListener() { Close(); }

void RawListener::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

RawSocket RawListener::Accept(std::chrono::milliseconds limit)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return RawSocket();
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return RawSocket(fd);
}

uint16_t FreePort()
{
    // The listener closes on return, after its port has been read.
    RawListener listener;
    return listener.Port();
}

void LoadPlugIns()
{
    // The static's initializer runs once per process, even with several threads calling; later
    // calls don't retry a failed load.
    static const bool loaded = [] {
        EXPECT_NE(zeph_LoadPlugIn("zephNet"), nullptr);
        EXPECT_NE(zeph_LoadPlugIn("zephRSA"), nullptr);
        return true;
    }();
    (void)loaded;
}

Device::Device()
{
    LoadPlugIns();
    XoDevice* device = DevicePtrStuff::_ObtainDeviceByName(nullptr, "XoNetworkClientDP81", -1, false);
    device_ = static_cast<XoNetworkDevice*>(DevicePtrStuff::_SafetyCheck(device, XoNetworkDevice::_ID));
    if (!device_)
        ADD_FAILURE() << "no network device";
}

Device::~Device()
{
    if (device_)
        DevicePtrStuff::_Release(device_);
}

std::optional<Device::Packet> Device::Next(std::chrono::milliseconds limit)
{
    std::optional<Packet> packet;
    Eventually(
        [&] {
            // Copied inside the wait, which ends at the first packet, so later ones stay queued in
            // the device. A packet without data gives empty bytes.
            if (XoNetworkDevice::packet_t* p = device_->GetNextPacket()) {
                packet = Packet{p->kind, p->sender, {}};
                if (p->data && p->length > 0) {
                    const auto* bytes = static_cast<const uint8_t*>(p->data);
                    packet->bytes.assign(bytes, bytes + p->length);
                }
                return true;
            }
            return false;
        },
        limit);
    return packet;
}

// A packet that breaks the quiet is consumed and lost to a later Next.
bool Device::Quiet(std::chrono::milliseconds limit) { return !Next(limit); }

// The request must return before the join completes, as this same thread then plays the server.
// The member's id travels in the welcome frame's member field, the server's as four little-endian
// bytes: 1 is sent as 01 00 00 00. CompleteJoin follows only once the join state is above 0.
RawSocket Device::JoinRaw(RawListener& listener, uint32_t own_id, uint32_t server_id)
{
    EXPECT_EQ(device_->RequestJoin(0x1234, listener.Address().c_str(), false), 0);
    RawSocket server = listener.Accept();
    const auto join = server.ReadFrame();
    EXPECT_TRUE(join && join->kind == zephnet::kFrameJoin);
    Bytes id(4);
    zephTypes::PutU32LE(id.data(), server_id);
    server.WriteFrame(zephnet::kFrameWelcome, own_id, id);
    EXPECT_TRUE(Eventually([&] { return device_->GetJoinState() > 0; }));
    EXPECT_TRUE(device_->CompleteJoin(false));
    return server;
}

} // namespace nettest
