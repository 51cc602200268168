// Bitmap steps of the demo plug-in beside those of the core's DBitmap: the
// on-screen buttons copy images into one another and key out a colour, the
// material commands fit a texture into a larger one.
#pragma once

#include <cstdint>

#include "core/types/DBitmap.h"

namespace hxdemo {

// Copies the source into the destination with its top-left pixel at (x, y)
// of the destination, clipped to both bitmaps (offsets may be negative).
void CopyBitmapInto(zephTypes::DBitmap& destination, const zephTypes::DBitmap& source, int32_t x, int32_t y);

// Pixels of the key's red, green and blue become transparent. A bitmap
// without alpha gets it: every other pixel becomes opaque. A bitmap with
// alpha keeps the alpha of every other pixel.
void KeyColorToAlpha(zephTypes::DBitmap& bitmap, zephTypes::Color32 key);

} // namespace hxdemo
