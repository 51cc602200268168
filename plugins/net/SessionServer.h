// SessionServer: our session server, for tests (started on a loopback port)
// and for trials (the program session_server). Members connect with the
// network device XoNetworkClientDP81 over the frames of NetFrames.h; the
// server gives each its member id, exchanges public keys (its own key comes
// from the crypto plug-in zephRSA), decrypts the log-on request, accepts it
// with the log-on script read from a file (sent inside hxEncrypted for the
// member's key when the member gave one) or denies it with a reason, relays
// the packets of logged-on members stamped with the true sender's id, tells
// the others when one leaves, and sends "SET " client texts and requests for
// extended information on command.
//
// Under load it keeps its memory bounded: a member whose packets wait in
// the others' queues past a bound is not read until they drain (its own
// connection holds the rest), so a flood goes at the pace of its slowest
// reader; a member is let go only for its own backlog (too many bytes
// waiting for it, or none taken for a long time). Connections that do not
// join in time are closed, and the member limit counts joined members.
//
// It runs on a thread of its own; its commands may be called from any
// thread, and what it saw (packets, members, messages) can be read from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/session/SessionPackets.h"
#include "plugins/net/NetFrames.h"

class XoCrypto;

namespace zephnet {

struct ServerOptions {
    // 0: any free port (Port() tells which).
    uint16_t port = kDefaultPort;
    std::string bind_address = "127.0.0.1";
    // The application whose session this is (the class id of
    // HxApplication by default).
    uint32_t application_id = 0;
    // The log-on script, one command a line; empty: none.
    std::string script_file;
    // Not empty: every log-on is denied with this reason.
    std::string deny_reason;
    // Not empty: only log-ons for this project are accepted.
    std::string project;
    // Whether to take a key from zephRSA (without one, log-ons arrive plain).
    bool use_crypto = true;
    // Joined members at most; a join past it is refused.
    size_t max_members = 256;
    // A connection that has not joined within this time is closed.
    int join_limit_ms = 5000;
    // Bytes of one member's packets that may wait in the others' queues:
    // past it the server reads nothing more from that member until they
    // drain, so a flood slows to the pace of its slowest reader.
    size_t relay_bound = 512 * 1024;
    // The most a member may leave unread, and how long it may take nothing
    // while bytes wait for it; past either it is let go.
    size_t backlog_bound = 8 * 1024 * 1024;
    int stall_limit_ms = 60000;
    // Whether messages also go to the core's error log (the program); the
    // server keeps them either way.
    bool report_to_error_log = true;
};

// One packet the server received from a member or sent to one itself.
struct TraceEntry {
    bool outgoing = false;
    uint32_t member = 0;   // where it came from or went to
    uint32_t receiver = 0; // incoming: the member id it was addressed to
    uint32_t type = 0;
    // Of an hxEncrypted packet: the type inside (incoming: once decrypted).
    uint32_t inner_type = kNoInnerType;
    uint32_t length = 0;

    static constexpr uint32_t kNoInnerType = 0xFFFFFFFFu;
};

struct MemberView {
    uint32_t id = 0;
    std::string address;
    std::string name;
    bool logged_on = false;
    std::vector<std::string> extended_info;
    // Bytes waiting to be sent to it.
    size_t queued = 0;
    // Whether reading from it waits until its relays drain.
    bool held = false;
};

class SessionServer {
public:
    // The server's own member id.
    static constexpr uint32_t kServerId = 1;

    explicit SessionServer(ServerOptions options);
    ~SessionServer();
    SessionServer(const SessionServer&) = delete;
    SessionServer& operator=(const SessionServer&) = delete;

    // Listens and starts the server's thread; false (reported) when the
    // address cannot be bound.
    bool Start();
    // Closes every connection and ends the thread.
    void Stop();
    uint16_t Port() const { return port_; }
    // Whether the server has a key of its own.
    bool HasKey() const { return !public_key_.empty(); }

    // Sends the client text "SET " + text about a member to one member (0:
    // every logged-on member).
    void SendClientText(uint32_t to, uint32_t about, const std::string& text);
    // Asks a member for its extended information (its answer lands in
    // MemberView::extended_info).
    void RequestExtendedInfo(uint32_t member);

    std::vector<TraceEntry> Trace() const;
    std::vector<MemberView> Members() const;
    // The server's messages, oldest first ("warning: " in front of warnings).
    std::vector<std::string> Messages() const;
    // Packets relayed to members so far.
    uint64_t RelayedCount() const { return relayed_.load(std::memory_order_relaxed); }

private:
    struct Member;

    void Run();
    void Post(std::function<void()> command);
    void Accept();
    void ReadFrom(Member& member);
    // Handles the frames read so far while the member is not held back;
    // false when the member was dropped.
    bool TakeFrames(Member& member);
    bool IsHeld(const Member& member) const;
    // Drops connections that did not join or take nothing in time, and
    // answers how long poll may wait (-1: no limit).
    int CheckDeadlines();
    void UpdateViews();
    void HandleFrame(Member& member, Frame& frame);
    void HandlePacket(Member& member, const uint8_t* data, uint32_t length, bool inner);
    void HandleLogon(Member& member, const std::string& text);
    void Deny(Member& member, const std::string& name, const std::string& reason);
    // The log-on script's lines; false (with the reason) when it cannot be read.
    bool ReadScript(std::vector<std::string>& lines, std::string& reason);
    void Relay(Member& from, uint32_t to, const std::vector<uint8_t>& bytes);
    void SendPacket(Member& member, const hxsession::PacketBytes& packet, uint32_t inner_type);
    // `sender`: the member whose packet this is (0: the server's own).
    void Queue(Member& member, uint32_t kind, uint32_t id, const void* bytes, size_t size, uint32_t sender = 0);
    bool Flush(Member& member);
    void Drop(uint32_t id, const std::string& why);
    Member* Find(uint32_t id);
    void Record(const TraceEntry& entry);
    void Report(const std::string& text, bool warning);

    ServerOptions options_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> relayed_{0};

    XoCrypto* crypto_ = nullptr;
    std::vector<uint8_t> public_key_;

    // Only the server's thread touches the members.
    std::map<uint32_t, std::unique_ptr<Member>> members_;
    uint32_t next_id_ = kServerId + 1;

    mutable std::mutex lock_; // guards what follows
    std::vector<std::function<void()>> commands_;
    std::deque<TraceEntry> trace_;
    std::vector<MemberView> views_;
    std::vector<std::string> messages_;
};

} // namespace zephnet
