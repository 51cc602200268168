/*
 * Serves requests from a stack of returned ids before advancing a counter, and grows that stack
 * only on release.
 */
#include "core/types/IDBroker.h"

#include <cstdlib>
#include <type_traits>

#include "core/types/Array.h"

namespace zephTypes {

static_assert(std::is_trivially_destructible_v<IDBroker>,
              "static brokers must outlive every resource that releases into them");

int32_t IDBroker::RequestID()
{
    if (free_count_ > 0)
        return free_[--free_count_];
    return next_++;
}

void IDBroker::ReleaseID(int32_t id)
{
    if (id < 0)
        return;
    // With 0 to 2 handed out, releasing 1 lists it and releasing 2 lowers the counter to 2; the
    // next requests give 1, then 2.
    if (id == next_ - 1) {
        --next_;
        return;
    }
    if (free_count_ == free_capacity_) {
        const int32_t capacity = GrownCapacity(free_capacity_, kStep);
        // Kept apart from free_ because a failed realloc leaves the old block allocated.
        auto* grown = static_cast<int32_t*>(std::realloc(free_, sizeof(int32_t) * static_cast<size_t>(capacity)));
        if (!grown)
            return; // out of memory: the id is lost, nothing else breaks
        free_ = grown;
        free_capacity_ = capacity;
    }
    free_[free_count_++] = id;
}

// Numbering restarts at 0, so ids still held would be handed out twice.
void IDBroker::Clear()
{
    std::free(free_);
    free_ = nullptr;
    free_count_ = free_capacity_ = 0;
    next_ = 0;
}

} // namespace zephTypes
