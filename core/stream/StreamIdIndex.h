// StreamIdIndex: the object-to-stream-id index kept beside a stream's object
// table, so that writing n objects looks each one up in constant time
// instead of searching the table. Open addressing with linear probing over
// object addresses; a removal shifts the rest of its run back, so no slot is
// ever left as a tombstone.
#pragma once

#include <cstdint>
#include <memory>

template <class T>
class StreamIdIndex {
public:
    StreamIdIndex() = default;
    StreamIdIndex(const StreamIdIndex&) = delete;
    StreamIdIndex& operator=(const StreamIdIndex&) = delete;

    // The id stored for the object, or -1.
    int32_t Find(const T* object) const
    {
        if (!object || count_ == 0)
            return -1;
        for (uint32_t i = Home(object);; i = (i + 1) & mask_) {
            if (slots_[i].object == object)
                return slots_[i].id;
            if (!slots_[i].object)
                return -1;
        }
    }

    void Set(const T* object, int32_t id)
    {
        if (!object)
            return;
        if (2 * (count_ + 1) > capacity_)
            Grow();
        uint32_t i = Home(object);
        while (slots_[i].object && slots_[i].object != object)
            i = (i + 1) & mask_;
        if (!slots_[i].object)
            ++count_;
        slots_[i].object = object;
        slots_[i].id = id;
    }

    void Erase(const T* object)
    {
        if (!object || count_ == 0)
            return;
        uint32_t i = Home(object);
        while (slots_[i].object != object) {
            if (!slots_[i].object)
                return;
            i = (i + 1) & mask_;
        }
        // Moves back every later entry of the run that may sit in the hole.
        for (uint32_t j = (i + 1) & mask_; slots_[j].object; j = (j + 1) & mask_) {
            const uint32_t home = Home(slots_[j].object);
            const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --count_;
    }

    void Clear()
    {
        slots_.reset();
        capacity_ = count_ = 0;
        mask_ = 0;
    }

    int32_t Count() const { return static_cast<int32_t>(count_); }

private:
    struct Slot {
        const T* object = nullptr;
        int32_t id = 0;
    };

    uint32_t Home(const T* object) const
    {
        const uint64_t bits = reinterpret_cast<uintptr_t>(object) >> 4;
        return static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }

    void Grow()
    {
        const uint32_t old_capacity = capacity_;
        std::unique_ptr<Slot[]> old = std::move(slots_);
        capacity_ = old_capacity ? 2 * old_capacity : 64;
        mask_ = capacity_ - 1;
        slots_.reset(new Slot[capacity_]);
        count_ = 0;
        for (uint32_t k = 0; k < old_capacity; ++k)
            if (old[k].object)
                Set(old[k].object, old[k].id);
    }

    std::unique_ptr<Slot[]> slots_;
    uint32_t capacity_ = 0;
    uint32_t mask_ = 0;
    uint32_t count_ = 0;
};
