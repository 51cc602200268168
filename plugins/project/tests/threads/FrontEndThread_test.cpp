// A front end whose window lives on another thread, as a host's does: what
// the frames tell it is posted to that thread, which takes the engine's
// frame lock for each item (as a host thread does to change the project's
// variables). The frames never wait for that thread, so nothing deadlocks,
// and the lock, held for the whole frame, keeps the thread out of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/ZephEngine.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Set while the user's part of a frame runs.
std::atomic<bool> g_inside{false};

// The window thread: it works off what was posted to it, each item under the
// engine's frame lock.
class WindowThread {
public:
    WindowThread() : thread_([this] { Run(); }) {}
    ~WindowThread() { Finish(); }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Posting: queued, never waited for.
    void Post(std::string text)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            queue_.push_back(std::move(text));
        }
        ready_.notify_one();
    }
    // Ends the thread once the queue is worked off.
    void Finish()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            finishing_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    // Waiting for the frame lock now.
    bool Waiting() const { return waiting_; }
    std::vector<std::string> Handled() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return handled_;
    }
    bool SawAFrame() const { return saw_frame_; }

private:
    void Run()
    {
        for (;;) {
            std::string text;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                text = std::move(queue_.front());
                queue_.pop_front();
            }
            waiting_ = true;
            zeph_Lock();
            waiting_ = false;
            if (g_inside)
                saw_frame_ = true;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                handled_.push_back(text);
            }
            zeph_Unlock();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    std::vector<std::string> handled_;
    bool finishing_ = false;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> saw_frame_{false};
    std::thread thread_;
};

// The user's front end: its texts go to the window thread.
class PostingFrontEnd : public HxFrontEnd {
public:
    explicit PostingFrontEnd(WindowThread& window) : window_(window) {}
    void HxText(const char* text) override { window_.Post(text ? text : ""); }

private:
    WindowThread& window_;
};

// Tells the front end of every frame, and stays in the frame until the
// window thread is at the frame lock (or a while has passed): a thread that
// got the lock now would see the frame running.
class Ticker : public HxUserInputHandler {
public:
    explicit Ticker(WindowThread& window) : window_(window) {}
    void OnFrame(float) override
    {
        g_inside = true;
        NotifyFrontEnd(("tick " + std::to_string(++frames_)).c_str());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (!window_.Waiting() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        g_inside = false;
    }

private:
    WindowThread& window_;
    int frames_ = 0;
};

} // namespace

TEST(FrontEndThread, FramesPostAndTheThreadWaitsForTheLock)
{
    ASSERT_TRUE(projecttest::LoadProjectPlugIn());
    WindowThread window;
    StrongPtr<PostingFrontEnd> front_end = new PostingFrontEnd(window);
    hxtest::SessionOptions options = projecttest::ProjectOptions();
    options.front_end = front_end;
    constexpr int kFrames = 60;
    {
        hxtest::Session session(options);
        ASSERT_TRUE(session.Begin());
        StrongPtr<Ticker> ticker = new Ticker(window);
        session.User()->AddInputHandler(ticker);
        for (int i = 0; i < kFrames; ++i)
            session.Frame();
        session.End();
    }
    window.Finish();

    std::vector<std::string> ticks;
    for (const std::string& text : window.Handled())
        if (text.rfind("tick ", 0) == 0)
            ticks.push_back(text);
    ASSERT_EQ(ticks.size(), static_cast<size_t>(kFrames)) << "every post arrived";
    EXPECT_EQ(ticks.back(), "tick " + std::to_string(kFrames));
    EXPECT_FALSE(window.SawAFrame()) << "the frame lock is held for the whole frame";
}
