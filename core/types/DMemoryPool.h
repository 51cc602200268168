// DMemoryPool: a pool of records of one type, usually a static object of the
// module that uses it. Records given back keep their memory on a free list,
// up to a limit; beyond it they are deleted. The free list grows by a fixed
// step. Whatever the pool still keeps is deleted with the pool (for a static
// pool: when its library is unloaded).
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "core/types/Array.h"

namespace zephTypes {

template <class T>
class DMemoryPool {
public:
    // Keeps at most `max_free` given-back records; the free list grows in
    // steps of `grow_by`.
    explicit DMemoryPool(int32_t max_free = 1024, int32_t grow_by = 1024)
        : max_free_(max_free > 0 ? max_free : 0), free_(grow_by > 0 ? grow_by : 16)
    {
    }
    DMemoryPool(const DMemoryPool&) = delete;
    DMemoryPool& operator=(const DMemoryPool&) = delete;
    ~DMemoryPool() { Clear(); }

    // A record built from the arguments, in kept memory when there is some.
    template <class... Args>
    T* New(Args&&... args)
    {
        void* memory = Take();
        try {
            return ::new (memory) T(std::forward<Args>(args)...);
        } catch (...) {
            Keep(memory);
            throw;
        }
    }

    // Destroys a record of this pool and keeps its memory (or frees it when
    // the pool already keeps its limit). Null is ignored.
    void Delete(T* record)
    {
        if (!record)
            return;
        record->~T();
        Keep(record);
    }

    // Frees every kept record.
    void Clear()
    {
        std::lock_guard lock(mutex_);
        for (void* memory : free_)
            Free(memory);
        free_.RemoveAll();
    }

    int32_t GetFreeCount() const
    {
        std::lock_guard lock(mutex_);
        return free_.Count();
    }
    int32_t GetMaxFree() const { return max_free_; }

private:
    static void* Allocate() { return ::operator new(sizeof(T), std::align_val_t(alignof(T))); }
    static void Free(void* memory) { ::operator delete(memory, std::align_val_t(alignof(T))); }

    void* Take()
    {
        {
            std::lock_guard lock(mutex_);
            if (!free_.IsEmpty()) {
                void* memory = free_[free_.Count() - 1];
                free_.SetCount(free_.Count() - 1);
                return memory;
            }
        }
        return Allocate();
    }

    void Keep(void* memory)
    {
        {
            std::lock_guard lock(mutex_);
            if (free_.Count() < max_free_) {
                try {
                    free_.Add(memory);
                    return;
                } catch (const std::bad_alloc&) {
                    // No room to list it: the record goes instead.
                }
            }
        }
        Free(memory);
    }

    const int32_t max_free_;
    mutable std::mutex mutex_;
    ArrayVal<void*> free_;
};

} // namespace zephTypes
