// The wire format of the multi-user session: every message between a viewer,
// the session server and the other viewers is one packet, an 8-byte head
// (u32 type, u32 size word) and the type's data, all little-endian. This
// file holds the packet types, the builders the senders use and the bounded
// readers of received packets; PacketBounds.h decides whether a received
// packet may be read at all. The session client, the avatars and the session
// server all use these, so the byte layout lives in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/Trim.h"

namespace hxsession {

// The packet types 0 to 16; higher types travel to the application.
enum hxPacketType : uint32_t {
    hxGetInfo = 0,
    hxPuppetPose = 1,
    hxUserInfo = 2,
    hxPing = 3,
    hxHandlerData = 4,
    hxPuppetText = 5,
    hxLogonInfo = 6,
    hxLogonRequest = 7,
    hxClientText = 8,
    hxPuppetUpdate = 9,
    hxLogonDenied = 10,
    hxRequestExtendedInfo = 11,
    hxExtendedInfo = 12,
    hxEncrypted = 13,
    hxServerEncrypted = 14,
    hxPublicKey = 15,
    hxCallTo = 16,
};
inline constexpr uint32_t kLastPacketType = hxCallTo;

// The head of every packet, as it lies at the start of the bytes.
struct hxpacket_t {
    uint32_t type;
    uint32_t size;
};
inline constexpr uint32_t kHeadSize = 8;

// Fixed lengths.
inline constexpr uint32_t kUserInfoSize = 268;
inline constexpr uint32_t kUserInfoTextSize = 128; // name at 12, model at 140
inline constexpr uint32_t kPingSize = 12;
inline constexpr uint32_t kHandlerDataHead = 20;
inline constexpr uint32_t kPoseSize = 44;
inline constexpr uint32_t kMovementShortSize = 40;
inline constexpr uint32_t kMovementSize = 48;

// The longest text a receiver copies out of a text packet, and the longest
// log-on text and string-list entry a sender builds.
inline constexpr size_t kMaxText = 255;

// A built packet, head included; its size is the length handed to the
// network device.
using PacketBytes = std::vector<uint8_t>;

// One received packet as it is handed on: its bytes, the length it arrived
// with and the member id of its true sender. Receivers read no byte at or
// past `length`.
struct ReceivedPacket {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t sender = 0;

    // The type word; only for packets of at least 4 bytes.
    uint32_t Type() const;
    // The size word; only for packets of at least 8 bytes.
    uint32_t SizeWord() const;
};

// Types a member takes only from the server's member id.
bool IsServerOnlyType(uint32_t type);

using zephTypes::TrimBlank;

// --- Builders -------------------------------------------------------------

PacketBytes BuildGetInfo();
// Name and model file name are cut to 127 characters.
PacketBytes BuildUserInfo(uint32_t avatar_id, uint32_t class_id, std::string_view name, std::string_view model);
PacketBytes BuildPing(uint32_t stamp, uint32_t pinger_id);
// n = data.size(); the size word holds the handler's class id.
PacketBytes BuildHandlerData(uint32_t class_id, uint32_t sender_id, int32_t kind, const void* data, int32_t size);
// Type 5, size word 0, the text with its zero: length text + 9.
PacketBytes BuildPuppetText(std::string_view text);
// Type 7 with the log-on text (cut to 255).
PacketBytes BuildLogonRequest(std::string_view logon_text);
// Type 8: the member the text is about, then the text.
PacketBytes BuildClientText(uint32_t about_id, std::string_view text);
// Type 10 with the reason.
PacketBytes BuildLogonDenied(std::string_view reason);
PacketBytes BuildRequestExtendedInfo();
// Types 13 and 14: a head and opaque cipher bytes.
PacketBytes BuildEncrypted(const uint8_t* cipher, size_t size, uint32_t type = hxEncrypted);
// Type 15: a head and an exported public-key block (empty: no key).
PacketBytes BuildPublicKey(const uint8_t* key, size_t size);
// Type 16 with the caller's own address.
PacketBytes BuildCallTo(std::string_view address);

// The string list of types 6 and 12: every text trimmed of bytes up to blank
// at both ends and cut to 255 characters; empty ones are left out. The
// sender of type 12 passes that type.
PacketBytes CreateLogonInfo(const std::vector<std::string>& texts, uint32_t type = hxLogonInfo);

// The five fields of the log-on text.
struct LogonFields {
    std::string name;
    std::string field2; // always empty in this system
    std::string project;
    std::string app_class;
    std::string logon_type; // empty: "Client"
};
// The fields joined by ";"; blanks in the log-on type become "_"; the whole
// text is cut to 255 characters.
std::string MakeLogonText(const LogonFields& fields);
// The server's reading: the fields up to the first four ";" (missing ones
// empty; the last field keeps any further ";").
LogonFields ParseLogonText(std::string_view text);

// --- The avatar's movement record (type 9) ---------------------------------

struct MovementRecord {
    uint32_t avatar_id = 0;
    uint8_t kind = 0; // 1 short (40 bytes count), 2 full, 3 full with eye height
    uint8_t azimuth = 0; // 1/256 of a turn
    uint8_t elevation = 0;
    uint8_t direction = 0;
    float position[3] = {0, 0, 0};
    float speed = 0;
    float turn_rate = 0;
    float elevation_rate = 0;
    float clock = 0;
    float body_height = 0;
    float eye_height = 0;

    // All nine floats finite.
    bool IsFinite() const;
};

// An angle in radians as the byte of a record (round half to even, modulo
// 256), and back.
uint8_t AngleToByte(float radians);
float ByteToAngle(uint8_t byte);

// 48 bytes, type 9.
PacketBytes BuildPuppetUpdate(const MovementRecord& record);

// --- Readers --------------------------------------------------------------
// Each answers nothing for a packet that breaks its type's bounds.

struct UserInfo {
    uint32_t avatar_id = 0;
    uint32_t class_id = 0;
    std::string name;
    std::string model;
};
std::optional<UserInfo> ReadUserInfo(const ReceivedPacket& packet);

struct PingInfo {
    uint32_t stamp = 0;
    uint32_t pinger_id = 0;
};
std::optional<PingInfo> ReadPing(const ReceivedPacket& packet);

struct HandlerData {
    uint32_t class_id = 0;
    uint32_t sender_id = 0;
    int32_t kind = 0;
    int32_t size = 0; // n, within the packet
    const uint8_t* data = nullptr;
};
std::optional<HandlerData> ReadHandlerData(const ReceivedPacket& packet);

// The text at 8 of types 5, 7, 10 and 16 (up to its zero, at most 255
// characters).
std::optional<std::string> ReadText(const ReceivedPacket& packet);

struct ClientText {
    uint32_t about_id = 0;
    std::string text;
};
std::optional<ClientText> ReadClientText(const ReceivedPacket& packet);

// The strings of types 6 and 12, in order.
std::optional<std::vector<std::string>> ReadStringList(const ReceivedPacket& packet);

// Kind 1 fills only the first 40 bytes (body and eye height stay 0).
std::optional<MovementRecord> ReadMovementRecord(const ReceivedPacket& packet);

struct Pose {
    float position[3] = {0, 0, 0};
    float extra[3] = {0, 0, 0};
    float azimuth = 0;
    float elevation = 0;
    float unused = 0;
};
std::optional<Pose> ReadPose(const ReceivedPacket& packet);

// The opaque bytes after the head of types 13, 14 and 15.
struct Payload {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};
std::optional<Payload> ReadPayload(const ReceivedPacket& packet);

} // namespace hxsession
