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

// While it lives, the sleeps of the thread that made it only add up their
// milliseconds here instead of waiting, so that tests of code that polls
// run at once. Captures nest; only the innermost one counts.
class SleepCapture {
public:
    SleepCapture();
    ~SleepCapture();
    SleepCapture(const SleepCapture&) = delete;
    SleepCapture& operator=(const SleepCapture&) = delete;

    // Milliseconds asked for (sleeps of 0 or less count nothing).
    int64_t Slept() const { return slept_; }
    int32_t Calls() const { return calls_; }

private:
    friend void SleepMilliseconds(int32_t ms);
    SleepCapture* previous_;
    int64_t slept_ = 0;
    int32_t calls_ = 0;
};

} // namespace zeph::platform
