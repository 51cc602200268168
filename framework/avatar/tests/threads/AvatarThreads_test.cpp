// The avatar's frames run under the engine's frame lock, as the project
// application runs its whole frame: nothing the avatar does then may wait
// for another thread. Here a front end hands what it hears to a second
// thread by posting (a queue of its own, never the engine's lock), and that
// thread takes the engine's lock (zeph_Lock) as a host's interface thread
// does while the avatar walks, jumps, changes speed and location and its
// collision check fires floor triggers frame after frame. No deadlock, and
// every line arrives (the ThreadSanitizer build runs this program too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/ZephEngine.h"
#include "core/testing/Watchdog.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/user/HxUser.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

ZEPH_CLASS_DESC(PostingFrontEnd)

// Posts every text to the consumer's queue and returns at once.
class PostingFrontEnd : public HxFrontEnd {
    ZEPH_DECLARE_CLASS(PostingFrontEnd)

    void HxText(const char* text) override
    {
        std::lock_guard<std::mutex> hold(lock);
        queue.emplace_back(text ? text : "");
    }
    std::mutex lock;
    std::deque<std::string> queue;
};

} // namespace

ZEPH_IMPLEMENT_CLASS(PostingFrontEnd, HxFrontEnd, "Posting front end", "HxCore Test")

TEST(AvatarThreads, FramesUnderTheEngineLockBesideAThreadThatTakesIt)
{
    StrongPtr<PostingFrontEnd> posting = new PostingFrontEnd;
    avatartest::SampleSession s;
    ASSERT_TRUE(s.Started());
    s.User()->SetFrontEnd(posting);
    HxModelPuppet* puppet = s.Puppet();

    std::atomic<bool> done{false};
    std::atomic<int> received{0};
    std::atomic<int> locked{0};
    constexpr int kFrames = 120;
    zeph::testing::RunWithWatchdog("avatar frames beside a locking thread", [&] {
        std::thread consumer([&] {
            while (!done) {
                zeph_Lock();
                {
                    std::lock_guard<std::mutex> hold(posting->lock);
                    received += static_cast<int>(posting->queue.size());
                    posting->queue.clear();
                }
                ++locked;
                zeph_Unlock();
                std::this_thread::yield();
            }
        });
        hxtest::ScriptResult lines;
        for (int i = 0; i < kFrames; ++i) {
            zeph_Lock();
            // Walking to and fro between the hall and the living room
            // (floor triggers, location texts), a speed text, a jump.
            const char* word = i % 40 < 20 ? "key down 38" : "key up 38";
            s.Session().RunLine(word, lines);
            puppet->SetAz(i % 80 < 40 ? 1.5707964f : -1.5707964f);
            s.Session().RunLine("PUPPET SPEED 200%", lines);
            if (i % 30 == 29)
                s.Session().RunLine("GOTO XYZ 3 1.7 3.5", lines);
            s.Session().App()->DoFrame();
            zeph_Unlock();
        }
        done = true;
        consumer.join();
    });
    std::lock_guard<std::mutex> hold(posting->lock);
    received += static_cast<int>(posting->queue.size());
    EXPECT_GE(received.load(), kFrames) << "every speed text arrived";
    EXPECT_GT(locked.load(), 0);
    s.User()->SetFrontEnd(nullptr);
}
