// zeph_benchmarks: runs every benchmark inside one started core, with a
// private settings file so that nothing is read from or written to the
// working folder (it switches the core's real timer off). Before the runs it checks that allocations inside
// libzephCore.so reach the counting operator new; the allocation counters
// would be meaningless otherwise.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/AllocationCount.h"
#include "core/kernel/Zeph.h"
#include "core/testing/TempDir.h"
#include "core/types/DBitmap.h"

namespace {

// DBitmap::Create allocates its pixels inside the core library.
bool CoreAllocationsAreCounted()
{
    const uint64_t before = zeph_bench::Allocations();
    zephTypes::DBitmap bitmap;
    if (!bitmap.Create(4, 4))
        return false;
    return zeph_bench::Allocations() > before;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const std::string forwarded = zeph_bench::ForwardedTo();
    if (!CoreAllocationsAreCounted()) {
        std::fprintf(stderr, "zeph_benchmarks: allocations inside libzephCore.so are not counted\n");
        return 1;
    }
    benchmark::AddCustomContext("operator new", "counted here, then " + (forwarded.empty() ? "?" : forwarded));

    const zeph::testing::TempDir dir("zeph-bench");
    if (dir.path().empty()) {
        std::perror("zeph_benchmarks: temporary folder");
        return 1;
    }
    const std::string settings = dir / "zeph.ini";
    // The core's own timer stays off: the frame benchmark brings a timer that
    // moves by itself, so that frames are measured rather than the waits of
    // a real clock.
    std::ofstream(settings) << "[XoHighResTimer]\nEnabled=0\n";
    zeph_Settings(settings.c_str());
    zeph_Init();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    zeph_Deinit();
    return 0;
}
