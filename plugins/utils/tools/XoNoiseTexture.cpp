/*
 * Makes a bitmap of random grey pixels for a "noise" URL. DoImport reads up to two sizes from the
 * URL, checks their range, fills the bitmap and gives it to a new texture, which becomes the
 * import's result. The sizes stay in 64 bits until the checks have passed and are narrowed only
 * then.
 */
#include "plugins/utils/tools/XoNoiseTexture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"

ZEPHUTILS_IMPLEMENT_LOCAL_CLASS(XoNoiseTexture, XoBitmapImport, "Noise Importer", "zeph")

namespace {

// One number as scanf's "%i" reads it (decimal, 0x hexadecimal or 0 octal,
// after blanks and a sign), kept in 64 bits so that no size wraps; false
// when no number is there.
bool ScanSide(const char*& p, int64_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 0);
    if (end == p)
        return false;
    value = errno == ERANGE ? (v < 0 ? INT64_MIN : INT64_MAX) : v;
    p = end;
    return true;
}

} // namespace

bool XoNoiseTexture::HandlesProtocol(const char* url) { return url && std::strncmp(url, "noise", 5) == 0; }

bool XoNoiseTexture::DoImport(const char* url)
{
    int64_t width = 256;
    int64_t height = 256;
    static const char kScheme[] = "noise://";
    if (url && std::strncmp(url, kScheme, sizeof kScheme - 1) == 0) {
        const char* p = url + sizeof kScheme - 1;
        if (ScanSide(p, width)) {
            height = width;
            if (*p == ',') {
                ++p;
                ScanSide(p, height);
            }
        }
    }
    if (width < 1 || height < 1)
        return false;
    // The defaults are 256, so a size this large was read from the URL, and url is not null in the
    // message.
    if (width > kMaxSide || height > kMaxSide) {
        ErrorMsg(("Noise texture larger than " + std::to_string(kMaxSide) + " pixels a side: " + url).c_str());
        return false;
    }

    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    if (!bitmap->Create(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return false;
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        zephTypes::Color32* row = bitmap->GetRow(y);
        for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
            const auto grey = static_cast<uint32_t>(std::rand() & 0xFF);
            // One byte fills the three low channels under a full top byte: 0x7F gives 0xFF7F7F7F.
            row[x] = zephTypes::Color32(0xFF000000u | grey << 16 | grey << 8 | grey);
        }
    }
    XoTexture* texture = zeph_create<XoTexture>(&XoTexture::_CD);
    if (!texture)
        return false;
    texture->SetName(url && *url ? url : nullptr);
    if (!texture->SetData(std::move(bitmap))) {
        // Nothing else has taken the texture yet, so it must be deleted here.
        texture->Delete();
        return false;
    }
    SetTexture(texture);
    return true;
}
