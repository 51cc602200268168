/*
 * Turns values into packet bytes and received bytes back into values, using fixed offsets that
 * must match between each builder and its reader. Builders start from Head, which writes the two
 * head words into a zero-filled buffer, and then put their data behind it. Readers first go
 * through Readable, which matches the type and runs PacketFault, and then read at fixed or already
 * verified offsets without further tests. The second head word is not a size for every type: some
 * packets carry an id or a stamp there.
 */
#include "framework/session/SessionPackets.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/types/LittleEndian.h"
#include "framework/session/PacketBounds.h"

using zephTypes::GetU16LE;
using zephTypes::GetU32LE;
using zephTypes::PutU16LE;
using zephTypes::PutU32LE;

namespace hxsession {
namespace {

// `length` must be at least 8 for the two words to fit. The zero fill matters: the text builders
// never write a closing zero and count on the one left here.
PacketBytes Head(uint32_t type, uint32_t size_word, size_t length)
{
    PacketBytes bytes(length, 0);
    PutU32LE(bytes.data(), type);
    PutU32LE(bytes.data() + 4, size_word);
    return bytes;
}

// The text with its zero at `at`, the packet ending there.
PacketBytes WithText(uint32_t type, uint32_t at, std::string_view text, bool size_is_length)
{
    const size_t length = at + text.size() + 1;
    PacketBytes bytes = Head(type, size_is_length ? static_cast<uint32_t>(length) : 0, length);
    std::memcpy(bytes.data() + at, text.data(), text.size());
    return bytes;
}

// The bits travel as a little-endian u32, so the layout does not depend on the byte order of the
// machine.
void PutFloat(uint8_t* at, float value) { PutU32LE(at, std::bit_cast<uint32_t>(value)); }
float GetFloat(const uint8_t* at) { return std::bit_cast<float>(GetU32LE(at)); }

// The zero-ended text in [at, end), at most 255 characters of it.
std::string TextAt(const uint8_t* data, uint32_t at, uint32_t end)
{
    // Needs `at` <= `end` with `end` inside the packet, or the unsigned difference wraps; the
    // callers have this from Readable.
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data + at, 0, end - at));
    size_t size = zero ? static_cast<size_t>(zero - (data + at)) : end - at;
    if (size > kMaxText)
        size = kMaxText;
    return std::string(reinterpret_cast<const char*>(data + at), size);
}

// The order of the tests matters, as Type() reads the bytes without looking at the length.
// PacketFault runs with `inner` false here, so nesting of encrypted packets is refused only by a
// caller that checks with `inner` true.
bool Readable(const ReceivedPacket& packet, uint32_t type)
{
    return packet.data && packet.length >= kHeadSize && packet.Type() == type &&
           PacketFault(packet.data, packet.length).empty();
}

} // namespace

uint32_t ReceivedPacket::Type() const { return GetU32LE(data); }
uint32_t ReceivedPacket::SizeWord() const { return GetU32LE(data + 4); }

bool IsServerOnlyType(uint32_t type)
{
    switch (type) {
    case hxLogonInfo:
    case hxClientText:
    case hxLogonDenied:
    case hxRequestExtendedInfo:
    case hxServerEncrypted:
    case hxPublicKey:
        return true;
    default:
        return false;
    }
}

PacketBytes BuildGetInfo() { return Head(hxGetInfo, 0, kHeadSize); }

PacketBytes BuildUserInfo(uint32_t avatar_id, uint32_t class_id, std::string_view name, std::string_view model)
{
    PacketBytes bytes = Head(hxUserInfo, avatar_id, kUserInfoSize);
    PutU32LE(bytes.data() + 8, class_id);
    // Without a zero, find gives npos, the largest size_t, so the limit of 127 wins. A
    // 200-character name fills bytes 12 to 138 and leaves byte 139 as its zero, which PacketFault
    // demands.
    name = name.substr(0, std::min(name.find('\0'), size_t{kUserInfoTextSize - 1}));
    model = model.substr(0, std::min(model.find('\0'), size_t{kUserInfoTextSize - 1}));
    std::memcpy(bytes.data() + 12, name.data(), name.size());
    std::memcpy(bytes.data() + 140, model.data(), model.size());
    return bytes;
}

PacketBytes BuildPing(uint32_t stamp, uint32_t pinger_id)
{
    PacketBytes bytes = Head(hxPing, stamp, kPingSize);
    PutU32LE(bytes.data() + 8, pinger_id);
    return bytes;
}

PacketBytes BuildHandlerData(uint32_t class_id, uint32_t sender_id, int32_t kind, const void* data, int32_t size)
{
    // A negative size, or a size without data, becomes an empty block. This has to come before the
    // casts below, which would turn -1 into a huge length.
    if (size < 0 || (size > 0 && !data))
        size = 0;
    PacketBytes bytes = Head(hxHandlerData, class_id, kHandlerDataHead + static_cast<size_t>(size));
    PutU32LE(bytes.data() + 8, sender_id);
    PutU32LE(bytes.data() + 12, static_cast<uint32_t>(kind));
    PutU32LE(bytes.data() + 16, static_cast<uint32_t>(size));
    if (size > 0)
        std::memcpy(bytes.data() + kHandlerDataHead, data, static_cast<size_t>(size));
    return bytes;
}

PacketBytes BuildPuppetText(std::string_view text)
{
    // The text is not cut to kMaxText here; a receiver using ReadText gets at most its first 255
    // characters.
    return WithText(hxPuppetText, 8, text.substr(0, text.find('\0')), false);
}

PacketBytes BuildLogonRequest(std::string_view logon_text)
{
    logon_text = logon_text.substr(0, std::min(logon_text.find('\0'), kMaxText));
    return WithText(hxLogonRequest, 8, logon_text, true);
}

PacketBytes BuildClientText(uint32_t about_id, std::string_view text)
{
    PacketBytes bytes = WithText(hxClientText, 12, text.substr(0, text.find('\0')), true);
    // WithText leaves bytes 8 to 11 zero because the text starts at 12, so the id is filled in
    // afterwards.
    PutU32LE(bytes.data() + 8, about_id);
    return bytes;
}

PacketBytes BuildLogonDenied(std::string_view reason)
{
    return WithText(hxLogonDenied, 8, reason.substr(0, reason.find('\0')), true);
}

PacketBytes BuildRequestExtendedInfo() { return Head(hxRequestExtendedInfo, kHeadSize, kHeadSize); }

PacketBytes BuildEncrypted(const uint8_t* cipher, size_t size, uint32_t type)
{
    if (!cipher)
        size = 0;
    // The size word counts the head too, so 16 cipher bytes give 24, and a null `cipher` gives a
    // bare head with 8. PacketFault compares this word with the received length.
    PacketBytes bytes = Head(type, static_cast<uint32_t>(kHeadSize + size), kHeadSize + size);
    if (size)
        std::memcpy(bytes.data() + kHeadSize, cipher, size);
    return bytes;
}

PacketBytes BuildPublicKey(const uint8_t* key, size_t size) { return BuildEncrypted(key, size, hxPublicKey); }

PacketBytes BuildCallTo(std::string_view address)
{
    return WithText(hxCallTo, 8, address.substr(0, address.find('\0')), true);
}

PacketBytes CreateLogonInfo(const std::vector<std::string>& texts, uint32_t type)
{
    // The views point into `texts`, so nothing is copied until the total length is known. For "ab"
    // and an empty text the length is 12 + 2 + 2 + 1 = 17, with a count of 1.
    std::vector<std::string_view> kept;
    size_t length = 12;
    for (const std::string& text : texts) {
        std::string_view t = TrimBlank(std::string_view(text).substr(0, text.find('\0')));
        // Cutting at 255 can expose a blank at the new end, hence the second trim.
        t = TrimBlank(t.substr(0, kMaxText));
        if (t.empty())
            continue;
        kept.push_back(t);
        length += 2 + t.size() + 1;
    }
    PacketBytes bytes = Head(type, static_cast<uint32_t>(length), length);
    PutU32LE(bytes.data() + 8, static_cast<uint32_t>(kept.size()));
    size_t at = 12;
    for (std::string_view t : kept) {
        // The stored length includes the closing zero, at most 256, so it fits 16 bits.
        // StringListFault refuses an entry whose last counted byte is not zero.
        PutU16LE(bytes.data() + at, static_cast<uint16_t>(t.size() + 1));
        std::memcpy(bytes.data() + at + 2, t.data(), t.size());
        at += 2 + t.size() + 1;
    }
    return bytes;
}

std::string MakeLogonText(const LogonFields& fields)
{
    std::string type = fields.logon_type.empty() ? std::string("Client") : fields.logon_type;
    for (char& c : type)
        if (c == ' ')
            c = '_';
    std::string text = fields.name + ";" + fields.field2 + ";" + fields.project + ";" + fields.app_class + ";" + type;
    // The cut takes from the end, so an overlong text loses its log-on type first.
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

LogonFields ParseLogonText(std::string_view text)
{
    LogonFields fields;
    std::string* parts[] = {&fields.name, &fields.field2, &fields.project, &fields.app_class, &fields.logon_type};
    for (size_t i = 0; i < 5; ++i) {
        // The fifth field takes all that is left. "a;b" sets name to "a" and field2 to "b", then
        // stops with the others empty; an empty log-on type stays empty and does not become
        // "Client".
        const size_t end = i < 4 ? text.find(';') : std::string_view::npos;
        *parts[i] = std::string(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return fields;
}

// ReadMovementRecord does not call this, so a receiver that needs finite numbers has to ask for
// itself.
bool MovementRecord::IsFinite() const
{
    const float values[] = {position[0],     position[1], position[2], speed,     turn_rate,
                            elevation_rate, clock,       body_height, eye_height};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

uint8_t AngleToByte(float radians)
{
    // The factor is 256 / (2 * pi), so a quarter turn gives 64. A NaN or infinite angle becomes 0
    // below.
    const double scaled = std::nearbyint(static_cast<double>(radians) * 40.74366543152521);
    if (!std::isfinite(scaled))
        return 0;
    // The low byte of the whole number, also for negative ones.
    const double wrapped = std::fmod(scaled, 256.0);
    // Taking the remainder first keeps a huge angle within the range of the int32_t cast. A
    // quarter turn backwards is -64, which becomes 192.
    return static_cast<uint8_t>(static_cast<int32_t>(wrapped < 0 ? wrapped + 256.0 : wrapped) & 0xFF);
}

// The factor is 2 * pi / 256, so the answer lies from 0 up to just below a full turn: 192 gives
// about 4.71, never -1.57.
float ByteToAngle(uint8_t byte) { return static_cast<float>(byte * 0.02454369260617026); }

PacketBytes BuildPuppetUpdate(const MovementRecord& r)
{
    // The full 48 bytes are built for kind 1 as well, although 40 would pass the bounds check.
    PacketBytes bytes = Head(hxPuppetUpdate, r.avatar_id, kMovementSize);
    uint8_t* b = bytes.data();
    b[8] = r.kind;
    b[9] = r.azimuth;
    b[10] = r.elevation;
    b[11] = r.direction;
    PutFloat(b + 12, r.position[0]);
    PutFloat(b + 16, r.position[1]);
    PutFloat(b + 20, r.position[2]);
    PutFloat(b + 24, r.speed);
    PutFloat(b + 28, r.turn_rate);
    PutFloat(b + 32, r.elevation_rate);
    PutFloat(b + 36, r.clock);
    PutFloat(b + 40, r.body_height);
    PutFloat(b + 44, r.eye_height);
    return bytes;
}

std::optional<UserInfo> ReadUserInfo(const ReceivedPacket& packet)
{
    if (!Readable(packet, hxUserInfo))
        return std::nullopt;
    const uint8_t* b = packet.data;
    return UserInfo{GetU32LE(b + 4), GetU32LE(b + 8), TextAt(b, 12, 140), TextAt(b, 140, 268)};
}

std::optional<PingInfo> ReadPing(const ReceivedPacket& packet)
{
    if (!Readable(packet, hxPing))
        return std::nullopt;
    return PingInfo{GetU32LE(packet.data + 4), GetU32LE(packet.data + 8)};
}

std::optional<HandlerData> ReadHandlerData(const ReceivedPacket& packet)
{
    if (!Readable(packet, hxHandlerData))
        return std::nullopt;
    const uint8_t* b = packet.data;
    // The data pointer leads into the packet's own bytes, so it is valid only as long as they are.
    return HandlerData{GetU32LE(b + 4), GetU32LE(b + 8), static_cast<int32_t>(GetU32LE(b + 12)),
                       static_cast<int32_t>(GetU32LE(b + 16)), b + kHandlerDataHead};
}

std::optional<std::string> ReadText(const ReceivedPacket& packet)
{
    // Type() needs at least 4 bytes, so the length is tested before Readable can do it.
    if (packet.length < kHeadSize)
        return std::nullopt;
    const uint32_t type = packet.Type();
    if (type != hxPuppetText && type != hxLogonRequest && type != hxLogonDenied && type != hxCallTo)
        return std::nullopt;
    if (!Readable(packet, type))
        return std::nullopt;
    // A type 10 packet may have bytes after its size word's end. PacketFault has found the zero
    // before that end, so the text stops there.
    const uint32_t end = type == hxLogonDenied ? packet.SizeWord() : packet.length;
    return TextAt(packet.data, 8, end);
}

std::optional<ClientText> ReadClientText(const ReceivedPacket& packet)
{
    if (!Readable(packet, hxClientText))
        return std::nullopt;
    return ClientText{GetU32LE(packet.data + 8), TextAt(packet.data, 12, packet.length)};
}

std::optional<std::vector<std::string>> ReadStringList(const ReceivedPacket& packet)
{
    if (packet.length < kHeadSize || (packet.Type() != hxLogonInfo && packet.Type() != hxExtendedInfo) ||
        !Readable(packet, packet.Type()))
        return std::nullopt;
    std::vector<std::string> strings;
    const uint32_t count = GetU32LE(packet.data + 8);
    uint32_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        // No tests are needed in this loop, since StringListFault has walked the same entries. A
        // size is at least 1, so size - 1 cannot wrap.
        const uint32_t size = GetU16LE(packet.data + at);
        strings.emplace_back(reinterpret_cast<const char*>(packet.data + at + 2), size - 1);
        at += 2 + size;
    }
    return strings;
}

std::optional<MovementRecord> ReadMovementRecord(const ReceivedPacket& packet)
{
    if (!Readable(packet, hxPuppetUpdate))
        return std::nullopt;
    const uint8_t* b = packet.data;
    MovementRecord r;
    r.avatar_id = GetU32LE(b + 4);
    r.kind = b[8];
    r.azimuth = b[9];
    r.elevation = b[10];
    r.direction = b[11];
    for (int i = 0; i < 3; ++i)
        r.position[i] = GetFloat(b + 12 + 4 * i);
    r.speed = GetFloat(b + 24);
    r.turn_rate = GetFloat(b + 28);
    r.elevation_rate = GetFloat(b + 32);
    r.clock = GetFloat(b + 36);
    // A kind 1 packet is only known to have 40 bytes, so reading the heights at 40 and 44 could
    // run past its end.
    if (r.kind != 1) {
        r.body_height = GetFloat(b + 40);
        r.eye_height = GetFloat(b + 44);
    }
    return r;
}

std::optional<Pose> ReadPose(const ReceivedPacket& packet)
{
    if (!Readable(packet, hxPuppetPose))
        return std::nullopt;
    const uint8_t* b = packet.data;
    Pose pose;
    for (int i = 0; i < 3; ++i) {
        // The two triples lie at 8 to 19 and 20 to 31; the three floats after them end at 44,
        // which is kPoseSize.
        pose.position[i] = GetFloat(b + 8 + 4 * i);
        pose.extra[i] = GetFloat(b + 20 + 4 * i);
    }
    pose.azimuth = GetFloat(b + 32);
    pose.elevation = GetFloat(b + 36);
    pose.unused = GetFloat(b + 40);
    return pose;
}

std::optional<Payload> ReadPayload(const ReceivedPacket& packet)
{
    if (packet.length < kHeadSize)
        return std::nullopt;
    const uint32_t type = packet.Type();
    if (type != hxEncrypted && type != hxServerEncrypted && type != hxPublicKey)
        return std::nullopt;
    if (!Readable(packet, type))
        return std::nullopt;
    // Like HandlerData, this points into the packet and owns nothing. A bare head gives size 0.
    return Payload{packet.data + kHeadSize, packet.length - kHeadSize};
}

} // namespace hxsession
