// The kernel's per-frame paths: one engine frame with timed updates and
// spectators, the update service on its own, and the error log running full.
#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

#include "bench/AllocationCount.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoSpectator.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephUpdates.h"
#include "core/object/StrongPtr.h"

using zeph_bench::AllocationProbe;

ZEPH_CLASS_DESC(BenchTimer)

// A clock that moves 16 ms each time the engine reads it, so that frames
// never wait on a real clock and every frame is a 60 Hz frame.
class BenchTimer : public XoTimer {
    ZEPH_DECLARE_CLASS(BenchTimer)

    static inline int64_t raw_reads = 0;

    int32_t GetTime() override { return now_; }
    void Pause() override {}
    void Continue() override {}
    int32_t GetRawTime() override
    {
        ++raw_reads;
        return now_ += 16;
    }
    int32_t SetTime(int32_t t) override { return now_ = t; }
    void Sleep(int32_t ms) override { now_ += ms; }

private:
    int32_t now_ = 0;
};
ZEPH_IMPLEMENT_CLASS(BenchTimer, XoTimer, "Benchmark timer", "zeph Bench")

ZEPH_CLASS_DESC(BenchTicker)

// The receiver of timed updates and delayed messages.
class BenchTicker : public XoAggregated {
    ZEPH_DECLARE_CLASS(BenchTicker)

    void Tick(int32_t ms) { elapsed += ms; }
    void OnMessage(int32_t, void*) override { ++messages; }

    int64_t elapsed = 0;
    int64_t messages = 0;
};
ZEPH_IMPLEMENT_CLASS(BenchTicker, XoAggregated, "Benchmark ticker", "zeph Bench")

ZEPH_CLASS_DESC(BenchSpectator)

class BenchSpectator : public XoSpectator {
    ZEPH_DECLARE_CLASS(BenchSpectator)

    void Process() override { ++frames; }
    bool IsActive() const override { return true; }

    int64_t frames = 0;
};
ZEPH_IMPLEMENT_CLASS(BenchSpectator, XoSpectator, "Benchmark spectator", "zeph Bench")

namespace {

const UpdateCallback kTick = static_cast<UpdateCallback>(&BenchTicker::Tick);

// Intervals of the timed updates: every frame, and periods of one frame and
// more (none late by more than a period at 16 ms frames).
constexpr int32_t kIntervals[] = {0, 16, 33, 100};

template <class T>
T* Service()
{
    return zeph_cast<T>(zeph_GetService(&T::_CD));
}

// N tickers with one endless timed update each.
std::vector<StrongPtr<BenchTicker>> AddTickers(int64_t n)
{
    std::vector<StrongPtr<BenchTicker>> tickers;
    for (int64_t i = 0; i < n; ++i) {
        tickers.emplace_back(new BenchTicker);
        zeph_AddUpdate(tickers.back().get(), kTick, kIntervals[i % std::size(kIntervals)], 0);
    }
    return tickers;
}

void RemoveTickers(std::vector<StrongPtr<BenchTicker>>& tickers)
{
    for (auto& ticker : tickers)
        zeph_RemoveUpdate(ticker.get(), kTick);
    tickers.clear();
}

// Target: a frame allocates nothing except when an array grows, and reads
// the timer once. allocs/frame must be 0 and timer reads/frame 1.
void BM_EngineFrame(benchmark::State& state)
{
    if (zeph_FindClassDesc(BenchTimer::_ID) != &BenchTimer::_CD)
        zeph_RegisterClass(&BenchTimer::_CD);
    auto* engine = Service<XoEngineManager>();
    if (!engine || !Service<XoUpdateManager>()) {
        state.SkipWithError("no engine or update service");
        return;
    }
    auto tickers = AddTickers(state.range(0));
    std::vector<StrongPtr<BenchSpectator>> spectators;
    for (int64_t i = 0; i < state.range(1); ++i) {
        spectators.emplace_back(new BenchSpectator);
        zeph_RegisterSpectator(spectators.back().get());
    }
    // The first frames obtain the timer and merge the new records.
    const int64_t warm_up_reads = BenchTimer::raw_reads;
    for (int i = 0; i < 4; ++i)
        engine->DoFrame();
    if (BenchTimer::raw_reads == warm_up_reads) {
        state.SkipWithError("the engine runs on another timer (is the core's own timer enabled?)");
        return;
    }

    const int64_t reads = BenchTimer::raw_reads;
    AllocationProbe allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->DoFrame());
    allocations.Report("allocs/frame");
    state.counters["timer reads/frame"] = benchmark::Counter(static_cast<double>(BenchTimer::raw_reads - reads),
                                                             benchmark::Counter::kAvgIterations);

    for (auto& spectator : spectators)
        zeph_UnregisterSpectator(spectator.get());
    RemoveTickers(tickers);
}
BENCHMARK(BM_EngineFrame)->ArgNames({"updates", "spectators"})->Args({16, 1})->Args({256, 4})->Args({1024, 4});

// Target: no allocation in the steady state. allocs/step must be 0.
void BM_UpdateStep(benchmark::State& state)
{
    auto* updates = Service<XoUpdateManager>();
    if (!updates) {
        state.SkipWithError("no update service");
        return;
    }
    auto tickers = AddTickers(state.range(0));
    updates->Update(16);

    AllocationProbe allocations(state);
    for (auto _ : state)
        updates->Update(16);
    allocations.Report("allocs/step");
    RemoveTickers(tickers);
}
BENCHMARK(BM_UpdateStep)->Arg(64)->Arg(1024)->Arg(8192);

// Target: records are recycled through the pool, so one-shot messages sent
// in every step allocate nothing once the pool holds enough records;
// removals leave holes that are compacted without allocating.
// allocs/step must be 0.
void BM_UpdateOneShotMessages(benchmark::State& state)
{
    auto* updates = Service<XoUpdateManager>();
    if (!updates) {
        state.SkipWithError("no update service");
        return;
    }
    const int64_t per_step = state.range(0);
    auto tickers = AddTickers(256);
    StrongPtr<BenchTicker> receiver = new BenchTicker;
    const auto step = [&] {
        for (int64_t i = 0; i < per_step; ++i)
            updates->AddMsg(receiver, 0x7E57, nullptr, 0, 1);
        updates->Update(16);
    };
    for (int i = 0; i < 4; ++i)
        step();

    AllocationProbe allocations(state);
    for (auto _ : state)
        step();
    allocations.Report("allocs/step");
    updates->RemoveAll(receiver);
    RemoveTickers(tickers);
}
BENCHMARK(BM_UpdateOneShotMessages)->Arg(16)->Arg(256);

// Target: a running log moves no records: the ring is sized to MaxErrors at
// start, and each message is one heap block of fixed size. At MaxErrors,
// allocs/log must be 1 (the new record itself) and moved/log 0.
void BM_ErrorLogFull(benchmark::State& state)
{
    auto* errors = Service<XoErrorManager>();
    if (!errors) {
        state.SkipWithError("no error log");
        return;
    }
    const int32_t max_errors = errors->GetPropertyByName("MaxErrors")->ToInt();
    for (int32_t i = 0; i < max_errors; ++i)
        errors->Info("filling the log", nullptr);
    if (errors->GetErrorsCount() != max_errors) {
        state.SkipWithError("the log is not full");
        return;
    }

    int64_t moved = 0;
    AllocationProbe allocations(state);
    for (auto _ : state) {
        const errorstruct_t* oldest_kept = errors->GetErrorNo(1);
        const errorstruct_t* newest = errors->GetErrorNo(max_errors - 1);
        errors->Info("a message of the running log", nullptr);
        moved += (errors->GetErrorNo(0) != oldest_kept) + (errors->GetErrorNo(max_errors - 2) != newest);
    }
    allocations.Report("allocs/log");
    state.counters["moved/log"] = benchmark::Counter(static_cast<double>(moved), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ErrorLogFull);

} // namespace
