// Allocator of small non-negative ids. The render resources (textures, vertex
// data, shader programs ...) take one when they first need it, devices key
// their caches by it, and the resource gives it back when destroyed. A
// released id is handed out again first, last in first out.
//
// Brokers are static objects, and resources destroyed late at process exit
// still give their ids back. A broker therefore has a constant initialiser and
// no destructor: its lifetime never ends, so a late release is always safe
// (a flag set by a destructor could not be read back once the object is gone).
// The free list stays allocated until the process ends; a broker that is not
// static frees it with Clear().
#pragma once

#include <cstdint>

namespace zephTypes {

class IDBroker {
public:
    constexpr IDBroker() = default;
    IDBroker(const IDBroker&) = delete;
    IDBroker& operator=(const IDBroker&) = delete;

    // The last released id, or else the next never-used one (from 0 up).
    int32_t RequestID();
    // Gives an id back: the id just below the counter lowers the counter,
    // any other goes on the free list; a negative id is ignored.
    void ReleaseID(int32_t id);

    int32_t GetNextID() const { return next_; }
    int32_t GetFreeCount() const { return free_count_; }

    // Forgets every id and frees the free list.
    void Clear();

private:
    static constexpr int32_t kStep = 16;

    int32_t* free_ = nullptr;
    int32_t free_count_ = 0;
    int32_t free_capacity_ = 0;
    int32_t next_ = 0;
};

} // namespace zephTypes
