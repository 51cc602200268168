// Benchmarks of the utilities plug-in over the shared benchmark scenes:
// - the closed volume (CalcVolume of a geometry: weld, open edges, caps) of
//   S1, an open 100,352-triangle terrain, and of S3, a closed 81,920-triangle
//   sphere of radius 1 (volume near 4 pi / 3); goal under 100 ms each;
// - the scene tree processor placing S2's 10,000 boxes (one entity each,
//   made process points of a tree the processor is attached to) into its
//   grid with its default settings; goal under 50 ms.
// The scenes are read in the system's left-handed space (z mirrored), as the
// picking benchmark reads them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/AllocationCount.h"
#include "bench/PerfScenes.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "plugins/utils/tools/CalcVolume.h"
#include "plugins/utils/tree/HxTreeProcessor.h"

using zeph_bench::EnsureScene;
using zeph_bench::LoadScene;
using zeph_bench::SceneDir;
using zeph_bench::SceneFile;
using zeph_bench::SceneObject;
using zephTypes::Vector3;

namespace {

Vector3 Mirrored(const Vector3& v) { return Vector3(v.x, v.y, -v.z); }

bool Read(benchmark::State& state, const char* name, SceneFile& file)
{
    const std::string path = SceneDir() + "/" + name;
    if (EnsureScene(path) && LoadScene(path, file) && !file.objects.empty())
        return true;
    state.SkipWithError((std::string("benchmark scene ") + name + " cannot be generated or read").c_str());
    return false;
}

// One geometry holding the object's triangles.
StrongPtr<XoGeometry> Geometry(const SceneObject& object)
{
    StrongPtr<XoVertexData> data = new XoVertexData;
    const auto n = static_cast<int32_t>(object.positions.size());
    data->SetVertexCount(n);
    for (int32_t v = 0; v < n; ++v)
        data->GetVectors()[v] = Mirrored(object.positions[static_cast<size_t>(v)]);
    std::copy(object.indices.begin(), object.indices.end(),
              data->CreateIndices(static_cast<int32_t>(object.indices.size())));
    data->SetGeomType(VD_GEOM_TRIANGLES);
    StrongPtr<XoGeometry> geometry = new XoGeometry("mesh");
    geometry->Add(data);
    return geometry;
}

void BM_CalcVolume(benchmark::State& state, const char* scene)
{
    SceneFile file;
    if (!Read(state, scene, file))
        return;
    StrongPtr<XoGeometry> geometry = Geometry(file.objects[0]);
    float volume = 0.0f;
    for (auto _ : state) {
        volume = CalcVolume(geometry.get());
        benchmark::DoNotOptimize(volume);
    }
    state.counters["volume"] = volume;
    state.counters["triangles"] = static_cast<double>(file.objects[0].indices.size() / 3);
}
BENCHMARK_CAPTURE(BM_CalcVolume, S1, "s1_terrain.scnb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CalcVolume, S3, "s3_sphere.scnb")->Unit(benchmark::kMillisecond);

// Each round builds the tree (not timed) and times the placements alone.
void BM_TreeProcessorPlacesS2(benchmark::State& state)
{
    SceneFile file;
    if (!Read(state, "s2_boxes.scnb", file))
        return;
    int64_t plehs = 0, rejected = 0, top = 0;
    for (auto _ : state) {
        StrongPtr<XoGroup> world = new XoGroup("S2");
        for (const SceneObject& object : file.objects) {
            auto* box = new XoEntity(nullptr, world.get());
            const Vector3 a = Mirrored(object.min), b = Mirrored(object.max);
            box->MoveTo((a + b) * 0.5f);
            box->UseBoundingVolume(new XoBox(object.max - object.min), XoProcess::KIND_VISUAL);
            box->_SetKind(XoProcess::KB_VISUAL);
        }
        StrongPtr<HxTreeProcessor> processor = new HxTreeProcessor;
        processor->SetTree(world.get());

        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < world->GetChildCount(); ++i)
            world->GetChildNo(i)->SetProcessPoint(true);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        plehs = rejected = 0;
        for (int32_t i = 0; i < world->GetChildCount(); ++i)
            plehs += processor->FindPleh(world->GetChildNo(i)) != nullptr;
        rejected = processor->GetRejectGroup()->GetChildCount();
        top = processor->GetGridRoot()->GetChildCount();
        processor->SetTree(nullptr);
    }
    state.counters["plehs"] = static_cast<double>(plehs);
    state.counters["rejected"] = static_cast<double>(rejected);
    state.counters["grid-root children"] = static_cast<double>(top);
}
BENCHMARK(BM_TreeProcessorPlacesS2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
