// Windows bitmap files: the reader behind the BMP importer and the bitmap
// resources of "res://" names, and the header of the 32-bit files the BMP
// exporter writes.
//
// The reader takes the core (12-byte) and the info headers (40 bytes and
// the longer versions), uncompressed 1, 4, 8, 16, 24 and 32 bits, RLE4,
// RLE8 and bit-field compression. Rows come out top-down; only bit-field
// files keep alpha (from their alpha mask, else 255), every other pixel gets
// alpha 255.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/types/DBitmap.h"
#include "plugins/io/ImageCodec.h"

namespace zephio {

// Null with the error set (kUnsupportedFileFormat for what is no bitmap or a
// variant not read here, kFileIsCorrupt for a damaged one).
std::unique_ptr<zephTypes::DBitmap> DecodeBmp(const uint8_t* data, size_t size, CodecError& error);

inline constexpr int32_t kBmpExportHeaderSize = 54;

// The 54 bytes before the pixels of an exported file: 32 bits per pixel,
// rows bottom-up, 2835 pixels per metre across and aspect x 2835 down.
std::array<uint8_t, kBmpExportHeaderSize> BmpExportHeader(int32_t width, int32_t height, float aspect_ratio);

} // namespace zephio
