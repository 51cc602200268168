// A session packet as the session client hands it on to the avatars, the
// input handlers and the application: the packet's type and size words,
// and with them the whole packet as it arrived (head included), the length
// it arrived with and the member id of its true sender. The client checks
// every packet against its type's bounds (framework/session/PacketBounds.h)
// before it hands it on, so a receiver may read the type's fields; it reads
// no byte at or past `length`, and reads variable parts (texts, counts,
// handler data) through the bounded readers of framework/session, which
// take Received().
//
// A packet made inside the process with only a head (a test, the
// application's own calls) has no bytes: data is null and length 0.
#pragma once

#include <cstdint>

#include "framework/session/SessionPackets.h"

struct hxpacket_t {
    enum type_t : uint32_t {
        kGetInfo = hxsession::hxGetInfo,
        kPuppetPose = hxsession::hxPuppetPose,
        kUserInfo = hxsession::hxUserInfo,
        kPing = hxsession::hxPing,
        kHandlerData = hxsession::hxHandlerData,
        kPuppetText = hxsession::hxPuppetText,
        kLogonInfo = hxsession::hxLogonInfo,
        kLogonRequest = hxsession::hxLogonRequest,
        kClientText = hxsession::hxClientText,
        kPuppetUpdate = hxsession::hxPuppetUpdate,
        kLogonDenied = hxsession::hxLogonDenied,
        kRequestExtendedInfo = hxsession::hxRequestExtendedInfo,
        kExtendedInfo = hxsession::hxExtendedInfo,
        kEncrypted = hxsession::hxEncrypted,
        kServerEncrypted = hxsession::hxServerEncrypted,
        kPublicKey = hxsession::hxPublicKey,
        kCallTo = hxsession::hxCallTo,
    };
    static constexpr uint32_t kHeadSize = hxsession::kHeadSize;

    uint32_t type = 0;
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t sender = 0;

    // For the bounded readers of framework/session.
    hxsession::ReceivedPacket Received() const { return {data, length, sender}; }
};
