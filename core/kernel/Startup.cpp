#include <atomic>

#include "core/kernel/Zeph.h"
#include "core/types/SelfTest.h"

namespace {
std::atomic<int32_t> g_start_count{0};
} // namespace

void zeph_Init()
{
    if (++g_start_count != 1)
        return;
    zephTypes::RunSelfTest();
}

void zeph_Deinit()
{
    // An unmatched stop must not drive the count below zero.
    int32_t count = g_start_count.load();
    while (count > 0 && !g_start_count.compare_exchange_weak(count, count - 1)) {
    }
}

namespace zeph {
int32_t GetStartCount() { return g_start_count.load(); }
} // namespace zeph
