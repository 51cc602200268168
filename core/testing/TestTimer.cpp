/*
 * Pausing remembers the shared clock's time and continuing writes it back, while the counters
 * count every call, even redundant ones.
 */
#include "core/testing/TestTimer.h"

#include "core/kernel/ZephClasses.h"

ZEPH_IMPLEMENT_CLASS(TestTimer, XoTimer, "Test timer", "zeph Test")

std::atomic<int32_t> TestTimer::now{0};
std::atomic<int32_t> TestTimer::sleeps{0};
std::atomic<int32_t> TestTimer::pauses{0};
std::atomic<int32_t> TestTimer::continues{0};

void TestTimer::ResetClock(int32_t t)
{
    now = t;
    sleeps = pauses = continues = 0;
}

void TestTimer::Register() { zeph_RegisterClass(&_CD); }

void TestTimer::Pause()
{
    ++pauses;
    if (!paused_) {
        pause_time_ = now;
        paused_ = true;
    }
}

void TestTimer::Continue()
{
    ++continues;
    if (paused_) {
        // Rewinds the clock for all instances: paused at 100 and advanced to 150, it resumes at
        // 100.
        now = pause_time_;
        paused_ = false;
    }
}
