// XoCached: a resource whose bulk data can leave memory and come back on
// demand (textures, sound waves). Users pin the data with Lock and release
// it with Unlock. This is the part the core's own code relies on: locking,
// and bringing the data back from the restore point or the class's loader.
#pragma once

#include <cstdint>

#include "core/object/XoNamed.h"

ZEPH_CLASS_DESC(XoCached)

class ZEPH_EXPORT XoCached : public XoNamed {
    ZEPH_DECLARE_CLASS(XoCached)

    XoCached() = default;
    // An empty or null name leaves the object unnamed.
    explicit XoCached(const char* name);

    // Makes the data present and pins it; false (nothing pinned) when the
    // data cannot be made present.
    bool Lock();
    void Unlock()
    {
        if (lock_count_ > 0)
            --lock_count_;
    }
    int32_t GetLockCount() const { return lock_count_; }
    bool IsCached() const { return cached_; }

    // Makes the data present: from the restore point, else from DoCache.
    bool _CacheData();

protected:
    // The class's own loader; the base has none.
    virtual bool DoCache() { return false; }

    void SetCached(bool on) { cached_ = on; }

private:
    int32_t lock_count_ = 0;
    bool cached_ = false;
};
