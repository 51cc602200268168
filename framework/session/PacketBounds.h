// The bounds every received session packet must keep before anything reads
// it: a minimum length per type, size words that agree with the received
// length, counts and string lengths that stay inside the packet, texts that
// end inside their field. A packet that breaks them is dropped with one
// warning naming its type, length and sender. The session client checks
// every packet it receives (and the inner packet of an hxEncrypted one
// against its decrypted length); the session server checks those it
// handles itself.
#pragma once

#include <cstdint>
#include <string>

#include "framework/session/SessionPackets.h"

namespace hxsession {

// Why the bytes break their type's bounds; empty when they keep them.
// `inner`: the packet came out of an hxEncrypted packet, where types 13 and
// 14 may not nest. Types above 16 need only the head.
std::string PacketFault(const uint8_t* data, uint32_t length, bool inner = false);

// The warning for a dropped packet.
std::string DroppedPacketText(const ReceivedPacket& packet, const std::string& fault);

// True when the packet keeps its bounds. Otherwise one warning goes to the
// error log (and into `warning` when given) and the answer is false.
bool CheckPacket(const ReceivedPacket& packet, bool inner = false, std::string* warning = nullptr);

} // namespace hxsession
