// Benchmarks of the application framework: input events walking a user's
// chain. Every key and button event of the viewer runs this walk on the 3D
// thread, so it should cost no allocation and well under a microsecond.
// 100,000 key down and up events (one per iteration) go through a user with
// eight handlers that look at the key set and take nothing, and its puppet;
// goal: 0 allocations and under 1 us per event. The same with the user's key
// mapper in front of them holding 256 mappings, one on the key-down of every
// code, each sending its action to the first handler: every key-down fires
// one action, every key-up none.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/AllocationCount.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/keymap/HxKeyMapper.h"
#include "framework/user/HxUser.h"

// Looks at the key, as most handlers do, and takes nothing.
class Watcher : public HxUserInputHandler {
public:
    uint32_t seen = 0;
    uint32_t mapped = 0;
    bool OnInput(int32_t id, const void* data) override
    {
        if (id == HXMSG_MAPPEDKEY)
            ++mapped;
        if ((id == HXEV_KEYDOWN || id == HXEV_KEYUP) && GetUser()->GetInput().GetKeyState(
                                                             static_cast<hxkey_t>(HxEventCode(data))))
            ++seen;
        return false;
    }
};

#define WATCHER_CLASS(X)                                      \
    ZEPH_CLASS_DESC(X)                                        \
    class X : public Watcher {                                \
        ZEPH_DECLARE_CLASS(X)                                 \
    };                                                        \
    ZEPH_IMPLEMENT_CLASS(X, HxUserInputHandler, #X, "bench")
WATCHER_CLASS(Watcher1)
WATCHER_CLASS(Watcher2)
WATCHER_CLASS(Watcher3)
WATCHER_CLASS(Watcher4)
WATCHER_CLASS(Watcher5)
WATCHER_CLASS(Watcher6)
WATCHER_CLASS(Watcher7)
WATCHER_CLASS(Watcher8)
#undef WATCHER_CLASS

namespace {

class BenchPuppet : public HxPuppet {
public:
    BenchPuppet() : camera_(new XoCamera("camera", GetRoot())), microphone_(new XoMicrophone("ear", GetRoot())) {}
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }

private:
    XoCamera* camera_;
    XoMicrophone* microphone_;
};

void Framework_KeyEventsThroughEightHandlers(benchmark::State& state)
{
    StrongPtr<HxUser> user = new HxUser;
    user->SetPuppet(new BenchPuppet);
    HxUserInputHandler* handlers[] = {new Watcher1, new Watcher2, new Watcher3, new Watcher4,
                                      new Watcher5, new Watcher6, new Watcher7, new Watcher8};
    for (HxUserInputHandler* handler : handlers)
        user->AddInputHandler(handler);
    if (user->GetHandlerCount() != 9) {
        state.SkipWithError("the handlers did not all join");
        return;
    }
    // The first walk sizes the user's storage.
    user->OnInput(HXEV_KEYDOWN, HxEventData(65));
    user->OnInput(HXEV_KEYUP, HxEventData(65));

    int64_t consumed = 0;
    uint32_t event = 0;
    zeph_bench::AllocationProbe allocations(state);
    for (auto _ : state) {
        // Keys A to Z, each down and then up.
        const intptr_t key = 65 + (event / 2) % 26;
        const int32_t id = (event & 1) ? HXEV_KEYUP : HXEV_KEYDOWN;
        consumed += user->OnInput(id, HxEventData(key)) ? 1 : 0;
        ++event;
    }
    allocations.Report("allocs/event");
    state.SetItemsProcessed(state.iterations());
    state.counters["consumed"] = static_cast<double>(consumed);
    user->SetPuppet(nullptr);
}
BENCHMARK(Framework_KeyEventsThroughEightHandlers)->Iterations(100000)->Unit(benchmark::kNanosecond);

void Framework_KeyEventsThroughKeyMapper256(benchmark::State& state)
{
    StrongPtr<HxUser> user = new HxUser;
    user->SetPuppet(new BenchPuppet);
    StrongPtr<HxKeyMapper> mapper = new HxKeyMapper;
    user->AddInputHandler(mapper);
    HxUserInputHandler* handlers[] = {new Watcher1, new Watcher2, new Watcher3, new Watcher4,
                                      new Watcher5, new Watcher6, new Watcher7, new Watcher8};
    for (HxUserInputHandler* handler : handlers)
        user->AddInputHandler(handler);
    for (hxkey_t code = 0; code < 256; ++code)
        mapper->SetMapping(&Watcher1::_CD, ("Action" + std::to_string(code)).c_str(), HXEV_KEYDOWN, code);
    if (user->GetHandlerCount() != 10 || mapper->GetMappingCount() != 256) {
        state.SkipWithError("the handlers or mappings did not all join");
        return;
    }
    user->OnInput(HXEV_KEYDOWN, HxEventData(65));
    user->OnInput(HXEV_KEYUP, HxEventData(65));

    auto* first = static_cast<Watcher*>(handlers[0]);
    const uint32_t mapped_before = first->mapped;
    uint32_t event = 0;
    zeph_bench::AllocationProbe allocations(state);
    for (auto _ : state) {
        // Every code, each down and then up.
        const intptr_t key = (event / 2) % 256;
        const int32_t id = (event & 1) ? HXEV_KEYUP : HXEV_KEYDOWN;
        benchmark::DoNotOptimize(user->OnInput(id, HxEventData(key)));
        ++event;
    }
    allocations.Report("allocs/event");
    state.SetItemsProcessed(state.iterations());
    state.counters["mapped"] = static_cast<double>(first->mapped - mapped_before);
    user->SetPuppet(nullptr);
}
BENCHMARK(Framework_KeyEventsThroughKeyMapper256)->Iterations(100000)->Unit(benchmark::kNanosecond);

} // namespace
