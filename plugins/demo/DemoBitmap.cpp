/*
 * Changes 32-bit colour bitmaps in place, row by row: one function copies a clipped rectangle, the
 * other turns a key colour into transparency. Bitmaps without pixels are left alone.
 */
#include "plugins/demo/DemoBitmap.h"

#include <algorithm>
#include <cstring>

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace hxdemo {

void CopyBitmapInto(DBitmap& destination, const DBitmap& source, int32_t x, int32_t y)
{
    if (!destination.HasPixels() || !source.HasPixels())
        return;
    // In 64 bits: an offset near the ends of int32 must not wrap.
    const int64_t left = std::max<int64_t>(0, x);
    const int64_t top = std::max<int64_t>(0, y);
    // With x = -3, a source 10 wide and a destination 5 wide, left is 0 and right is min(5, 7) =
    // 5: five pixels are copied, starting at source column 3.
    const int64_t right = std::min<int64_t>(destination.GetWidth(), int64_t{x} + source.GetWidth());
    const int64_t bottom = std::min<int64_t>(destination.GetHeight(), int64_t{y} + source.GetHeight());
    if (left >= right || top >= bottom)
        return;
    const size_t bytes = static_cast<size_t>(right - left) * sizeof(Color32);
    for (int64_t row = top; row < bottom; ++row)
        std::memcpy(destination.GetRow(static_cast<int32_t>(row)) + left,
                    source.GetRow(static_cast<int32_t>(row - y)) + (left - x), bytes);
}

void KeyColorToAlpha(DBitmap& bitmap, Color32 key)
{
    if (!bitmap.HasPixels())
        return;
    // Read before the loop, because SetAlpha below changes the answer.
    const bool had_alpha = bitmap.HasAlpha();
    // The key's own alpha is masked off and plays no part in the comparison.
    const uint32_t rgb = key.argb & 0x00FFFFFFu;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        Color32* row = bitmap.GetRow(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            // A squared distance of 0 from the key: the same three bytes.
            if ((row[x].argb & 0x00FFFFFFu) == rgb)
                row[x].argb = rgb;
            else if (!had_alpha)
                row[x].argb |= 0xFF000000u;
        }
    }
    bitmap.SetAlpha(true);
}

} // namespace hxdemo
