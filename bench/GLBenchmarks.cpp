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

#include <malloc.h>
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

#include "bench/PerfScenes.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/Zeph.h"
#include "core/object/StrongPtr.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "platform/MessageBox.h"

using zeph_bench::SceneFile;
using zephTypes::Vector3;

namespace {

constexpr double kPi = 3.141592653589793;

// --defaults: S1's texture as the device makes it by default: compressed
// (it is 1024 pixels square), mip-mapped and filtered with the driver's
// highest anisotropy. Without it the texture is uploaded as the plain GLX
// program uploads it (uncompressed, no mip-maps): the software renderer
// decodes compressed texels and filters anisotropically on the processor,
// at several times the cost of the whole rest of the frame.
bool g_defaults = false;

// The scene in the toolkit's left-handed space: z is mirrored, which the
// device's own mirror undoes, so that GL sees the scene as other viewers do.
Vector3 Mirror(const Vector3& v) { return Vector3(v.x, v.y, -v.z); }

// One geometry entity per object under one group, lit by one directional
// light (from where other viewers light the scene) and, for S1, textured
// with the BMP beside the scene file.
StrongPtr<XoGroup> BuildScene(const SceneFile& file, const std::string& texture_file)
{
    StrongPtr<XoGroup> root = new XoGroup("scene");
    for (const zeph_bench::SceneObject& object : file.objects) {
        const Vector3 centre = Mirror((object.min + object.max) * 0.5f);
        const auto n = static_cast<int32_t>(object.positions.size());
        StrongPtr<XoVertexData> data = new XoVertexData;
        data->SetVertexCount(n);
        Vector3* positions = data->GetVectors();
        Vector3* normals = data->CreateNormals();
        for (int32_t v = 0; v < n; ++v) {
            positions[v] = Mirror(object.positions[static_cast<size_t>(v)]) - centre;
            normals[v] = Mirror(object.normals[static_cast<size_t>(v)]);
        }
        // The toolkit's v runs down the image, the file's up it.
        float* uvs = data->CreateTextureSet(0, 2);
        for (int32_t v = 0; v < n; ++v) {
            uvs[2 * v] = object.uvs[static_cast<size_t>(2 * v)];
            uvs[2 * v + 1] = 1.0f - object.uvs[static_cast<size_t>(2 * v + 1)];
        }
        uint16_t* indices = data->CreateIndices(static_cast<int32_t>(object.indices.size()));
        std::copy(object.indices.begin(), object.indices.end(), indices);
        data->SetGeomType(VD_GEOM_TRIANGLES);
        auto* geometry = new XoGeometry(nullptr, root);
        geometry->Add(data);
        geometry->MoveTo(centre);
    }
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetDiffuse(zephTypes::DColor(0.8f, 0.8f, 0.8f));
    material->SetAmbient(zephTypes::DColor(0.2f, 0.2f, 0.2f));
    root->CreateRenderState()->Push(material.get());
    if (!texture_file.empty()) {
        StrongPtr<XoTexture> texture = new XoTexture;
        if (!g_defaults) {
            // Settings a texture brings along are the limits of its import:
            // full colour and no mip-maps (see g_defaults).
            texture->SetACG(0, 8, false);
            texture->SetMipMaps(1);
        }
        texture->Load(texture_file.c_str());
        StrongPtr<XoTextureProperty> textures = new XoTextureProperty;
        textures->SetMap(0, texture.get());
        root->CreateRenderState()->Push(textures.get());
    }
    auto* sun = new XoLight("sun", root);
    sun->SetType(LIGHT_DIRECTIONAL);
    sun->SetDirection(Mirror(Vector3(-0.3f, -1.0f, -0.5f)));
    sun->IncludeObject(root);
    root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateTreeWorldSpace();
    return root;
}

// The orbit: vertical field of view 45 degrees at 4:3, distance
// r / sin(22.5 degrees) * 1.05 from the box centre, 30 degrees above it,
// one turn in 300 frames.
struct Orbit {
    Vector3 centre{0, 0, 0};
    float distance = 1.0f;
    void Place(XoCamera* camera, int frame) const
    {
        const double a = 2.0 * kPi * (frame % 300) / 300.0;
        const double up = 30.0 * kPi / 180.0;
        const Vector3 offset(static_cast<float>(std::cos(up) * std::sin(a)), static_cast<float>(std::sin(up)),
                             static_cast<float>(std::cos(up) * std::cos(a)));
        const Vector3 eye = centre + Mirror(offset) * distance;
        camera->MoveTo(eye);
        camera->SetDirection(centre - eye);
    }
};

struct Run {
    std::string scene = "S2";
    bool keepHeap = true;
    std::string picture; // the first frame is written there (PAM)
    StrongPtr<XoGroup> root;
    XoCamera* camera = nullptr;
    StrongPtr<XoBasicSpectator> spectator;
    Orbit orbit;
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
    run.root = BuildScene(file, run.scene == "S1" ? zeph_bench::SceneDir() + "/s1_terrain.bmp" : std::string());
    Phase("scene built");
    run.camera = new XoCamera("camera", run.root);
    const Vector3 half = (file.max - file.min) * 0.5f;
    const float r = half.Length();
    run.orbit.centre = Mirror((file.min + file.max) * 0.5f);
    run.orbit.distance = static_cast<float>(r / std::sin(22.5 * kPi / 180.0) * 1.05);
    // The field of view spans the width: 45 degrees high at 4:3.
    const double vertical = 45.0 * kPi / 180.0;
    run.camera->SetFOV(static_cast<float>(2.0 * std::atan(std::tan(vertical / 2.0) * 4.0 / 3.0) * 180.0 / kPi));
    run.camera->SetFarDist((run.orbit.distance + r) * 1.02f);
    run.camera->SetNearDist(std::max(run.orbit.distance - 1.02f * r, 0.01f * run.orbit.distance));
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
    if (g_run.keepHeap) {
        // Freed memory stays with the process, and large blocks come from
        // the heap too, so that no frame faults fresh pages in.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_TOP_PAD, 64 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::string dir = (std::filesystem::temp_directory_path() / "zeph-glbench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        std::perror("gl_benchmarks: temporary folder");
        return 1;
    }
    const std::string settings = dir + "/zeph.ini";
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
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return result;
}
