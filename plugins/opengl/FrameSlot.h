// rtgl::FrameSlot: the one-frame hand-off between the video player's
// decoding thread (the writer) and the 3D thread (the reader). One state
// byte decides who may touch the buffer, and every change of owner is a
// compare-and-swap, so neither side can start while the other is inside:
//
//   empty --writer claims--> writing --done--> ready --reader claims--> reading --done--> empty
//   ready --writer claims--> writing (a newer frame replaces one not read yet)
//   empty --copy claims----> reading (the last frame read again)
//
// The reader always sees a whole frame, and the newest one: a frame that
// finds the reader inside is dropped. The buffer is sized before the writer starts and freed after
// it has stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rtgl {

class FrameSlot {
public:
    enum State : uint8_t { kEmpty = 0, kReady = 1, kWriting = 2, kReading = 3 };

    // Only while no thread uses the slot.
    void Allocate(int32_t width, int32_t height)
    {
        width_ = width > 0 ? width : 0;
        height_ = height > 0 ? height : 0;
        buffer_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3u, 0);
        state_.store(kEmpty, std::memory_order_relaxed);
        written_.store(false, std::memory_order_relaxed);
    }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    size_t Bytes() const { return buffer_.size(); }

    // Writer: the buffer to fill, or null while the reader is inside (this
    // frame is then dropped).
    uint8_t* BeginWrite()
    {
        if (buffer_.empty())
            return nullptr;
        uint8_t expected = kEmpty;
        if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
            expected = kReady;
            if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acquire))
                return nullptr;
        }
        return buffer_.data();
    }
    void EndWrite()
    {
        written_.store(true, std::memory_order_relaxed);
        state_.store(kReady, std::memory_order_release);
    }

    // Reader: the new frame, or null when none is ready. Give it back with
    // Release once it is used.
    const uint8_t* Take()
    {
        uint8_t expected = kReady;
        if (!state_.compare_exchange_strong(expected, kReading, std::memory_order_acquire))
            return nullptr;
        return buffer_.data();
    }
    // Only after a Take that answered a frame.
    void Release() { state_.store(kEmpty, std::memory_order_release); }

    // Copies the newest whole frame (new or already seen) into `out`
    // (Bytes() bytes) and empties the slot. False when there is no frame
    // yet or the writer is inside.
    bool CopyOut(uint8_t* out)
    {
        uint8_t expected = kReady;
        if (!state_.compare_exchange_strong(expected, kReading, std::memory_order_acquire)) {
            expected = kEmpty;
            if (!state_.compare_exchange_strong(expected, kReading, std::memory_order_acquire))
                return false;
        }
        const bool have = written_.load(std::memory_order_relaxed);
        if (have)
            std::memcpy(out, buffer_.data(), buffer_.size());
        state_.store(kEmpty, std::memory_order_release);
        return have;
    }

    // Drops a ready frame that nobody took.
    void Discard()
    {
        uint8_t expected = kReady;
        state_.compare_exchange_strong(expected, kEmpty, std::memory_order_acq_rel);
    }

    State GetState() const { return static_cast<State>(state_.load(std::memory_order_acquire)); }

private:
    std::vector<uint8_t> buffer_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::atomic<uint8_t> state_{kEmpty};
    std::atomic<bool> written_{false};
};

} // namespace rtgl
