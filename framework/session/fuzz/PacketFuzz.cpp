// libFuzzer target for the session packets as a member receives them: the
// bounds check, then every reader of the packet's type; the bytes of an
// encrypted packet are also taken as the decrypted inner packet (checked as
// one, so types 13 and 14 may not nest). Built and run by
// scripts/fuzz-session.sh; run over fixed inputs by session_fuzz_tests in
// every build.
#include <cstddef>
#include <cstdint>

#include "framework/session/PacketBounds.h"
#include "framework/session/SessionPackets.h"

namespace {

void ReadAll(const hxsession::ReceivedPacket& packet, bool inner)
{
    using namespace hxsession;
    if (!PacketFault(packet.data, packet.length, inner).empty())
        return;
    switch (packet.Type()) {
    case hxPuppetPose:
        ReadPose(packet);
        break;
    case hxUserInfo:
        ReadUserInfo(packet);
        break;
    case hxPing:
        ReadPing(packet);
        break;
    case hxHandlerData:
        if (auto data = ReadHandlerData(packet)) {
            // The handler reads its n bytes.
            volatile uint8_t sum = 0;
            for (int32_t i = 0; i < data->size; ++i)
                sum = static_cast<uint8_t>(sum + data->data[i]);
        }
        break;
    case hxLogonRequest:
        if (auto text = ReadText(packet))
            ParseLogonText(*text);
        break;
    case hxPuppetText:
    case hxLogonDenied:
    case hxCallTo:
        ReadText(packet);
        break;
    case hxClientText:
        ReadClientText(packet);
        break;
    case hxPuppetUpdate:
        ReadMovementRecord(packet);
        break;
    case hxLogonInfo:
    case hxExtendedInfo:
        ReadStringList(packet);
        break;
    case hxEncrypted:
    case hxServerEncrypted:
        if (auto payload = ReadPayload(packet))
            ReadAll({payload->data, payload->size, packet.sender}, true);
        break;
    case hxPublicKey:
        ReadPayload(packet);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
        return 0;
    ReadAll({data, static_cast<uint32_t>(size), 0x00000102}, false);
    return 0;
}
