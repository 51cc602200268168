// Counts every call of the global allocation functions in this process,
// libzephCore.so's included, so that a benchmark can report how many
// allocations one of its iterations made.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace zeph_bench {

// Allocations counted since the program started.
uint64_t Allocations();

// The library whose operator new the counting replacement hands each call
// on to ("" when it cannot be told).
std::string ForwardedTo();

// Counts from its construction; Report puts the count per iteration into the
// benchmark's counters under `name`. Make it right before the timing loop,
// after the set-up, so that only the iterations are counted.
class AllocationProbe {
public:
    explicit AllocationProbe(benchmark::State& state) : state_(state), start_(Allocations()) {}
    void Report(const char* name = "allocs/iter")
    {
        state_.counters[name] =
            benchmark::Counter(static_cast<double>(Allocations() - start_), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    uint64_t start_;
};

} // namespace zeph_bench
