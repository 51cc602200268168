// net_benchmarks: the session's network path on the loopback interface.
//
// "SocketToAvatar": 50 members, each a network device XoNetworkClientDP81
// logged on to our session server, every one sending a movement record to
// everyone per round; each record the server relays is taken off the
// receiving device and checked and read as the session client will before
// it hands it to the avatar. "records" is the rate of records read by the
// members, "relayed" the rate of packets the server relayed (the same number
// when nothing is lost). Run under `taskset -c 0` to keep members and server
// on one core.
//
// "LogonHandshake": a device joins, exchanges keys with the server (a fresh
// key of its own each time) and sends its log-on request encrypted; the
// time runs until the log-on script it gets back is decrypted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/CryptoBuffer.h"
#include "core/kernel/XoCrypto.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/StrongPtr.h"
#include "framework/session/PacketBounds.h"
#include "framework/session/SessionPackets.h"
#include "plugins/net/SessionServer.h"

namespace {

using namespace hxsession;

constexpr int kMembers = 50;
const uint32_t kApplication = zeph::ClassId("HxApplication");

// Takes the next packet of a device, waiting for it.
XoNetworkDevice::packet_t* Wait(XoNetworkDevice* device)
{
    for (int spins = 0; spins < 10000000; ++spins)
        if (XoNetworkDevice::packet_t* packet = device->GetNextPacket())
            return packet;
    return nullptr;
}

std::unique_ptr<zephnet::SessionServer>& Server()
{
    static std::unique_ptr<zephnet::SessionServer> server;
    return server;
}

std::vector<std::unique_ptr<DevicePtr<XoNetworkDevice>>>& Members()
{
    static std::vector<std::unique_ptr<DevicePtr<XoNetworkDevice>>> members;
    return members;
}

std::string Address() { return "127.0.0.1:" + std::to_string(Server()->Port()); }

bool StartSession()
{
    zephnet::ServerOptions options;
    options.port = 0;
    options.report_to_error_log = false;
    Server() = std::make_unique<zephnet::SessionServer>(options);
    if (!Server()->Start())
        return false;
    for (int i = 0; i < kMembers; ++i) {
        auto device = std::make_unique<DevicePtr<XoNetworkDevice>>();
        if (!device->ObtainByName("XoNetworkClientDP81") ||
            !(*device)->JoinSession(kApplication, Address().c_str()))
            return false;
        const PacketBytes request =
            BuildLogonRequest(MakeLogonText({"member" + std::to_string(i), "", "bench", "HxProjectApplication", ""}));
        (*device)->SendTo(request.data(), static_cast<int32_t>(request.size()), (*device)->GetPlayerID(-1),
                          NET_PRIORITY_GUARANTEED);
        XoNetworkDevice::packet_t* script = Wait(device->get());
        if (!script || script->length < 4 || *static_cast<const uint8_t*>(script->data) != hxLogonInfo)
            return false;
        Members().push_back(std::move(device));
    }
    return true;
}

void SocketToAvatar(benchmark::State& state)
{
    if (Members().empty() && !StartSession()) {
        state.SkipWithError("the loopback session could not be set up");
        return;
    }
    MovementRecord record;
    record.kind = 3;
    record.eye_height = 1.7f;
    const uint64_t relayed_before = Server()->RelayedCount();
    int64_t records = 0;
    for (auto _ : state) {
        for (auto& member : Members()) {
            record.avatar_id = (*member)->GetPlayerID(0);
            record.clock += 0.2f;
            record.position[0] += 0.1f;
            const PacketBytes packet = BuildPuppetUpdate(record);
            (*member)->SendToAll(packet.data(), static_cast<int32_t>(packet.size()), NET_PRIORITY_GUARANTEED);
        }
        // Every member reads the records of the 49 others.
        int64_t expected = static_cast<int64_t>(kMembers) * (kMembers - 1);
        while (expected > 0) {
            for (auto& member : Members()) {
                while (XoNetworkDevice::packet_t* p = (*member)->GetNextPacket()) {
                    const ReceivedPacket packet{static_cast<const uint8_t*>(p->data),
                                                static_cast<uint32_t>(p->length), p->sender};
                    if (p->kind == XoNetworkDevice::PACKET_DATA && CheckPacket(packet)) {
                        if (auto read = ReadMovementRecord(packet)) {
                            benchmark::DoNotOptimize(read->clock);
                            --expected;
                            ++records;
                        }
                    }
                }
            }
        }
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["relayed"] = benchmark::Counter(static_cast<double>(Server()->RelayedCount() - relayed_before),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(SocketToAvatar)->Unit(benchmark::kMillisecond)->UseRealTime();

using Block = zeph::CryptoBuffer;

void LogonHandshake(benchmark::State& state)
{
    if (Members().empty() && !StartSession()) {
        state.SkipWithError("the loopback session could not be set up");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        StrongPtr<XoCrypto> crypto(zeph_cast<XoCrypto>(zeph_CreateClassByName("XoCrypto_CryptoAPI_RSA")));
        DevicePtr<XoNetworkDevice> device;
        if (!crypto || !device.ObtainByName("XoNetworkClientDP81") ||
            !device->JoinSession(kApplication, Address().c_str())) {
            state.SkipWithError("no crypto service or no join");
            return;
        }
        const uint32_t server = device->GetPlayerID(-1);
        Block own;
        crypto->GetPublicKey(own);
        PacketBytes packet = BuildPublicKey(own.data, static_cast<size_t>(own.size));
        device->SendTo(packet.data(), static_cast<int32_t>(packet.size()), server, NET_PRIORITY_GUARANTEED);
        XoNetworkDevice::packet_t* answer = Wait(device);
        if (!answer || answer->length <= 8) {
            state.SkipWithError("no server key");
            return;
        }
        Block key(static_cast<const uint8_t*>(answer->data) + 8, static_cast<size_t>(answer->length) - 8);
        packet = BuildLogonRequest(MakeLogonText({"guest" + std::to_string(n++), "", "bench", "HxProjectApplication", ""}));
        Block plain(packet.data(), packet.size());
        Block cipher;
        crypto->EncryptWithKey(plain, cipher, key);
        packet = BuildEncrypted(cipher.data, static_cast<size_t>(cipher.size));
        device->SendTo(packet.data(), static_cast<int32_t>(packet.size()), server, NET_PRIORITY_GUARANTEED);
        answer = Wait(device);
        if (!answer || answer->length <= 8) {
            state.SkipWithError("no log-on script");
            return;
        }
        Block sealed(static_cast<const uint8_t*>(answer->data) + 8, static_cast<size_t>(answer->length) - 8);
        Block script;
        if (!crypto->Decrypt(sealed, script)) {
            state.SkipWithError("the script does not decrypt");
            return;
        }
        device->LeaveSession();
    }
}
BENCHMARK(LogonHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    zeph_Init();
    if (!zeph_LoadPlugIn("zephNet") || !zeph_LoadPlugIn("zephRSA")) {
        std::fprintf(stderr, "the plug-ins zephNet and zephRSA must lie beside libzephCore.so\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    Members().clear();
    Server().reset();
    zeph_Deinit();
    benchmark::Shutdown();
    return 0;
}
