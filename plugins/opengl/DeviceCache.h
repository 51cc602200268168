// The base of the OpenGL device's two caches (textures, vertex buffers):
// an aggregated object, so that it can link itself to the resources whose
// device copies it keeps (MakeRef) and hears of their deletion (OnDelete),
// with a running count of the device memory its entries hold. GL objects are
// deleted only with the owning context current: the cache is given the
// renderer's make-current call.
#pragma once

#include <cstdint>
#include <functional>

#include "core/object/XoAggregated.h"

// Base of cache entries.
struct NGLCACHEDDATA {
    virtual ~NGLCACHEDDATA() = default;
};

ZEPH_CLASS_DESC(ngl_GeneralCache)

class ngl_GeneralCache : public XoAggregated {
    ZEPH_DECLARE_CLASS(ngl_GeneralCache)

    ngl_GeneralCache() = default;
    ngl_GeneralCache(const ngl_GeneralCache&) = delete;
    ngl_GeneralCache& operator=(const ngl_GeneralCache&) = delete;

    // Drops every entry; the memory count becomes 0.
    virtual void RemoveAll() {}
    // Bytes held by the entries.
    int32_t GetMemory() const { return memory_; }
    // Makes the owning context current; false when it has none.
    void SetMakeCurrent(std::function<bool()> make_current) { make_current_ = std::move(make_current); }

protected:
    bool MakeCurrent() const { return make_current_ ? make_current_() : true; }

    int32_t memory_ = 0;

private:
    std::function<bool()> make_current_;
};
