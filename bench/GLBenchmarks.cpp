// gl_benchmarks: the benchmark scenes S1 and S2 (../shared/perf) drawn by
// the OpenGL device through the engine and a spectator, in an 800 x 600
// window, the camera orbiting the scene as the benchmark conditions
// prescribe. One scene per process, since the first figure runs from the
// process's start: the time to the first presented frame (loading the
// scene, making window and context included) and the median frame time
// over one orbit of 300 frames after it.
//
//   gl_benchmarks --scene=S1|S2 [--heap=keep|trim] [--defaults]
//                 [--picture=FILE.pam] [--frames=N] [--warmup=N] [benchmark options]
//
// --heap=keep (the default) keeps freed heap in the process, as the viewer
// does: glibc otherwise hands it back to the kernel after every frame and
// the driver faults the same pages in again in the next. Run it on a display
// (bench/run-gl-benchmarks.sh starts a private Xvfb and runs all four).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/GLScene.h"
#include "bench/PerfScenes.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/Zeph.h"
#include "core/object/StrongPtr.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/testing/TempDir.h"
#include "platform/Heap.h"
#include "platform/MessageBox.h"

using zeph_bench::SceneFile;

namespace {

// --defaults: S1's texture as the device makes it by default: compressed
// (it is 1024 pixels square), mip-mapped and filtered with the driver's
// highest anisotropy. Without it the texture is uploaded as the plain GLX
// program uploads it (uncompressed, no mip-maps): the software renderer
// decodes compressed texels and filters anisotropically on the processor,
// at several times the cost of the whole rest of the frame.
bool g_defaults = false;

struct Run {
    std::string scene = "S2";
    bool keepHeap = true;
    std::string picture; // the first frame is written there (PAM)
    StrongPtr<XoGroup> root;
    XoCamera* camera = nullptr;
    StrongPtr<XoBasicSpectator> spectator;
    zeph_bench::Orbit orbit;
    int frame = 0;
    double firstFrame = 0.0;
    int frames = 300; // --frames: fewer for a profiler's run
    int warmup = 0;   // --warmup: frames drawn before the timed ones, for a profiler's run
};

Run g_run;


// With ZEPH_BENCH_PHASES set, the time since the start at each step of the
// set-up goes to standard error.
void Phase(const char* name)
{
    static const bool on = std::getenv("ZEPH_BENCH_PHASES") != nullptr;
    if (on)
        std::fprintf(stderr, "%7.3f s  %s\n", zeph_bench::SecondsSinceStart(), name);
}

bool Prepare(Run& run)
{
    Phase("set-up");
    const std::string name = run.scene == "S1" ? "s1_terrain.scnb" : "s2_boxes.scnb";
    const std::string path = zeph_bench::SceneDir() + "/" + name;
    SceneFile file;
    if (!zeph_bench::EnsureScene(path) || !zeph_bench::LoadScene(path, file) || file.objects.empty()) {
        std::fprintf(stderr, "gl_benchmarks: scene %s cannot be generated or read\n", path.c_str());
        return false;
    }
    Phase("scene file read");
    if (!zeph_LoadPlugIn("RT_GL") || !zeph_LoadPlugIn("zephIO")) {
        std::fprintf(stderr, "gl_benchmarks: RT_GL.plug or zephIO.plug not found\n");
        return false;
    }
    Phase("plug-in loaded");
    run.root = zeph_bench::BuildScene(
        file, run.scene == "S1" ? zeph_bench::SceneDir() + "/s1_terrain.bmp" : std::string(), g_defaults);
    Phase("scene built");
    run.camera = new XoCamera("camera", run.root);
    run.orbit.Fit(file, run.camera);
    run.orbit.Place(run.camera, 0);

    run.spectator = new XoBasicSpectator;
    run.spectator->SetCamera(run.camera);
    // Clear colour (0.2, 0.2, 0.3).
    run.spectator->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF33334Cu));
    run.spectator->RegisterWithService();
    {
        // The software renderer's warning goes nowhere.
        zeph::platform::MessageBoxCapture boxes;
        if (!run.spectator->Enable()) {
            std::fprintf(stderr, "gl_benchmarks: the spectator has no render target\n");
            return false;
        }
        Phase("spectator enabled");
        zeph_DoFrame();
        Phase("first frame drawn");
    }
    XoRenderTarget* target = run.spectator->GetVideoDevice();
    if (!target || !target->IsOpen()) {
        std::fprintf(stderr, "gl_benchmarks: the render target did not open\n");
        return false;
    }
    if (!run.picture.empty()) {
        if (auto grab = target->GrabBitmapFull()) {
            std::ofstream out(run.picture, std::ios::binary);
            out << "P7\nWIDTH " << grab->GetWidth() << "\nHEIGHT " << grab->GetHeight()
                << "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
            for (int32_t y = 0; y < grab->GetHeight(); ++y)
                for (int32_t x = 0; x < grab->GetWidth(); ++x) {
                    const zephTypes::Color32 c = grab->GetPixel(x, y);
                    const char rgb[3] = {static_cast<char>(c.R()), static_cast<char>(c.G()), static_cast<char>(c.B())};
                    out.write(rgb, 3);
                }
        }
    }
    // The engine would show it at the start of the next frame.
    target->Present();
    run.firstFrame = zeph_bench::SecondsSinceStart();
    run.frame = 1;
    for (int i = 0; i < run.warmup; ++i) {
        run.orbit.Place(run.camera, run.frame++);
        zeph_DoFrame();
    }
    return true;
}

void BM_Orbit(benchmark::State& state)
{
    Run& run = g_run;
    for (auto _ : state) {
        run.orbit.Place(run.camera, run.frame++);
        const auto start = std::chrono::steady_clock::now();
        zeph_DoFrame();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["first_frame_s"] = run.firstFrame;
}

} // namespace

int main(int argc, char** argv)
{
    // Our own options first, before anything allocates much.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scene=", 8) == 0)
            g_run.scene = argv[i] + 8;
        else if (std::strncmp(argv[i], "--picture=", 10) == 0)
            g_run.picture = argv[i] + 10;
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            g_run.frames = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--warmup=", 9) == 0)
            g_run.warmup = std::max(0, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--defaults") == 0)
            g_defaults = true;
        else if (std::strcmp(argv[i], "--heap=trim") == 0)
            g_run.keepHeap = false;
        else if (std::strcmp(argv[i], "--heap=keep") == 0)
            g_run.keepHeap = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (g_run.keepHeap)
        zeph::platform::KeepHeap(); // as the viewer keeps it
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const zeph::testing::TempDir dir("zeph-glbench");
    if (dir.path().empty()) {
        std::perror("gl_benchmarks: temporary folder");
        return 1;
    }
    const std::string settings = dir / "zeph.ini";
    std::ofstream(settings) << "[XoOpenGLRenderer]\nWidth=800\nHeight=600\n"
                            << (g_defaults ? "" : "CompressTexturesOver=-1\n");
    zeph_Settings(settings.c_str());
    zeph_Init();

    int result = 0;
    if (Prepare(g_run)) {
        benchmark::AddCustomContext("scene", g_run.scene);
        benchmark::AddCustomContext("heap", g_run.keepHeap ? "kept" : "trimmed");
        benchmark::AddCustomContext("texture", g_defaults ? "device defaults" : "uncompressed, no mip-maps");
        benchmark::RegisterBenchmark(("orbit/" + g_run.scene).c_str(), BM_Orbit)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(g_run.frames)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
    } else {
        result = 1;
    }
    benchmark::Shutdown();
    if (g_run.spectator) {
        g_run.spectator->Disable();
        g_run.spectator->UnregisterWithService();
    }
    g_run.spectator = nullptr;
    g_run.root = nullptr;
    zeph_Deinit();
    return result;
}
