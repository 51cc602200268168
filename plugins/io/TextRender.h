// Text drawn into bitmaps with Pango and Cairo (fonts through fontconfig),
// for the text-to-texture importer: measuring a text in its layout
// rectangle, the texture size that follows, and drawing it. Text decoding
// (UTF-16 with byte-order mark, code page 936) lives here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/types/DBitmap.h"

namespace zephio {

struct TextFont {
    std::string face;
    int32_t size = 40;  // character height in pixels
    bool wide = false;  // the font for UTF-16 files: chosen for Chinese text
};

struct TextSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The extent of the text laid out from (0, 0) in a rectangle `dim_x` wide
// (lines wrap at word boundaries within it only with `word_break`).
TextSize MeasureText(const std::string& utf8, const TextFont& font, bool word_break, int32_t dim_x);

// Measured size plus the margins on both sides; with `power2` each side is
// rounded up to a power of two (at least 1).
TextSize TextureSize(TextSize measured, int32_t margin_x, int32_t margin_y, bool power2);

// A bitmap of `size` filled with `back` (0xRRGGBB) and the text drawn in
// `fore` into the rectangle of that size moved by the margins, clipped to
// it. Opaque, no alpha. Null when the bitmap cannot be made.
std::unique_ptr<zephTypes::DBitmap> RenderText(const std::string& utf8, const TextFont& font, bool word_break,
                                               TextSize size, int32_t margin_x, int32_t margin_y, uint32_t fore,
                                               uint32_t back);

// The text of a ".txt" file as UTF-8. A UTF-16 byte-order mark (FF FE or
// FE FF) makes the rest UTF-16 in that order and sets `wide`; other files
// are code page 936, or taken as they are when that fails.
std::string DecodeTextFile(const uint8_t* data, size_t size, bool& wide);

// The text with every ill-formed UTF-8 sequence made a replacement character.
std::string ValidUtf8(const std::string& text);

// "\n" and "\t" (backslash and letter) of a "text://" URL made line breaks
// and tabs.
std::string UnescapeUrlText(const char* text);

} // namespace zephio
