// The core's timer device on the high-resolution counter. The engine takes
// its frame time from it (GetRawTime), the application pauses it (GetTime).
#pragma once

#include <cstdint>

#include "core/kernel/XoDevice.h"

ZEPH_CLASS_DESC(XoHighResTimer)

class ZEPH_EXPORT XoHighResTimer : public XoTimer {
    ZEPH_DECLARE_CLASS(XoHighResTimer)

    XoHighResTimer();

    int32_t GetTime() override;
    // Keeps the first pause time when called again.
    void Pause() override;
    // Resumes from the pause time; nothing when not paused.
    void Continue() override;
    // Wraps after 2^32 ms (about 49.7 days), like every time in milliseconds.
    int32_t GetRawTime() override;
    int32_t SetTime(int32_t t) override;
    // Not paused, time 0.
    bool Reset() override;
    // A negative time returns at once.
    void Sleep(int32_t ms) override;

protected:
    // Fails without a usable counter: the engine then runs constant frames.
    bool StartDevice() override;
    void DoAddProperties() override;

private:
    int32_t time_offset_ = 0;
    int32_t pause_time_ = 0;
    bool paused_ = false;
    // Milliseconds per counter tick.
    double multiplier_ = 1.0;
};
