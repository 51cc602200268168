// Holds a texture's data present for one scope, so that every way out of an
// exporter, a failed write included, unlocks it again.
#pragma once

#include "core/render/XoTexture.h"

namespace zephio {

class TextureLock {
public:
    explicit TextureLock(XoTexture* texture) : texture_(texture && texture->Lock() ? texture : nullptr) {}
    ~TextureLock()
    {
        if (texture_)
            texture_->Unlock();
    }
    TextureLock(const TextureLock&) = delete;
    TextureLock& operator=(const TextureLock&) = delete;

    explicit operator bool() const { return texture_ != nullptr; }

private:
    XoTexture* texture_;
};

} // namespace zephio
