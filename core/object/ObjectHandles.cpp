/*
 * Hands out 32-bit numbers for objects and finds the object again by its number. Two maps, one the
 * inverse of the other, change together under one mutex. Giving an object its first handle also
 * registers for its deletion, which removes both entries. Numbers only count up and are not
 * reused, so a handle of a deleted object finds nothing rather than a different object.
 */
#include "core/object/ObjectHandles.h"

#include <mutex>
#include <unordered_map>

#include "core/kernel/ZephErrors.h"
#include "core/object/XoAggregated.h"

namespace {

// Handles stay within the positive range of a signed 32-bit integer.
constexpr uint32_t kLastHandle = 0x7FFFFFFFu;

// One process-wide registry. It is an aggregator of every object it knows,
// so the object's deletion reaches OnDelete.
class HandleRegistry final : public XoBasic {
public:
    HandleRegistry() = default;
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;
    // Objects still alive at the very end leave nothing behind that points
    // at the registry.
    ~HandleRegistry() override
    {
        for (const auto& [object, handle] : handles_)
            object->RemoveAggregator(this);
    }

    ClassDesc* GetCD() const override { return &XoBasic::_CD; }

    void OnDelete(XoAggregated* object) override
    {
        std::lock_guard lock(lock_);
        const auto found = handles_.find(object);
        if (found == handles_.end())
            return;
        // This must come first: it reads the handle through the iterator that the next erase
        // invalidates.
        objects_.erase(found->second);
        handles_.erase(found);
    }

    uint32_t HandleOf(XoAggregated* object)
    {
        if (!object)
            return ZEPH_NO_HANDLE;
        bool exhausted = false;
        {
            std::lock_guard lock(lock_);
            if (const auto found = handles_.find(object); found != handles_.end())
                return found->second;
            if (last_ < kLastHandle) {
                // Counting starts at 1.
                const uint32_t handle = ++last_;
                handles_.emplace(object, handle);
                objects_.emplace(handle, object);
                // Runs with lock_ held, so AddAggregator must not call back into the registry.
                object->AddAggregator(this);
                return handle;
            }
            // Decided under the lock but reported after its release; told_ limits the message to
            // one.
            exhausted = !told_;
            told_ = true;
        }
        if (exhausted)
            zeph_Error("Object handles exhausted: no object gets a new handle");
        return ZEPH_NO_HANDLE;
    }

    XoAggregated* ObjectOf(uint32_t handle)
    {
        std::lock_guard lock(lock_);
        const auto found = objects_.find(handle);
        return found == objects_.end() ? nullptr : found->second;
    }

private:
    std::mutex lock_;
    uint32_t last_ = 0;
    bool told_ = false;
    std::unordered_map<XoAggregated*, uint32_t> handles_;
    std::unordered_map<uint32_t, XoAggregated*> objects_;
};

HandleRegistry& Registry()
{
    // Built on first use, with initialisation that the language makes thread-safe.
    static HandleRegistry registry;
    return registry;
}

} // namespace

uint32_t zeph_GetObjectHandle(XoAggregated* object) { return Registry().HandleOf(object); }

XoAggregated* zeph_GetObjectByHandle(uint32_t handle)
{
    return handle == ZEPH_NO_HANDLE ? nullptr : Registry().ObjectOf(handle);
}
