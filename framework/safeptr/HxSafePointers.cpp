/*
 * Keeps a table of objects under their registry handles. StorePointer reuses or adds an entry and
 * clears out dead ones as it searches, while GetPointer only looks up.
 */
#include "framework/safeptr/HxSafePointers.h"

#include "core/object/ObjectHandles.h"

HXCORE_IMPLEMENT_CLASS_EX(HxSafePointers, XoAggregated, "Skylume Safe Pointers as int", "HxCore", true, framework)

int32_t HxSafePointers::StorePointer(XoAggregated* object)
{
    for (size_t i = 0; i < entries_.size();) {
        XoAggregated* held = entries_[i]->object;
        // Without the test of held, a null argument would match a deleted object's entry and get
        // its old key.
        if (held && held == object)
            return entries_[i]->key;
        if (!held) {
            // The last entry takes the place, which is looked at again.
            entries_[i] = std::move(entries_.back());
            entries_.pop_back();
            continue;
        }
        ++i;
    }
    const auto key = static_cast<int32_t>(zeph_GetObjectHandle(object));
    if (key == 0)
        return 0;
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    entry->object = object;
    entries_.push_back(std::move(entry));
    return key;
}

XoAggregated* HxSafePointers::GetPointer(int32_t key) const
{
    if (key == 0)
        return nullptr;
    for (const auto& entry : entries_)
        if (entry->key == key)
            return entry->object;
    return nullptr;
}
