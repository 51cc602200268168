/*
 * Judges raw packet bytes by their type word and answers with a short reason, where an empty
 * string means they may be read. PacketFault tests the head first, then picks the rule for the
 * type; text and string-list types share the helpers above it. CheckPacket turns a non-empty
 * reason into a full sentence through DroppedPacketText and hands it to zeph_Warning. No state is
 * kept. Length tests come before the reads they cover, so their order matters.
 */
#include "framework/session/PacketBounds.h"

#include <cstdio>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "core/types/LittleEndian.h"

using zephTypes::GetU16LE;
using zephTypes::GetU32LE;

namespace hxsession {
namespace {

std::string Shorter(uint32_t minimum)
{
    return "shorter than " + std::to_string(minimum) + " bytes";
}

// Whether a zero byte lies in [from, to).
bool ZeroWithin(const uint8_t* data, uint32_t from, uint32_t to)
{
    return from < to && std::memchr(data + from, 0, to - from) != nullptr;
}

// Even an empty text needs its zero, so with `at` 8 the shortest good packet is 9 bytes. Bytes
// after the first zero are allowed.
std::string TextFault(const uint8_t* data, uint32_t length, uint32_t at)
{
    if (length < at + 1)
        return Shorter(at + 1);
    if (!ZeroWithin(data, at, length))
        return "its text does not end inside the packet";
    return {};
}

std::string StringListFault(const uint8_t* data, uint32_t length)
{
    if (length < 12)
        return Shorter(12);
    if (GetU32LE(data + 4) != length)
        return "its size word " + std::to_string(GetU32LE(data + 4)) + " differs from its length";
    // The length is at least 12 here, so the subtraction below cannot wrap, and dividing it avoids
    // the overflow that count * 3 could have. A 17-byte packet allows at most (17 - 12) / 3 = 1
    // string.
    const uint32_t count = GetU32LE(data + 8);
    // Every string takes at least 3 bytes: its length word and one byte.
    if (count > (length - 12) / 3)
        return "its string count " + std::to_string(count) + " does not fit";
    uint32_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        // `at` never passes `length`, so the difference is the number of bytes left and cannot
        // wrap.
        if (length - at < 2)
            return "string " + std::to_string(i + 1) + " runs past the end";
        const uint32_t size = GetU16LE(data + at);
        at += 2;
        // The length word counts the closing zero, so 1 is an empty string and 0 is refused.
        // ReadStringList relies on this when it takes size - 1.
        if (size < 1 || size > length - at)
            return "string " + std::to_string(i + 1) + " runs past the end";
        if (data[at + size - 1] != 0)
            return "string " + std::to_string(i + 1) + " does not end with a zero";
        at += size;
    }
    if (at != length)
        return "its strings do not fill it";
    return {};
}

} // namespace

std::string PacketFault(const uint8_t* data, uint32_t length, bool inner)
{
    if (length < kHeadSize)
        return Shorter(kHeadSize);
    const uint32_t type = GetU32LE(data);
    const uint32_t size = GetU32LE(data + 4);
    switch (type) {
    case hxGetInfo:
    case hxRequestExtendedInfo:
        return {};
    case hxPuppetPose:
        return length < kPoseSize ? Shorter(kPoseSize) : std::string();
    case hxUserInfo:
        if (length < kUserInfoSize)
            return Shorter(kUserInfoSize);
        if (!ZeroWithin(data, 12, 12 + kUserInfoTextSize))
            return "its name does not end inside its field";
        if (!ZeroWithin(data, 140, 140 + kUserInfoTextSize))
            return "its model name does not end inside its field";
        return {};
    case hxPing:
        return length < kPingSize ? Shorter(kPingSize) : std::string();
    case hxHandlerData: {
        if (length < kHandlerDataHead)
            return Shorter(kHandlerDataHead);
        // Read as signed, so 0xFFFFFFFF is -1 and is refused before the cast. A 30-byte packet
        // holds at most n = 10; a smaller n passes and leaves spare bytes at the end.
        const int32_t n = static_cast<int32_t>(GetU32LE(data + 16));
        if (n < 0 || static_cast<uint32_t>(n) > length - kHandlerDataHead)
            return "its data size " + std::to_string(n) + " does not fit";
        return {};
    }
    case hxPuppetText:
    case hxLogonRequest:
    case hxCallTo:
        return TextFault(data, length, 8);
    case hxClientText:
        return TextFault(data, length, 12);
    case hxPuppetUpdate: {
        if (length < 9)
            return Shorter(9);
        const uint32_t minimum = data[8] == 1 ? kMovementShortSize : kMovementSize;
        return length < minimum ? Shorter(minimum) : std::string();
    }
    case hxLogonDenied:
        if (length < 9)
            return Shorter(9);
        // The size word may be smaller than the received length here. The reason must end before
        // it, because ReadText stops there too.
        if (size < 9 || size > length)
            return "its size word " + std::to_string(size) + " does not fit";
        if (!ZeroWithin(data, 8, size))
            return "its reason does not end inside the packet";
        return {};
    case hxLogonInfo:
    case hxExtendedInfo:
        return StringListFault(data, length);
    case hxEncrypted:
    case hxServerEncrypted:
        if (inner)
            return "an encrypted packet inside an encrypted packet";
        // An outer encrypted packet must still pass the size test it shares with type 15.
        [[fallthrough]];
    case hxPublicKey:
        if (size != length)
            return "its size word " + std::to_string(size) + " differs from its length";
        return {};
    default:
        return {};
    }
}

std::string DroppedPacketText(const ReceivedPacket& packet, const std::string& fault)
{
    char head[128];
    if (packet.length >= 4)
        std::snprintf(head, sizeof head, "Session packet of type %u, %u bytes, from 0x%08X dropped: ", packet.Type(),
                      packet.length, packet.sender);
    else
        std::snprintf(head, sizeof head, "Session packet of %u bytes, from 0x%08X dropped: ", packet.length,
                      packet.sender);
    return head + fault;
}

bool CheckPacket(const ReceivedPacket& packet, bool inner, std::string* warning)
{
    const std::string fault = packet.data || packet.length == 0 ? PacketFault(packet.data, packet.length, inner)
                                                                : std::string("no bytes");
    if (fault.empty())
        return true;
    const std::string text = DroppedPacketText(packet, fault);
    zeph_Warning(text.c_str());
    if (warning)
        *warning = text;
    return false;
}

} // namespace hxsession
