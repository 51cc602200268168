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
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
