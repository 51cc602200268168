// Scene benchmarks over the shared benchmark scenes, generated into the build
// folder on first use:
// - the process pass over S2 (10,000 boxes, one entity with its own vertex
//   data each) rendered by a viewport onto the recording render target with
//   its log switched off, the camera orbiting the scene as the benchmark
//   conditions prescribe;
// - ray picks through DTreePicker into S3 (an 81,920-triangle sphere held by
//   one geometry entity), 500 rays from the orbit's first eye through random
//   pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/AllocationCount.h"
#include "bench/PerfScenes.h"
#include "bench/S3Picks.h"
#include "core/kernel/XoDevice.h"
#include "core/object/StrongPtr.h"
#include "core/render/DViewport.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zeph_bench::AllocationProbe;
using zeph_bench::EnsureScene;
using zeph_bench::LoadScene;
using zeph_bench::SceneDir;
using zeph_bench::SceneFile;
using zeph_bench::SceneObject;
using zephTypes::Vector3;

namespace {

// A mesh leaf as geometry draws it: its vertex data with the pass's state.
class BenchMesh : public XoVisual {
public:
    BenchMesh(XoGroup* parent, XoVertexData* data, const Vector3& size) : XoVisual(nullptr), data_(data)
    {
        UseBoundingVolume(new XoBox(size), KIND_VISUAL);
        SetParent(parent);
    }
    void Render(RenderInfo_t& ri, XoMaterial*) override
    {
        if (ri.context && ri.context->target)
            ri.context->target->DrawVertexData(data_, ri, ri.renderState);
    }

private:
    StrongPtr<XoVertexData> data_;
};

// One entity per object, placed at the centre of its box with its vertices
// around it; `rows` puts every 100 objects under a group of their own.
StrongPtr<XoGroup> BuildScene(const SceneFile& file, bool rows)
{
    StrongPtr<XoGroup> root = new XoGroup("S2");
    XoGroup* row = root;
    for (size_t o = 0; o < file.objects.size(); ++o) {
        const SceneObject& object = file.objects[o];
        if (rows && o % 100 == 0)
            row = new XoGroup(nullptr, root);
        auto* mesh = new BenchMesh(row, zeph_bench::CentredMesh(object, true), object.max - object.min);
        mesh->MoveTo((object.min + object.max) * 0.5f);
    }
    if (rows)
        for (int32_t i = 0; i < root->GetChildCount(); ++i)
            static_cast<XoGroup*>(root->GetChildNo(i))->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateTreeWorldSpace();
    return root;
}

// The orbit of the benchmark conditions: vertical field of view 45 degrees
// at 4:3, distance r / sin(22.5 degrees) * 1.05 from the box centre, 30
// degrees above it, one turn in 300 frames.
struct Orbit {
    Vector3 centre;
    float distance = 1.0f;
    void Place(XoCamera* camera, int frame) const
    {
        const double a = 2.0 * 3.141592653589793 * (frame % 300) / 300.0;
        const double up = 30.0 * 3.141592653589793 / 180.0;
        const Vector3 eye = centre + Vector3(static_cast<float>(std::cos(up) * std::sin(a)),
                                             static_cast<float>(std::sin(up)),
                                             static_cast<float>(std::cos(up) * std::cos(a))) *
                                         distance;
        camera->MoveTo(eye);
        camera->SetDirection(centre - eye);
    }
};

// Target: no allocation in the steady state; allocs/frame must be 0.
void BM_ProcessPassS2(benchmark::State& state)
{
    const std::string path = SceneDir() + "/s2_boxes.scnb";
    SceneFile file;
    if (!EnsureScene(path) || !LoadScene(path, file) || file.objects.empty()) {
        state.SkipWithError("benchmark scene S2 cannot be generated or read");
        return;
    }
    StrongPtr<XoGroup> scene = BuildScene(file, state.range(0) != 0);
    auto* camera = new XoCamera("camera", scene);
    const Vector3 half = (file.max - file.min) * 0.5f;
    const float r = half.Length();
    Orbit orbit;
    orbit.centre = (file.min + file.max) * 0.5f;
    orbit.distance = static_cast<float>(r / std::sin(22.5 * 3.141592653589793 / 180.0) * 1.05);
    const double vertical = 45.0 * 3.141592653589793 / 180.0;
    camera->SetFOV(static_cast<float>(2.0 * std::atan(std::tan(vertical / 2.0) * 4.0 / 3.0) * 180.0 / 3.141592653589793));
    camera->SetFarDist((orbit.distance + r) * 1.02f);
    camera->SetNearDist(std::max(orbit.distance - 1.02f * r, 0.01f * orbit.distance));

    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->SetSurfaceSize(800, 600);
    target->SetNullLog(true);
    DViewport viewport;
    viewport.SetDevice(target);
    viewport.SetCamera(camera);

    int frame = 0;
    // The first turn makes every world cache and corner cache once.
    for (; frame < 300; ++frame) {
        orbit.Place(camera, frame);
        viewport.Render();
        target->Present();
    }
    const int64_t draws = target->GetDrawCount();
    AllocationProbe allocations(state);
    for (auto _ : state) {
        orbit.Place(camera, frame++);
        viewport.Render();
        target->Present();
    }
    allocations.Report("allocs/frame");
    state.counters["draws/frame"] =
        benchmark::Counter(static_cast<double>(target->GetDrawCount() - draws), benchmark::Counter::kAvgIterations);
    state.counters["entities"] = static_cast<double>(file.objects.size());
    if (!target->ProtocolErrors().empty())
        state.SkipWithError(target->ProtocolErrors().front().c_str());
}
BENCHMARK(BM_ProcessPassS2)->ArgName("rows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- picking ----------------------------------------------------------------------

// Goal: the 500 picks in under 100 ms. Counters: hits and the sum of the
// nearest distances (world units), to check runs against each other.
void BM_PickS3(benchmark::State& state)
{
    zeph_bench::S3Picks picks;
    std::string error;
    if (!zeph_bench::LoadS3Picks(picks, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    StrongPtr<XoGroup> scene = new XoGroup("S3");
    auto* sphere = new XoGeometry("sphere");
    sphere->Add(picks.sphere);
    sphere->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    sphere->SetParent(scene);
    scene->UpdateTreeWorldSpace();

    int hits = 0;
    double sum = 0.0;
    for (auto _ : state) {
        hits = 0;
        sum = 0.0;
        for (const zephTypes::Line3& ray : picks.rays) {
            DTreePicker picker;
            float t = 0.0f;
            if (picker.Pick(ray, scene, &t) && t <= picks.far_distance) {
                ++hits;
                sum += t;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["hits"] = hits;
    state.counters["distance sum"] = sum;
    state.counters["triangles"] = picks.triangles;
}
BENCHMARK(BM_PickS3)->Unit(benchmark::kMillisecond);

} // namespace
