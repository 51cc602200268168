// HxSafePointers: numbers for objects that text commands can carry. A
// command built now (a context-menu item, a solo-viewer command) names its
// object by the key StorePointer gives, and GetPointer gives the object back
// later, or null once it has been deleted. Keys are the object handles of the
// core's registry, never addresses: a key is never reused, so a stale command
// cannot reach an object that took a deleted one's place. One instance lives
// in each scene's object list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/XoAggregated.h"
#include "framework/HxCore.h"

ZEPH_CLASS_DESC(HxSafePointers)

class HXCORE_EXPORT HxSafePointers : public XoAggregated {
    ZEPH_DECLARE_CLASS(HxSafePointers)

    HxSafePointers() = default;
    HxSafePointers(const HxSafePointers&) = delete;
    HxSafePointers& operator=(const HxSafePointers&) = delete;

    // The object's key, the same for as long as it lives; entries of deleted
    // objects are dropped on the way. 0 for null.
    int32_t StorePointer(XoAggregated* object);
    // The object stored under the key; null when it has been deleted or the
    // key was not handed out here.
    XoAggregated* GetPointer(int32_t key) const;
    // The number of entries, dead ones included until the next store.
    int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }

private:
    struct Entry {
        int32_t key = 0;
        SafePtr<XoAggregated> object;
    };
    std::vector<std::unique_ptr<Entry>> entries_;
};
