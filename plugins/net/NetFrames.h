// The frames between our network device and our session server, over one
// TCP connection per member: u32 length (the whole frame, this head of 12
// bytes included, at most 64 KiB), u32 kind, u32 member id, then the bytes;
// little-endian. A member sends a join with the session's application id
// and gets a welcome with its own and the server's member ids (or a
// refusal with a reason); after that data frames carry session packets,
// addressed by the member id (0: every other member) on the way to the
// server and stamped with the true sender's id on the way out; the server
// tells the members when one leaves. A frame that breaks these rules ends
// the connection.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zephnet {

inline constexpr uint32_t kFrameHead = 12;
inline constexpr uint32_t kMaxFrame = 64 * 1024;
// The most a data frame carries.
inline constexpr uint32_t kMaxFrameData = kMaxFrame - kFrameHead;

// The port a "host" without ":port" means.
inline constexpr uint16_t kDefaultPort = 47624;

enum FrameKind : uint32_t {
    // Member to server: member id = the receiver (0: every other member);
    // server to member: member id = the true sender. At least one byte.
    kFrameData = 1,
    // Member to server, first and once: 4 bytes, the application id.
    kFrameJoin = 2,
    // Server to member: member id = the member's own id; 4 bytes, the
    // server's member id.
    kFrameWelcome = 3,
    // Server to member: member id = the member that left; no bytes.
    kFrameMemberLeft = 5,
    // Server to member: the reason as text; the server closes after it.
    kFrameRefused = 6,
};

// "Send to every other member".
inline constexpr uint32_t kEveryone = 0;

struct Frame {
    uint32_t kind = 0;
    uint32_t member = 0;
    std::vector<uint8_t> bytes;
};

// Appends one frame to `out`.
void AppendFrame(std::vector<uint8_t>& out, uint32_t kind, uint32_t member, const void* bytes, size_t size);
std::vector<uint8_t> EncodeFrame(uint32_t kind, uint32_t member, const void* bytes = nullptr, size_t size = 0);

// Splits a received byte stream into frames, checking each frame's length
// and the bytes its kind carries. It never holds more than one frame's
// bytes beyond what it was given.
class FrameReader {
public:
    enum class Result { kFrame, kNeedMore, kMalformed };

    void Append(const uint8_t* bytes, size_t size);
    // The next whole frame; kMalformed (with the fault) when the stream
    // breaks the rules, after which the reader answers kMalformed again.
    Result Next(Frame& frame, std::string& fault);
    // Bytes received but not yet taken as frames.
    size_t Pending() const { return buffer_.size() - at_; }

private:
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
    std::string fault_;
};

// Frames waiting to be written to a non-blocking socket, in blocks that are
// freed as soon as their bytes are sent: what a queue holds stays within
// about twice what it has still to send, however long it never runs empty.
class SendQueue {
public:
    void AppendFrame(uint32_t kind, uint32_t member, const void* bytes, size_t size);
    // Bytes not yet sent.
    size_t Pending() const { return pending_; }
    // Bytes held, sent or not (the blocks' capacity).
    size_t Held() const;
    // Writes what the socket takes now: the bytes sent (0 when it takes
    // nothing now), -1 with errno when the connection failed.
    ssize_t WriteTo(int fd);
    void Clear();

    static constexpr size_t kBlock = 64 * 1024;
    static_assert(kBlock >= kMaxFrame);

private:
    std::deque<std::vector<uint8_t>> blocks_;
    size_t at_ = 0; // bytes of the first block sent
    size_t pending_ = 0;
};

// "host[:port]" (an IPv6 host in brackets); false for an empty host or a
// port that is not 1 to 65535.
bool SplitAddress(std::string_view address, std::string& host, uint16_t& port);

// The zero-ended text of a refusal, bounded by its bytes.
std::string FrameText(const Frame& frame);

} // namespace zephnet
