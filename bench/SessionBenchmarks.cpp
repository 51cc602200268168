// session_benchmarks: the session client's log-on on the loopback interface.
//
// "Logon": a scripted session's client (HxMultiUser) logs on to our session
// server: it joins, makes a fresh key (a new crypto object at every log-on),
// exchanges keys, sends its request encrypted and runs the log-on script it
// gets back; the time runs from the call of Logon until the client is
// logged on (HXMSG_LOGGED_ON is announced at that moment), the frames that
// drain its packets included. The log-off between log-ons is not timed.
// Goal: under 200 ms.
//
// "Extrapolate": one frame of 100 remote avatars following their movement
// records (each on its own arc, correcting onto it). Goal: under 0.2 ms a
// frame.
//
// "SocketToAvatar": 50 other members (network devices XoNetworkClientDP81,
// logged on to the server) each have an avatar in the session's client;
// every round each sends a movement record to the client, the server relays
// it, and the client takes it off its device, checks it and hands it to the
// member's avatar. "records" is the rate of records the avatars took,
// "relayed" the rate of packets the server relayed. Run pinned to one core
// (`taskset -c 7`): members, server and client then share it. Goal: at
// least 50,000 records a second, as many relayed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/StrongPtr.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/session/SessionPackets.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "plugins/net/SessionServer.h"

namespace {

struct Run {
    std::unique_ptr<zephnet::SessionServer> server;
    std::unique_ptr<hxtest::Session> session;
};
Run g_run;

void Logon(benchmark::State& state)
{
    HxTestApplication* app = g_run.session->App();
    HxMultiUser* client = app->GetMultiUser();
    const std::string address = "127.0.0.1:" + std::to_string(g_run.server->Port());
    int n = 0;
    for (auto _ : state) {
        // A name of its own each time: the server may not yet have seen the
        // last connection close.
        const std::string name = "bench" + std::to_string(n++);
        if (!client->Logon(name.c_str(), address.c_str(), nullptr, nullptr)) {
            state.SkipWithError("no join");
            return;
        }
        int frames = 0;
        while (!client->IsLoggedOn() && !app->ShouldQuit() && frames < 1000000) {
            app->DoFrame();
            ++frames;
        }
        if (!client->IsLoggedOn()) {
            state.SkipWithError("not logged on");
            return;
        }
        state.PauseTiming();
        client->Logoff();
        state.ResumeTiming();
    }
}
BENCHMARK(Logon)->Unit(benchmark::kMillisecond)->UseRealTime();

void Extrapolate(benchmark::State& state)
{
    std::vector<StrongPtr<HxModelPuppet>> avatars;
    for (int i = 0; i < 100; ++i) {
        StrongPtr<HxModelPuppet> avatar(new HxModelPuppet);
        hxsession::MovementRecord r;
        r.avatar_id = static_cast<uint32_t>(i + 1);
        r.kind = 3;
        r.direction = static_cast<uint8_t>(i * 7);
        r.position[0] = static_cast<float>(i % 10);
        r.position[2] = static_cast<float>(i / 10) + 0.5f;
        r.speed = 1.4f;
        r.turn_rate = i % 2 ? 0.3f : 0.0f;
        r.clock = 1.0f;
        r.eye_height = 1.7f;
        const hxsession::PacketBytes bytes = hxsession::BuildPuppetUpdate(r);
        hxpacket_t packet;
        packet.type = hxpacket_t::kPuppetUpdate;
        packet.size = r.avatar_id;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        packet.sender = r.avatar_id;
        avatar->OnPacket(r.avatar_id, &packet);
        avatars.push_back(avatar);
    }
    for (auto _ : state)
        for (const StrongPtr<HxModelPuppet>& avatar : avatars)
            avatar->Extrapolate(0.02f);
}
BENCHMARK(Extrapolate)->Unit(benchmark::kMicrosecond);

void SocketToAvatar(benchmark::State& state)
{
    constexpr int kMembers = 50;
    HxTestApplication* app = g_run.session->App();
    HxMultiUser* client = app->GetMultiUser();
    const std::string address = "127.0.0.1:" + std::to_string(g_run.server->Port());
    static int logons = 0;
    const std::string name = "viewer" + std::to_string(logons++);
    if (!client->Logon(name.c_str(), address.c_str(), nullptr, nullptr)) {
        state.SkipWithError("no join");
        return;
    }
    for (int frames = 0; !client->IsLoggedOn() && frames < 1000000; ++frames)
        app->DoFrame();
    const uint32_t viewer = client->GetOwnID();
    std::vector<std::unique_ptr<DevicePtr<XoNetworkDevice>>> members;
    // What the client sends the members (its information requests) is
    // taken off their devices, so that nothing backs up.
    auto drain = [&] {
        for (auto& member : members)
            while ((*member)->GetNextPacket()) {
            }
    };
    for (int i = 0; i < kMembers && client->IsLoggedOn(); ++i) {
        auto device = std::make_unique<DevicePtr<XoNetworkDevice>>();
        if (!device->ObtainByName("XoNetworkClientDP81") ||
            !(*device)->JoinSession(HxApplication::_ID, address.c_str()))
            break;
        const std::string member = "member" + std::to_string(i);
        const hxsession::PacketBytes request = hxsession::BuildLogonRequest(
            hxsession::MakeLogonText({member, "", "bench", "HxTestApplication", ""}));
        XoNetworkDevice* d = device->get();
        d->SendTo(request.data(), static_cast<int32_t>(request.size()), d->GetPlayerID(-1), NET_PRIORITY_GUARANTEED);
        const hxsession::PacketBytes info = hxsession::BuildUserInfo(d->GetPlayerID(0), HxModelPuppet::_ID, member, "");
        d->SendTo(info.data(), static_cast<int32_t>(info.size()), viewer, NET_PRIORITY_GUARANTEED);
        members.push_back(std::move(device));
    }
    for (int spins = 0; client->GetClientCount() < kMembers && spins < 10000000; ++spins) {
        client->HandleNetworkPackets();
        drain();
    }
    std::vector<HxModelPuppet*> avatars;
    for (int32_t i = 0; i < client->GetClientCount(); ++i)
        if (auto* avatar = zeph_cast<HxModelPuppet>(client->GetClientNo(i)))
            avatars.push_back(avatar);
    if (static_cast<int>(avatars.size()) != kMembers || static_cast<int>(members.size()) != kMembers) {
        state.SkipWithError("the members' avatars were not made");
    } else {
        hxsession::MovementRecord record;
        record.kind = 3;
        record.eye_height = 1.7f;
        const uint64_t relayed_before = g_run.server->RelayedCount();
        int64_t records = 0;
        for (auto _ : state) {
            record.clock += 0.2f;
            record.position[0] += 0.1f;
            for (auto& member : members) {
                record.avatar_id = (*member)->GetPlayerID(0);
                const hxsession::PacketBytes packet = hxsession::BuildPuppetUpdate(record);
                (*member)->SendTo(packet.data(), static_cast<int32_t>(packet.size()), viewer,
                                  NET_PRIORITY_GUARANTEED);
            }
            // Until every avatar has this round's record.
            size_t taken = 0;
            for (int spins = 0; taken < avatars.size() && spins < 10000000; ++spins) {
                client->HandleNetworkPackets();
                const size_t before = taken;
                while (taken < avatars.size() && avatars[taken]->GetRecord().clock == record.clock)
                    ++taken;
                // Nothing new: the server (on the same core) has the turn.
                if (taken == before)
                    std::this_thread::yield();
            }
            if (taken < avatars.size()) {
                state.SkipWithError("records were lost");
                break;
            }
            records += kMembers;
        }
        state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
        state.counters["relayed"] = benchmark::Counter(
            static_cast<double>(g_run.server->RelayedCount() - relayed_before), benchmark::Counter::kIsRate);
    }
    members.clear();
    client->Logoff();
}
BENCHMARK(SocketToAvatar)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    hxtest::Harness harness({});
    std::string error;
    if (!harness.Start(error)) {
        std::fprintf(stderr, "session_benchmarks: %s\n", error.c_str());
        return 1;
    }
    int result = 1;
    if (zeph_LoadPlugIn("zephNet") && zeph_LoadPlugIn("zephRSA")) {
        zephnet::ServerOptions options;
        options.port = 0;
        options.report_to_error_log = false;
        g_run.server = std::make_unique<zephnet::SessionServer>(options);
        g_run.session = std::make_unique<hxtest::Session>();
        if (g_run.server->Start() && g_run.session->Begin()) {
            benchmark::RunSpecifiedBenchmarks();
            result = 0;
        }
    } else {
        std::fprintf(stderr, "session_benchmarks: the plug-ins zephNet and zephRSA must lie beside libzephCore.so\n");
    }
    benchmark::Shutdown();
    g_run.session.reset();
    g_run.server.reset();
    harness.Stop();
    return result;
}
