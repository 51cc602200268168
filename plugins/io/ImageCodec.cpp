/*
 * Provides the size checks and loading steps shared by the image readers. NewBitmap and
 * ReadWholeFile both test a size against its limit before allocating, and report failures through
 * the caller's CodecError.
 */
#include "plugins/io/ImageCodec.h"

#include "core/stream/DSmartFile.h"
#include "plugins/io/IOErrors.h"

namespace zephio {

std::unique_ptr<zephTypes::DBitmap> NewBitmap(int64_t width, int64_t height, CodecError& error)
{
    if (width <= 0 || height <= 0) {
        error.Set(kFileIsCorrupt, "image size " + std::to_string(width) + " x " + std::to_string(height));
        return nullptr;
    }
    // Each side is tested first so that the product cannot overflow: two sides of 2^28 multiply to
    // 2^56.
    if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels) {
        error.Set(kFileIsCorrupt,
                  "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large");
        return nullptr;
    }
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    if (!bitmap->Create(static_cast<int32_t>(width), static_cast<int32_t>(height))) {
        error.Set(kFileIsCorrupt, "out of memory for the image");
        return nullptr;
    }
    return bitmap;
}

bool ReadWholeFile(const char* name, FileSource source, std::vector<uint8_t>& bytes, CodecError& error)
{
    DSmartFile smart;
    DFile plain;
    DFile& file = source == FileSource::FileService ? static_cast<DFile&>(smart) : plain;
    // The error is left untouched here, so the caller must pass a fresh one to recognise word 0 as
    // a failed open.
    if (source == FileSource::FileService ? !smart.Open(name, false) : !plain.Open(name, false))
        return false;
    const int64_t size = source == FileSource::FileService ? smart.FileSize() : plain.GetSize();
    // The limit of 2^30 also keeps the size within the int32_t that Read takes.
    if (size < 0 || size > kMaxFileBytes)
        return error.Set(kFileIsCorrupt, "file of " + std::to_string(size) + " bytes is too large");
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && file.Read(bytes.data(), static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        return error.Set(kFileIsCorrupt, "read error");
    return true;
}

std::string WithReason(const char* name, const CodecError& error)
{
    std::string text = name ? name : "";
    if (!error.reason.empty())
        text += ": " + error.reason;
    return text;
}

} // namespace zephio
