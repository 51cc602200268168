// A timer device for tests: its clock moves only when a test sets it, when
// someone sleeps on it, or when FixedFrames advances it with each engine
// frame, so that whatever reads the timer device (the engine, the
// application, the profiler) keeps step with the frames. Pause and Continue
// behave like the high-resolution timer's: the running time resumes from
// where it stood at the pause.
//
// The device service hands it out for "any timer" once it is registered
// (Register) and the core's own timer is switched off in the settings file
// ("[XoHighResTimer]" "Enabled=0").
#pragma once

#include <atomic>
#include <cstdint>

#include "core/kernel/XoDevice.h"

ZEPH_CLASS_DESC(TestTimer)

class TestTimer : public XoTimer {
    ZEPH_DECLARE_CLASS(TestTimer)

    // One clock for every instance, in milliseconds.
    static std::atomic<int32_t> now;
    static std::atomic<int32_t> sleeps;
    static std::atomic<int32_t> pauses;
    static std::atomic<int32_t> continues;
    // The clock at t and the counters at 0.
    static void ResetClock(int32_t t);
    static void Advance(int32_t ms) { now += ms; }
    // Makes the class known to the class manager.
    static void Register();

    int32_t GetTime() override { return paused_ ? pause_time_ : now.load(); }
    void Pause() override;
    void Continue() override;
    int32_t GetRawTime() override { return now.load(); }
    int32_t SetTime(int32_t t) override { return now = t; }
    void Sleep(int32_t ms) override
    {
        ++sleeps;
        now += ms;
    }

private:
    bool paused_ = false;
    int32_t pause_time_ = 0;
};
