// The user's picks against DTreePicker's own: the picking benchmark's 500
// rays into S3 (bench/S3Picks.h), once through HxUser::GetPick at the rays'
// pixels, seen by a camera at the benchmark's eye (one frame per pick, so
// that nothing comes from the cache), and once directly through a
// DTreePicker from the same tree. The user adds its pick zones, the pick
// line through its viewport and the engine's frame lock. Goal: the user's
// picks within 10% of DTreePicker's time, with the same hits and the same
// sum of distances (counters "hits" and "distance sum").
// --benchmark_filter=Framework_PickS3 runs the pair.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/S3Picks.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/RecordingRenderTarget.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"

namespace {

using zephTypes::Vector3;

// The benchmark's eye with S3 before it, both under the puppet's root.
class S3Puppet : public HxPuppet {
public:
    explicit S3Puppet(const zeph_bench::S3Picks& picks)
        : camera_(new XoCamera("camera", GetRoot())), microphone_(new XoMicrophone("ear", GetRoot()))
    {
        camera_->MoveTo(picks.eye);
        camera_->SetDirection(picks.forward);
        camera_->SetFOV(picks.fov);
        camera_->SetFarDist(picks.far_distance * 2.0f);
        auto* sphere = new XoGeometry("S3", GetRoot());
        sphere->Add(picks.sphere);
        sphere->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        GetRoot()->UpdateTreeWorldSpace();
    }
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }

private:
    XoCamera* camera_;
    XoMicrophone* microphone_;
};

// A user looking through the puppet's camera at a 640 x 480 recording
// target (4:3, as the rays' view), drawn once so that its view is known.
struct PickStage {
    explicit PickStage(benchmark::State& state)
    {
        std::string error;
        if (!zeph_bench::LoadS3Picks(picks, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        RecordingRenderTarget::Register();
        user = new HxUser;
        puppet = new S3Puppet(picks);
        user->SetPuppet(puppet);
        XoBasicSpectator* spectator = user->GetSpectator();
        spectator->SetCamera(puppet->GetCamera());
        if (!spectator->Enable()) {
            state.SkipWithError("the user's spectator has no render target");
            return;
        }
        if (auto* target = zeph_cast<RecordingRenderTarget>(spectator->GetVideoDevice()))
            target->SetNullLog(true);
        zeph_DoFrame();
        ready = true;
    }
    ~PickStage()
    {
        if (user) {
            user->GetSpectator()->Disable();
            user->SetPuppet(nullptr);
        }
    }
    zeph_bench::S3Picks picks;
    StrongPtr<HxUser> user;
    StrongPtr<S3Puppet> puppet;
    bool ready = false;
};

void Report(benchmark::State& state, const PickStage& stage, int hits, double sum)
{
    state.counters["hits"] = hits;
    state.counters["distance sum"] = sum;
    state.counters["triangles"] = stage.picks.triangles;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stage.picks.rays.size()));
}

void Framework_PickS3_DTreePicker(benchmark::State& state)
{
    PickStage stage(state);
    if (!stage.ready)
        return;
    XoGroup* root = stage.puppet->GetCamera()->GetRoot();
    int hits = 0;
    double sum = 0.0;
    for (auto _ : state) {
        hits = 0;
        sum = 0.0;
        for (const zephTypes::Line3& ray : stage.picks.rays) {
            DTreePicker picker;
            float t = 0.0f;
            if (picker.Pick(ray, root, &t) && t <= stage.picks.far_distance) {
                ++hits;
                sum += t;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    Report(state, stage, hits, sum);
}
BENCHMARK(Framework_PickS3_DTreePicker)->Unit(benchmark::kMillisecond);

void Framework_PickS3_UserGetPick(benchmark::State& state)
{
    PickStage stage(state);
    if (!stage.ready)
        return;
    HxUser* user = stage.user.get();
    const Vector3 eye = stage.picks.eye;
    int hits = 0;
    double sum = 0.0;
    for (auto _ : state) {
        hits = 0;
        sum = 0.0;
        for (const auto& [x, y] : stage.picks.points) {
            // A new frame: the cached pick is gone.
            user->OnFrame(0.02f);
            user->GetInput().SetMousePos(x, y);
            Vector3 point;
            XoEntity* hit = user->GetPick(&point);
            if (!hit)
                continue;
            // The sphere stands untransformed: its coordinates are the world's.
            const float distance = (point - eye).Length();
            if (distance <= stage.picks.far_distance) {
                ++hits;
                sum += distance;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    Report(state, stage, hits, sum);
}
BENCHMARK(Framework_PickS3_UserGetPick)->Unit(benchmark::kMillisecond);

} // namespace
