// The engine: frame times from the timer (and without one), the FPS sample,
// pause and continue, the order of the steps in one frame, and the loop
// driven from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineFakes.h"
#include "ServicesTestSupport.h"
#include "core/kernel/DefEngineManager.h"
#include "core/kernel/DefUpdateManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephUpdates.h"
#include "core/testing/WaitUntil.h"
#include "core/testing/Watchdog.h"

// The fakes' event log is always called with its namespace: another test file
// of this program has a file-local TakeEvents, which would hide a
// using-declaration here when both are compiled as one unit.
using Events = std::vector<std::string>;

ZEPH_CLASS_DESC(EngTestTicker)

// Logs its per-frame update.
class EngTestTicker : public XoAggregated {
    ZEPH_DECLARE_CLASS(EngTestTicker)

    void Tick(int32_t) { engine_test::Log("update"); }
};
ZEPH_IMPLEMENT_CLASS(EngTestTicker, XoAggregated, "Test ticker", "zeph Test")

namespace {

// Fixture for the engine tests. The event log and the test clock are static and outlive a test, so
// set-up empties the one and puts the other back to 0.
class EngineTest : public svc_test::CoreFixture {
protected:
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        // The core's own timer stays off: these tests drive the clock by hand.
        WriteSettings("[XoHighResTimer]\nEnabled=0\n");
        engine_test::TakeEvents();
        EngTestTimer::ResetClock(0);
    }

    // An engine of its own (not the service), started.
    static StrongPtr<DefEngineManager> NewEngine()
    {
        StrongPtr<DefEngineManager> engine = new DefEngineManager;
        EXPECT_TRUE(engine->Start());
        return engine;
    }

    // Reads the rate through the property list; it stays 0 until a sample window has closed.
    static float Fps(DefEngineManager* engine)
    {
        return static_cast<float>(engine->GetPropertyByName("FPS")->ToFloat());
    }

    template <class F>
    static bool WaitFor(F condition)
    {
        return zeph::testing::WaitUntil(condition);
    }
};

TEST_F(EngineTest, FrameTimesFromTheTimer)
{
    // With this class registered, the engine started below finds a timer and measures its frames.
    // Without it the engine falls back to constant frame times, as ConstantFrameTimes shows.
    zeph_RegisterClass(&EngTestTimer::_CD);
    struct Step {
        int32_t clock;   // the timer's time before the frame
        int32_t answer;  // the frame time
        uint32_t world;  // WorldTime afterwards
    };
    // The answer is the elapsed time limited to 1..1000 ms, while WorldTime follows the clock
    // itself. After the stall 5100 - 100 = 5000 is answered as 1000, but the world stands at 5100,
    // so 5116 gives 16. In the second case the clock is twice set to where the world already is,
    // at 100 and at 101, hence two sleeps. Set back from 5000 to 200, the world takes over 200,
    // and 216 gives 16 again.
    const struct {
        const char* name;
        std::vector<Step> steps;
        int32_t sleeps;
    } cases[] = {
        {"a 5 s stall answers MaxFrameTimeL while the world moves on 5000",
         {{100, 100, 100}, {5100, 1000, 5100}, {5116, 16, 5116}},
         0},
        {"a frame in the same millisecond waits 1 ms on the timer", {{100, 100, 100}, {100, 1, 101}, {101, 1, 102}}, 2},
        {"the first frame counts from 0 and is clamped", {{3000, 1000, 3000}}, 0},
        {"a timer set back runs a 1 ms step instead of waiting to catch up",
         {{5000, 1000, 5000}, {200, 1, 200}, {216, 16, 216}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clock and sleep count are static, so they are cleared before each engine starts. The
        // third case expects 0 sleeps right after one that made 2.
        EngTestTimer::ResetClock(0);
        StrongPtr<DefEngineManager> engine = NewEngine();
        // The frame ID is global, yet it reads 0 here although the engine of the previous case ran
        // several frames.
        EXPECT_EQ(zeph_GetFrameID(), 0u);
        for (const Step& s : c.steps) {
            EngTestTimer::now = s.clock;
            EXPECT_EQ(engine->DoFrame(), s.answer);
            EXPECT_EQ(engine->GetPropertyByName("WorldTime")->ToInt(), static_cast<int32_t>(s.world));
        }
        EXPECT_EQ(EngTestTimer::sleeps, c.sleeps);
        EXPECT_EQ(engine->GetFrame(), c.steps.size());
        EXPECT_EQ(zeph_GetFrameID(), c.steps.size());
        EXPECT_EQ(engine->GetPropertyByName("ConstantFrameTime")->ToInt(), 0);
        EXPECT_TRUE(engine->Stop(false));
    }
}

TEST_F(EngineTest, ConstantFrameTimes)
{
    // No timer class is registered here.
    const struct {
        const char* name;
        int32_t constant; // -1: left as it is
        int32_t frame_time;
        std::vector<int32_t> answers;
        uint32_t world;
    } cases[] = {
        {"without a timer: 16 ms frames", -1, -1, {16, 16}, 32},
        {"FrameTimeL 0 runs 1 ms frames", 1, 0, {1, 1, 1}, 3},
        {"FrameTimeL 5000 is not clamped", 1, 5000, {5000, 5000}, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrongPtr<DefEngineManager> engine = NewEngine();
        // With -1 neither property is touched, so the first case shows what the engine chooses by
        // itself.
        if (c.constant >= 0) {
            engine->SetProperty("ConstantFrameTime", c.constant);
            engine->SetProperty("FrameTimeL", c.frame_time);
        }
        for (int32_t answer : c.answers)
            EXPECT_EQ(engine->DoFrame(), answer);
        EXPECT_EQ(engine->GetPropertyByName("WorldTime")->ToInt(), static_cast<int32_t>(c.world));
        // Holds for the first case too, where the test never set it: lacking a timer, the engine
        // switched to constant times on its own.
        EXPECT_EQ(engine->GetPropertyByName("ConstantFrameTime")->ToInt(), 1);
        EXPECT_TRUE(engine->Stop(false));
    }
}

TEST_F(EngineTest, FpsOverTheSampleWindow)
{
    zeph_RegisterClass(&EngTestTimer::_CD);
    StrongPtr<DefEngineManager> engine = NewEngine();
    // Frame 0 opens the window at 1001; 59 more frames inside it.
    EngTestTimer::now = 1001;
    engine->DoFrame();
    // The last of these frames runs at 1001 + 16 * 59 = 1945, only 944 ms after the window opened,
    // so the rate must still read 0.
    for (int32_t k = 1; k < 60; ++k) {
        EngTestTimer::now = 1001 + 16 * k;
        engine->DoFrame();
    }
    EXPECT_EQ(Fps(engine), 0.0f) << "no window has closed yet";
    // The 61st frame closes it: 60 frames over 1001 ms.
    EngTestTimer::now = 2002;
    engine->DoFrame();
    // 61 calls have 60 intervals between them: 60 * 1000 / 1001 = 59.94.
    EXPECT_NEAR(Fps(engine), 59.94f, 0.001f);
    engine->Stop(false);
}

TEST_F(EngineTest, PauseAndContinue)
{
    zeph_RegisterClass(&EngTestTimer::_CD);
    StrongPtr<DefEngineManager> engine = NewEngine();
    EngTestTimer::now = 100;
    engine->DoFrame();
    EngTestTimer::now = 120;
    EXPECT_EQ(engine->DoFrame(), 20);

    // Pause and Continue answer whether the state asked for already holds, not whether the request
    // was taken. False here means that the request waits for the next DoFrame.
    EXPECT_FALSE(engine->Pause()) << "paused only by the next frame";
    EXPECT_FALSE(engine->IsPaused());
    EXPECT_EQ(EngTestTimer::pauses, 0) << "the frame's thread pauses its timer";
    // A paused DoFrame answers 10 and counts no frame: both counters below still read 2 after two
    // such calls.
    EXPECT_EQ(engine->DoFrame(), 10);
    EXPECT_EQ(EngTestTimer::pauses, 1);
    EngTestTimer::now = 9000; // the world stands still meanwhile
    EXPECT_EQ(engine->DoFrame(), 10);
    EXPECT_EQ(EngTestTimer::pauses, 1);
    EXPECT_EQ(engine->GetFrame(), 2u);
    EXPECT_EQ(zeph_GetFrameID(), 2u);
    EXPECT_TRUE(engine->IsPaused());
    EXPECT_TRUE(engine->Pause());

    EXPECT_FALSE(engine->Continue()) << "still paused until a frame runs";
    EXPECT_EQ(EngTestTimer::continues, 0);
    // The timer resumes at 120, where the world already stands, so the elapsed time would be 0.
    // The engine repeats the last real step instead, 120 - 100 = 20.
    EXPECT_EQ(engine->DoFrame(), 20) << "as long as the frame before the pause";
    EXPECT_EQ(EngTestTimer::continues, 1);
    EXPECT_EQ(EngTestTimer::now, 120) << "the timer resumed from the pause";
    EXPECT_FALSE(engine->IsPaused());
    EXPECT_TRUE(engine->Continue());

    // Asked for and taken back between two frames: the timer never stopped.
    EXPECT_FALSE(engine->Pause());
    EXPECT_TRUE(engine->Continue());
    EngTestTimer::now = 136;
    EXPECT_EQ(engine->DoFrame(), 16);
    EXPECT_EQ(EngTestTimer::pauses, 1);
    engine->Stop(false);
}

TEST_F(EngineTest, OneFrameInOrder)
{
    // Registered before the services are first asked for, so that the lookups below create the
    // test classes. Otherwise the cast to EngTestEngine would give null.
    zeph_RegisterClass(&EngTestEngine::_CD);
    zeph_RegisterClass(&EngTestCollision::_CD);
    ASSERT_NE(zeph_GetService(&XoUpdateManager::_CD), nullptr);
    ASSERT_NE(zeph_GetService(&XoCollisionManager::_CD), nullptr);
    auto* engine = zeph_cast<EngTestEngine>(zeph_GetService(&XoEngineManager::_CD));
    ASSERT_NE(engine, nullptr);

    StrongPtr<EngTestTicker> ticker = new EngTestTicker;
    zeph_AddUpdate(ticker, static_cast<UpdateCallback>(&EngTestTicker::Tick), 0, 0);

    EngTestEnvironment north{"north"}, south{"south"};
    zeph_AddEnvironment(north.get());
    zeph_AddEnvironment(south.get());
    zeph_AddEnvironment(north.get()); // once only

    StrongPtr<EngTestTarget> a = new EngTestTarget, b = new EngTestTarget;
    a->SetName("A");
    b->SetName("B");
    StrongPtr<EngTestSpectator> one = new EngTestSpectator;
    one->SetName("one");
    // Draws B, then A, then B again.
    one->on_process = [&] {
        engine->QueuePresent(b);
        engine->QueuePresent(a);
        engine->QueuePresent(b);
    };
    ASSERT_TRUE(one->RegisterWithService());

    // No target appears in this first frame: the queue was still empty when its presenting step
    // ran.
    zeph_DoFrame();
    EXPECT_EQ(engine_test::TakeEvents(),
              (Events{"update", "collision", "environment north", "environment south", "spectator one"}));
    zeph_DoFrame();
    EXPECT_EQ(engine_test::TakeEvents(), (Events{"update", "collision", "environment north", "environment south",
                                                 "present A", "present B", "spectator one"}))
        << "last frame's targets, each once, the last drawn first";

    // Nothing is queued from now on. The next frame still presents A and B, left over from the
    // frame before, and the one after it presents none.
    one->on_process = nullptr;
    StrongPtr<EngTestSpectator> two = new EngTestSpectator;
    two->SetName("two");
    zeph_RegisterSpectator(two);
    zeph_RegisterSpectator(two); // twice: processed twice
    zeph_RemoveEnvironment(south.get());
    zeph_DoFrame();
    EXPECT_EQ(engine_test::TakeEvents(), (Events{"update", "collision", "environment north", "present A",
                                                 "present B", "spectator one", "spectator two", "spectator two"}));

    zeph_UnregisterSpectator(two); // one entry of two
    zeph_DoFrame();
    EXPECT_EQ(engine_test::TakeEvents(),
              (Events{"update", "collision", "environment north", "spectator one", "spectator two"}));

    // A deleted spectator leaves the list (all its entries).
    zeph_RegisterSpectator(two);
    // The list holds no reference of its own: dropping these two pointers deletes both spectators,
    // and the two entries of the second vanish with it.
    two = nullptr;
    one = nullptr;
    zeph_DoFrame();
    EXPECT_EQ(engine_test::TakeEvents(), (Events{"update", "collision", "environment north"}));
}

TEST_F(EngineTest, LoopPausedContinuedAndStoppedFromAnotherThread)
{
    auto* engine = zeph_cast<DefEngineManager>(zeph_GetService(&XoEngineManager::_CD));
    ASSERT_NE(engine, nullptr);
    // The first use of the engine functions comes from one thread.
    EXPECT_FALSE(zeph_IsLooping());
    std::thread loop([] { zeph_Loop(); });

    ASSERT_TRUE(WaitFor([] { return zeph_IsLooping(); }));
    ASSERT_TRUE(WaitFor([] { return zeph_GetFrameID() > 3; }));

    zeph_Pause();
    ASSERT_TRUE(WaitFor([] { return zeph_IsPaused(); }));
    // Read only after the pause is confirmed, since a frame could still be counted between the
    // request and the moment it takes effect.
    const uint32_t held = zeph_GetFrameID();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(zeph_GetFrameID(), held) << "no frame runs while paused";

    zeph_Continue();
    ASSERT_TRUE(WaitFor([&] { return zeph_GetFrameID() > held + 3; }));
    EXPECT_FALSE(zeph_IsPaused());

    // Another thread keeps frames out with the frame lock.
    zeph_Lock();
    const uint32_t locked = zeph_GetFrameID();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(zeph_GetFrameID(), locked + 1) << "at most the frame that was running";
    zeph_Unlock();

    // A stop without force is refused while the loop runs, and ends it.
    EXPECT_FALSE(engine->Stop(false));
    // The refused stop leaves the engine started and only asks the loop to end; the join below
    // returns because of that request.
    EXPECT_TRUE(engine->IsStarted());
    loop.join();
    EXPECT_FALSE(zeph_IsLooping());
    EXPECT_TRUE(zeph_StopLoop()) << "no loop runs now";
}

// A loop on a thread of its own whose frames run `on_frame` (from a
// spectator); the tests below stop it in various ways.
class EngineLoopTest : public EngineTest {
protected:
    // Registers the spectator before the thread starts, so no frame misses it. `on_frame` runs on
    // the loop's thread, so whatever it shares with the test must be atomic or locked. On return
    // the loop has run more than two frames.
    void StartLoop(std::function<void()> on_frame)
    {
        engine_ = zeph_cast<DefEngineManager>(zeph_GetService(&XoEngineManager::_CD));
        ASSERT_NE(engine_, nullptr);
        watcher_ = new EngTestSpectator;
        watcher_->on_process = std::move(on_frame);
        ASSERT_TRUE(watcher_->RegisterWithService());
        // The first use of the engine functions comes from one thread.
        EXPECT_FALSE(zeph_IsLooping());
        loop_ = std::thread([] { zeph_Loop(); });
        ASSERT_TRUE(WaitFor([] { return zeph_IsLooping(); }));
        ASSERT_TRUE(WaitFor([] { return zeph_GetFrameID() > 2; }));
    }
    void TearDown() override
    {
        // A test that failed early may leave the loop running, and destroying a joinable
        // std::thread ends the whole program. The spectator is released only after the join, when
        // no frame can be inside its callback.
        if (loop_.joinable()) {
            zeph_StopLoop();
            loop_.join();
        }
        watcher_ = nullptr;
        EngineTest::TearDown();
    }

    // Not an owning pointer: the engine belongs to the service, so it must not be used after
    // zeph_Deinit.
    DefEngineManager* engine_ = nullptr;
    StrongPtr<EngTestSpectator> watcher_;
    std::thread loop_;
    // For the frames: they may run until the tear-down.
    std::mutex app_;
    std::atomic<int> frames_{0};
    std::atomic<bool> stop_in_frame_{false};
};

TEST_F(EngineLoopTest, PauseAndContinueNeverWaitForAFrame)
{
    // A frame takes a lock of the application's; its holder pauses and
    // continues the engine meanwhile.
    StartLoop([this] { std::lock_guard hold(app_); });
    // If Pause or Continue waited for the running frame, that frame would wait for app_ and this
    // thread for the frame, and neither could go on. The watchdog is there for that case.
    zeph::testing::RunWithWatchdog("pause and continue under the application's lock", [this] {
        std::lock_guard hold(app_);
        zeph_Pause();
        zeph_Continue();
        // The last request wins, so the wait below can count on the engine becoming paused.
        zeph_Pause();
    });
    ASSERT_TRUE(WaitFor([] { return zeph_IsPaused(); }));
    zeph_Continue();
    const uint32_t held = zeph_GetFrameID();
    ASSERT_TRUE(WaitFor([&] { return zeph_GetFrameID() > held + 2; }));
}

TEST_F(EngineLoopTest, ForcedStopEndsTheLoopAndWaitsForIt)
{
    StartLoop([this] { ++frames_; });
    zeph::testing::RunWithWatchdog("forced stop", [this] { EXPECT_TRUE(engine_->Stop(true)); });
    EXPECT_FALSE(zeph_IsLooping());
    // Read before the join on purpose: the count may no longer change once Stop has returned, even
    // though the thread object is not joined yet.
    const int after = frames_.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(frames_.load(), after) << "no frame runs after the stop";
    EXPECT_FALSE(watcher_->IsRegistered()) << "the stop released the spectators";
    loop_.join();
}

TEST_F(EngineLoopTest, ForcedStopByTheHolderOfTheFrameLock)
{
    // An empty function: the spectator skips the call and only logs its event.
    StartLoop(nullptr);
    zeph::testing::RunWithWatchdog("forced stop holding the frame lock", [this] {
        // The loop needs this lock for its next frame while the stop waits for the loop. The stop
        // must therefore get the loop to end although its caller keeps the lock.
        zeph_Lock();
        EXPECT_TRUE(engine_->Stop(true));
        EXPECT_EQ(engine_->GetPropertyByName("Looping")->ToInt(), 0) << "the loop ended before the stop answered";
        zeph_Unlock();
    });
    loop_.join();
}

TEST_F(EngineLoopTest, DeinitOnAnotherThreadWaitsForTheLoop)
{
    // Long frames: the stop comes while one runs.
    StartLoop([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    zeph::testing::RunWithWatchdog("zeph_Deinit beside a loop", [] { zeph_Deinit(); });
    loop_.join();
    // Checked after the join, so that a reference held by the loop's thread until its return is
    // gone as well.
    EXPECT_EQ(DefEngineManager::_CD.GetInstances(), 0);
}

TEST_F(EngineLoopTest, DeinitFromInsideAFrame)
{
    // The loop's own thread stops the core: the engine lives on until its
    // loop has returned.
    StartLoop([this] {
        // The exchange lets exactly one frame see true, so zeph_Deinit is called once.
        if (stop_in_frame_.exchange(false))
            zeph_Deinit();
    });
    // Set only after StartLoop has returned; a stop in an earlier frame could end the loop while
    // StartLoop still waits for it to get going.
    stop_in_frame_ = true;
    zeph::testing::RunWithWatchdog("the loop after zeph_Deinit in a frame", [this] { loop_.join(); });
    EXPECT_EQ(DefEngineManager::_CD.GetInstances(), 0);
}

TEST_F(EngineTest, DoFrameAsTheFirstCallStartsTheEngine)
{
    // zeph_FindService only looks and creates nothing, so null proves that no engine exists before
    // zeph_DoFrame makes one.
    EXPECT_EQ(zeph_FindService(&XoEngineManager::_CD), nullptr);
    // 16 is the constant frame time used without a timer: no test timer is registered and the
    // settings switch the core's own one off.
    EXPECT_EQ(zeph_DoFrame(), 16);
    XoManager* engine = zeph_FindService(&XoEngineManager::_CD);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->IsStarted());
    EXPECT_EQ(zeph_GetFrameID(), 1u);
    EXPECT_EQ(zeph_IncrementFrameID(), 2u);
    EXPECT_EQ(zeph_GetFrameID(), 2u);
    EXPECT_STREQ(engine->GetPropertyDescription(engine->GetPropertyByName("MaxFrameTimeL")),
                 "Maximum frame time in ms. Prevents lock-ups on slow machines");
}

TEST_F(EngineTest, ATargetDeletedBeforeItsPresentationIsForgotten)
{
    auto* engine = zeph_cast<DefEngineManager>(zeph_GetService(&XoEngineManager::_CD));
    ASSERT_NE(engine, nullptr);
    StrongPtr<EngTestTarget> kept = new EngTestTarget;
    kept->SetName("kept");
    {
        StrongPtr<EngTestTarget> gone = new EngTestTarget;
        gone->SetName("gone");
        engine->QueuePresent(gone);
        engine->QueuePresent(kept);
    }
    engine_test::TakeEvents();
    zeph_DoFrame();
    const Events events = engine_test::TakeEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "present kept"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "present gone"), events.end());
}

TEST_F(EngineTest, StopReleasesSpectatorsTimerAndServices)
{
    zeph_RegisterClass(&EngTestTimer::_CD);
    StrongPtr<EngTestSpectator> watcher = new EngTestSpectator;
    ASSERT_TRUE(watcher->RegisterWithService());
    zeph_DoFrame();
    // The one link is the registration; it has to be gone after zeph_Deinit, while the spectator
    // itself lives on through `watcher`.
    EXPECT_EQ(watcher->GetAggregatorCount(), 1);
    // The first frame started the engine, which took its timer then. This shows that the 0 checked
    // after the stop is a real release.
    EXPECT_EQ(EngTestTimer::_CD.GetInstances(), 1);

    zeph_Deinit();
    EXPECT_FALSE(watcher->IsRegistered());
    EXPECT_EQ(watcher->GetAggregatorCount(), 0);
    EXPECT_EQ(EngTestTimer::_CD.GetInstances(), 0) << "the timer went back and the device service ended it";
    EXPECT_EQ(DefEngineManager::_CD.GetInstances(), 0);
}

} // namespace
