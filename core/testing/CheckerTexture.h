// A small checkered texture for tests that draw textured surfaces. Header
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"

namespace zeph::testing {

// 2 x 2 cells of 8 x 8 texels, `first` in the top left and bottom right
// cells, `second` in the other two; unfiltered, without mip-maps.
inline StrongPtr<XoTexture> CheckerTexture(zephTypes::Color32 first, zephTypes::Color32 second)
{
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(16, 16, zephTypes::Color32(0xFF000000u));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            bitmap->SetPixel(x, y, (x / 8 + y / 8) % 2 ? second : first);
    bitmap->SetColour(true);
    StrongPtr<XoTexture> texture = new XoTexture;
    texture->SetData(std::move(bitmap));
    texture->SetFiltered(false);
    texture->SetMipMaps(1);
    return texture;
}

} // namespace zeph::testing
