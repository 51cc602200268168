// The avatar's walking frame: the walking movement's step, the move with
// its floor test ahead and the slides along what refuses it, the collision
// check with its probes, and the trigger box and zone checks, frame after
// frame along a fixed path of 1,000 frames of 16 ms (the Up and Right keys
// held: a circle of 2 m), with a model avatar whose user is on top of its
// output stack.
//
// (a) S3 of ../shared/perf, its sphere scaled to a radius of 100 m, as one
//     floor (a geometry shape of 81,920 triangles), walked near its top.
// (b) S2's 10,000 boxes as collision nodes on a ground floor, every 30th a
//     trigger box and every 30th another a proximity zone, walked through
//     the streets between them (boxes lower than the eye refuse the steps:
//     slides).
// Goal: at most 1 ms a frame in both and no allocation per frame. Reported
// per frame: the time (s/frame), the rays cast down (counted on the ground
// floor's shape, which every ray tests) and the allocations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/AllocationCount.h"
#include "bench/PerfScenes.h"
#include "bench/S3Picks.h"
#include "bench/WorldScene.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoPointShape.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"

namespace {

using zephTypes::Vector3;

constexpr int kPathFrames = 1000;
constexpr float kFrameTime = 0.016f;
constexpr hxkey_t kUp = 0x26;
constexpr hxkey_t kRight = 0x27;

// The floor's shape, counting the rays it is asked about.
class CountingShape : public XoGeometryShape {
public:
    explicit CountingShape(XoGeometry* geometry) : XoGeometryShape(geometry) {}
    zephTypes::intersect_t CheckWithRay(const zephTypes::Line3& line, float& t,
                                        const zephTypes::DTransform* tr) override
    {
        // The shape asks itself again in its own space: one ray.
        if (tr)
            ++rays;
        return XoGeometryShape::CheckWithRay(line, t, tr);
    }
    uint64_t rays = 0;
};

XoGeometry* Floor(const char* name, XoGroup* parent, XoVertexData* data)
{
    auto* floor = new XoGeometry(name, parent);
    floor->Add(data);
    floor->SetProperty("HxIsFloor", nullptr);
    return floor;
}

// A square ground of the side at height y, facing up.
StrongPtr<XoVertexData> Ground(float side, float y)
{
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(4);
    Vector3* v = data->GetVectors();
    const float h = side * 0.5f;
    v[0] = Vector3(-h, y, -h);
    v[1] = Vector3(-h, y, h);
    v[2] = Vector3(h, y, h);
    v[3] = Vector3(h, y, -h);
    // Counter-clockwise seen from above.
    const uint16_t triangles[6] = {0, 2, 1, 0, 3, 2};
    uint16_t* index = data->CreateIndices(6);
    for (int i = 0; i < 6; ++i)
        index[i] = triangles[i];
    data->SetGeomType(VD_GEOM_TRIANGLES);
    return data;
}

// The scene as a project makes it, the model converted into it, and a user
// whose model avatar stands at the start with the keys held.
struct Walk {
    StrongPtr<HxScene> scene;
    StrongPtr<HxUser> user;
    StrongPtr<HxModelPuppet> puppet;
    CountingShape* counter = nullptr;

    Walk(XoGroup* model, XoGeometry* counted, const Vector3& start)
    {
        scene = new HxScene;
        scene->AddObject(StrongPtr<HxColDet>(new HxColDet));
        scene->AddObject(StrongPtr<HxTriggers>(new HxTriggers));
        scene->AttachTree(model);
        StrongPtr<CountingShape> shape = new CountingShape(counted);
        counted->SetCollisionVolume(shape);
        counter = shape.get();
        user = new HxUser;
        puppet = new HxModelPuppet;
        user->SetPuppet(puppet);
        user->SetScene(scene);
        Place(start);
    }
    ~Walk()
    {
        user->SetScene(nullptr);
        user->SetPuppet(nullptr);
    }
    void Place(const Vector3& start)
    {
        user->GetInput().SetKeyState(kUp, false);
        user->GetInput().SetKeyState(kRight, false);
        puppet->SetAz(0.0f);
        puppet->SetWorldPosition(start);
        user->GetInput().SetKeyState(kUp, true);
        user->GetInput().SetKeyState(kRight, true);
    }
    void Run(benchmark::State& state, const Vector3& start)
    {
        // One path to settle what is made once (the shoulder camera's
        // place, the trigger volumes' states).
        for (int i = 0; i < kPathFrames; ++i)
            puppet->OnFrame(kFrameTime);
        Place(start);
        const uint64_t rays = counter->rays;
        float moved = 0.0f;
        zeph_bench::AllocationProbe allocations(state);
        for (auto _ : state) {
            for (int i = 0; i < kPathFrames; ++i)
                puppet->OnFrame(kFrameTime);
            state.PauseTiming();
            moved = (puppet->GetWorldPosition() - start).Length();
            Place(start);
            state.ResumeTiming();
        }
        const double frames = static_cast<double>(state.iterations()) * kPathFrames;
        // Seconds a frame (printed with its prefix: "800u" is 0.8 ms).
        state.counters["s/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["rays/frame"] = static_cast<double>(counter->rays - rays) / frames;
        allocations.Report("allocs/1000frames");
        // Where the path ends, as a check that it was walked.
        state.counters["end m"] = moved;
    }
};

void Avatar_WalkingFrame_S3(benchmark::State& state)
{
    zeph_bench::S3Picks s3;
    std::string error;
    if (!BenchApplication::Start() || !zeph_bench::LoadS3Picks(s3, error)) {
        state.SkipWithError(error.empty() ? "no application" : error.c_str());
        return;
    }
    // A hill: the unit sphere scaled to 100 m.
    XoVertexData* sphere = s3.sphere.get();
    Vector3* v = sphere->GetVectors();
    for (int32_t i = 0; i < sphere->GetVertexCount(); ++i)
        v[i] = v[i] * 100.0f;
    sphere->InvalidateBounds();
    StrongPtr<XoGroup> model = new XoGroup("S3");
    XoGeometry* hill = Floor("hill", model, sphere);
    const Vector3 start(0.0f, 100.0f, 0.0f);
    Walk walk(model, hill, start);
    if (walk.puppet->GetCurrentFloor() != hill) {
        state.SkipWithError("the avatar does not stand on the hill");
        return;
    }
    walk.Run(state, start);
    state.counters["triangles"] = s3.triangles;
}
BENCHMARK(Avatar_WalkingFrame_S3)->Unit(benchmark::kMillisecond)->Iterations(3);

void Avatar_WalkingFrame_S2(benchmark::State& state)
{
    zeph_bench::SceneFile file;
    const std::string path = zeph_bench::SceneDir() + "/s2_boxes.scnb";
    if (!BenchApplication::Start() || !zeph_bench::EnsureScene(path) || !zeph_bench::LoadScene(path, file)) {
        state.SkipWithError("benchmark scene S2 is missing");
        return;
    }
    StrongPtr<XoGroup> model = new XoGroup("S2");
    int i = 0;
    for (const zeph_bench::SceneObject& object : file.objects) {
        // The generator's right-handed coordinates mirrored in z are the
        // system's (its faces face the same way).
        const Vector3 centre = zeph_bench::Mirrored((object.min + object.max) * 0.5f);
        const auto n = static_cast<int32_t>(object.positions.size());
        StrongPtr<XoVertexData> data = new XoVertexData;
        data->SetVertexCount(n);
        Vector3* positions = data->GetVectors();
        for (int32_t k = 0; k < n; ++k)
            positions[k] = zeph_bench::Mirrored(object.positions[static_cast<size_t>(k)]) - centre;
        uint16_t* indices = data->CreateIndices(static_cast<int32_t>(object.indices.size()));
        std::copy(object.indices.begin(), object.indices.end(), indices);
        data->SetGeomType(VD_GEOM_TRIANGLES);
        XoGeometry* box = Floor(("box" + std::to_string(i)).c_str(), model, data);
        box->MoveTo(centre);
        if (i % 30 == 10)
            box->SetProperty("HxTrigger inbox frontend in", nullptr);
        if (i % 30 == 20) {
            box->SetProperty("HxTrigger inprox frontend near", nullptr);
            box->SetProperty("HxDistance=2", nullptr);
        }
        ++i;
    }
    XoGeometry* ground = Floor("ground", model, Ground(2.0f * (file.max.x - file.min.x) + 10.0f, 0.0f));
    // A street crossing between four boxes.
    const Vector3 start(1.0f, 0.0f, 1.0f);
    Walk walk(model, ground, start);
    if (walk.puppet->GetCurrentFloor() != ground) {
        state.SkipWithError("the avatar does not stand on the ground");
        return;
    }
    walk.Run(state, start);
    state.counters["nodes"] = zeph_cast<HxColDet>(walk.scene->FindObject(&HxColDet::_CD))->GetNodeCount();
}
BENCHMARK(Avatar_WalkingFrame_S2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
