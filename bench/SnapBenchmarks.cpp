// snap_benchmarks: a snapshot stalls the frame it is taken in. Scene S1 of
// ../shared/perf is drawn by the OpenGL device in an 800 x 600 window
// through a scripted session's user, whose camera follows the benchmark
// orbit; the image saver then times, after a fresh frame each,
//   "SNAPDIALOG 0"   the save dialog answered by a script with a file name:
//                    grab, JPEG export, the file replaced whole
//   "SNAPTOTEMP"     grab, JPEG export into a private temporary file,
//                    announced through the user's input chain and removed
// from the command to its return.
//
//   snap_benchmarks [--picture=FILE.jpg] [benchmark options]
//
// --picture keeps the last snapshot of "SNAPDIALOG 0" there.
// Run it on a display: bench/run-snap-benchmarks.sh starts a private Xvfb.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/GLScene.h"
#include "bench/PerfScenes.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/testing/TempDir.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "platform/SaveDialog.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    std::unique_ptr<hxtest::Session> session;
    StrongPtr<XoGroup> scene;
    XoCamera* camera = nullptr;
    zeph_bench::Orbit orbit;
    int frame = 0;
    fs::path folder;
    std::string picture;
};

Run g_run;

bool Prepare(Run& run)
{
    const std::string path = zeph_bench::SceneDir() + "/s1_terrain.scnb";
    zeph_bench::SceneFile file;
    if (!zeph_bench::EnsureScene(path) || !zeph_bench::LoadScene(path, file) || file.objects.empty()) {
        std::fprintf(stderr, "snap_benchmarks: scene %s cannot be generated or read\n", path.c_str());
        return false;
    }
    hxtest::SessionOptions options;
    options.variables = {{"Modules", "HxImageSaver"}};
    run.session = std::make_unique<hxtest::Session>(options);
    if (!run.session->Begin()) {
        std::fprintf(stderr, "snap_benchmarks: the session did not start\n");
        return false;
    }
    HxUser* user = run.session->User();
    XoRenderTarget* target = user->GetSpectator()->GetVideoDevice();
    if (!target || !target->IsOpen()) {
        std::fprintf(stderr, "snap_benchmarks: the OpenGL device did not open\n");
        return false;
    }
    run.scene = zeph_bench::BuildScene(file, zeph_bench::SceneDir() + "/s1_terrain.bmp", false);
    run.scene->SetParent(run.session->World());
    // The puppet's camera on the orbit, its root at the origin.
    HxPuppet* puppet = user->GetPuppet();
    puppet->GetRoot()->MoveTo(0.0f, 0.0f, 0.0f);
    run.camera = puppet->GetCamera();
    run.orbit.Fit(file, run.camera);
    run.orbit.Place(run.camera, 0);
    // Clear colour (0.2, 0.2, 0.3).
    user->GetSpectator()->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF33334Cu));
    run.session->App()->DoFrame();
    return true;
}

// A new frame, then the command timed.
template <class Before>
void Snap(benchmark::State& state, const char* command, Before before)
{
    Run& run = g_run;
    HxUser* user = run.session->User();
    for (auto _ : state) {
        run.orbit.Place(run.camera, ++run.frame);
        run.session->App()->DoFrame();
        before();
        const auto start = std::chrono::steady_clock::now();
        user->OnText(command, HxOrigin::Local);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_SnapDialog(benchmark::State& state)
{
    const fs::path file = g_run.folder / "snapshot.jpg";
    zeph::platform::SaveDialogScript dialog;
    Snap(state, "SNAPDIALOG 0", [&] { dialog.Answer(file.string()); });
    std::error_code ec;
    state.counters["file_kB"] = static_cast<double>(fs::file_size(file, ec)) / 1024.0;
    if (!g_run.picture.empty())
        fs::copy_file(file, g_run.picture, fs::copy_options::overwrite_existing, ec);
}

void BM_SnapToTemp(benchmark::State& state)
{
    Snap(state, "SNAPTOTEMP", [] {});
}

} // namespace

int main(int argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--picture=", 10) == 0)
            g_run.picture = fs::absolute(argv[i] + 10).string();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const zeph::testing::TempDir made("zeph-snapbench");
    if (made.path().empty()) {
        std::perror("snap_benchmarks: temporary folder");
        return 1;
    }
    g_run.folder = made.path();

    hxtest::Harness harness({.gl = true, .screenshots = g_run.folder});
    std::string error;
    if (!harness.Start(error)) {
        std::fprintf(stderr, "snap_benchmarks: %s\n", error.c_str());
        return 1;
    }
    int result = 0;
    if (Prepare(g_run)) {
        benchmark::AddCustomContext("scene", "S1, 800x600");
        for (auto* b : {benchmark::RegisterBenchmark("SNAPDIALOG_0", BM_SnapDialog),
                        benchmark::RegisterBenchmark("SNAPTOTEMP", BM_SnapToTemp)})
            b->UseManualTime()->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true)->Unit(
                benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
    } else {
        result = 1;
    }
    benchmark::Shutdown();
    g_run.scene = nullptr;
    g_run.session.reset();
    harness.Stop();
    return result;
}
