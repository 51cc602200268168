// XoTexture: the image resource, a named, cached holder of one DBitmap and
// the file name its pixels come from. Bitmap importers produce textures and
// exporters write them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/render/XoCached.h"
#include "core/types/DBitmap.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(XoTexture)

class ZEPH_EXPORT XoTexture : public XoCached {
    ZEPH_DECLARE_CLASS(XoTexture)

    XoTexture() = default;
    explicit XoTexture(const char* name) : XoCached(name) {}
    ~XoTexture() override;

    // The bitmap, or null; read it between Lock and Unlock.
    virtual zephTypes::DBitmap* GetData() { return bitmap_.get(); }
    // Drops the data; false while locked.
    virtual bool RemoveData();

    // Takes the bitmap (moved from only when taken); null removes the data.
    // False while locked.
    bool SetData(std::unique_ptr<zephTypes::DBitmap>&& bitmap);

    const char* GetFilename() const { return filename_.c_str(); }
    // At most 255 characters are kept.
    void SetFilename(const char* name) { filename_ = name ? name : ""; }

private:
    std::unique_ptr<zephTypes::DBitmap> bitmap_;
    zephTypes::String filename_;
};
