// Device-independent bitmaps inside metafile records (the bitmap records and
// the pattern brushes): a header with its colour table at one offset of the
// record, the pixels at another. They are read by the BMP reader, as a
// bitmap file without its file header; the player draws them with Cairo.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/types/DBitmap.h"
#include "plugins/io/ImageCodec.h"

namespace zephio {

// Decoded pixels of all the bitmaps of one metafile are bounded by this
// (256 MB): a small record of run-length data can claim a large image.
inline constexpr int64_t kMaxEmfBitmapPixels = kMaxPixels < (int64_t{1} << 26) ? kMaxPixels : (int64_t{1} << 26);

// How the colour table is given.
enum class DibColours {
    kTable,          // RGB entries (DIB_RGB_COLORS)
    kPaletteIndices, // 16-bit indices into the palette (DIB_PAL_COLORS), read from the default palette
    kMonochrome,     // one bit a pixel: bits of 0 black, of 1 white, whatever the table says
};

// The colour of entry `index` of the default palette (its 20 entries
// repeat), as records give colours: 0x00BBGGRR.
uint32_t DefaultPaletteColour(uint32_t index);

struct EmfDib {
    std::unique_ptr<zephTypes::DBitmap> bitmap; // rows top-down
    // Rows stored bottom-up (the usual way): the source rectangles of the
    // DIB records count their rows from the bottom.
    bool bottom_up = true;
};

// The bitmap whose header (cb_bmi bytes at off_bmi) and pixels (cb_bits at
// off_bits) lie in the record. `scans`, when given, is the number of rows
// the pixels hold (fewer than the header's height). Its pixels are taken
// from `budget`. False with the error set: kFileIsCorrupt for what runs past
// the record, is too short or exceeds the budget; kUnsupportedFileFormat for
// a variant the BMP reader does not take (JPEG or PNG compression).
// Palette indices are read from `palette` (colours as records give them;
// entry 0 past its end) when given, else from the default palette.
bool ReadEmfDib(const uint8_t* record, uint32_t record_size, uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits,
                uint32_t cb_bits, DibColours colours, std::optional<uint32_t> scans, int64_t& budget, EmfDib& dib,
                CodecError& error, const std::vector<uint32_t>* palette = nullptr);

} // namespace zephio
