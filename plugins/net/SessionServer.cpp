/*
 * Runs a session over TCP: it admits members, answers their log-ons and passes their packets on to
 * each other. One thread owns the sockets and the member table and works in rounds: poll, posted
 * commands, new connections, reading, writing, deadlines. Received bytes become frames, which go
 * either to the server's own packet handling or to the relay; both only queue their output, and
 * the end of the round sends it. Other threads post commands to that thread and read copies of the
 * views, trace and messages, which lock_ guards. Two bounds keep memory in check: a sender with
 * too many unsent relays is not read, and a receiver with too long a backlog is dropped.
 */
#include "core/kernel/CryptoBuffer.h"
#include "plugins/net/SessionServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "core/kernel/XoCrypto.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/ClassDesc.h"
#include "core/types/LittleEndian.h"
#include "framework/session/PacketBounds.h"

using namespace hxsession;

namespace zephnet {
namespace {

// Connections waiting for their join at most; past it the oldest goes.
constexpr size_t kMaxJoining = 64;
// The longest log-on text a client sends.
constexpr size_t kMaxLogonText = 255;
// The longest log-on script file read.
constexpr std::streamsize kMaxScriptFile = 48 * 1024;
// The packets the server keeps in its trace.
constexpr size_t kTraceKept = 10000;

std::string Hex(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

using Block = zeph::CryptoBuffer;

// The steady clock keeps deadlines right when the system time is changed.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Why a log-on text is not the five fields a client sends (name, an empty
// field, project, application class, log-on type, joined by ";"), or
// nothing. The log-on type may hold further ";".
std::string LogonTextFault(const std::string& text)
{
    if (text.size() > kMaxLogonText)
        return "it is longer than " + std::to_string(kMaxLogonText) + " characters";
    if (std::count(text.begin(), text.end(), ';') < 4)
        return "it has fewer than five fields";
    // Without the cast, characters from 0x80 up would be negative where char is signed, and names
    // with such letters would be turned away as control characters.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "it holds a control character";
    return {};
}

} // namespace

// What the server knows of one connection. The server thread alone works with it while it runs, so
// it needs no lock. It does not close its socket itself: Drop and Stop do that, and whoever
// removes a member another way must do so too.
struct SessionServer::Member {
    uint32_t id = 0;
    int fd = -1;
    std::string address; // the peer's host as the server sees it
    bool joined = false;
    bool logged_on = false;
    std::string name;
    // The key the client sent in a public-key packet; while it is empty, the log-on script goes
    // out unencrypted.
    std::vector<uint8_t> key;
    std::vector<std::string> extended_info;
    FrameReader reader;
    // Frames read but left unhandled while the member was held back.
    bool frames_waiting = false;
    // On the NowMs clock, and looked at only until the member has joined.
    int64_t join_deadline_ms = 0;

    SendQueue out;
    // Whose bytes wait in `out`, in order (sender 0: the server's own).
    struct Owed {
        uint32_t sender;
        // Counts whole frames with their 12-byte heads, because Flush settles it against the bytes
        // the socket took.
        size_t bytes;
    };
    // Neighbouring frames of one sender share an entry. Two 100-byte relays from member 5 and then
    // a 50-byte packet of the server give {5, 224}, {0, 62}; the sum matches out.Pending().
    std::deque<Owed> owed;
    // The last time `out` was empty or the socket took bytes of it.
    int64_t progress_ms = 0;
    // Its backlog passed the bound: let go after this round.
    bool overflowed = false;
    // This member's packets waiting in the others' queues.
    size_t relays_queued = 0;

    size_t Pending() const { return out.Pending(); }
};

SessionServer::SessionServer(ServerOptions options) : options_(std::move(options))
{
    if (options_.application_id == 0)
        options_.application_id = zeph::ClassId("HxApplication");
}

// The thread has to end first, since it may be using crypto_ until then.
SessionServer::~SessionServer()
{
    Stop();
    if (crypto_)
        crypto_->RemoveRef();
}

// Prepares the key, the listening socket and the wake-up descriptor, and starts the thread last,
// when all it uses is in place. A second call while it runs changes nothing. After a failure both
// descriptors are closed and set to -1, so Start can be called again.
bool SessionServer::Start()
{
    if (thread_.joinable())
        return true;
    if (options_.use_crypto && !crypto_) {
        // The first concrete crypto class, as the session client finds it.
        zeph_LoadPlugIn("zephRSA");
        // Stops at the first class that yields an object; one whose creation fails is passed over
        // for the next.
        for (int32_t i = 0; i < zeph_GetClassDescCount() && !crypto_; ++i) {
            ClassDesc* cd = zeph_GetClassDescNo(i);
            if (!cd || cd->IsAbstract() || !cd->IsKindOf(&XoCrypto::_CD))
                continue;
            crypto_ = zeph_cast<XoCrypto>(zeph_CreateClass(cd->GetID()));
            // The server's own reference, given back in the destructor. The object outlives Stop,
            // so a restart does not search again.
            if (crypto_)
                crypto_->AddRef();
        }
        Block key;
        if (crypto_ && crypto_->GetPublicKey(key))
            public_key_.assign(key.data, key.data + key.size);
        if (public_key_.empty())
            Report("No crypto service: log-on requests arrive unencrypted", true);
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options_.port);
    // A null host together with AI_PASSIVE means every local address.
    const char* host = options_.bind_address.empty() ? nullptr : options_.bind_address.c_str();
    if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || !found) {
        Report("The session server cannot use the address " + options_.bind_address, true);
        return false;
    }
    listen_fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    // The chain stops at the first step that fails, so errno still tells of that step when it is
    // copied below, before later calls can change it.
    bool listening = listen_fd_ >= 0 &&
                     setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                     bind(listen_fd_, found->ai_addr, found->ai_addrlen) == 0 && listen(listen_fd_, 64) == 0;
    const int error = errno;
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // With port 0 the system picks a free port, so the real number has to be asked for after
    // binding.
    if (listening && getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
        port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // Written to by Post and Stop to wake the thread out of poll, which may otherwise sleep
    // without limit.
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!listening || wake_fd_ < 0) {
        Report("The session server cannot listen on " + options_.bind_address + ":" + service + ": " +
                   std::strerror(error),
               true);
        if (listen_fd_ >= 0)
            close(listen_fd_);
        if (wake_fd_ >= 0)
            close(wake_fd_);
        listen_fd_ = wake_fd_ = -1;
        return false;
    }
    // Must be cleared before the thread starts: a previous Stop left it true, and Run would return
    // at once.
    stopping_ = false;
    Report("Session server listening on " + options_.bind_address + ":" + std::to_string(port_), false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Sets the flag before the wake-up, so that the woken thread finds it, and touches the members and
// descriptors only after the join. Members are closed without a member-left frame or a report. The
// trace and the messages stay readable afterwards.
void SessionServer::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
    thread_.join();
    for (auto& [id, member] : members_)
        close(member->fd);
    members_.clear();
    close(listen_fd_);
    close(wake_fd_);
    listen_fd_ = wake_fd_ = -1;
    std::lock_guard guard(lock_);
    views_.clear();
}

// Hands work to the server thread, the one place where members may be touched. The command runs in
// a later part of the loop, not before Post returns for certain, so it must own what it captures.
// While the server is not running it is discarded without notice.
void SessionServer::Post(std::function<void()> command)
{
    {
        std::lock_guard guard(lock_);
        if (stopping_ || wake_fd_ < 0)
            return;
        commands_.push_back(std::move(command));
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
}

void SessionServer::SendClientText(uint32_t to, uint32_t about, const std::string& text)
{
    // The text is captured by value, as the caller's string may be gone when the command runs.
    Post([this, to, about, text] {
        const PacketBytes packet = BuildClientText(about, "SET " + text);
        for (auto& [id, member] : members_)
            if (member->logged_on && (to == 0 || to == id))
                SendPacket(*member, packet, TraceEntry::kNoInnerType);
    });
}

void SessionServer::RequestExtendedInfo(uint32_t target)
{
    Post([this, target] {
        // The target is looked up when the command runs, as it may have left since the call; then
        // nothing is sent.
        if (Member* member = Find(target); member && member->logged_on)
            SendPacket(*member, BuildRequestExtendedInfo(), TraceEntry::kNoInnerType);
    });
}

std::vector<TraceEntry> SessionServer::Trace() const
{
    std::lock_guard guard(lock_);
    return {trace_.begin(), trace_.end()};
}

// A copy from the end of a recent round; it holds members that have joined, not connections still
// waiting to.
std::vector<MemberView> SessionServer::Members() const
{
    std::lock_guard guard(lock_);
    return views_;
}

std::vector<std::string> SessionServer::Messages() const
{
    std::lock_guard guard(lock_);
    return messages_;
}

// The server thread. Handlers may drop any member, so the loop goes by ids and looks each one up
// again instead of keeping pointers across calls. Slots 0 and 1 of the poll list are the wake-up
// and listening sockets, which puts the member ids[i] at fds[i + 2].
void SessionServer::Run()
{
    std::vector<pollfd> fds;
    std::vector<uint32_t> ids;
    int wait_ms = -1;
    while (!stopping_) {
        fds.clear();
        ids.clear();
        fds.push_back({wake_fd_, POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        for (auto& [id, member] : members_) {
            // A member held back is not read (errors and hang-ups still
            // show): its own sends wait in the network meanwhile.
            const short events = static_cast<short>((IsHeld(*member) ? 0 : POLLIN) | (member->Pending() ? POLLOUT : 0));
            fds.push_back({member->fd, events, 0});
            ids.push_back(id);
        }
        // An interrupted poll goes on as a round without events, since each revents was set to 0.
        if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            // One read resets the counter however many posts were made, so all the waiting
            // commands have to be taken now.
            uint64_t count;
            [[maybe_unused]] ssize_t got = read(wake_fd_, &count, sizeof count);
            std::vector<std::function<void()>> commands;
            {
                std::lock_guard guard(lock_);
                // The list is swapped out so that the commands run with lock_ free: they take it
                // themselves through Record.
                commands.swap(commands_);
            }
            for (auto& command : commands)
                command();
        }
        if (fds[1].revents)
            Accept();
        for (size_t i = 0; i < ids.size(); ++i) {
            const short events = fds[i + 2].revents;
            Member* member = events ? Find(ids[i]) : nullptr;
            if (!member)
                continue;
            // A hang-up is read as well: bytes that came before it still hold frames, and recv
            // then tells the reason. A held member may not be read, so it is dropped instead.
            if (!IsHeld(*member) && (events & (POLLIN | POLLHUP | POLLERR)))
                ReadFrom(*member);
            else if (events & (POLLHUP | POLLERR))
                Drop(ids[i], "the connection failed"); // nothing more can be read from it
        }
        // Everything queued in this round goes out in as few writes as it
        // can; a member whose connection failed or whose backlog passed the
        // bound is let go.
        std::vector<std::pair<uint32_t, std::string>> gone;
        // Names are only collected here, because Drop erases from the map being walked. The
        // member-left frames that Drop queues go out in the next round, as waiting bytes make poll
        // ask for POLLOUT.
        for (auto& [id, member] : members_) {
            if (member->overflowed)
                gone.emplace_back(id, "more than " + std::to_string(options_.backlog_bound) +
                                          " bytes were waiting for it");
            else if (member->Pending() && !Flush(*member))
                gone.emplace_back(id, std::string("cannot send: ") + std::strerror(errno));
        }
        for (const auto& [id, why] : gone)
            Drop(id, why);
        // Members whose relays drained go on with the frames they sent.
        for (size_t i = 0; i < ids.size(); ++i)
            if (Member* member = Find(ids[i]); member && member->frames_waiting && !IsHeld(*member))
                TakeFrames(*member);
        wait_ms = CheckDeadlines();
        UpdateViews();
    }
}

// The bound is soft, as it is tested between frames and not inside one. A 100-byte packet to three
// others counts 3 x 112 = 336 bytes, so with a bound of 1000 and 999 waiting the sender can still
// reach 1335.
bool SessionServer::IsHeld(const Member& member) const { return member.relays_queued >= options_.relay_bound; }

// Drops members that were too slow and returns how long poll may sleep: the time to the nearest
// deadline, or -1 when there is none. At time 1000, deadlines of 1500 and 1200 give 500 and then
// 200.
int SessionServer::CheckDeadlines()
{
    const int64_t now = NowMs();
    int64_t next = -1;
    const auto until = [&](int64_t deadline) {
        const int64_t left = std::max<int64_t>(0, deadline - now);
        next = next < 0 ? left : std::min(next, left);
    };
    std::vector<std::pair<uint32_t, std::string>> gone;
    for (auto& [id, member] : members_) {
        if (!member->joined) {
            if (now >= member->join_deadline_ms)
                gone.emplace_back(id, "it did not join within " + std::to_string(options_.join_limit_ms) + " ms");
            else
                until(member->join_deadline_ms);
        } else if (member->Pending()) {
            // The limit is on silence, not on the whole transfer: a slow member stays as long as
            // its socket takes some bytes in time.
            const int64_t deadline = member->progress_ms + options_.stall_limit_ms;
            if (now >= deadline)
                gone.emplace_back(id, "it took nothing for " + std::to_string(options_.stall_limit_ms) + " ms");
            else
                until(deadline);
        }
        // Its frames are already in the reader, so no socket event would announce them; a wait of
        // 0 starts the next round at once.
        if (member->frames_waiting && !IsHeld(*member))
            until(now);
    }
    for (const auto& [id, why] : gone)
        Drop(id, why);
    // The cap keeps the value within an int and lets -1 through. Waking early does no more than
    // compute the deadlines again.
    return static_cast<int>(std::min<int64_t>(next, 60000));
}

// Refreshes the two values that change with the traffic. The name, log-on state and extended
// information are written where they change.
void SessionServer::UpdateViews()
{
    std::lock_guard guard(lock_);
    for (MemberView& view : views_) {
        if (const Member* member = Find(view.id)) {
            view.queued = member->Pending();
            view.held = IsHeld(*member);
        }
    }
}

// Takes connections until accept4 has no more. The new sockets are non-blocking, because a single
// blocking recv or send would halt the whole session.
void SessionServer::Accept()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        char host[NI_MAXHOST] = "";
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        // Connections that never join hold no place in the session; past
        // a few dozen waiting, the oldest is closed.
        std::vector<uint32_t> joining;
        for (auto& [id, member] : members_)
            if (!member->joined)
                joining.push_back(id);
        // Tested before the new connection is added, so at most 64 wait, the new one included.
        if (joining.size() >= kMaxJoining)
            Drop(joining.front(), "too many connections were waiting to join");
        const int one = 1;
        // Turns off the delay that gathers small writes; the rounds gather them already.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto member = std::make_unique<Member>();
        member->id = next_id_++;
        member->fd = fd;
        member->address = host;
        member->join_deadline_ms = NowMs() + options_.join_limit_ms;
        // std::move is only a cast here, so member->id can still be read for the key.
        members_[member->id] = std::move(member);
    }
}

// Reads at most 16 chunks of 16 KiB, 256 KiB in all, so that one busy member does not keep the
// others waiting. What is left in the socket makes poll report it again. The member may be gone on
// return.
void SessionServer::ReadFrom(Member& member)
{
    const uint32_t id = member.id;
    uint8_t chunk[16384];
    for (int reads = 0; reads < 16; ++reads) {
        // Frames are taken before each recv, so those that arrived ahead of a close are handled
        // before the member is dropped. After false the reference is dead and must not be used.
        if (!TakeFrames(member) || IsHeld(member))
            return;
        const ssize_t got = recv(member.fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            Drop(id, got == 0 ? "the connection closed" : std::string("cannot receive: ") + std::strerror(errno));
            return;
        }
        member.reader.Append(chunk, static_cast<size_t>(got));
    }
    // The loop takes a chunk's frames on its next pass, so the last chunk needs this call.
    TakeFrames(member);
}

// Handles the buffered frames until they run out or the member is held back. It returns false when
// the member was dropped on the way, and the caller must then let go of its reference.
bool SessionServer::TakeFrames(Member& member)
{
    const uint32_t id = member.id;
    member.frames_waiting = false;
    Frame frame;
    std::string fault;
    for (;;) {
        // Asked before each frame, as the one just handled may have queued enough relays to reach
        // the bound. The flag may also be set for part of a frame; the later call then finds
        // nothing to take.
        if (IsHeld(member)) {
            member.frames_waiting = member.reader.Pending() > 0;
            return true;
        }
        const auto result = member.reader.Next(frame, fault);
        if (result == FrameReader::Result::kNeedMore)
            return true;
        if (result == FrameReader::Result::kMalformed) {
            Report("Member " + Hex(id) + " sent " + fault + ": connection closed", true);
            Drop(id, "malformed frame");
            return false;
        }
        HandleFrame(member, frame);
        // HandleFrame may have dropped the member, so this goes by the copied id and not by the
        // reference.
        if (!Find(id))
            return false;
    }
}

// Lets a connection do nothing but join first, and nothing but send data afterwards. Several
// branches end in Drop, which destroys the member, so each of them returns at once.
void SessionServer::HandleFrame(Member& member, Frame& frame)
{
    if (!member.joined) {
        if (frame.kind != kFrameJoin) {
            Report("Member " + Hex(member.id) + " sent a frame of kind " + std::to_string(frame.kind) +
                       " before joining: connection closed",
                   true);
            Drop(member.id, "no join");
            return;
        }
        // Flushes right away, because Drop closes the socket and throws the queue away before the
        // round would send it. The extra byte is the zero that ends the text.
        const auto refuse = [&](const std::string& reason, const std::string& why) {
            Queue(member, kFrameRefused, 0, reason.c_str(), reason.size() + 1);
            Flush(member);
            Report("A member from " + member.address + " was refused: " + why, true);
            Drop(member.id, "refused");
        };
        // The reader has made sure that a join carries exactly 4 bytes.
        if (zephTypes::GetU32LE(frame.bytes.data()) != options_.application_id)
            return refuse("This server runs the session of another application",
                          "it asked for another application's session");
        // This member is not in the count, as its flag is still false: with max_members 4, three
        // others let it in and four do not.
        const size_t joined = static_cast<size_t>(
            std::count_if(members_.begin(), members_.end(), [](const auto& entry) { return entry.second->joined; }));
        if (joined >= options_.max_members)
            return refuse("The session is full", "the session is full");
        member.joined = true;
        uint8_t server_id[4];
        zephTypes::PutU32LE(server_id, kServerId);
        Queue(member, kFrameWelcome, member.id, server_id, sizeof server_id);
        Report("Member " + Hex(member.id) + " joined from " + member.address, false);
        {
            std::lock_guard guard(lock_);
            views_.push_back({member.id, member.address, "", false, {}, 0, false});
        }
        return;
    }
    if (frame.kind != kFrameData) {
        Report("Member " + Hex(member.id) + " sent a frame of kind " + std::to_string(frame.kind) +
                   " in the session: connection closed",
               true);
        Drop(member.id, "wrong frame");
        return;
    }
    TraceEntry entry;
    entry.member = member.id;
    entry.receiver = frame.member;
    entry.length = static_cast<uint32_t>(frame.bytes.size());
    entry.type = entry.length >= 4 ? zephTypes::GetU32LE(frame.bytes.data()) : TraceEntry::kNoInnerType;
    // Recorded before the packet is handled, since decrypting looks for this entry to fill in its
    // inner type.
    Record(entry);
    if (frame.member == kServerId) {
        HandlePacket(member, frame.bytes.data(), entry.length, false);
        return;
    }
    if (!member.logged_on) {
        Report("Member " + Hex(member.id) + " is not logged on: its packet of type " + std::to_string(entry.type) +
                   " for " + Hex(frame.member) + " was dropped",
               true);
        return;
    }
    Relay(member, frame.member, frame.bytes);
}

// Queues the packet for one member or for all others that are logged on, under the sender's real
// id. That id is also given as the last argument, so each copy counts against the sender until it
// is sent.
void SessionServer::Relay(Member& from, uint32_t to, const std::vector<uint8_t>& bytes)
{
    if (to == kEveryone) {
        for (auto& [id, member] : members_) {
            if (id != from.id && member->logged_on) {
                Queue(*member, kFrameData, from.id, bytes.data(), bytes.size(), from.id);
                relayed_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        return;
    }
    Member* target = Find(to);
    if (!target || !target->logged_on) {
        Report("Member " + Hex(from.id) + " sent a packet to " + Hex(to) + ", who is not in the session", true);
        return;
    }
    Queue(*target, kFrameData, from.id, bytes.data(), bytes.size(), from.id);
    relayed_.fetch_add(1, std::memory_order_relaxed);
}

// Answers a packet addressed to the server. An encrypted one is opened and its contents come back
// through here with inner set. The readers' results are dereferenced untested, so PacketFault has
// to come first.
void SessionServer::HandlePacket(Member& member, const uint8_t* data, uint32_t length, bool inner)
{
    const ReceivedPacket packet{data, length, member.id};
    const std::string fault = PacketFault(data, length, inner);
    if (!fault.empty()) {
        Report(DroppedPacketText(packet, fault), true);
        return;
    }
    switch (packet.Type()) {
    case hxPublicKey: {
        const Payload key = *ReadPayload(packet);
        // An empty key leaves an earlier one in place; the answer is sent either way.
        if (key.size)
            member.key.assign(key.data, key.data + key.size);
        SendPacket(member, BuildPublicKey(public_key_.data(), public_key_.size()), TraceEntry::kNoInnerType);
        break;
    }
    case hxEncrypted: {
        const Payload cipher = *ReadPayload(packet);
        Block in(cipher.data, cipher.size);
        Block out;
        if (!crypto_ || public_key_.empty() || !crypto_->Decrypt(in, out)) {
            Report(DroppedPacketText(packet, crypto_ ? "it cannot be decrypted with the server's key"
                                                     : "the server has no key"),
                   true);
            break;
        }
        {
            std::lock_guard guard(lock_);
            // Searched from the newest entry back: HandleFrame recorded this packet just before,
            // so the first match is the right one.
            for (auto it = trace_.rbegin(); it != trace_.rend(); ++it) {
                if (!it->outgoing && it->member == member.id && it->type == hxEncrypted) {
                    it->inner_type = out.size >= 4 ? zephTypes::GetU32LE(out.data) : TraceEntry::kNoInnerType;
                    break;
                }
            }
        }
        // The inner packet points into out, which therefore has to live until this call returns.
        HandlePacket(member, out.data, static_cast<uint32_t>(out.size), true);
        break;
    }
    case hxLogonRequest: {
        // The text whole, as sent (the packet reader cuts texts to the
        // longest a client sends); it ends inside the packet.
        const char* text = reinterpret_cast<const char*>(data + 8);
        // The text starts at byte 8 and needs no ending zero: a packet of 20 bytes gives at most
        // 12 characters.
        HandleLogon(member, std::string(text, strnlen(text, length - 8)));
        break;
    }
    case hxExtendedInfo: {
        member.extended_info = *ReadStringList(packet);
        for (const std::string& line : member.extended_info)
            Report("Extended information of " + Hex(member.id) + " (" + member.name + "): " + line, false);
        std::lock_guard guard(lock_);
        for (MemberView& view : views_)
            if (view.id == member.id)
                view.extended_info = member.extended_info;
        break;
    }
    default:
        // Everything else addressed to the server needs no answer.
        break;
    }
}

// Checks everything that can fail before it marks the member as logged on, so a denied one is left
// as it was and may try again on the same connection.
void SessionServer::HandleLogon(Member& member, const std::string& text)
{
    if (member.logged_on) {
        Report("Member " + Hex(member.id) + " is logged on already: its log-on request was ignored", true);
        return;
    }
    if (const std::string fault = LogonTextFault(text); !fault.empty()) {
        Report("Member " + Hex(member.id) + " sent a log-on request that is not a log-on text: " + fault, true);
        return Deny(member, "", "The log-on request is not a valid log-on text");
    }
    const LogonFields fields = ParseLogonText(text);
    const std::string name(TrimBlank(fields.name));
    if (!options_.deny_reason.empty())
        return Deny(member, name, options_.deny_reason);
    if (name.empty())
        return Deny(member, name, "No user name was given");
    if (!options_.project.empty() && strcasecmp(fields.project.c_str(), options_.project.c_str()) != 0)
        return Deny(member, name, "This server runs the project " + options_.project);
    // Names are compared without regard to case, so "ANNA" is refused while "Anna" is in the
    // session.
    for (auto& [id, other] : members_)
        if (other->logged_on && strcasecmp(other->name.c_str(), name.c_str()) == 0)
            return Deny(member, name, "The name " + name + " is in use");

    // The script starts with the client's address as the server sees it; the lines of the file
    // follow.
    std::vector<std::string> script = {"YOURIPADDRESS " + member.address};
    std::string reason;
    if (!ReadScript(script, reason))
        return Deny(member, name, reason);
    PacketBytes packet = CreateLogonInfo(script);
    uint32_t inner_type = TraceEntry::kNoInnerType;
    if (!member.key.empty() && crypto_) {
        // The script may hold the package password: it goes out only
        // encrypted for a member that gave a key.
        Block plain(packet.data(), packet.size());
        Block key(member.key.data(), member.key.size());
        Block cipher;
        if (!crypto_->EncryptWithKey(plain, cipher, key))
            return Deny(member, name, "The client's key cannot be used");
        packet = BuildEncrypted(cipher.data, static_cast<size_t>(cipher.size));
        inner_type = hxLogonInfo;
    }
    // Measured after encryption, because this is what must fit into one data frame: 65536 - 12 =
    // 65524 bytes.
    if (packet.size() > kMaxFrameData)
        return Deny(member, name, "The log-on script is too long");
    // Relays to this member start with this flag. The script is queued before another frame can be
    // handled, so it arrives ahead of them.
    member.logged_on = true;
    member.name = name;
    SendPacket(member, packet, inner_type);
    Report("Member " + Hex(member.id) + " logged on as " + name + " (project \"" + fields.project + "\", " +
               fields.app_class + ", " + fields.logon_type + ")",
           false);
    // Taken only after Report, which locks lock_ itself.
    std::lock_guard guard(lock_);
    for (MemberView& view : views_) {
        if (view.id == member.id) {
            view.name = name;
            view.logged_on = true;
        }
    }
}

// Sends the reason but keeps the connection and the member.
void SessionServer::Deny(Member& member, const std::string& name, const std::string& reason)
{
    SendPacket(member, BuildLogonDenied(reason), TraceEntry::kNoInnerType);
    Report("The log-on of \"" + name + "\" from " + Hex(member.id) + " was denied: " + reason, false);
}

// Adds the lines of the script file to those given; without a file it succeeds and adds nothing.
// The file is read anew at each log-on, so edits count from the next one. The file's path goes
// into the report, not into the reason the client gets.
bool SessionServer::ReadScript(std::vector<std::string>& lines, std::string& reason)
{
    if (options_.script_file.empty())
        return true;
    std::ifstream in(options_.script_file, std::ios::binary);
    if (!in) {
        Report("The log-on script " + options_.script_file + " cannot be read", true);
        reason = "The server's log-on script cannot be read";
        return false;
    }
    // Room for one byte over the bound: getting 49153 bytes shows that the file is too long.
    std::string text(static_cast<size_t>(kMaxScriptFile) + 1, '\0');
    in.read(text.data(), kMaxScriptFile + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(kMaxScriptFile)) {
        Report("The log-on script " + options_.script_file + " is longer than " + std::to_string(kMaxScriptFile) +
                   " bytes",
               true);
        reason = "The log-on script is too long";
        return false;
    }
    size_t at = 0;
    // "a\r\n\nb" gives "a", an empty line and "b". A newline at the very end adds no further line,
    // as at then equals the size.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return true;
}

// Queues a packet from the server itself and records it. The packet needs at least 4 bytes, as its
// type is read from them.
void SessionServer::SendPacket(Member& member, const PacketBytes& packet, uint32_t inner_type)
{
    Queue(member, kFrameData, kServerId, packet.data(), packet.size());
    TraceEntry entry;
    entry.outgoing = true;
    entry.member = member.id;
    entry.receiver = member.id;
    entry.type = zephTypes::GetU32LE(packet.data());
    entry.inner_type = inner_type;
    entry.length = static_cast<uint32_t>(packet.size());
    Record(entry);
}

// Adds a frame to the member's queue without sending it. With a bound of 1000 and 900 bytes
// waiting, a 100-byte packet makes 1012 and marks the member. Later frames are refused too, so its
// stream ends early but never has a gap.
void SessionServer::Queue(Member& member, uint32_t kind, uint32_t id, const void* bytes, size_t size, uint32_t sender)
{
    const size_t frame = kFrameHead + size;
    if (member.overflowed || member.Pending() + frame > options_.backlog_bound) {
        member.overflowed = true; // let go after this round
        return;
    }
    // The stall clock starts with the first waiting byte; otherwise the idle time before it would
    // count as stalling.
    if (member.Pending() == 0)
        member.progress_ms = NowMs();
    member.out.AppendFrame(kind, id, bytes, size);
    if (!member.owed.empty() && member.owed.back().sender == sender)
        member.owed.back().bytes += frame;
    else
        member.owed.push_back({sender, frame});
    if (sender != 0)
        if (Member* from = Find(sender))
            from->relays_queued += frame;
}

// Sends what the socket takes and settles the debts in the same order. With {5, 100}, {0, 50} owed
// and 120 bytes sent, member 5 is relieved of 100 and {0, 30} remains. On false, errno tells why
// and the caller has to drop the member.
bool SessionServer::Flush(Member& member)
{
    const ssize_t sent = member.out.WriteTo(member.fd);
    if (sent < 0)
        return false;
    if (sent > 0)
        member.progress_ms = NowMs();
    // What went out no longer counts against its senders.
    size_t left = static_cast<size_t>(sent);
    while (left > 0 && !member.owed.empty()) {
        Member::Owed& owed = member.owed.front();
        const size_t part = std::min(left, owed.bytes);
        // The sender may have left while its bytes waited; then nobody is relieved.
        if (owed.sender != 0)
            if (Member* from = Find(owed.sender))
                from->relays_queued -= std::min(part, from->relays_queued);
        owed.bytes -= part;
        left -= part;
        if (owed.bytes == 0)
            member.owed.pop_front();
    }
    return true;
}

// Removes a member, closes its socket and, if it was logged on, tells the others that are. An
// unknown id is ignored, so a second call for one member does no harm. References to the member
// are dead afterwards, while packets it sent earlier stay in the others' queues.
void SessionServer::Drop(uint32_t id, const std::string& why)
{
    const auto it = members_.find(id);
    if (it == members_.end())
        return;
    // Out of the map first, so that Find and the loop below no longer meet it.
    std::unique_ptr<Member> member = std::move(it->second);
    members_.erase(it);
    close(member->fd);
    // Its unsent relays no longer hold their senders back.
    for (const Member::Owed& owed : member->owed)
        if (owed.sender != 0)
            if (Member* from = Find(owed.sender))
                from->relays_queued -= std::min(owed.bytes, from->relays_queued);
    Report("Member " + Hex(id) + (member->name.empty() ? "" : " (" + member->name + ")") + " left: " + why, false);
    if (member->logged_on)
        for (auto& [other_id, other] : members_)
            if (other->logged_on)
                Queue(*other, kFrameMemberLeft, id, nullptr, 0);
    std::lock_guard guard(lock_);
    std::erase_if(views_, [id](const MemberView& view) { return view.id == id; });
}

// The pointer holds until the member is dropped, so look it up again after a call that may do
// that.
SessionServer::Member* SessionServer::Find(uint32_t id)
{
    const auto it = members_.find(id);
    return it == members_.end() ? nullptr : it->second.get();
}

void SessionServer::Record(const TraceEntry& entry)
{
    std::lock_guard guard(lock_);
    trace_.push_back(entry);
    if (trace_.size() > kTraceKept)
        trace_.pop_front();
}

// Logs before taking lock_, so the logging does not hold up readers on other threads.
void SessionServer::Report(const std::string& text, bool warning)
{
    if (options_.report_to_error_log) {
        if (warning)
            zeph_Warning(text.c_str());
        else
            zeph_Info(text.c_str());
    }
    std::lock_guard guard(lock_);
    messages_.push_back(warning ? "warning: " + text : text);
    // Clears 5000 messages at once, as erasing from the front of a vector moves all the rest:
    // 10001 become 5001.
    if (messages_.size() > kTraceKept)
        messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(kTraceKept / 2));
}

} // namespace zephnet
