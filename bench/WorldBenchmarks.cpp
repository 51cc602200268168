// The world's benchmarks.
//
// Loading S2 with tags (bench/WorldScene.h) as an object file: the plain
// load through the core's loader, the scene converter over the loaded tree
// alone, and HxScene::LoadScene doing both and attaching the tree. Goal:
// the conversion adds at most 20% to the load.
//
// A frame's world bookkeeping: UpdateTextTracks over 100 text tracks,
// CheckBoxes over 100 trigger boxes and CheckProxes over 100 zones, the
// avatar outside all of them, nothing firing. Goal: under 0.1 ms a frame and
// no allocation.
#include <benchmark/benchmark.h>

#include "bench/AllocationCount.h"
#include "bench/WorldScene.h"
#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoTrack.h"
#include "core/scene/XoVectorTrack.h"
#include "framework/scene/HxScene.h"
#include "framework/scene/SkylumeScene.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"

namespace {

// A scene as a project makes it: a collision object, then triggers.
StrongPtr<HxScene> ProjectScene()
{
    StrongPtr<HxScene> scene = new HxScene;
    scene->AddObject(StrongPtr<HxColDet>(new HxColDet));
    scene->AddObject(StrongPtr<HxTriggers>(new HxTriggers));
    return scene;
}

bool Ready(benchmark::State& state, std::string& file)
{
    file = zeph_bench::TaggedS2();
    if (file.empty() || !BenchApplication::Start()) {
        state.SkipWithError("benchmark scene S2 is missing");
        return false;
    }
    return true;
}

void World_LoadS2_Plain(benchmark::State& state)
{
    std::string file;
    if (!Ready(state, file))
        return;
    for (auto _ : state) {
        StrongPtr<XoGroup> group = new XoGroup;
        if (!zeph_LoadSceneFile(group, file.c_str(), 1.0f, false))
            state.SkipWithError("S2 did not load");
        state.PauseTiming();
        group = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(World_LoadS2_Plain)->Unit(benchmark::kMillisecond)->Iterations(5);

void World_LoadS2_ConversionOnly(benchmark::State& state)
{
    std::string file;
    if (!Ready(state, file))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        StrongPtr<HxScene> scene = ProjectScene();
        StrongPtr<XoGroup> group = new XoGroup;
        zeph_LoadSceneFile(group, file.c_str(), 1.0f, false);
        state.ResumeTiming();
        SkylumeScene(scene, group);
        state.PauseTiming();
        group = nullptr;
        scene = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(World_LoadS2_ConversionOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void World_LoadS2_ThroughTheScene(benchmark::State& state)
{
    std::string file;
    if (!Ready(state, file))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        StrongPtr<HxScene> scene = ProjectScene();
        state.ResumeTiming();
        if (!scene->LoadScene(file.c_str()))
            state.SkipWithError("S2 did not load");
        state.PauseTiming();
        scene = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(World_LoadS2_ThroughTheScene)->Unit(benchmark::kMillisecond)->Iterations(5);

void World_FrameBookkeeping(benchmark::State& state)
{
    if (!BenchApplication::Start()) {
        state.SkipWithError("no application");
        return;
    }
    StrongPtr<HxScene> scene = ProjectScene();
    auto* collision = zeph_cast<HxColDet>(scene->FindObject(&HxColDet::_CD));
    auto* triggers = zeph_cast<HxTriggers>(scene->FindObject(&HxTriggers::_CD));
    XoGroup* world = scene->GetWorld();
    for (int i = 0; i < 100; ++i) {
        // A clock with a text track, standing still at its first key.
        auto* clock = new XoGroup(("clock" + std::to_string(i)).c_str(), world);
        StrongPtr<XoVectorTrack> position = new XoVectorTrack;
        position->SetValue(0, zephTypes::Vector3(0, 0, 0));
        position->SetValue(1000, zephTypes::Vector3(1, 0, 0));
        StrongPtr<XoTextTrack> texts = new XoTextTrack;
        texts->SetText(0, "HxTrigger anim visible clock0");
        texts->SetText(500, "HxTrigger anim invisible clock0");
        StrongPtr<XoKeyFrameController> controller = new XoKeyFrameController;
        controller->SetPositionTrack(position);
        controller->SetTextTrack(texts);
        clock->SetController(controller);
        triggers->Add(clock);

        // A box and a zone along x, the avatar far from all of them.
        auto* box = new XoGroup(("box" + std::to_string(i)).c_str(), world);
        box->MoveTo(static_cast<float>(i) * 3.0f, 0, 0);
        box->UseBoundingVolume(new XoBox(1.0f), XoProcess::KIND_VISUAL);
        collision->AddBox(box);
        auto* zone = new XoGroup(("zone" + std::to_string(i)).c_str(), world);
        zone->MoveTo(static_cast<float>(i) * 3.0f, 0, 10);
        collision->AddProx(zone, 1.0f);
    }
    const zephTypes::Vector3 avatar(-50, 0, -50);
    // The first round settles the states (every volume fires its "out").
    triggers->UpdateTextTracks();
    collision->CheckBoxes(avatar);
    collision->CheckProxes(avatar);

    zeph_bench::AllocationProbe allocations(state);
    for (auto _ : state) {
        triggers->UpdateTextTracks();
        collision->CheckBoxes(avatar);
        collision->CheckProxes(avatar);
    }
    allocations.Report();
}
BENCHMARK(World_FrameBookkeeping)->Unit(benchmark::kMicrosecond);

} // namespace
