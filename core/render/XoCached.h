// XoCached: a resource whose bulk data can leave memory and come back on
// demand (textures, sound waves). Users pin the data with Lock and release
// it with Unlock; while it is not pinned, a resource service may Flush it.
// Flushed data comes back on the next Lock from the object's swap file,
// else from its restore point in an object file, else from the class's own
// loader (DoCache).
//
// Swap files are private temporary files (mode 0600, name beginning "ZEPH")
// in the temporary folder ($TMPDIR, else /tmp). The object keeps the file's
// descriptor and reads its data back only through it, so a file put in its
// place under the same name is never parsed. Every swap file still on disk
// is removed when the library unloads. The object runs on the 3D thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/XoNamed.h"

ZEPH_CLASS_DESC(XoCached)

class ZEPH_EXPORT XoCached : public XoNamed {
    ZEPH_DECLARE_CLASS(XoCached)

    XoCached() = default;
    // An empty or null name leaves the object unnamed.
    explicit XoCached(const char* name);
    XoCached(const XoCached&) = delete;
    XoCached& operator=(const XoCached&) = delete;
    // Removes the swap file.
    ~XoCached() override;

    // The data changed: a swap copy is removed, the restore point forgotten
    // and the change stamp counted up.
    void Invalidate() override;

    // Makes the data present and pins it; false (nothing pinned) when the
    // data cannot be made present.
    bool Lock();
    // Pins data that is present already; false (nothing loaded) otherwise.
    bool TryLock();
    void Unlock()
    {
        if (lock_count_ > 0)
            --lock_count_;
    }
    // Drops the data unless it is pinned, writing a swap file first when the
    // object is swappable and has none yet. True when the data is gone or
    // was never present; false while pinned or when the swap file could not
    // be written (the object then stays in memory and becomes unswappable).
    bool Flush();
    // Engine frames since the data was last made present or touched.
    uint32_t GetIdle() const;

    int32_t GetLockCount() const { return lock_count_; }
    bool IsCached() const { return cached_; }
    bool IsSwapped() const { return swapped_; }
    bool IsSwappable() const { return swappable_; }
    uint32_t GetLastUsed() const { return last_used_; }
    // Path of the last swap file; empty before the first.
    const char* GetSwapFileName() const { return swap_name_.c_str(); }

    // Makes the data present (swap file, restore point, DoCache) and stamps
    // its use; does not pin.
    bool _CacheData();
    void _SetUsed();
    // For a subclass about to fill in new data: false while pinned; else the
    // data counts as present and changed, and it is pinned until the caller
    // has filled it and calls Unlock.
    bool _CreateData();
    // For a subclass about to drop its data: false while pinned; else the
    // data counts as gone, the restore point is forgotten, and it is pinned
    // until the caller has dropped it and calls Unlock.
    bool _RemoveData();

    // The swap files on disk now, for diagnostics and tests.
    static std::vector<std::string> GetSwapFiles();

protected:
    // The class's own loader; the base has none.
    virtual bool DoCache() { return false; }
    // Drops the data from memory; the base has none.
    virtual void DoFlush() {}

    void DoAddProperties() override;

    void SetCached(bool on) { cached_ = on; }
    // Cleared for data that can be reloaded otherwise (a texture's file).
    void SetSwappable(bool on) { swappable_ = on; }

private:
    bool SwapToFile();
    bool SwapFromFile();
    // Removes the swap file (when swapped) and clears swapped.
    void RemoveSwapFile();

    bool swappable_ = true;
    int32_t lock_count_ = 0;
    bool cached_ = false;
    uint32_t last_used_ = 0;
    bool swapped_ = false;
    std::string swap_name_;
    int swap_fd_ = -1;
    int64_t swap_size_ = 0;
};
