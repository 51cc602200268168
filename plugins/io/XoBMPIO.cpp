/*
 * Turns BMP files and bitmap resources of loaded modules into textures, and writes textures out as
 * 32-bit BMP files. On import the bytes come from a resource or from disk and go through the same
 * decoder; the bitmap then moves into a new texture. Export keeps the texture locked through the
 * whole write and puts out a header followed by the rows.
 */
#include "plugins/io/XoBMPIO.h"

#include <cstring>
#include <vector>

#include "core/render/XoTexture.h"
#include "core/stream/DFile.h"
#include "plugins/io/BmpCodec.h"
#include "plugins/io/ResourceLookup.h"
#include "plugins/io/TextureLock.h"
#include "plugins/io/ZephIO.h"

ZEPHIO_IMPLEMENT_CLASS(XoBMPImport, XoBitmapImport, "BMP Importer")
ZEPHIO_IMPLEMENT_CLASS(XoBMPExport, XoBitmapExport, "BMP Exporter")

using namespace zephio;

// ---- XoBMPImport -------------------------------------------------------------

XoBMPImport::XoBMPImport()
{
    AddExtension("bmp");
    AddExtension("dib");
}

// Case counts in the prefix. DoImport repeats this test to choose its source, so the two must
// change together.
bool XoBMPImport::HandlesProtocol(const char* url) { return url && std::strncmp(url, "res://", 6) == 0; }

bool XoBMPImport::DoImport(const char* url)
{
    if (!url || !*url)
        return false;
    CodecError error;
    std::unique_ptr<zephTypes::DBitmap> bitmap;
    if (std::strncmp(url, "res://", 6) == 0) {
        // Only modules already loaded are searched: loading the one a name
        // asks for would run its code, and names come from scene data.
        ResourceBytes resource;
        if (!FindBitmapResource(url + 6, resource))
            return false;
        bitmap = DecodeBmp(resource.data, resource.size, error);
    } else {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(url, FileSource::Disk, bytes, error)) {
            // A zero word means there is no code to report; the import then fails without a
            // message from here.
            if (error.word != 0)
                ErrorCode(error.word, WithReason(url, error).c_str());
            return false;
        }
        bitmap = DecodeBmp(bytes.data(), bytes.size(), error);
    }
    if (!bitmap) {
        ErrorCode(error.word, WithReason(url, error).c_str());
        return false;
    }
    XoTexture* texture = NewTexture(url, std::move(bitmap));
    if (!texture)
        return ErrorCode(kUnsupportedFileFormat, url);
    SetTexture(texture);
    return NoError();
}

// ---- XoBMPExport -------------------------------------------------------------

XoBMPExport::XoBMPExport() { AddExtension("bmp"); }

bool XoBMPExport::DoExport(const char* file, XoTexture* texture)
{
    // Also covers a null texture. The lock is released on every return below, which keeps bitmap
    // usable until then.
    TextureLock lock(texture);
    if (!lock)
        return false;
    const zephTypes::DBitmap* bitmap = texture->GetData();
    if (!bitmap || !bitmap->HasPixels())
        return ErrorCode(kUnsupportedColorFormat, file);
    DFile out;
    if (!out.Create(file, true))
        return ErrorCode(kUnableToCreateFile, file);
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    const auto header = BmpExportHeader(width, height, texture->GetAspectRatio());
    bool written = out.Write(header.data(), static_cast<int32_t>(header.size())) ==
                   static_cast<int32_t>(header.size());
    // Last row first; the pixels' bytes are blue, green, red, alpha already.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    // The first short write clears written and ends the loop; the file is still closed before the
    // error is reported.
    for (int32_t y = height - 1; written && y >= 0; --y) {
        const zephTypes::Color32* src = bitmap->GetRow(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = src[x];
            // Shifting fixes the byte order whatever the machine's own: 0x80FF4020 is written as
            // 20 40 FF 80.
            uint8_t* p = &row[static_cast<size_t>(x) * 4];
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
            p[3] = static_cast<uint8_t>(c >> 24);
        }
        written = out.Write(row.data(), static_cast<int32_t>(row.size())) == static_cast<int32_t>(row.size());
    }
    out.Close();
    if (!written)
        return ErrorCode(kWriteError, file);
    return NoError();
}
