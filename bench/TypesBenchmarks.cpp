// The type library: the start-up self-test, transforms and bitmap shrinking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/AllocationCount.h"
#include "core/types/DBitmap.h"
#include "core/types/DTransform.h"
#include "core/types/SelfTest.h"

using zeph_bench::AllocationProbe;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

// Target: about a million random bits and 100000 matrix writes, once per
// start of the core; nothing else depends on its timing.
void BM_SelfTest(benchmark::State& state)
{
    for (auto _ : state)
        zephTypes::RunSelfTest();
}
BENCHMARK(BM_SelfTest)->Unit(benchmark::kMillisecond);

// A parent with Euler angles and a uniform scale, a child with a quaternion
// and a scale vector: every form that composition has to convert.
struct TransformPair {
    DTransform parent;
    DTransform child;
    TransformPair()
    {
        parent.SetPosition(Vector3(1, 2, 3));
        parent.SetEuler(0.3f, -0.2f, 0.1f);
        parent.SetScale(2.0f);
        child.SetPosition(Vector3(-4, 0.5f, 7));
        child.SetQuat(zephTypes::Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.7f));
        child.SetScaleNU(Vector3(1, 0.5f, 3));
    }
};

// Target: no operation of the maths allocates. allocs/iter must be 0.
// The parent changes in every iteration, so each composition is a full one.
void BM_TransformCombine(benchmark::State& state)
{
    TransformPair pair;
    DTransform world;
    float az = 0;
    AllocationProbe allocations(state);
    for (auto _ : state) {
        pair.parent.SetAz(az += 0.001f);
        world.Combine(pair.child, pair.parent);
        benchmark::DoNotOptimize(world.GetTotalMatrix());
    }
    allocations.Report();
}
BENCHMARK(BM_TransformCombine);

// Target: change stamps let a dependant skip the recomputation with one
// integer comparison: nothing changed, so nothing is composed.
void BM_TransformCombineUnchanged(benchmark::State& state)
{
    TransformPair pair;
    DTransform world;
    world.Combine(pair.child, pair.parent);
    for (auto _ : state) {
        world.CombineOptimized(pair.child, pair.parent);
        benchmark::DoNotOptimize(world);
    }
}
BENCHMARK(BM_TransformCombineUnchanged);

// Target: a transform animated through one form costs nothing until another
// form is read. Arg 0 reads the form it is animated through (Euler angles),
// arg 1 the quaternion and arg 2 the total matrix, which convert each time.
void BM_TransformLazyForms(benchmark::State& state)
{
    DTransform camera;
    camera.SetEuler(0.1f, 0.2f, 0.0f);
    const int64_t read = state.range(0);
    float az = 0;
    AllocationProbe allocations(state);
    for (auto _ : state) {
        camera.SetAz(az += 0.001f);
        if (read == 0)
            benchmark::DoNotOptimize(camera.GetAz());
        else if (read == 1)
            benchmark::DoNotOptimize(camera.GetQuaternion());
        else
            benchmark::DoNotOptimize(camera.GetTotalMatrix());
    }
    allocations.Report();
}
BENCHMARK(BM_TransformLazyForms)->ArgName("read")->Arg(0)->Arg(1)->Arg(2);

// Interleaved vertex data: position, normal and texture coordinates.
struct Vertex {
    Vector3 position;
    Vector3 normal;
    float u, v;
};

// Target: the batch forms run over interleaved vertex data through byte
// strides, without copying, and allocate nothing. allocs/iter must be 0.
void BM_TransformPointsBatch(benchmark::State& state)
{
    TransformPair pair;
    DTransform world;
    world.Combine(pair.child, pair.parent);
    const int count = static_cast<int>(state.range(0));
    std::vector<Vertex> source(static_cast<size_t>(count)), target(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        source[static_cast<size_t>(i)] = {Vector3(float(i), float(i % 13), float(-i)), Vector3(0, 1, 0), 0, 0};
    AllocationProbe allocations(state);
    for (auto _ : state) {
        world.TransformPointsToArray(&source[0].position, sizeof(Vertex), &target[0].position, sizeof(Vertex), count);
        world.TransformNormals(&target[0].normal, count, sizeof(Vertex));
        benchmark::DoNotOptimize(target.data());
    }
    allocations.Report();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformPointsBatch)->Arg(4096);

// Target: the box filter visits every source pixel once per destination
// pixel that overlaps it (once each for this 4:1 shrink), four source
// pixels per step of its inner loop. The result is a new bitmap.
void BM_BitmapShrink(benchmark::State& state)
{
    zephTypes::DBitmap source;
    if (!source.Create(1024, 1024)) {
        state.SkipWithError("no 1024x1024 bitmap");
        return;
    }
    for (int32_t y = 0; y < 1024; ++y)
        for (int32_t x = 0; x < 1024; ++x)
            source.SetPixel(x, y, zephTypes::Color32(0xFF000000u | uint32_t(x * 2654435761u ^ y * 40503u)));
    for (auto _ : state) {
        auto small = source.Resample(256, 256);
        benchmark::DoNotOptimize(small->GetPixels());
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_BitmapShrink)->Unit(benchmark::kMicrosecond);

} // namespace
