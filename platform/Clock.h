// The high-resolution counter and the thread sleep that timers build on.
// The counter is the monotonic clock in nanoseconds: it never jumps with the
// wall clock, so frame times stay positive.
#pragma once

#include <cstdint>

namespace zeph::platform {

// Ticks per second of QueryCounter; false when there is no usable counter.
bool QueryCounterFrequency(int64_t& frequency);
// The counter now; false when it cannot be read.
bool QueryCounter(int64_t& ticks);
// Blocks the calling thread for at least `ms` milliseconds; 0 or less only
// yields.
void SleepMilliseconds(int32_t ms);

} // namespace zeph::platform
