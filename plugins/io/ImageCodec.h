// What the image readers of the plug-in share: the largest image they will
// allocate, the error they hand back to their importer, and reading a whole
// file into memory with its size bounded first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/types/DBitmap.h"

namespace zephio {

// Images above this many pixels are refused before anything is allocated:
// a small hostile file must not claim gigabytes. 16384 x 16384 still loads.
// The fuzz build lowers it so that every allocation stays quick.
#ifndef ZEPH_IO_MAX_PIXELS
#define ZEPH_IO_MAX_PIXELS (int64_t{1} << 28)
#endif
inline constexpr int64_t kMaxPixels = ZEPH_IO_MAX_PIXELS;

// Files read whole are refused above this size.
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

// Why a reader failed: the error word and a short reason.
struct CodecError {
    int32_t word = 0;
    std::string reason;

    bool Set(int32_t w, std::string r)
    {
        word = w;
        reason = std::move(r);
        return false;
    }
};

// A bitmap of width x height, uninitialised; null (with the error set) for
// a size outside 1..kMaxPixels or when memory runs out.
std::unique_ptr<zephTypes::DBitmap> NewBitmap(int64_t width, int64_t height, CodecError& error);

// Where a reader takes its file from: the disk only, or the file service,
// whose read-only opens prefer an entry of a package.
enum class FileSource { Disk, FileService };

// The whole content of a file. False when it cannot be opened (error word
// 0) or is too large or unreadable (error set).
bool ReadWholeFile(const char* name, FileSource source, std::vector<uint8_t>& bytes, CodecError& error);

// "file name: reason", or the name alone without a reason.
std::string WithReason(const char* name, const CodecError& error);

} // namespace zephio
