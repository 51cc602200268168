// One packet of every type, made by the builders: the golden-bytes table
// checks them byte by byte, the hostile table breaks them, and the fuzz
// target starts from them (its test program and its seed writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types/LittleEndian.h"
#include "framework/session/SessionPackets.h"

namespace sessiontest {

// The name is the key by which the tests pick a packet, and a lookup takes the first match, so
// each name must be unique. Some tests also leave packets out by name, so a renamed entry must be
// renamed there too.
struct NamedPacket {
    std::string name;
    hxsession::PacketBytes bytes;
};

// The floats are all exact in binary (1.5, -2.0, 1.25 and so on), so the tests can compare whole
// packets byte for byte without a tolerance.
inline hxsession::MovementRecord SampleRecord()
{
    hxsession::MovementRecord r;
    r.avatar_id = 0x00000102;
    r.kind = 3;
    // 252 is the byte for about -0.1 radians: -4 modulo 256.
    r.azimuth = 252;
    r.elevation = 4;
    r.direction = 64;
    r.position[0] = 1.5f;
    r.position[1] = 0.0f;
    r.position[2] = -2.0f;
    r.speed = 1.25f;
    r.turn_rate = 0.5f;
    r.elevation_rate = 0.0f;
    r.clock = 12.0f;
    r.body_height = 0.25f;
    r.eye_height = 1.75f;
    return r;
}

// A pose packet (no builder: no one in the system sends it).
inline hxsession::PacketBytes SamplePose()
{
    // Filled with zeros, so each byte not written below has a known value.
    hxsession::PacketBytes bytes(hxsession::kPoseSize, 0);
    zephTypes::PutU32LE(bytes.data(), hxsession::hxPuppetPose);
    // Written as the bit pattern of the float, since the helper takes an integer.
    zephTypes::PutU32LE(bytes.data() + 8, 0x3F800000u); // x = 1.0
    return bytes;
}

// Every entry must be a packet that passes CheckPacket. A new one is also cut by one byte in the
// hostile table, unless its name is left out there.
inline std::vector<NamedPacket> GoldenPackets()
{
    using namespace hxsession;
    const uint8_t laser[3] = {1, 2, 3};
    const uint8_t cipher[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    const uint8_t key[4] = {6, 2, 0, 0};
    // Differs from the full sample in its kind alone; the tests cut the packet to 40 bytes
    // themselves, the length that kind 1 may have.
    hxsession::MovementRecord short_record = SampleRecord();
    short_record.kind = 1;
    return {
        {"get info", BuildGetInfo()},
        {"pose", SamplePose()},
        {"user info", BuildUserInfo(0x00000102, 0xCAFEBABE, "Anna", "anna.tre")},
        {"ping", BuildPing(1000, 7)},
        {"handler data", BuildHandlerData(0x11223344, 0x00000102, 0x57CEB67A, laser, 3)},
        {"handler data empty", BuildHandlerData(0x11223344, 0x00000102, 5, nullptr, 0)},
        {"puppet text", BuildPuppetText("NAME Anna")},
        {"logon info", CreateLogonInfo({"  AUTHORITY ALLOW * *  ", "", " \t ", "CLIENTPASS x"})},
        {"logon info empty", CreateLogonInfo({})},
        {"logon request", BuildLogonRequest(MakeLogonText({"name", "", "project", "HxProjectApplication", ""}))},
        {"client text", BuildClientText(0x00000102, "SET COLOR red")},
        {"puppet update", BuildPuppetUpdate(SampleRecord())},
        {"puppet update short", BuildPuppetUpdate(short_record)},
        {"logon denied", BuildLogonDenied("Project full")},
        {"request extended info", BuildRequestExtendedInfo()},
        {"extended info", CreateLogonInfo({"AUTHORITY DENY LOCATION *"}, hxExtendedInfo)},
        {"encrypted", BuildEncrypted(cipher, sizeof cipher)},
        {"server encrypted", BuildEncrypted(cipher, sizeof cipher, hxServerEncrypted)},
        {"public key", BuildPublicKey(key, sizeof key)},
        {"public key empty", BuildPublicKey(nullptr, 0)},
        {"call to", BuildCallTo("10.0.0.1")},
    };
}

} // namespace sessiontest
