/*
 * Reads the monotonic clock as nanosecond ticks and puts threads to sleep. Sleeps first look for a
 * capture on the calling thread, which records them instead of waiting.
 */
#include "platform/Clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace zeph::platform {

bool QueryCounterFrequency(int64_t& frequency)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        frequency = 0;
        return false;
    }
    frequency = 1000000000;
    return true;
}

bool QueryCounter(int64_t& ticks)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        ticks = 0;
        return false;
    }
    // 2 s and 5 ns give 2000000005; the cast makes the multiplication 64-bit.
    ticks = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

namespace {
// Per thread, so a capture does not affect other threads' sleeps.
thread_local SleepCapture* t_sleep_capture = nullptr;
} // namespace

SleepCapture::SleepCapture() : previous_(t_sleep_capture) { t_sleep_capture = this; }

// Restores the outer capture, so nested ones must end in reverse order.
SleepCapture::~SleepCapture() { t_sleep_capture = previous_; }

void SleepMilliseconds(int32_t ms)
{
    if (SleepCapture* capture = t_sleep_capture) {
        ++capture->calls_;
        capture->slept_ += ms > 0 ? ms : 0;
        return;
    }
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace zeph::platform
