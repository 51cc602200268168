// A first-in first-out queue of bytes in one ring of storage. Elements sit at
// (first + i) modulo the capacity; a full queue grows by the arrays' rule and
// is laid out again from index 0.
#pragma once

#include <cstdint>
#include <memory>

namespace zephTypes {

class ByteQueue {
public:
    explicit ByteQueue(int32_t step = 16) : step_(step > 0 ? step : 16) {}

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    bool IsEmpty() const { return count_ == 0; }

    // Appends at the end.
    void Add(uint8_t value);
    // Element i from the front; 0 outside the queue.
    uint8_t GetNo(int32_t i) const;
    // Takes the front element; false when the queue is empty.
    bool RemoveFirst(uint8_t* value = nullptr);
    void RemoveAll();

private:
    std::unique_ptr<uint8_t[]> data_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t step_;
    int32_t first_ = 0;
};

} // namespace zephTypes
