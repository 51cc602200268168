// The selection handler over benchmark scene S2 (10,000 boxes, one geometry
// entity each, under a user's scene), seen by the user's spectator on the
// recording render target (800 x 600, log off) from the benchmark orbit:
// - Framework_SelectS2_Rectangle: a left-button rectangle over the whole
//   view, press, one frame of the user, release, through the handler: every
//   box is toggled, highlighted and given a steady blinker. Goal: under
//   200 ms. Counter "selected" must be 10,000.
// - Framework_SelectS2_Frame/selected:0 and /selected:1: one frame of the
//   user and the engine as the camera orbits, with nothing selected and
//   with every box selected. Goal: the second within 10% of the first
//   (steady blinkers register no update).
// --benchmark_filter=Framework_SelectS2 runs the group.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/AllocationCount.h"
#include "bench/PerfScenes.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/RecordingRenderTarget.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/select/HxSelectHandler.h"
#include "framework/user/HxUser.h"

namespace {

using zephTypes::Vector3;

constexpr double kPi = 3.141592653589793;

class OrbitPuppet : public HxPuppet {
public:
    OrbitPuppet() : camera_(new XoCamera("camera", GetRoot())), microphone_(new XoMicrophone("ear", GetRoot())) {}
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }

private:
    XoCamera* camera_;
    XoMicrophone* microphone_;
};

// S2 under a user's scene with a selection handler; the camera on the
// benchmark orbit (vertical field of view 45 degrees at 4:3).
struct SelectStage {
    explicit SelectStage(benchmark::State& state)
    {
        const std::string path = zeph_bench::SceneDir() + "/s2_boxes.scnb";
        zeph_bench::SceneFile file;
        if (!zeph_bench::EnsureScene(path) || !zeph_bench::LoadScene(path, file) || file.objects.empty()) {
            state.SkipWithError("benchmark scene S2 cannot be generated or read");
            return;
        }
        RecordingRenderTarget::Register();
        scene = new HxScene;
        user = new HxUser;
        puppet = new OrbitPuppet;
        user->SetPuppet(puppet);
        user->SetScene(scene);

        auto* boxes = new XoGroup("S2", scene->GetWorld());
        for (const zeph_bench::SceneObject& object : file.objects) {
            auto* box = new XoGeometry(nullptr, boxes);
            box->Add(zeph_bench::CentredMesh(object, false));
            box->MoveTo((object.min + object.max) * 0.5f);
            box->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        }
        boxes->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        count = static_cast<int64_t>(file.objects.size());

        centre = (file.min + file.max) * 0.5f;
        const float r = ((file.max - file.min) * 0.5f).Length();
        distance = static_cast<float>(r / std::sin(22.5 * kPi / 180.0) * 1.05);
        XoCamera* camera = puppet->GetCamera();
        camera->SetFOV(static_cast<float>(2.0 * std::atan(std::tan(22.5 * kPi / 180.0) * 4.0 / 3.0) * 180.0 / kPi));
        camera->SetFarDist((distance + r) * 1.02f);
        camera->SetNearDist(std::max(distance - 1.02f * r, 0.01f * distance));

        XoBasicSpectator* spectator = user->GetSpectator();
        spectator->SetCamera(camera);
        if (!spectator->Enable()) {
            state.SkipWithError("the user's spectator has no render target");
            return;
        }
        if (auto* target = zeph_cast<RecordingRenderTarget>(spectator->GetVideoDevice())) {
            target->SetSurfaceSize(800, 600);
            target->SetNullLog(true);
        }
        handler = new HxSelectHandler;
        user->AddInputHandler(handler);
        // The first turn makes every world cache once.
        for (int i = 0; i < 300; ++i)
            Frame();
        frame = 0;
        Frame();
        ready = true;
    }
    ~SelectStage()
    {
        if (!user)
            return;
        if (handler) {
            handler->ClearSelection();
            user->RemoveInputHandler(handler);
            handler = nullptr;
        }
        user->GetSpectator()->Disable();
        user->SetScene(nullptr);
        user->SetPuppet(nullptr);
    }
    // One frame of the orbit: the user, then the engine's frame.
    void Frame()
    {
        const double a = 2.0 * kPi * (frame++ % 300) / 300.0;
        const double up = 30.0 * kPi / 180.0;
        const Vector3 eye = centre + Vector3(static_cast<float>(std::cos(up) * std::sin(a)),
                                             static_cast<float>(std::sin(up)),
                                             static_cast<float>(std::cos(up) * std::cos(a))) *
                                         distance;
        XoCamera* camera = puppet->GetCamera();
        camera->MoveTo(eye);
        camera->SetDirection(centre - eye);
        user->OnFrame(0.02f);
        zeph_DoFrame();
    }
    // Press at the view's top left, one frame, release at its bottom right.
    void Rectangle()
    {
        user->GetInput().SetMousePos(-1.0f, 1.0f);
        user->OnInput(HXEV_BUTTONDOWN, HxEventData(1));
        user->GetInput().SetMousePos(1.0f, -1.0f);
        user->OnFrame(0.02f);
        user->OnInput(HXEV_BUTTONUP, HxEventData(1));
    }

    StrongPtr<HxScene> scene;
    StrongPtr<HxUser> user;
    StrongPtr<OrbitPuppet> puppet;
    StrongPtr<HxSelectHandler> handler;
    Vector3 centre;
    float distance = 1.0f;
    int frame = 0;
    int64_t count = 0;
    bool ready = false;
};

void Framework_SelectS2_Rectangle(benchmark::State& state)
{
    SelectStage stage(state);
    if (!stage.ready)
        return;
    int32_t selected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stage.handler->ClearSelection();
        stage.Frame();
        state.ResumeTiming();
        stage.Rectangle();
        selected = stage.handler->GetSelectionCount();
    }
    state.counters["selected"] = selected;
    state.counters["boxes"] = static_cast<double>(stage.count);
}
BENCHMARK(Framework_SelectS2_Rectangle)->Unit(benchmark::kMillisecond)->Iterations(10);

void Framework_SelectS2_Frame(benchmark::State& state)
{
    SelectStage stage(state);
    if (!stage.ready)
        return;
    if (state.range(0) != 0) {
        stage.Rectangle();
        if (stage.handler->GetSelectionCount() != stage.count) {
            state.SkipWithError("the rectangle did not select every box");
            return;
        }
        // The highlights in place before the timing.
        for (int i = 0; i < 300; ++i)
            stage.Frame();
    }
    auto* target = zeph_cast<RecordingRenderTarget>(stage.user->GetSpectator()->GetVideoDevice());
    const int64_t draws = target ? target->GetDrawCount() : 0;
    zeph_bench::AllocationProbe allocations(state);
    for (auto _ : state)
        stage.Frame();
    allocations.Report("allocs/frame");
    if (target) {
        state.counters["draws/frame"] = benchmark::Counter(static_cast<double>(target->GetDrawCount() - draws),
                                                           benchmark::Counter::kAvgIterations);
        if (!target->ProtocolErrors().empty())
            state.SkipWithError(target->ProtocolErrors().front().c_str());
    }
    state.counters["selected"] = stage.handler->GetSelectionCount();
}
BENCHMARK(Framework_SelectS2_Frame)->ArgName("selected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
