/*
 * Draws an enhanced metafile into a bitmap and makes a texture of it. DoImport reads and parses
 * the file, derives a drawing size from the settings that DoAddProperties registers, plays the
 * records onto a white bitmap and shrinks the result if it was drawn larger than the resolution.
 * Reading, parsing, sizing and drawing share one CodecError, from which the failure message is
 * made.
 */
#include "plugins/io/XoEMFImport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/render/XoTexture.h"
#include "plugins/io/EmfCodec.h"
#include "plugins/io/ImageCodec.h"
#include "plugins/io/ZephIO.h"

ZEPHIO_IMPLEMENT_CLASS(XoEMFImport, XoBitmapImport, "EMF Importer")

using namespace zephio;

namespace {

// The smallest power of two not below v: 1000 gives 1024, 1024 stays, and zero or less gives 1.
int64_t NextPowerOfTwo(int64_t v)
{
    int64_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

XoEMFImport::XoEMFImport()
{
    AddExtension("emf");
    ReadProperties();
}

void XoEMFImport::DoAddProperties()
{
    XoBitmapImport::DoAddProperties();
    AddPropertyReg("Resolution")->_Set(resolution_);
    AddPropertyReg("Color")->_Set(colour_);
    AddPropertyReg("MultiSample")->_Set(multi_sample_);
    AddPropertyReg("LockAspectRatio")->_Set(lock_aspect_ratio_);
    AddPropertyReg("Power2")->_Set(power2_);
}

bool XoEMFImport::DoImport(const char* url)
{
    CodecError error;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(url, FileSource::Disk, bytes, error)) {
        if (error.word != 0)
            ErrorCode(error.word, WithReason(url, error).c_str());
        return false;
    }
    EmfFile file;
    if (!ParseEmf(bytes.data(), bytes.size(), file, error))
        return ErrorCode(error.word, WithReason(url, error).c_str());
    const int64_t w = file.Width();
    const int64_t h = file.Height();

    // The drawn size: the longer side at Resolution x 2^MultiSample and the
    // other in proportion, or the Resolution square.
    int64_t width = resolution_;
    int64_t height = resolution_;
    if (lock_aspect_ratio_) {
        // Widened to 64 bits before the shift, which is held to 0..30, so large settings reach the
        // size check without overflowing. 512 with MultiSample 2 gives 2048.
        const int64_t r = static_cast<int64_t>(resolution_) << std::clamp(multi_sample_, 0, 30);
        if (r > kMaxPixels) {
            error.Set(kFileIsCorrupt, "drawing size " + std::to_string(r) + " is too large");
            return ErrorCode(error.word, WithReason(url, error).c_str());
        }
        width = height = r;
        // With r at 2048, a 400 x 300 drawing becomes 2048 x 1536.
        if (h < w)
            height = r * h / w;
        else
            width = r * w / h;
    }
    // Rounding up enlarges the bitmap alone; the drawing is still played at width x height, so
    // 2048 x 1536 goes into a 2048 x 2048 bitmap.
    const int64_t bitmap_width = power2_ ? NextPowerOfTwo(width) : width;
    const int64_t bitmap_height = power2_ ? NextPowerOfTwo(height) : height;
    std::unique_ptr<zephTypes::DBitmap> bitmap = NewBitmap(bitmap_width, bitmap_height, error);
    if (!bitmap)
        return ErrorCode(error.word, WithReason(url, error).c_str());
    bitmap->FillRect(zephTypes::DRectI(0, 0, static_cast<int32_t>(bitmap_width) - 1, static_cast<int32_t>(bitmap_height) - 1),
                     zephTypes::Color32(0xFFFFFFFFu));
    std::vector<uint32_t> skipped;
    if (!PlayEmf(file, *bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height), colour_, error,
                 &skipped))
        return ErrorCode(error.word, WithReason(url, error).c_str());
    if (!skipped.empty()) {
        // Once per file, each kind by name.
        std::string names;
        for (uint32_t type : skipped)
            names += (names.empty() ? "" : ", ") + EmfRecordName(type);
        WarningMsg((std::string(url) + ": records not drawn: " + names).c_str());
    }
    // Unlocked drawings already have the resolution's size and skip this, as do locked ones with
    // MultiSample 0.
    if (resolution_ < width || resolution_ < height)
        bitmap->ResizeToFit(resolution_, resolution_);

    XoTexture* texture = NewTexture(url, std::move(bitmap));
    if (!texture)
        return ErrorCode(kFileIsCorrupt, url);
    texture->SetACG(0, 8, !colour_);
    // The square of an unlocked drawing is shown in the drawing's proportions.
    texture->SetAspectRatio(lock_aspect_ratio_ ? 1.0f : static_cast<float>(w) / static_cast<float>(h));
    SetTexture(texture);
    return NoError();
}
