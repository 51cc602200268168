#include "core/kernel/XoHighResTimer.h"

#include "platform/Clock.h"

ZEPH_IMPLEMENT_CLASS(XoHighResTimer, XoTimer, "High-Resolution Timer", "zeph Core")

XoHighResTimer::XoHighResTimer() { SetName("HighResTimer"); }

void XoHighResTimer::DoAddProperties()
{
    XoTimer::DoAddProperties();
    AddPropertyRO("LastTime")->_SetDWord(static_cast<const int32_t&>(time_offset_));
    AddPropertyRO("PauseTime")->_SetDWord(static_cast<const int32_t&>(pause_time_));
    AddProperty("Paused")->_Set(paused_);
    AddPropertyRO("Multiplier")->_Set(static_cast<const double&>(multiplier_));
}

bool XoHighResTimer::StartDevice()
{
    int64_t frequency = 0;
    if (!zeph::platform::QueryCounterFrequency(frequency) || frequency <= 0)
        return ErrorMsg("No high-resolution counter");
    multiplier_ = 1000.0 / static_cast<double>(frequency);
    return Reset();
}

int32_t XoHighResTimer::GetRawTime()
{
    int64_t ticks = 0;
    zeph::platform::QueryCounter(ticks);
    // Truncated toward zero; the low 32 bits run on and wrap.
    const auto ms = static_cast<int64_t>(static_cast<double>(ticks) * multiplier_);
    return static_cast<int32_t>(static_cast<uint32_t>(ms) - static_cast<uint32_t>(time_offset_));
}

int32_t XoHighResTimer::SetTime(int32_t t)
{
    // With the offset at t, the raw reading is the counter's time minus t.
    time_offset_ = t;
    time_offset_ = GetRawTime();
    return t;
}

int32_t XoHighResTimer::GetTime() { return paused_ ? pause_time_ : GetRawTime(); }

void XoHighResTimer::Pause()
{
    if (!paused_)
        pause_time_ = GetTime();
    paused_ = true;
}

void XoHighResTimer::Continue()
{
    if (paused_)
        SetTime(pause_time_);
    paused_ = false;
}

bool XoHighResTimer::Reset()
{
    pause_time_ = 0;
    paused_ = false;
    SetTime(0);
    SetTime(0);
    return true;
}

void XoHighResTimer::Sleep(int32_t ms)
{
    // A negative time would be an endless wait where the time is unsigned.
    if (ms >= 0)
        zeph::platform::SleepMilliseconds(ms);
}
