/*
 * Takes DThread through its life: starting, timed and endless waits, restarting, destruction by
 * the owner and deletion by the thread itself. Gate holds a thread at a known point, so the test
 * can observe it as active. Worker and SelfDeleting override ThreadProc instead of passing a
 * function. What Worker's thread writes is read only after Wait has joined it.
 */
#include "support/Thread.h"

#include "core/testing/WaitUntil.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using zephTypes::DThread;

namespace {

// A thread function that waits until the test opens the gate.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Atomic because the test reads it without taking the mutex.
    std::atomic<int> runs{0};

    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    static void Pass(void* p)
    {
        auto* g = static_cast<Gate*>(p);
        std::unique_lock lock(g->mutex);
        // The gate is never closed again, so later runs pass straight through.
        g->cv.wait(lock, [g] { return g->open; });
        ++g->runs;
    }
};

TEST(DThread, StartSignalAndJoin)
{
    DThread thread(&Gate::Pass);
    Gate gate;
    EXPECT_TRUE(thread.Wait(0)); // no thread yet
    ASSERT_TRUE(thread.Start(&gate));
    EXPECT_TRUE(thread.IsRunning());
    // With 0, Wait only asks whether the run has ended; the closed gate makes sure that it has
    // not.
    EXPECT_FALSE(thread.Wait(0));
    EXPECT_FALSE(thread.Wait(20));
    EXPECT_FALSE(thread.Start(&gate)); // still active
    gate.Open();
    EXPECT_TRUE(thread.Wait(DThread::kInfinite));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(gate.runs, 1);
    EXPECT_TRUE(thread.Wait(0));

    // Ended but never waited for: a new start releases the old thread.
    ASSERT_TRUE(thread.Start(&gate));
    // Start refuses while the old thread is still on its way out.
    ASSERT_TRUE(zeph::testing::WaitUntil([&] { return thread.Start(&gate); })) << "runs: " << gate.runs;
    EXPECT_TRUE(thread.Wait(DThread::kInfinite));
    // One run before the restart, one from the start that was not waited for and one from the
    // Start that finally succeeded.
    EXPECT_EQ(gate.runs, 3);
}

class Worker : public DThread {
public:
    // Waits while ranOn and received still exist; in the base destructor it would be too late for
    // them.
    ~Worker() override { Wait(kInfinite); }
    std::thread::id ranOn;
    void* received = nullptr;

protected:
    void ThreadProc(void* parameter) override
    {
        ranOn = std::this_thread::get_id();
        received = parameter;
    }
};

TEST(DThread, RunsThreadProcWithTheParameterOnANewThread)
{
    Worker worker;
    int value = 0;
    ASSERT_TRUE(worker.Start(&value));
    ASSERT_TRUE(worker.Wait(DThread::kInfinite));
    EXPECT_EQ(worker.received, &value);
    EXPECT_NE(worker.ranOn, std::this_thread::get_id());
}

TEST(DThread, DestructorWaitsForTheThread)
{
    // Static, so the lambda can use it without a capture; only a lambda without captures converts
    // to ThreadFunction.
    static std::atomic<bool> finished{false};
    {
        DThread thread([](void*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        ASSERT_TRUE(thread.Start(nullptr));
    }
    EXPECT_TRUE(finished);
}

class SelfDeleting : public DThread {
public:
    std::atomic<bool>* deleted;

protected:
    void ThreadProc(void*) override
    {
        // Copied first, because the member deleted is gone after the next line.
        std::atomic<bool>* flag = deleted;
        // The base destructor now runs on the thread itself and detaches it; Trampoline afterwards
        // touches only the shared RunState.
        delete this;
        *flag = true;
    }
};

TEST(DThread, AThreadMayDeleteItsOwnObject)
{
    const auto threads = [] {
        size_t count = 0;
        // On Linux this folder has one entry for each thread of the process.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    };
    const size_t before = threads();
    std::atomic<bool> deleted{false};
    auto* t = new SelfDeleting;
    t->deleted = &deleted;
    ASSERT_TRUE(t->Start(nullptr));
    // Gone with its object: the thread ends without anyone waiting for it.
    EXPECT_TRUE(zeph::testing::WaitUntil([&] { return deleted && threads() == before; }))
        << (deleted ? "the object went, the thread stayed" : "the object stayed");
}

TEST(DThread, BaseThreadProcRaisesTheAssertion)
{
    zeph::platform::MessageBoxCapture capture;
    // With no function and no derived class, Trampoline ends up in DThread::ThreadProc, which
    // raises the assertion on the new thread.
    DThread thread;
    ASSERT_TRUE(thread.Start(nullptr));
    ASSERT_TRUE(thread.Wait(DThread::kInfinite));
    auto shown = capture.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "DThread: dummy ThreadProc");
}

} // namespace
