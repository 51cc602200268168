/*
 * Packs session messages into length-prefixed frames, writes them to a non-blocking socket and
 * cuts received bytes back into frames. Outgoing frames wait whole in blocks, and a gathered write
 * takes bytes off the front as the socket accepts them. Incoming bytes gather in one buffer, in
 * whatever pieces they arrive, until a head and then its body are complete. Both directions keep
 * an offset past the bytes already dealt with, which saves shifting the rest after every frame.
 * Nothing here locks, so calls on one queue or reader must not overlap.
 */
#include "plugins/net/NetFrames.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "core/types/LittleEndian.h"
#include "support/NetAddress.h"

using zephTypes::GetU32LE;
using zephTypes::PutU32LE;

namespace zephnet {

void AppendFrame(std::vector<uint8_t>& out, uint32_t kind, uint32_t member, const void* bytes, size_t size)
{
    // An offset, not a pointer, since resize may move the storage. A 4-byte body added to 20 bytes
    // puts its head at 20, its body at 32 and the length 16 in the head.
    const size_t at = out.size();
    out.resize(at + kFrameHead + size);
    PutU32LE(out.data() + at, static_cast<uint32_t>(kFrameHead + size));
    PutU32LE(out.data() + at + 4, kind);
    PutU32LE(out.data() + at + 8, member);
    if (size)
        std::memcpy(out.data() + at + kFrameHead, bytes, size);
}

std::vector<uint8_t> EncodeFrame(uint32_t kind, uint32_t member, const void* bytes, size_t size)
{
    std::vector<uint8_t> out;
    AppendFrame(out, kind, member, bytes, size);
    return out;
}

void SendQueue::AppendFrame(uint32_t kind, uint32_t member, const void* bytes, size_t size)
{
    // A frame is not split between blocks. With 65530 bytes in the last one even a bare 12-byte
    // head opens another, while a frame of 65536 fills a fresh block exactly.
    if (blocks_.empty() || blocks_.back().size() + kFrameHead + size > kBlock) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlock);
    }
    zephnet::AppendFrame(blocks_.back(), kind, member, bytes, size);
    pending_ += kFrameHead + size;
}

size_t SendQueue::Held() const
{
    size_t held = 0;
    for (const auto& block : blocks_)
        held += block.capacity();
    return held;
}

ssize_t SendQueue::WriteTo(int fd)
{
    constexpr size_t kMaxPieces = 16;
    size_t written = 0;
    while (pending_ > 0) {
        iovec pieces[kMaxPieces];
        size_t count = 0;
        for (size_t i = 0; i < blocks_.size() && count < kMaxPieces; ++i) {
            const size_t skip = i == 0 ? at_ : 0;
            // Skips the emptied block that is kept for reuse, so no empty piece is passed on.
            if (blocks_[i].size() > skip)
                pieces[count++] = {blocks_[i].data() + skip, blocks_[i].size() - skip};
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = count;
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (sent <= 0)
            return -1;
        written += static_cast<size_t>(sent);
        pending_ -= static_cast<size_t>(sent);
        // Sent blocks go at once; the last one is kept, empty, for what
        // comes next.
        size_t left = static_cast<size_t>(sent);
        // Example: 60 of the first block's 100 bytes had gone and 70 more are sent. 40 finish that
        // block, and the other 30 become the offset into the next.
        while (left > 0) {
            const size_t in_first = blocks_.front().size() - at_;
            if (left < in_first) {
                at_ += left;
                break;
            }
            left -= in_first;
            at_ = 0;
            if (blocks_.size() > 1)
                blocks_.pop_front();
            else
                blocks_.front().clear();
        }
    }
    return static_cast<ssize_t>(written);
}

void SendQueue::Clear()
{
    blocks_.clear();
    at_ = 0;
    pending_ = 0;
}

void FrameReader::Append(const uint8_t* bytes, size_t size)
{
    if (!fault_.empty() || size == 0)
        return;
    // Taken frames are dropped before the buffer grows.
    if (at_ > 0 && at_ >= buffer_.size() / 2) {
        // Waiting until half the buffer is taken means that an erase moves no more bytes than it
        // drops.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

FrameReader::Result FrameReader::Next(Frame& frame, std::string& fault)
{
    // A fault is final: after a bad length there is no telling where the next frame starts.
    if (!fault_.empty()) {
        fault = fault_;
        return Result::kMalformed;
    }
    if (Pending() < kFrameHead)
        return Result::kNeedMore;
    const uint8_t* head = buffer_.data() + at_;
    const uint32_t length = GetU32LE(head);
    const uint32_t kind = GetU32LE(head + 4);
    // Wraps round for a length below 12, so the length test has to come first in the chain below.
    const uint32_t size = length - kFrameHead;
    if (length < kFrameHead || length > kMaxFrame)
        fault_ = "a frame of " + std::to_string(length) + " bytes";
    else if (kind == kFrameData && size == 0)
        fault_ = "a data frame without bytes";
    else if ((kind == kFrameJoin || kind == kFrameWelcome) && size != 4)
        fault_ = "a frame of kind " + std::to_string(kind) + " with " + std::to_string(size) + " bytes";
    else if (kind == kFrameMemberLeft && size != 0)
        fault_ = "a member-left frame with bytes";
    else if (kind != kFrameData && kind != kFrameJoin && kind != kFrameWelcome && kind != kFrameMemberLeft &&
             kind != kFrameRefused)
        fault_ = "a frame of unknown kind " + std::to_string(kind);
    // The head is judged before the body has arrived, so a bad length is not waited for.
    if (!fault_.empty()) {
        fault = fault_;
        return Result::kMalformed;
    }
    if (Pending() < length)
        return Result::kNeedMore;
    frame.kind = kind;
    frame.member = GetU32LE(head + 8);
    frame.bytes.assign(head + kFrameHead, head + length);
    at_ += length;
    if (at_ == buffer_.size()) {
        buffer_.clear();
        at_ = 0;
    }
    return Result::kFrame;
}

bool SplitAddress(std::string_view address, std::string& host, uint16_t& port)
{
    port = kDefaultPort;
    return zephTypes::SplitHostPort(address, host, port);
}

std::string FrameText(const Frame& frame)
{
    const auto* begin = reinterpret_cast<const char*>(frame.bytes.data());
    const size_t size = frame.bytes.size();
    const void* zero = size ? std::memchr(begin, 0, size) : nullptr;
    return std::string(begin, zero ? static_cast<const char*>(zero) - begin : size);
}

} // namespace zephnet
