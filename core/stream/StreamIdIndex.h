// StreamIdIndex: the object-to-stream-id index kept beside a stream's object
// table, so that writing n objects looks each one up in constant time
// instead of searching the table. Open addressing with linear probing; a
// slot holds only a stream id (0: free) and the table says which object it
// stands for, which keeps the index at 4 bytes a slot. A removal shifts the
// rest of its run back, so no slot is ever left as a tombstone. Objects
// allocated one after the other land in neighbouring slots, so that writing
// a large graph in the order it was built stays in the cache.
#pragma once

#include <cstdint>
#include <memory>

// `Table` answers the object of a stream id through operator[].
template <class T, class Table>
class StreamIdIndex {
public:
    explicit StreamIdIndex(const Table& table) : table_(table) {}
    StreamIdIndex(const StreamIdIndex&) = delete;
    StreamIdIndex& operator=(const StreamIdIndex&) = delete;

    // The id stored for the object, or -1.
    int32_t Find(const T* object) const
    {
        if (!object || count_ == 0)
            return -1;
        for (uint32_t i = Home(object);; i = (i + 1) & mask_) {
            const int32_t id = slots_[i];
            if (id == 0)
                return -1;
            if (table_[id] == object)
                return id;
        }
    }

    // Stores the id for the object; the table must already hold the object
    // in slot id, and every other stored id must still name its object.
    void Set(const T* object, int32_t id)
    {
        if (!object || id <= 0)
            return;
        if (2 * (count_ + 1) > capacity_)
            Grow();
        uint32_t i = Home(object);
        while (slots_[i] != 0 && table_[slots_[i]] != object)
            i = (i + 1) & mask_;
        if (slots_[i] == 0)
            ++count_;
        slots_[i] = id;
    }

    // Forgets the object; the table must still hold it under its id.
    void Erase(const T* object)
    {
        if (!object || count_ == 0)
            return;
        uint32_t i = Home(object);
        while (table_[slots_[i]] != object) {
            if (slots_[i] == 0)
                return;
            i = (i + 1) & mask_;
        }
        // Moves back every later entry of the run that may sit in the hole.
        for (uint32_t j = (i + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
            const uint32_t home = Home(table_[slots_[j]]);
            const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = 0;
        --count_;
    }

    void Clear()
    {
        slots_.reset();
        capacity_ = count_ = 0;
        mask_ = shift_ = 0;
    }

    int32_t Count() const { return static_cast<int32_t>(count_); }

private:
    // Addresses within one span of `capacity_` steps of 16 bytes keep their
    // order; each span starts at a scattered offset, so that spans do not
    // pile onto the same slots.
    uint32_t Home(const T* object) const
    {
        const uint64_t step = reinterpret_cast<uintptr_t>(object) >> 4;
        const uint64_t span = step >> shift_;
        return static_cast<uint32_t>(step + span * 0x9E3779B97F4A7C15ull) & mask_;
    }

    void Grow()
    {
        const uint32_t old_capacity = capacity_;
        std::unique_ptr<int32_t[]> old = std::move(slots_);
        capacity_ = old_capacity ? 2 * old_capacity : 64;
        mask_ = capacity_ - 1;
        shift_ = 0;
        while ((1u << shift_) < capacity_)
            ++shift_;
        slots_.reset(new int32_t[capacity_]());
        count_ = 0;
        for (uint32_t k = 0; k < old_capacity; ++k)
            if (old[k] != 0)
                Set(table_[old[k]], old[k]);
    }

    const Table& table_;
    std::unique_ptr<int32_t[]> slots_;
    uint32_t capacity_ = 0;
    uint32_t mask_ = 0;
    uint32_t shift_ = 0;
    uint32_t count_ = 0;
};
