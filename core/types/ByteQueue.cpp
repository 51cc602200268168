/*
 * Removing the front byte only advances a start index and lowers the count, so no bytes shift.
 */
#include "core/types/ByteQueue.h"

#include "core/types/Array.h"

namespace zephTypes {

void ByteQueue::Add(uint8_t value)
{
    if (count_ == capacity_) {
        const int32_t capacity = GrownCapacity(capacity_, step_);
        auto grown = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
        // Needs the old capacity_ and first_: from capacity 16 and first_ 14, slots 14, 15, 0
        // become 0, 1, 2.
        for (int32_t i = 0; i < count_; ++i)
            grown[i] = data_[(first_ + i) % capacity_];
        data_ = std::move(grown);
        capacity_ = capacity;
        first_ = 0;
    }
    // Growth has made capacity_ nonzero by now, even on the first Add.
    data_[(first_ + count_) % capacity_] = value;
    ++count_;
}

uint8_t ByteQueue::GetNo(int32_t i) const
{
    if (i < 0 || i >= count_)
        return 0;
    return data_[(first_ + i) % capacity_];
}

bool ByteQueue::RemoveFirst(uint8_t* value)
{
    if (count_ == 0)
        return false;
    if (value)
        *value = data_[first_];
    first_ = (first_ + 1) % capacity_;
    --count_;
    return true;
}

void ByteQueue::RemoveAll()
{
    data_.reset();
    // step_ survives, so a later Add allocates again.
    count_ = capacity_ = first_ = 0;
}

} // namespace zephTypes
