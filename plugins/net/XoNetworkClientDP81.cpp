/*
 * Runs the member's side of a session over one non-blocking TCP socket, with no thread of its own:
 * bytes move only while a caller is inside one of the methods. A join starts with RequestJoin, is
 * driven on by GetJoinState until that answers 1, and becomes a session with CompleteJoin. Pump
 * finishes the connect, writes what waits in out_ and reads frames, which HandleFrame turns into
 * join states or into entries of queue_ for GetNextPacket. Broken connections end in Lose, which
 * sets join_ and, inside a session, queues a last notice for the caller.
 */
#include "plugins/net/XoNetworkClientDP81.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "core/types/LittleEndian.h"
#include "plugins/net/ZephNet.h"

ZEPHNET_IMPLEMENT_CLASS(XoNetworkClientDP81, XoNetworkDevice, "Skylume network client")

using namespace zephnet;

namespace {

// The steady clock keeps the join deadlines right when the system time is changed.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One read takes at most this much, so that a flood is read a piece per call.
constexpr size_t kReadPerPump = 256 * 1024;

} // namespace

XoNetworkClientDP81::XoNetworkClientDP81() = default;

XoNetworkClientDP81::~XoNetworkClientDP81() { Close(); }

void XoNetworkClientDP81::DoAddProperties()
{
    XoNetworkDevice::DoAddProperties();
    AddPropertyReg("ProxyAddress")->_Set(proxy_address_);
}

// LeaveSession acts only inside a session and CancelJoin only outside one, so the two calls cover
// both cases.
bool XoNetworkClientDP81::StopDevice()
{
    LeaveSession();
    CancelJoin();
    return XoNetworkDevice::StopDevice();
}

// Answers like GetJoinState: 1 accepted, 0 pending, -1 failed. The name lookup blocks the caller
// even without `wait`; the connect does not. Only the first address found is tried.
int32_t XoNetworkClientDP81::RequestJoin(uint32_t session_id, const char* address, bool wait)
{
    if (in_session_) {
        WarningMsg("Cannot join a session while in one");
        return -1;
    }
    // Drops an earlier attempt with its socket and unsent bytes, so that the new join frame is the
    // first in out_.
    CancelJoin();
    address_ = address ? address : "";
    std::string host;
    uint16_t port = 0;
    if (!SplitAddress(address_, host, port)) {
        WarningMsg(("Not a session server address: \"" + address_ + "\"").c_str());
        join_ = JoinState::kFailed;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        WarningMsg(("Cannot resolve the session server \"" + host + "\"").c_str());
        join_ = JoinState::kFailed;
        return -1;
    }
    fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ >= 0) {
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // EINPROGRESS is the usual answer of a non-blocking connect; FinishConnect picks up the
        // real outcome later.
        if (connect(fd_, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
            last_error_ = errno;
            Close();
        }
    } else {
        last_error_ = errno;
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
        join_ = JoinState::kFailed;
        return -1;
    }
    session_id_ = session_id;
    join_ = JoinState::kConnecting;
    join_started_ms_ = NowMs();
    uint8_t id[4];
    zephTypes::PutU32LE(id, session_id);
    // Queued before the connection is up: Flush holds it back until FinishConnect has moved join_
    // on from kConnecting.
    out_.AppendFrame(kFrameJoin, 0, id, sizeof id);
    Pump();
    if (wait) {
        // The server's answer on a near network comes within one poll.
        const int64_t until = NowMs() + 100;
        while (join_ == JoinState::kConnecting || join_ == JoinState::kJoining) {
            const int64_t left = until - NowMs();
            if (left <= 0 || fd_ < 0)
                break;
            // POLLOUT is asked for only while connecting. A connected socket is nearly always
            // writable, so poll would return at once and the loop would spin instead of waiting
            // for the answer.
            pollfd p{fd_, static_cast<short>(POLLIN | (join_ == JoinState::kConnecting ? POLLOUT : 0)), 0};
            poll(&p, 1, static_cast<int>(left));
            Pump();
        }
    }
    return GetJoinState();
}

int32_t XoNetworkClientDP81::GetJoinState()
{
    if (join_ == JoinState::kConnecting || join_ == JoinState::kJoining) {
        Pump();
        // Looked at again after Pump, so that an answer which has just arrived counts even when
        // the time is already up.
        if ((join_ == JoinState::kConnecting || join_ == JoinState::kJoining) &&
            NowMs() - join_started_ms_ > timeout_ms_)
            Lose("no answer within " + std::to_string(timeout_ms_) + " ms");
    }
    switch (join_) {
    case JoinState::kAccepted:
        return 1;
    case JoinState::kConnecting:
    case JoinState::kJoining:
        return 0;
    default:
        return -1;
    }
}

// Also clears a failed or refused join back to kIdle and answers true for it; a session is left
// with LeaveSession instead.
bool XoNetworkClientDP81::CancelJoin()
{
    if (in_session_ || join_ == JoinState::kIdle)
        return false;
    Close();
    join_ = JoinState::kIdle;
    return true;
}

int32_t XoNetworkClientDP81::EnumSessions(const char*) { return 0; }

const char* XoNetworkClientDP81::GetSessionName(int32_t) { return nullptr; }

bool XoNetworkClientDP81::CompleteJoin(bool cancel)
{
    if (cancel) {
        CancelJoin();
        return false;
    }
    if (in_session_)
        return true;
    // A join still pending (0) is given up here just like a failed one, so callers wait for 1 from
    // GetJoinState first.
    if (GetJoinState() <= 0) {
        CancelJoin();
        join_ = JoinState::kFailed;
        return false;
    }
    in_session_ = true;
    // Starts with these two; HandleFrame appends others when their first packet arrives in the
    // session.
    members_ = {own_id_, server_id_};
    return true;
}

bool XoNetworkClientDP81::LeaveSession()
{
    if (!in_session_)
        return false;
    // What is still queued goes out before the connection closes.
    Flush();
    Close();
    in_session_ = false;
    join_ = JoinState::kIdle;
    // Flush above may have lost the connection and queued PACKET_SESSION_LOST; clearing afterwards
    // keeps that notice from a caller who asked to leave.
    queue_.clear();
    members_.clear();
    return true;
}

bool XoNetworkClientDP81::IsInSession() { return in_session_; }

uint32_t XoNetworkClientDP81::GetSessionID() { return session_id_; }

// 0 asks for the own id, -1 for the server's; 0 as the answer means neither. Both ids stay as the
// last accepted join set them, even after the session ends.
uint32_t XoNetworkClientDP81::GetPlayerID(int32_t which)
{
    if (which == 0)
        return own_id_;
    if (which == -1)
        return server_id_;
    return 0;
}

int32_t XoNetworkClientDP81::GetPlayerCount() { return static_cast<int32_t>(members_.size()); }

uint32_t XoNetworkClientDP81::GetPlayerNo(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < members_.size() ? members_[static_cast<size_t>(index)] : 0;
}

// Only the own name is known here. The pointer holds until SetPlayerName changes the string.
const char* XoNetworkClientDP81::GetPlayerName(uint32_t member_id)
{
    return in_session_ && member_id == own_id_ && !own_name_.empty() ? own_name_.c_str() : nullptr;
}

bool XoNetworkClientDP81::SetPlayerName(const char* name)
{
    own_name_ = name ? name : "";
    return true;
}

bool XoNetworkClientDP81::SendToAll(const void* data, int32_t length, priority_t)
{
    return Send(data, length, kEveryone);
}

bool XoNetworkClientDP81::SendTo(const void* data, int32_t length, uint32_t member_id, priority_t)
{
    return Send(data, length, member_id);
}

// True means the packet was queued, not that it has left or arrived.
bool XoNetworkClientDP81::Send(const void* data, int32_t length, uint32_t member_id)
{
    if (!in_session_ || fd_ < 0)
        return false;
    if (!data || length <= 0 || static_cast<uint32_t>(length) > kMaxFrameData) {
        WarningMsg(("Cannot send a packet of " + std::to_string(length) + " bytes").c_str());
        return false;
    }
    // Checked before appending, so the queue can pass the limit by one frame.
    if (out_.Pending() > kMaxSendQueue) {
        if (!full_reported_)
            WarningMsg("The session server takes packets slower than they are sent: packets are not sent");
        full_reported_ = true;
        return false;
    }
    out_.AppendFrame(kFrameData, member_id, data, static_cast<size_t>(length));
    Flush();
    return true;
}

XoNetworkDevice::packet_t* XoNetworkClientDP81::GetNextPacket()
{
    // Reads from the socket only once the received packets are used up, which keeps queue_ from
    // growing under a flood; otherwise it still moves the sends along.
    if (queue_.empty())
        Pump();
    else
        Flush();
    if (queue_.empty())
        return nullptr;
    // The packet returned points into current_, so it and its data hold only until the next call.
    current_ = std::move(queue_.front());
    queue_.pop_front();
    current_packet_.kind = current_.kind;
    current_packet_.sender = current_.sender;
    current_packet_.data = current_.bytes.empty() ? nullptr : current_.bytes.data();
    current_packet_.length = static_cast<int32_t>(current_.bytes.size());
    return &current_packet_;
}

int32_t XoNetworkClientDP81::GetPacketCount()
{
    Pump();
    return static_cast<int32_t>(queue_.size());
}

// Discards received packets not yet fetched, notices of leaving or loss included; sending, which
// is Flush's work, is untouched.
void XoNetworkClientDP81::FlushPackets() { queue_.clear(); }

// All members share one connection, so the answer is the same whichever is asked about.
int32_t XoNetworkClientDP81::GetSendQueueLength(uint32_t)
{
    return static_cast<int32_t>(std::min<size_t>(out_.Pending(), INT32_MAX));
}

bool XoNetworkClientDP81::CancelSends(uint32_t) { return false; }

int32_t XoNetworkClientDP81::GetLatency(uint32_t) { return -1; }

int32_t XoNetworkClientDP81::GetBandwidth() { return 0; }

// Zero or less restores 10000 ms. A join already running is measured against the new value.
void XoNetworkClientDP81::SetTimeout(int32_t ms) { timeout_ms_ = ms > 0 ? ms : 10000; }

int32_t XoNetworkClientDP81::GetTimeout() { return timeout_ms_; }

int32_t XoNetworkClientDP81::GetLastNetError() { return last_error_; }

void XoNetworkClientDP81::Pump()
{
    if (fd_ < 0)
        return;
    if (join_ == JoinState::kConnecting && !FinishConnect())
        return;
    Flush();
    // Flush may have closed the connection through Lose.
    if (fd_ >= 0)
        ReadSome();
}

bool XoNetworkClientDP81::FinishConnect()
{
    // A zero timeout only looks. The socket turns writable when the connect ends either way, and
    // SO_ERROR then tells success from failure. False therefore means still pending or failed;
    // join_ tells which.
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        last_error_ = error;
        Lose(std::string("cannot connect: ") + std::strerror(error));
        return false;
    }
    join_ = JoinState::kJoining;
    return true;
}

void XoNetworkClientDP81::Flush()
{
    if (fd_ < 0 || join_ == JoinState::kConnecting)
        return;
    if (out_.WriteTo(fd_) < 0) {
        last_error_ = errno;
        Lose(std::string("cannot send: ") + std::strerror(errno));
        return;
    }
    // Rearming the warning only below half the limit keeps a queue hovering around the limit from
    // repeating it.
    if (out_.Pending() < kMaxSendQueue / 2)
        full_reported_ = false;
}

void XoNetworkClientDP81::ReadSome()
{
    uint8_t chunk[16384];
    size_t taken = 0;
    // The bound is tested before each read, so a call can pass it by less than one chunk: with
    // 262143 bytes taken, one more read of up to 16384 follows.
    while (fd_ >= 0 && taken < kReadPerPump) {
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) {
            taken += static_cast<size_t>(got);
            reader_.Append(chunk, static_cast<size_t>(got));
            Frame frame;
            std::string fault;
            for (;;) {
                const auto result = reader_.Next(frame, fault);
                // An incomplete frame stays in reader_ until later bytes complete it.
                if (result == FrameReader::Result::kNeedMore)
                    break;
                if (result == FrameReader::Result::kMalformed) {
                    Lose("the server sent " + fault);
                    return;
                }
                HandleFrame(frame);
                // HandleFrame may have closed the connection, which also replaces reader_.
                if (fd_ < 0)
                    return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got < 0)
            last_error_ = errno;
        // Zero bytes is the peer's orderly close; frames received before it have already been
        // handled.
        Lose(got == 0 ? "the server closed the connection" : std::string("cannot receive: ") + std::strerror(errno));
        return;
    }
}

void XoNetworkClientDP81::HandleFrame(Frame& frame)
{
    // The first frame must answer the join. A welcome carries the own id in its member field and
    // the server's id as its data: for the first member of SessionServer, member 2 with bytes 01
    // 00 00 00 gives own_id_ 2 and server_id_ 1.
    if (join_ == JoinState::kJoining) {
        if (frame.kind == kFrameWelcome) {
            own_id_ = frame.member;
            server_id_ = zephTypes::GetU32LE(frame.bytes.data());
            join_ = JoinState::kAccepted;
        } else if (frame.kind == kFrameRefused) {
            WarningMsg(("The session server at " + address_ + " refused the join: " + FrameText(frame)).c_str());
            Close();
            join_ = JoinState::kRefused;
        } else {
            Lose("the server answered the join with a frame of kind " + std::to_string(frame.kind));
        }
        return;
    }
    // members_ follows what has been received, not what the caller has fetched, so a packet still
    // in queue_ may come from a member already forgotten.
    if (frame.kind == kFrameData) {
        if (std::find(members_.begin(), members_.end(), frame.member) == members_.end() && in_session_)
            members_.push_back(frame.member);
        queue_.push_back({XoNetworkDevice::PACKET_DATA, frame.member, std::move(frame.bytes)});
    } else if (frame.kind == kFrameMemberLeft) {
        ForgetMember(frame.member);
        queue_.push_back({XoNetworkDevice::PACKET_MEMBER_LEFT, frame.member, {}});
    } else {
        Lose("the server sent a frame of kind " + std::to_string(frame.kind) + " in the session");
    }
}

void XoNetworkClientDP81::Lose(const std::string& why)
{
    const bool joined = join_ == JoinState::kAccepted;
    WarningMsg(("Session connection to " + address_ + " ended: " + why).c_str());
    Close();
    if (!joined) {
        join_ = JoinState::kFailed;
        return;
    }
    join_ = JoinState::kFailed;
    // Packets received earlier stay in queue_ ahead of the notice, so the caller gets them first.
    // Before CompleteJoin no notice is queued; GetJoinState answers -1 instead.
    if (in_session_) {
        in_session_ = false;
        members_.clear();
        queue_.push_back({XoNetworkDevice::PACKET_SESSION_LOST, server_id_, {}});
    }
}

// Leaves join_, in_session_ and queue_ to the callers. The fresh reader keeps half a frame of this
// connection from being joined to the bytes of the next.
void XoNetworkClientDP81::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    reader_ = FrameReader();
    out_.Clear();
    full_reported_ = false;
}

void XoNetworkClientDP81::ForgetMember(uint32_t member_id)
{
    const auto it = std::find(members_.begin(), members_.end(), member_id);
    // The own id and the server's stay listed for the whole session, whatever the frame names;
    // unknown ids are ignored.
    if (it != members_.end() && member_id != own_id_ && member_id != server_id_)
        members_.erase(it);
}
