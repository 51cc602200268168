// XoNoiseTexture: the bitmap importer of the URL scheme "noise://W,H" (or
// "noise://W" for a square, or "noise://" for 256 x 256): a texture of grey
// random noise, for scenes that want a texture without a file.
#pragma once

#include <cstdint>

#include "core/stream/XoBitmapIO.h"
#include "plugins/utils/ZephUtils.h"

ZEPHUTILS_LOCAL_CLASS_DESC(XoNoiseTexture)

class ZEPHUTILS_EXPORT XoNoiseTexture : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(XoNoiseTexture)

    // The largest side made: the largest texture the OpenGL device takes.
    static constexpr int64_t kMaxSide = 16384;

    // True for URLs that begin with "noise" (exactly so).
    bool HandlesProtocol(const char* url) override;

protected:
    bool DoImport(const char* url) override;
};
