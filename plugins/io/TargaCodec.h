// Targa images: the reader behind the Targa importer (raw and run-length
// encoded; colour-mapped with 24-bit entries, grey, 16, 24 and 32 bits) with
// the texture options an image can carry in its identification field, and
// the header of the uncompressed files the exporter writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/types/DBitmap.h"
#include "plugins/io/ImageCodec.h"

namespace zephio {

// "zeph ACG:", "zeph ACGM:" and "zeph ACGMS:" followed by one digit each.
struct TargaOptions {
    int32_t alpha_quality = 8;
    int32_t colour_quality = 8;
    bool grayscale = false;
    int32_t mip_maps = 0;
    int32_t shrink = 0;
};

// Reads the options from an identification field of `size` bytes; a field
// without a known prefix leaves the defaults.
TargaOptions ParseTargaOptions(const uint8_t* id, size_t size);

struct TargaImage {
    std::unique_ptr<zephTypes::DBitmap> bitmap;
    TargaOptions options;
    // From the alpha values seen: 0 (only 0s or only 255s), 1 (both) or 8.
    int32_t alpha_found = 0;
    int32_t colour_quality = 8;
    // Grey palette, equal channels everywhere, or the option.
    bool grayscale = false;
};

// False with the error set: kFileIsCorrupt for a damaged file,
// kUnsupportedColorFormat for a pixel or map format not read here. The
// shrink option is applied already.
bool DecodeTarga(const uint8_t* data, size_t size, TargaImage& image, CodecError& error);

inline constexpr size_t kTargaHeaderSize = 18;

// Image type 2 (colour) or 3 (grey), no map, origin 0, descriptor 0: rows
// are written from the last up.
std::array<uint8_t, kTargaHeaderSize> TargaExportHeader(int32_t width, int32_t height, bool colour,
                                                        int32_t bits_per_pixel);

} // namespace zephio
