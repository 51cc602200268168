// The high-resolution timer on the real monotonic clock, alone and as the
// engine's frame clock. No assertion depends on how fast the machine is:
// times are checked for order, for standing still, and against an upper
// bound measured with the standard library's steady clock around the call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "ServicesTestSupport.h"
#include "core/kernel/DefDeviceManager.h"
#include "core/kernel/DefEngineManager.h"
#include "core/kernel/XoHighResTimer.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephDevices.h"
#include "core/kernel/ZephEngine.h"
#include "platform/DebugOutput.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since `start`, rounded up.
int32_t MsSince(Clock::time_point start)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return static_cast<int32_t>((ns + 999999) / 1000000);
}

// The signed distance from a to b on the wrapping millisecond clock.
int32_t Ahead(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)); }

class TimerTest : public svc_test::CoreFixture {
protected:
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        timer_ = new XoHighResTimer;
        ASSERT_TRUE(timer_->Start());
    }
    void TearDown() override
    {
        timer_ = nullptr;
        svc_test::CoreFixture::TearDown();
    }

    int32_t Prop(const char* name) { return timer_->GetPropertyByName(name)->ToInt(); }

    StrongPtr<XoHighResTimer> timer_;
};

TEST_F(TimerTest, ClassesAndProperties)
{
    EXPECT_TRUE(XoTimer::_CD.IsAbstract());
    EXPECT_STREQ(XoTimer::_CD.GetDesc().c_str(), "Timer");
    EXPECT_FALSE(XoHighResTimer::_CD.IsAbstract());
    EXPECT_STREQ(XoHighResTimer::_CD.GetDesc().c_str(), "High-Resolution Timer");
    EXPECT_STREQ(XoHighResTimer::_CD.GetProductName(), "zeph Core");
    EXPECT_TRUE(XoHighResTimer::_CD.IsKindOf(&XoTimer::_CD));

    StrongPtr<XoHighResTimer> fresh = new XoHighResTimer;
    EXPECT_STREQ(fresh->GetName(), "HighResTimer");
    EXPECT_TRUE(fresh->IsShareable());
    EXPECT_FALSE(fresh->StopOnRelease());
    EXPECT_STREQ(timer_->GetName(), "XoHighResTimer") << "a started device carries its class name";

    // Milliseconds per tick of a nanosecond counter.
    EXPECT_DOUBLE_EQ(timer_->GetPropertyByName("Multiplier")->ToFloat(), 1e-6);
    const struct {
        const char* name;
        bool read_only;
    } props[] = {{"LastTime", true}, {"PauseTime", true}, {"Multiplier", true}, {"Paused", false}};
    for (const auto& p : props) {
        SCOPED_TRACE(p.name);
        DProperty* prop = timer_->GetPropertyByName(p.name);
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->IsReadOnly(), p.read_only);
        EXPECT_FALSE(prop->IsPersistent());
    }
}

TEST_F(TimerTest, RunsMonotonicallyAndSleeps)
{
    // Started through Reset: the time counts from 0.
    const Clock::time_point start = Clock::now();
    int32_t previous = timer_->GetTime();
    EXPECT_GE(previous, 0);
    for (int i = 0; i < 20000; ++i) {
        const int32_t now = timer_->GetRawTime();
        ASSERT_GE(Ahead(previous, now), 0) << "the time went backwards at sample " << i;
        previous = now;
    }
    // The time cannot run ahead of the clock the start was measured against
    // (the timer started a little before `start`).
    EXPECT_LE(timer_->GetTime(), MsSince(start) + 1);

    const int32_t before = timer_->GetRawTime();
    timer_->Sleep(5);
    // At least 5 ms have passed; one tick of rounding either side.
    EXPECT_GE(Ahead(before, timer_->GetRawTime()), 4);
    timer_->Sleep(0);
    timer_->Sleep(-1); // returns at once rather than waiting for ever
}

TEST_F(TimerTest, SetTimeAndReset)
{
    Clock::time_point start = Clock::now();
    EXPECT_EQ(timer_->SetTime(5000), 5000);
    const int32_t raw = timer_->GetRawTime();
    const int32_t time = timer_->GetTime();
    const int32_t bound = MsSince(start);
    EXPECT_GE(raw, 5000);
    EXPECT_LE(raw, 5000 + bound);
    EXPECT_GE(time, raw);
    EXPECT_LE(time, 5000 + bound);

    // Just below the wrap: the time runs on through 2^31 and 2^32 ms.
    timer_->SetTime(INT32_MAX - 1);
    timer_->Sleep(5);
    EXPECT_LT(timer_->GetTime(), 0) << "past 2^31 the signed time turns negative";
    EXPECT_GE(Ahead(INT32_MAX - 1, timer_->GetTime()), 4);
    timer_->SetTime(-2);
    timer_->Sleep(5);
    EXPECT_GE(timer_->GetTime(), 2);

    timer_->Pause();
    start = Clock::now();
    EXPECT_TRUE(timer_->Reset());
    EXPECT_EQ(timer_->GetPropertyByName("Paused")->ToInt(), 0) << "Reset continues";
    EXPECT_EQ(Prop("PauseTime"), 0);
    EXPECT_GE(timer_->GetTime(), 0);
    EXPECT_LE(timer_->GetTime(), MsSince(start));
}

TEST_F(TimerTest, PauseFreezesTheTimeAndContinueResumesFromIt)
{
    timer_->SetTime(1000);
    timer_->Sleep(2);
    timer_->Pause();
    const int32_t paused_at = timer_->GetTime();
    EXPECT_GE(paused_at, 1002);
    EXPECT_EQ(Prop("PauseTime"), paused_at);
    timer_->Sleep(30);
    EXPECT_EQ(timer_->GetTime(), paused_at) << "the time stands still while paused";
    EXPECT_GE(timer_->GetRawTime(), paused_at + 30) << "the running time does not";

    // A second pause keeps the first pause time.
    timer_->Pause();
    EXPECT_EQ(timer_->GetTime(), paused_at);

    // Continue: both times go on from the pause; the 30 ms slept are lost.
    const Clock::time_point resumed = Clock::now();
    timer_->Continue();
    const int32_t time = timer_->GetTime();
    const int32_t raw = timer_->GetRawTime();
    const int32_t bound = MsSince(resumed);
    EXPECT_GE(time, paused_at);
    EXPECT_LE(time, paused_at + bound);
    EXPECT_GE(raw, time);
    EXPECT_LE(raw, paused_at + bound);

    // Continue without a pause changes nothing.
    const int32_t offset = Prop("LastTime");
    timer_->Continue();
    EXPECT_EQ(Prop("LastTime"), offset);

    // The "Paused" property only flips the flag: the time answers the stored
    // pause time.
    EXPECT_TRUE(timer_->SetProperty("Paused", 1));
    EXPECT_EQ(timer_->GetTime(), paused_at);
    EXPECT_EQ(Prop("LastTime"), offset);
    EXPECT_TRUE(timer_->SetProperty("Paused", 0));
    EXPECT_GE(timer_->GetTime(), paused_at);
}

TEST_F(TimerTest, ObtainedFromTheDeviceService)
{
    DevicePtr<XoTimer> unit2;
    ASSERT_NE(unit2.Obtain(2, true), nullptr);
    EXPECT_EQ(unit2->GetCD(), &XoHighResTimer::_CD) << "the core's timer serves the abstract class";
    EXPECT_STREQ(unit2->GetName(), "XoHighResTimer (2)");
    EXPECT_TRUE(unit2->IsStarted());

    DevicePtr<XoTimer> any;
    EXPECT_EQ(any.Obtain(-1, true), unit2.get()) << "a shareable timer is shared";

    // A timer is no render target: it goes straight back.
    zeph::platform::DebugCapture debug;
    DevicePtr<XoRenderTarget> wrong;
    EXPECT_EQ(wrong.ObtainByName("XoHighResTimer", 2, true), nullptr);
    EXPECT_EQ(debug.Text(), "Device ID does not match template class\n");
    auto* devices = zeph_cast<DefDeviceManager>(zeph_FindService(&XoDeviceManager::_CD));
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->GetHolderCount(unit2), 2);
}

TEST_F(TimerTest, DrivesTheEngineFrameTime)
{
    auto* engine = zeph_cast<DefEngineManager>(zeph_GetService(&XoEngineManager::_CD));
    ASSERT_NE(engine, nullptr);
    auto world = [&] { return engine->GetPropertyByName("WorldTime")->ToInt(); };

    // Each frame takes at least 1 ms of the timer's time.
    int32_t last = world();
    for (int i = 0; i < 5; ++i) {
        const int32_t frame = zeph_DoFrame();
        EXPECT_GE(frame, 1);
        EXPECT_GE(Ahead(last, world()), 1) << "frame " << i;
        last = world();
    }
    EXPECT_EQ(engine->GetPropertyByName("ConstantFrameTime")->ToInt(), 0);

    // The engine's timer is the shared core timer.
    DevicePtr<XoTimer> timer;
    ASSERT_NE(timer.Obtain(-1, true), nullptr);
    ASSERT_EQ(timer->GetCD(), &XoHighResTimer::_CD);
    auto* devices = zeph_cast<DefDeviceManager>(zeph_FindService(&XoDeviceManager::_CD));
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->GetHolderCount(timer), 2);

    // Pausing the engine freezes the timer's time; continuing resumes it
    // from where it stood, so the world does not jump by the pause.
    zeph_Pause();
    zeph_DoFrame();
    ASSERT_TRUE(zeph_IsPaused());
    const int32_t frozen = timer->GetTime();
    timer->Sleep(30);
    EXPECT_EQ(timer->GetTime(), frozen);
    const Clock::time_point resumed = Clock::now();
    zeph_Continue();
    const int32_t frame = zeph_DoFrame();
    const int32_t bound = MsSince(resumed);
    EXPECT_FALSE(zeph_IsPaused());
    EXPECT_GE(frame, 1);
    EXPECT_GE(Ahead(frozen, world()), 0);
    EXPECT_LE(Ahead(frozen, world()), bound + 1);

    // Across the wrap of the millisecond clock the frames stay positive. The
    // clock only moves forward here, each step a quarter of the range or more
    // away from 2^31 ms, so that a thread held up between setting the clock
    // and the frame cannot turn a step into one that went back (which the
    // engine takes as a 1 ms step).
    constexpr int32_t kQuarter = 1 << 29;
    timer->SetTime(world() + kQuarter);
    EXPECT_EQ(zeph_DoFrame(), 1000) << "a long step is clamped to MaxFrameTimeL";
    timer->SetTime(INT32_MAX - 1);
    EXPECT_EQ(zeph_DoFrame(), 1000);
    timer->SetTime(INT32_MIN + kQuarter);
    EXPECT_EQ(zeph_DoFrame(), 1000) << "through 2^31";
    timer->SetTime(-3);
    EXPECT_EQ(zeph_DoFrame(), 1000);
    timer->Sleep(5);
    const int32_t wrapped = zeph_DoFrame();
    EXPECT_GE(wrapped, 1);
    EXPECT_LE(wrapped, 1000);
    EXPECT_GE(world(), 2) << "the world time went through 0";
}

} // namespace
