// JPEG through libjpeg-turbo's 6b interface. The library reports errors by
// jumping out of its calls, so the code that calls it keeps only plain data
// in the frames the jump crosses; the messages come back as CodecError
// (word kJpegError, reason the library's message of at most 200 characters).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/types/DBitmap.h"
#include "plugins/io/ImageCodec.h"

namespace zephio {

// Decodes into an opaque BGRA bitmap (grey images have equal channels).
// Images above kMaxPixels are refused after the header, before anything
// large is allocated.
std::unique_ptr<zephTypes::DBitmap> DecodeJpegFile(FILE* file, CodecError& error);
std::unique_ptr<zephTypes::DBitmap> DecodeJpegMemory(const uint8_t* data, size_t size, CodecError& error);

// Encodes a baseline JPEG: three components for a colour bitmap, one (its
// red bytes) for a grey one, then the EXIF block as an APP1 marker after the
// JFIF header. Write errors of the file end in the error as well.
bool EncodeJpegFile(FILE* file, const zephTypes::DBitmap& bitmap, int32_t quality,
                    const std::vector<uint8_t>& exif, CodecError& error);

} // namespace zephio
