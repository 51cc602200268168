// The head of a session packet: a 32-bit type and a 32-bit word that is the
// whole packet's length (the 8-byte head included) for most types; the
// type's data follows the head. Packets arrive as bytes of the network
// device, little-endian, and are read field by field.
#pragma once

#include <cstdint>

struct hxpacket_t {
    enum type_t : uint32_t {
        kGetInfo = 0,
        kPuppetPose = 1,
        kUserInfo = 2,
        kPing = 3,
        kHandlerData = 4,
        kPuppetText = 5,
        kLogonInfo = 6,
        kLogonRequest = 7,
        kClientText = 8,
        kPuppetUpdate = 9,
        kLogonDenied = 10,
        kRequestExtendedInfo = 11,
        kExtendedInfo = 12,
        kEncrypted = 13,
        kServerEncrypted = 14,
        kPublicKey = 15,
        kCallTo = 16,
    };
    static constexpr uint32_t kHeadSize = 8;

    uint32_t type = 0;
    uint32_t size = 0;
};
static_assert(sizeof(hxpacket_t) == hxpacket_t::kHeadSize);
