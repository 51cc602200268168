// The video player's one-frame hand-off between its decoding thread and the
// 3D thread: neither side may enter while the other is inside, so no frame
// is ever seen half written. Built alone so that the ThreadSanitizer phase
// runs it too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "plugins/opengl/FrameSlot.h"

using rtgl::FrameSlot;

namespace {

// A frame whose bytes all hold one value: a torn frame mixes two.
bool Whole(const uint8_t* frame, size_t bytes)
{
    for (size_t i = 1; i < bytes; ++i)
        if (frame[i] != frame[0])
            return false;
    return true;
}

} // namespace

TEST(FrameSlot, EachSideWaitsForTheOther)
{
    FrameSlot slot;
    slot.Allocate(4, 2);
    EXPECT_EQ(slot.Bytes(), 24u);
    std::vector<uint8_t> out(slot.Bytes(), 0xEE);
    EXPECT_EQ(slot.Take(), nullptr) << "nothing written yet";
    EXPECT_FALSE(slot.CopyOut(out.data())) << "no frame yet";

    uint8_t* frame = slot.BeginWrite();
    ASSERT_NE(frame, nullptr);
    // While the writer is inside, a copy does not claim the buffer: it used
    // to mark it ready and read a frame still being written.
    EXPECT_FALSE(slot.CopyOut(out.data()));
    EXPECT_EQ(slot.Take(), nullptr);
    EXPECT_EQ(out[0], 0xEE);
    std::fill(frame, frame + slot.Bytes(), 7);
    slot.EndWrite();

    // A newer frame replaces one nobody read yet, but not one being read.
    frame = slot.BeginWrite();
    ASSERT_NE(frame, nullptr);
    std::fill(frame, frame + slot.Bytes(), 8);
    slot.EndWrite();
    const uint8_t* taken = slot.Take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(slot.BeginWrite(), nullptr);
    EXPECT_EQ(taken[23], 8);
    slot.Release();

    // The last frame can be copied again; the slot stays free for the writer.
    EXPECT_TRUE(slot.CopyOut(out.data()));
    EXPECT_EQ(out[23], 8);
    EXPECT_NE(slot.BeginWrite(), nullptr);
    slot.EndWrite();
    slot.Discard();
    EXPECT_EQ(slot.Take(), nullptr) << "a discarded frame is gone";
}

// A writer thread hands over frames while the reader takes, releases and
// copies: every frame read is whole.
TEST(FrameSlot, FramesCrossThreadsWhole)
{
    FrameSlot slot;
    slot.Allocate(64, 48);
    const size_t bytes = slot.Bytes();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 1; n <= 5000; ++n) {
            uint8_t* frame = nullptr;
            while (!(frame = slot.BeginWrite()))
                std::this_thread::yield();
            for (size_t i = 0; i < bytes; ++i)
                frame[i] = static_cast<uint8_t>(n);
            slot.EndWrite();
            // Every other frame waits to be read; the rest may be replaced
            // unread by the next.
            while (n % 2 == 0 && slot.GetState() == FrameSlot::kReady)
                std::this_thread::yield();
        }
        done = true;
    });
    std::vector<uint8_t> copy(bytes);
    int torn = 0, seen = 0, copies = 0;
    while (!done || slot.GetState() == FrameSlot::kReady) {
        if (const uint8_t* frame = slot.Take()) {
            torn += !Whole(frame, bytes);
            ++seen;
            slot.Release();
        }
        if (slot.CopyOut(copy.data())) {
            torn += !Whole(copy.data(), bytes);
            ++copies;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(seen + copies, 100);
}
