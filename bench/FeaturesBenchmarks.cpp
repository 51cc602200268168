// features_benchmarks: the on-screen features plug-in in an 800x600 window
// of the OpenGL device (bench/run-features-benchmarks.sh runs it on Xvfb):
// - Features_MapSample_Frame/map:0 and /map:1: one frame of the sample
//   project's application (the avatar's view, drawn) without and with the
//   3D overview map.
// - Features_TopViewSect_S2: one rebuild of the top viewer's section ("TOPVIEW
//   SECT") over benchmark scene S2 (10,000 boxes), the plane through the
//   middle of the boxes' height and the view over all of them. Goal: under
//   100 ms. Counter "sections": the cut boxes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/GLScene.h"
#include "bench/PerfScenes.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/scene/XoGroup.h"
#include "core/testing/TempDir.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/features/map/Hx3dMap.h"
#include "plugins/features/topview/HxTopViewer.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

namespace fs = std::filesystem;

namespace {

void Features_MapSample_Frame(benchmark::State& state)
{
    projecttest::UseAvatarStandIn();
    hxtest::Session session(projecttest::ProjectOptions());
    if (!session.Begin()) {
        state.SkipWithError("the sample project did not open");
        return;
    }
    if (state.range(0) != 0) {
        StrongPtr<Hx3dMap> map = zeph_create<Hx3dMap>(&Hx3dMap::_CD);
        session.User()->AddInputHandler(map.get());
    }
    for (int i = 0; i < 20; ++i)
        session.Frame();
    if (state.range(0) != 0 && !session.User()->FindHandler(&Hx3dMap::_CD)) {
        state.SkipWithError("the map removed itself");
        return;
    }
    for (auto _ : state)
        session.Frame();
}
BENCHMARK(Features_MapSample_Frame)->ArgName("map")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

void Features_TopViewSect_S2(benchmark::State& state)
{
    const std::string path = zeph_bench::SceneDir() + "/s2_boxes.scnb";
    zeph_bench::SceneFile file;
    if (!zeph_bench::EnsureScene(path) || !zeph_bench::LoadScene(path, file) || file.objects.empty()) {
        state.SkipWithError("benchmark scene S2 cannot be generated or read");
        return;
    }
    hxtest::Session session;
    if (!session.Begin()) {
        state.SkipWithError("no session");
        return;
    }
    StrongPtr<XoGroup> scene = zeph_bench::BuildScene(file, "", false);
    scene->SetParent(session.World());
    session.World()->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    HxUser* user = session.User();
    StrongPtr<HxTopViewer> added = zeph_create<HxTopViewer>(&HxTopViewer::_CD);
    user->AddInputHandler(added.get());
    auto* viewer = static_cast<HxTopViewer*>(user->FindHandler(&HxTopViewer::_CD));

    // The camera just above the boxes, the plane (one depth step down)
    // through the middle of their height, the view wide enough for all.
    const zephTypes::Vector3 min = zeph_bench::Mirror(file.min), max = zeph_bench::Mirror(file.max);
    const zephTypes::Vector3 centre = (min + max) * 0.5f;
    const float top = max.y + 0.01f;
    const float far = (top - centre.y) / 0.04f;
    const float size = std::max(max.x - min.x, std::abs(max.z - min.z)) * 1.5f;
    char setup[256];
    std::snprintf(setup, sizeof setup,
                  "TOPVIEW ON\nTOPVIEW DIR 0 -1 0\nTOPVIEW POS %g %g %g\nTOPVIEW FAR %g\nTOPVIEW SIZE %g\nframes 2",
                  static_cast<double>(centre.x), static_cast<double>(top), static_cast<double>(centre.z),
                  static_cast<double>(far), static_cast<double>(size));
    session.Run(setup);
    // "TOPVIEW SECT" cuts at the camera; the first depth step puts the plane
    // at 4 % of the far distance.
    session.Run("TOPVIEW SECT");
    const std::string on_button = [&] {
        const Hx2DPickZone* zone = nullptr;
        session.Run("frames 2");
        zone = viewer->GetButton(HxTopViewer::INCREASE_DEPTH)->GetPickZone();
        return zone ? "mouse " + std::to_string((zone->min_x + zone->max_x) / 2) + " " +
                          std::to_string((zone->min_y + zone->max_y) / 2)
                    : std::string("mouse 0 0");
    }();
    session.Run(on_button + "\nbutton down 1\nframes 1\nbutton up 1\nmouse 0 0\nframes 1");
    if (viewer->GetSectionPosition() <= 0.0f || viewer->GetSectionGroup()->GetChildCount() == 0) {
        state.SkipWithError("the section is empty");
        return;
    }
    for (auto _ : state)
        user->OnText("TOPVIEW SECT", HxOrigin::Local);
    state.counters["sections"] = viewer->GetSectionGroup()->GetChildCount();
    state.counters["boxes"] = static_cast<double>(file.objects.size());
}
BENCHMARK(Features_TopViewSect_S2)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const zeph::testing::TempDir made("zeph-featuresbench");
    if (made.path().empty()) {
        std::perror("features_benchmarks: temporary folder");
        return 1;
    }
    int result = 0;
    {
        hxtest::Harness harness({.gl = true, .screenshots = made.path()});
        std::string error;
        if (!harness.Start(error) || !zeph_LoadPlugIn("HxFeatures")) {
            std::fprintf(stderr, "features_benchmarks: %s\n", error.empty() ? "HxFeatures did not load" : error.c_str());
            result = 1;
        } else {
            benchmark::AddCustomContext("window", "800x600");
            benchmark::RunSpecifiedBenchmarks();
        }
        benchmark::Shutdown();
        harness.Stop();
    }
    return result;
}
