// Small textures of coloured cells for tests that draw textured surfaces.
// Header only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"

namespace zeph::testing {

// A texture of `columns` x `rows` cells of 8 x 8 texels, cell i (row by row
// from the top left) in colours[i]; unfiltered, without mip-maps.
inline StrongPtr<XoTexture> CellTexture(int32_t columns, int32_t rows, std::span<const uint32_t> colours)
{
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(columns * 8, rows * 8, zephTypes::Color32(0xFF000000u));
    for (int32_t y = 0; y < rows * 8; ++y)
        for (int32_t x = 0; x < columns * 8; ++x)
            bitmap->SetPixel(x, y, zephTypes::Color32(colours[static_cast<size_t>((y / 8) * columns + x / 8)]));
    bitmap->SetColour(true);
    StrongPtr<XoTexture> texture = new XoTexture;
    texture->SetData(std::move(bitmap));
    texture->SetFiltered(false);
    texture->SetMipMaps(1);
    return texture;
}

// 2 x 2 cells, `first` in the top left and bottom right ones, `second` in
// the other two.
inline StrongPtr<XoTexture> CheckerTexture(uint32_t first, uint32_t second)
{
    const uint32_t colours[] = {first, second, second, first};
    return CellTexture(2, 2, colours);
}

} // namespace zeph::testing
