// The update service: when records fire and with what, catching up late
// records, removal and change operations, holes and their compaction,
// records added while a step runs (also from another thread), and objects
// deleted while they have records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServicesTestSupport.h"
#include "core/kernel/DefUpdateManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephUpdates.h"
#include "core/testing/WaitUntil.h"
#include "core/testing/Watchdog.h"

using Fired = std::vector<std::string>;

ZEPH_CLASS_DESC(UpdTestObject)

// Writes every firing as "s<step> tick <ms>", "s<step> tock <ms>" or
// "s<step> msg <id>=<data>" (data points to an int, or "-" for none).
class UpdTestObject : public XoAggregated {
    ZEPH_DECLARE_CLASS(UpdTestObject)

    static int step;
    // Kept in the order of the calls, so comparing it with an expected list checks order, step and
    // argument at once.
    Fired fired;
    // Lets a test add, remove or block in the middle of a running step. It may stay empty.
    std::function<void(UpdTestObject*)> on_tick;
    // A plain integer, not an atomic: the threaded tests read it either on the thread that runs
    // the steps or after that thread has been joined.
    int32_t messages = 0;

    // The firing is recorded before the hook runs, so whatever the hook causes appears behind it
    // in the list.
    void Tick(int32_t ms)
    {
        fired.push_back(Prefix() + "tick " + std::to_string(ms));
        if (on_tick)
            on_tick(this);
    }
    void Tock(int32_t ms) { fired.push_back(Prefix() + "tock " + std::to_string(ms)); }
    // The data pointer is read when the message arrives, not when it is scheduled, so the integer
    // behind it has to live until then. The tests use locals that outlast their steps.
    void OnMessage(int32_t msg, void* data) override
    {
        ++messages;
        const std::string value = data ? std::to_string(*static_cast<int*>(data)) : "-";
        fired.push_back(Prefix() + "msg " + std::to_string(msg) + "=" + value);
    }

private:
    static std::string Prefix() { return "s" + std::to_string(step) + " "; }
};
ZEPH_IMPLEMENT_CLASS(UpdTestObject, XoAggregated, "Update test object", "zeph Test")
int UpdTestObject::step = 0;

namespace {

// The callbacks are members of UpdTestObject cast to the general callback type, so they may be
// registered only for objects of that class.
const UpdateCallback kTick = static_cast<UpdateCallback>(&UpdTestObject::Tick);
const UpdateCallback kTock = static_cast<UpdateCallback>(&UpdTestObject::Tock);

// Runs the tests on an update manager of their own, whose time moves only when a test steps it.
// That makes the firing times exact.
class UpdateTest : public svc_test::CoreFixture {
protected:
    void SetUp() override
    {
        svc_test::CoreFixture::SetUp();
        updates_ = new DefUpdateManager;
        ASSERT_TRUE(updates_->Start());
        // The step number is static and would otherwise carry over from the test before.
        UpdTestObject::step = 0;
    }
    void TearDown() override
    {
        // The manager is released while the core is still up; the base class shuts the core down
        // afterwards.
        updates_ = nullptr;
        svc_test::CoreFixture::TearDown();
    }

    // The number goes up before the update, so the firings of the first step read s1.
    void Step(int32_t dt)
    {
        ++UpdTestObject::step;
        updates_->Update(dt);
    }

    static StrongPtr<UpdTestObject> NewObject() { return new UpdTestObject; }

    StrongPtr<DefUpdateManager> updates_;
};

TEST_F(UpdateTest, WhenRecordsFire)
{
    const std::vector<int32_t> forty(10, 40);
    const struct {
        const char* name;
        bool message;
        int32_t interval;
        int32_t count;
        std::vector<int32_t> steps;
        Fired fired;
        int32_t records_left;
    } cases[] = {
        {"interval 0 fires in every step with the frame time", false, 0, 0, {16, 20, 5},
         {"s1 tick 16", "s2 tick 20", "s3 tick 5"}, 1},
        {"100 ms three times over 40 ms steps: steps 3, 5 and 8", false, 100, 3, forty,
         {"s3 tick 100", "s5 tick 100", "s8 tick 100"}, 0},
        {"one 350 ms step fires 100, 100 and 50, and the next step again", false, 100, 0, {350, 40},
         {"s1 tick 100", "s1 tick 100", "s1 tick 50", "s2 tick 100"}, 1},
        {"count 1 fires once", false, 50, 1, {60, 60}, {"s1 tick 50"}, 0},
        {"count -1 repeats for ever", false, 50, -1, {50, 50, 50}, {"s1 tick 50", "s2 tick 50", "s3 tick 50"}, 1},
        {"a message with delay 0 and count 1 arrives in the next step, once", true, 0, 1, {10, 10}, {"s1 msg 7=-"},
         0},
        {"a late message arrives once per missed period", true, 100, 2, {250}, {"s1 msg 7=-", "s1 msg 7=-"}, 0},
        {"a negative interval counts as every step (it would never catch up)", false, -5, 0, {10, 10},
         {"s1 tick 10", "s2 tick 10"}, 1},
    };
    // With 40 ms steps, a 100 ms record becomes due at totals of 120, 200 and 320 ms, which are
    // steps 3, 5 and 8; its count of three is then used up and no record remains. The ten steps
    // leave room for a fourth firing to show itself if the count were ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table's cases share one manager and one static counter, so both are put back between
        // cases: the counter here, the manager by RemoveAll at the end, without which repeating
        // records would run on.
        UpdTestObject::step = 0;
        StrongPtr<UpdTestObject> obj = NewObject();
        if (c.message)
            updates_->AddMsg(obj, 7, nullptr, c.interval, c.count);
        else
            updates_->AddUpdate(obj, kTick, c.interval, c.count);
        for (int32_t dt : c.steps)
            Step(dt);
        EXPECT_EQ(obj->fired, c.fired);
        EXPECT_EQ(obj->GetAggregatorCount(), c.records_left) << "one aggregator entry per record";
        updates_->RemoveAll(obj);
        EXPECT_EQ(obj->GetAggregatorCount(), 0);
    }
}

TEST_F(UpdateTest, DelayedMessagesArriveInOrderWithTheirData)
{
    StrongPtr<UpdTestObject> obj = NewObject();
    int one = 1, two = 2;
    updates_->AddMsg(obj, 1, &one, 30, 1);
    updates_->AddMsg(obj, 2, &two, 10, 1);
    updates_->AddMsg(obj, 3, nullptr, 20, 1);
    updates_->AddMsg(obj, 4, &one, 10, 1);
    // Messages 2 and 4 are both due after 10 ms and must arrive in the order they were added. The
    // fourth step is there to show that nothing arrives twice.
    Step(10);
    Step(10);
    Step(10);
    Step(10);
    EXPECT_EQ(obj->fired, (Fired{"s1 msg 2=2", "s1 msg 4=1", "s2 msg 3=-", "s3 msg 1=1"}));
    EXPECT_EQ(obj->GetAggregatorCount(), 0);

    // No step runs between this call and the check, so the firing still carries the number of the
    // last step, 4.
    updates_->SendMsg(obj, 9, &two);
    EXPECT_EQ(obj->fired.back(), "s4 msg 9=2") << "at once, nothing stored";
    EXPECT_EQ(obj->GetAggregatorCount(), 0);
}

TEST_F(UpdateTest, RemoveAndChangeOperations)
{
    int data = 1, other = 2;
    const struct {
        const char* name;
        std::function<void(DefUpdateManager*, UpdTestObject*)> op;
        Fired fired;
    } cases[] = {
        {"nothing", [](DefUpdateManager*, UpdTestObject*) {},
         {"s1 tick 10", "s1 tock 10", "s1 msg 5=1", "s1 msg 6=1"}},
        {"RemoveUpdate", [](DefUpdateManager* u, UpdTestObject* o) { u->RemoveUpdate(o, kTick); },
         {"s1 tock 10", "s1 msg 5=1", "s1 msg 6=1"}},
        {"RemoveUpdates", [](DefUpdateManager* u, UpdTestObject* o) { u->RemoveUpdates(o); },
         {"s1 msg 5=1", "s1 msg 6=1"}},
        {"RemoveMsg", [](DefUpdateManager* u, UpdTestObject* o) { u->RemoveMsg(o, 5); },
         {"s1 tick 10", "s1 tock 10", "s1 msg 6=1"}},
        {"RemoveMsg with id 0 takes the update records", [](DefUpdateManager* u, UpdTestObject* o) { u->RemoveMsg(o, 0); },
         {"s1 msg 5=1", "s1 msg 6=1"}},
        {"RemoveMsgs", [](DefUpdateManager* u, UpdTestObject* o) { u->RemoveMsgs(o); },
         {"s1 tick 10", "s1 tock 10"}},
        {"RemoveAll", [](DefUpdateManager* u, UpdTestObject* o) { u->RemoveAll(o); }, {}},
        {"ChangeMsgData", [&](DefUpdateManager* u, UpdTestObject* o) { u->ChangeMsgData(o, 6, &other); },
         {"s1 tick 10", "s1 tock 10", "s1 msg 5=1", "s1 msg 6=2"}},
        {"ChangeUpdateTime keeps the running countdown",
         [](DefUpdateManager* u, UpdTestObject* o) { u->ChangeUpdateTime(o, kTock, 100); },
         {"s1 tick 10", "s1 tock 100", "s1 msg 5=1", "s1 msg 6=1"}},
        {"ChangeMsgTime changes the first match only",
         [](DefUpdateManager* u, UpdTestObject* o) { u->ChangeMsgTime(o, 0, 100); },
         {"s1 tick 100", "s1 tock 10", "s1 msg 5=1", "s1 msg 6=1"}},
    };
    // Each case starts with the same four records, two updates and two messages, applies its
    // operation and runs one step. Both messages point at the same integer, so giving message 6
    // the other one turns its value to 2 and must leave message 5 at 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdTestObject::step = 0;
        StrongPtr<UpdTestObject> obj = NewObject();
        updates_->AddUpdate(obj, kTick, 0, 0);
        updates_->AddUpdate(obj, kTock, 0, 0);
        updates_->AddMsg(obj, 5, &data, 0, 0);
        updates_->AddMsg(obj, 6, &data, 0, 0);
        c.op(updates_, obj);
        Step(10);
        EXPECT_EQ(obj->fired, c.fired);
        // The records repeat without end, so each one that survives the operation fires once in
        // this step and is still stored afterwards. That is why the number of firings equals the
        // number of records.
        EXPECT_EQ(obj->GetAggregatorCount(), static_cast<int32_t>(c.fired.size()));
    }
}

TEST_F(UpdateTest, HolesAreCompactedAboveFlushTreshold)
{
    EXPECT_EQ(updates_->GetPropertyByName("FlushTreshold")->ToInt(), 40);
    const struct {
        int32_t removed;
        int32_t length;
        int32_t holes;
    } cases[] = {
        {41, 1, 0},  // more than 40: the next step compacts first
        {40, 41, 40}, // 40 are not enough
    };
    // With 41 messages the first step leaves 42 places, 41 of them empty. 41 is more than 40, so
    // the second step shrinks the list to the one update record. With 40 messages the limit is not
    // passed, and the list keeps its 41 places with 40 holes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        StrongPtr<UpdTestObject> obj = NewObject();
        // Ids start at 100, clear of 0, which stands for the update records in the remove and
        // change operations.
        for (int32_t i = 0; i < c.removed; ++i)
            updates_->AddMsg(obj, 100 + i, nullptr, 0, 1);
        updates_->AddUpdate(obj, kTick, 0, 0);
        Step(10); // every message fires once and leaves its place empty
        EXPECT_EQ(updates_->_GetActiveLength(), c.removed + 1);
        EXPECT_EQ(updates_->_GetHoles(), c.removed);
        Step(10);
        EXPECT_EQ(updates_->_GetActiveLength(), c.length);
        EXPECT_EQ(updates_->_GetHoles(), c.holes);
        EXPECT_EQ(obj->messages, c.removed);
        // The next case expects an exact length after its first step, so no places of this one may
        // be left over.
        updates_->RemoveAll(obj);
        Step(10);
    }
}

TEST_F(UpdateTest, ACallbackThatRemovesItsOwnRecord)
{
    StrongPtr<UpdTestObject> obj = NewObject();
    updates_->AddUpdate(obj, kTock, 0, 0);
    updates_->AddUpdate(obj, kTick, 0, 0);
    // The removal happens while the manager is calling this very record. The step must finish
    // normally, and the record before it must go on firing in the next one.
    obj->on_tick = [this](UpdTestObject* self) { updates_->RemoveUpdate(self, kTick); };
    Step(10);
    Step(10);
    EXPECT_EQ(obj->fired, (Fired{"s1 tock 10", "s1 tick 10", "s2 tock 10"}));
    EXPECT_EQ(updates_->_GetActiveLength(), 2) << "its place stays empty until compaction";
    EXPECT_EQ(updates_->_GetHoles(), 1);
}

TEST_F(UpdateTest, RecordsAddedByACallback)
{
    const struct {
        const char* name;
        bool change_after;
        Fired fired;
    } cases[] = {
        {"wait for the next step", false, {"s1 tick 10", "s2 tick 10", "s2 tock 10"}},
        {"join the step when a change operation merges them", true,
         {"s1 tick 10", "s1 tock 10", "s2 tick 10", "s2 tock 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdTestObject::step = 0;
        StrongPtr<UpdTestObject> obj = NewObject();
        updates_->AddUpdate(obj, kTick, 0, 0);
        obj->on_tick = [this, &c](UpdTestObject* self) {
            self->on_tick = nullptr;
            updates_->AddUpdate(self, kTock, 0, 0);
            // No record has id 99, so the call changes no data. It is made for its side effect of
            // moving the newly added record into the list that the step is still walking, which is
            // why the tock then comes in s1 instead of s2.
            if (c.change_after)
                updates_->ChangeMsgData(self, 99, nullptr);
        };
        Step(10);
        Step(10);
        EXPECT_EQ(obj->fired, c.fired);
        updates_->RemoveAll(obj);
    }
}

TEST_F(UpdateTest, ADeletedObjectLosesEveryRecord)
{
    StrongPtr<UpdTestObject> obj = NewObject();
    updates_->AddUpdate(obj, kTick, 0, 0);
    updates_->AddMsg(obj, 1, nullptr, 0, 0);
    updates_->AddMsg(obj, 2, nullptr, 50, 3);
    EXPECT_EQ(obj->GetAggregatorCount(), 3);
    Step(10);
    // This drops the test's reference. The records must not keep the object alive, and its
    // deletion has to take all three with it, including the delayed one that has not fired yet.
    obj = nullptr;
    Step(10); // nothing left that points at it
    Step(100);
    // Length minus holes is the number of live records, whether or not the list has been compacted
    // by now.
    EXPECT_EQ(updates_->_GetActiveLength() - updates_->_GetHoles(), 0);
}

TEST_F(UpdateTest, ARecordRunningEveryStepCanChangeItsInterval)
{
    // A per-step record that has run for a long while and then gets a
    // period fires once per period, not once for every period of its life.
    StrongPtr<UpdTestObject> obj = NewObject();
    updates_->AddUpdate(obj, kTick, 0, 0);
    // These steps add up to 2000 ms. If the new 100 ms period were caught up from the start, the
    // next step would bring a burst of about 20 firings. Expected instead is one in step 51, which
    // was due anyway, and the next in step 53, at 2120 ms.
    for (int i = 0; i < 50; ++i)
        Step(40);
    obj->fired.clear();
    updates_->ChangeUpdateTime(obj, kTick, 100);
    Step(40);
    Step(40);
    Step(40);
    Step(40);
    EXPECT_EQ(obj->fired, (Fired{"s51 tick 100", "s53 tick 100"}));
}

TEST_F(UpdateTest, StopDropsEveryRecord)
{
    StrongPtr<UpdTestObject> obj = NewObject();
    updates_->AddUpdate(obj, kTick, 0, 0);
    updates_->AddMsg(obj, 1, nullptr, 10, 0);
    EXPECT_TRUE(updates_->Stop(false));
    EXPECT_EQ(obj->GetAggregatorCount(), 0);
    // Stepping a stopped manager is allowed and does nothing. It still raises the step number, so
    // the message added after the restart arrives in s2.
    Step(10);
    EXPECT_TRUE(obj->fired.empty()) << "nothing fires after the stop";
    ASSERT_TRUE(updates_->Start());
    updates_->AddMsg(obj, 1, nullptr, 10, 1);
    Step(10);
    EXPECT_EQ(obj->fired, (Fired{"s2 msg 1=-"}));
}

TEST_F(UpdateTest, SchedulingFromAnotherThreadWhileStepsRun)
{
    constexpr int32_t kMessages = 2000;
    StrongPtr<UpdTestObject> obj = NewObject();
    std::atomic<bool> done{false};
    std::thread scheduler([&] {
        // Ids run from 1 to 2000, since 0 marks update records.
        for (int32_t i = 0; i < kMessages; ++i)
            updates_->AddMsg(obj, i + 1, nullptr, 0, 1);
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + zeph::testing::kPatience;
    // Keeps stepping until the scheduler has finished and all messages have arrived. The time
    // limit makes a lost message end in a failed check below and not in an endless loop.
    while ((!done || obj->messages < kMessages) && std::chrono::steady_clock::now() < end)
        Step(1);
    scheduler.join();
    // Delivers whatever was added after the loop's last step, for example when the time limit
    // ended it first.
    Step(1);
    EXPECT_EQ(obj->messages, kMessages) << "each message exactly once";
    EXPECT_EQ(obj->GetAggregatorCount(), 0);
}

TEST_F(UpdateTest, SchedulingUnderALockThatACallbackTakes)
{
    // The steps run on a thread of their own, with a callback that waits for
    // a lock of the application's; its holder schedules meanwhile.
    std::mutex app;
    StrongPtr<UpdTestObject> ticker = NewObject();
    // The callback needs the lock that the scheduling thread holds. If the manager held a lock of
    // its own while calling back and AddMsg wanted the same one, each thread would wait for the
    // other for ever.
    ticker->on_tick = [&](UpdTestObject*) { std::lock_guard hold(app); };
    updates_->AddUpdate(ticker, kTick, 0, 0);
    std::atomic<bool> stop{false};
    std::thread steps([&] {
        while (!stop)
            updates_->Update(1);
    });

    constexpr int32_t kMessages = 200;
    StrongPtr<UpdTestObject> target = NewObject();
    // Turns such a deadlock into a reported failure, as the loop itself would never return.
    zeph::testing::RunWithWatchdog("scheduling under the application's lock", [&] {
        for (int32_t i = 0; i < kMessages; ++i) {
            std::lock_guard hold(app);
            updates_->AddMsg(target, i + 1, nullptr, 0, 1);
        }
    });
    stop = true;
    steps.join();
    // The stepping thread may have stopped before it saw the last messages. This step, run after
    // the join and so without a second stepper, delivers them.
    updates_->Update(1);
    EXPECT_EQ(target->messages, kMessages);
    EXPECT_EQ(target->GetAggregatorCount(), 0);
}

} // namespace

ZEPH_CLASS_DESC(UpdTestFrontEnd)

// Schedules a message to itself for every record it is told of.
class UpdTestFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(UpdTestFrontEnd)

    void ErrorManagerMessage(const errorstruct_t*) override
    {
        // Runs on whichever thread logged the record, which is why both counters are atomic. The
        // message is scheduled from inside the notification, so neither logging nor scheduling may
        // hold a lock here that the other thread needs to go on.
        ++records;
        zeph_AddMsg(this, 1, nullptr, 0, 1);
    }
    void OnMessage(int32_t, void*) override { ++messages; }

    std::atomic<int32_t> records{0};
    std::atomic<int32_t> messages{0};
};
ZEPH_IMPLEMENT_CLASS(UpdTestFrontEnd, XoFrontEnd, "Scheduling test front end", "zeph Test")

namespace {

TEST_F(UpdateTest, AFrontEndSchedulingForEachRecordWhileTwoThreadsLog)
{
    // One thread runs the steps, whose callback logs; another logs too. The
    // front end schedules from inside both threads' notifications.
    StrongPtr<UpdTestFrontEnd> front_end = new UpdTestFrontEnd;
    ASSERT_TRUE(front_end->RegisterWithService());
    // This test uses the core's own update service and not the fixture's manager, because the
    // front end schedules through the global zeph_AddMsg.
    auto* service = zeph_cast<XoUpdateManager>(zeph_GetService(&XoUpdateManager::_CD));
    ASSERT_NE(service, nullptr);
    StrongPtr<UpdTestObject> ticker = NewObject();
    ticker->on_tick = [](UpdTestObject*) { zeph_Info("tick"); };
    zeph_AddUpdate(ticker, kTick, 0, 0);
    // Fill the global interface's caches on this thread first.
    zeph_Info("warm up");

    constexpr int kRounds = 300;
    zeph::testing::RunWithWatchdog("logging while a front end schedules", [&] {
        std::thread steps([&] {
            for (int i = 0; i < kRounds; ++i)
                service->Update(1);
        });
        std::thread logger([&] {
            for (int i = 0; i < kRounds; ++i)
                zeph_Info("record");
        });
        steps.join();
        logger.join();
    });
    // The ticker has to go before the final update. Its callback would log once more, and the
    // message scheduled for that record would still be waiting when the counts are compared.
    zeph_RemoveUpdate(ticker, kTick);
    service->Update(1);
    // At least 601 records are due: the warm-up, 300 ticks and 300 from the logger. It is a lower
    // bound because the core may log records of its own.
    EXPECT_GE(front_end->records.load(), 1 + 2 * kRounds);
    EXPECT_EQ(front_end->messages.load(), front_end->records.load()) << "one message per record";
    front_end->UnregisterWithService();
}

} // namespace
