#include "plugins/net/NetFrames.h"

#include <charconv>
#include <cstring>

#include "core/types/LittleEndian.h"

using zephTypes::GetU32LE;
using zephTypes::PutU32LE;

namespace zephnet {

void AppendFrame(std::vector<uint8_t>& out, uint32_t kind, uint32_t member, const void* bytes, size_t size)
{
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

void FrameReader::Append(const uint8_t* bytes, size_t size)
{
    if (!fault_.empty() || size == 0)
        return;
    // Taken frames are dropped before the buffer grows.
    if (at_ > 0 && at_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

FrameReader::Result FrameReader::Next(Frame& frame, std::string& fault)
{
    if (!fault_.empty()) {
        fault = fault_;
        return Result::kMalformed;
    }
    if (Pending() < kFrameHead)
        return Result::kNeedMore;
    const uint8_t* head = buffer_.data() + at_;
    const uint32_t length = GetU32LE(head);
    const uint32_t kind = GetU32LE(head + 4);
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
    std::string_view rest;
    if (!address.empty() && address.front() == '[') {
        const size_t close = address.find(']');
        if (close == std::string_view::npos)
            return false;
        host = std::string(address.substr(1, close - 1));
        rest = address.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
    } else {
        const size_t colon = address.find(':');
        host = std::string(address.substr(0, colon));
        if (colon != std::string_view::npos)
            rest = address.substr(colon);
    }
    if (host.empty())
        return false;
    if (rest.empty())
        return true;
    rest.remove_prefix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size() || value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

std::string FrameText(const Frame& frame)
{
    const auto* begin = reinterpret_cast<const char*>(frame.bytes.data());
    const size_t size = frame.bytes.size();
    const void* zero = size ? std::memchr(begin, 0, size) : nullptr;
    return std::string(begin, zero ? static_cast<const char*>(zero) - begin : size);
}

} // namespace zephnet
