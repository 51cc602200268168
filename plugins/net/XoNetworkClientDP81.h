// XoNetworkClientDP81: the session client's network device, a TCP connection
// to our session server (NetFrames.h) on POSIX sockets. It has no thread:
// the socket is non-blocking and does its work when the 3D thread asks for
// the next packet, sends, or polls a pending join. Every priority goes over
// the one ordered, reliable stream. The join's text is the server's address
// "host[:port]"; "ProxyAddress" is kept as a setting, but connections are
// always direct. A lost connection arrives once as a packet of kind 4, a
// member leaving as kind 5 with its id.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "plugins/net/NetFrames.h"

ZEPH_CLASS_DESC(XoNetworkClientDP81)

class XoNetworkClientDP81 : public XoNetworkDevice {
    ZEPH_DECLARE_CLASS(XoNetworkClientDP81)

    XoNetworkClientDP81();
    ~XoNetworkClientDP81() override;
    XoNetworkClientDP81(const XoNetworkClientDP81&) = delete;
    XoNetworkClientDP81& operator=(const XoNetworkClientDP81&) = delete;

    // One holder per connection; given back, the device leaves its session.
    bool IsShareable() const override { return false; }
    bool StopOnRelease() const override { return true; }

    // Starts connecting to the address; with `wait` it waits up to one poll
    // interval (100 ms) for the server's answer. Below 0 refused or
    // failed, 0 pending, above 0 accepted.
    int32_t RequestJoin(uint32_t session_id, const char* address, bool wait) override;
    int32_t GetJoinState() override;
    bool CancelJoin() override;
    // The device lists no sessions: 0, and no names.
    int32_t EnumSessions(const char* address) override;
    const char* GetSessionName(int32_t index) override;
    // True only for a join the server accepted.
    bool CompleteJoin(bool cancel) override;
    bool LeaveSession() override;
    bool IsInSession() override;
    uint32_t GetSessionID() override;
    uint32_t GetPlayerID(int32_t which) override;
    // This member, the server and every member heard from and not left.
    int32_t GetPlayerCount() override;
    uint32_t GetPlayerNo(int32_t index) override;
    // Only this member's own name is known.
    const char* GetPlayerName(uint32_t member_id) override;
    bool SetPlayerName(const char* name) override;
    bool SendToAll(const void* data, int32_t length, priority_t priority) override;
    bool SendTo(const void* data, int32_t length, uint32_t member_id, priority_t priority) override;
    packet_t* GetNextPacket() override;
    // Packets received and not yet handed out.
    int32_t GetPacketCount() override;
    void FlushPackets() override;
    // Bytes waiting to be written (one stream for every member).
    int32_t GetSendQueueLength(uint32_t member_id) override;
    // Sends are never cancelled (false).
    bool CancelSends(uint32_t member_id) override;
    // Not measured: -1.
    int32_t GetLatency(uint32_t member_id) override;
    int32_t GetBandwidth() override;
    // Milliseconds a join may stay pending.
    void SetTimeout(int32_t ms) override;
    int32_t GetTimeout() override;
    // The last system error (errno) of the connection, 0 for none.
    int32_t GetLastNetError() override;

    // The most bytes waiting to be written before a send is refused.
    static constexpr size_t kMaxSendQueue = 8 * 1024 * 1024;

protected:
    bool StopDevice() override;
    void DoAddProperties() override;

private:
    enum class JoinState { kIdle, kConnecting, kJoining, kAccepted, kRefused, kFailed };

    struct Received {
        uint32_t kind = 0;
        uint32_t sender = 0;
        std::vector<uint8_t> bytes;
    };

    bool Send(const void* data, int32_t length, uint32_t member_id);
    // Moves bytes both ways without blocking.
    void Pump();
    bool FinishConnect();
    void Flush();
    void ReadSome();
    void HandleFrame(zephnet::Frame& frame);
    // The connection ends: after a join as a kind-4 packet, before as a
    // failed join.
    void Lose(const std::string& why);
    void Close();
    void ForgetMember(uint32_t member_id);

    zephTypes::String proxy_address_;
    int fd_ = -1;
    JoinState join_ = JoinState::kIdle;
    bool in_session_ = false;
    uint32_t session_id_ = 0;
    uint32_t own_id_ = 0;
    uint32_t server_id_ = 0;
    std::string address_;
    int64_t join_started_ms_ = 0;
    int32_t timeout_ms_ = 10000;
    int32_t last_error_ = 0;
    std::string own_name_;
    std::vector<uint32_t> members_;

    zephnet::FrameReader reader_;
    zephnet::SendQueue out_;
    // Whether the refusal of a send for a full queue was reported (once
    // until the queue drains).
    bool full_reported_ = false;
    std::deque<Received> queue_;
    Received current_;
    packet_t current_packet_;
};
