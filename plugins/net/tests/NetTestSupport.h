// Test support of the network device and the session server: raw sockets
// that play a member or the server frame by frame, the device created the
// way the session client obtains it, and a bounded wait for what arrives
// over the loopback network.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "framework/session/SessionPackets.h"
#include "plugins/net/NetFrames.h"
#include "core/testing/WaitUntil.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Long enough for a sanitizer build on a busy machine; a test that passes
// never waits for it.
inline constexpr auto kPatience = zeph::testing::kPatience;

// Polls `done` until it holds or `limit` passes; true when it held.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience);

// One end of a TCP connection on the loopback interface, blocking with a
// time limit, that reads and writes whole frames.
class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int fd) : fd_(fd) {}
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), reader_(std::move(other.reader_)) {}
    RawSocket& operator=(RawSocket&& other) noexcept;

    // `receive_buffer` above 0: the socket's receive buffer, set before it
    // connects (a small one makes a peer's queue fill early).
    static RawSocket Connect(uint16_t port, int receive_buffer = 0);
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close();

    void Write(const Bytes& bytes);
    void WriteFrame(uint32_t kind, uint32_t member, const Bytes& bytes = {});
    // The next frame; none when the time is up, the peer closed or the
    // stream is malformed.
    std::optional<zephnet::Frame> ReadFrame(std::chrono::milliseconds limit = kPatience);
    // Whether the peer closes the connection (end of stream) within the time.
    bool PeerCloses(std::chrono::milliseconds limit = kPatience);
    // Whether nothing arrives within the time.
    bool Quiet(std::chrono::milliseconds limit = 100ms);

private:
    int fd_ = -1;
    zephnet::FrameReader reader_;
};

// A listening socket on a free loopback port: the test plays the server.
class RawListener {
public:
    RawListener();
    ~RawListener();
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The next connection, or a closed socket when none comes in time.
    RawSocket Accept(std::chrono::milliseconds limit = kPatience);
    // Stops listening: connections to the port are refused from now on.
    void Close();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A free loopback port (nothing listens on it).
uint16_t FreePort();

// Loads zephNet (and zephRSA) once.
void LoadPlugIns();

// A network device of our class, obtained by name from the device service
// exclusively, as the session client obtains it; released when it goes.
class Device {
public:
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    XoNetworkDevice* operator->() const { return device_; }
    XoNetworkDevice* get() const { return device_; }

    // The next packet within the time (copied: the device's own is valid
    // only until the next call).
    struct Packet {
        uint32_t kind = 0;
        uint32_t sender = 0;
        Bytes bytes;
    };
    std::optional<Packet> Next(std::chrono::milliseconds limit = kPatience);
    // Whether no packet arrives within the time.
    bool Quiet(std::chrono::milliseconds limit = 100ms);
    // Joins the test server at the listener: answers the join frame with a
    // welcome of the given ids. Returns the server's end.
    RawSocket JoinRaw(RawListener& listener, uint32_t own_id, uint32_t server_id);

private:
    XoNetworkDevice* device_ = nullptr;
};

// The bytes of a session packet as a vector.
inline Bytes B(const hxsession::PacketBytes& packet) { return Bytes(packet.begin(), packet.end()); }

} // namespace nettest
