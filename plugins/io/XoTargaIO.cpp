/*
 * Reads Targa files into textures and writes textures out as Targa. Import loads the whole file
 * into memory, has DecodeTarga fill a TargaImage, then gives its bitmap to a new texture and
 * applies its options there. Export checks the bitmap first, creates the file, and then sends the
 * header and one row after another through a single reused buffer.
 */
#include "plugins/io/XoTargaIO.h"

#include <algorithm>
#include <vector>

#include "core/render/XoTexture.h"
#include "core/stream/DFile.h"
#include "plugins/io/TargaCodec.h"
#include "plugins/io/ZephIO.h"

ZEPHIO_IMPLEMENT_CLASS(XoTargaExport, XoBitmapExport, "Targa Exporter")
ZEPHIO_IMPLEMENT_CLASS(XoTargaImport, XoBitmapImport, "Targa Importer")

using namespace zephio;

// ---- XoTargaImport -----------------------------------------------------------

XoTargaImport::XoTargaImport()
{
    AddExtension("tga");
    AddExtension("vst");
    AddExtension("win");
}

bool XoTargaImport::DoImport(const char* url)
{
    CodecError error;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(url, FileSource::FileService, bytes, error)) {
        // A zero word means the read left no reason to report, so the import just returns false.
        if (error.word != 0)
            ErrorCode(error.word, WithReason(url, error).c_str());
        return false;
    }
    TargaImage image;
    if (!DecodeTarga(bytes.data(), bytes.size(), image, error))
        return ErrorCode(error.word, WithReason(url, error).c_str());
    // The bitmap is given away on the next line, so its alpha flag has to be read first.
    const bool has_alpha = image.bitmap->HasAlpha();
    XoTexture* texture = NewTexture(url, std::move(image.bitmap));
    if (!texture)
        return ErrorCode(kFileIsCorrupt, url);
    // The smaller of the alpha found and the alpha allowed wins: 8 found with an option of 1 gives
    // 1.
    texture->SetACG(has_alpha ? std::min(image.alpha_found, image.options.alpha_quality) : 0, image.colour_quality,
                    image.grayscale);
    texture->SetMipMaps(image.options.mip_maps);
    SetTexture(texture);
    return NoError();
}

// ---- XoTargaExport -----------------------------------------------------------

XoTargaExport::XoTargaExport() { AddExtension("tga"); }

bool XoTargaExport::DoExport(const char* file, XoTexture* texture)
{
    const zephTypes::DBitmap* bitmap = texture ? texture->GetData() : nullptr;
    // Checked before Create, so a refused bitmap does not touch the target file.
    if (!bitmap || !bitmap->HasPixels())
        return ErrorCode(kUnsupportedColorFormat, file);
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    // The header holds 16-bit sizes.
    if (width > 0xFFFF || height > 0xFFFF)
        return ErrorCode(kUnsupportedFileFormat, file);
    DFile out;
    if (!out.Create(file, true))
        return ErrorCode(kUnableToCreateFile, file);
    const bool colour = bitmap->IsColour();
    const bool alpha = write_alpha_ && colour && bitmap->HasAlpha();
    // Bytes per pixel; the header wants bits, so it gets 32, 24 or 8. A grey bitmap is written
    // without alpha even if it has some.
    const int32_t bytes = colour ? (alpha ? 4 : 3) : 1;
    const auto header = TargaExportHeader(width, height, colour, bytes * 8);
    if (out.Write(header.data(), static_cast<int32_t>(header.size())) != static_cast<int32_t>(header.size()))
        return ErrorCode(kWriteError, file);
    std::vector<uint8_t> row(static_cast<size_t>(width) * static_cast<size_t>(bytes));
    // Rows go out last to first, 2, 1, 0 for a height of 3; this order must agree with the origin
    // the header declares.
    for (int32_t y = height - 1; y >= 0; --y) {
        const zephTypes::Color32* src = bitmap->GetRow(y);
        uint8_t* p = row.data();
        for (int32_t x = 0; x < width; ++x) {
            const zephTypes::Color32 c = src[x];
            if (!colour) {
                *p++ = c.R();
                continue;
            }
            *p++ = c.B();
            *p++ = c.G();
            *p++ = c.R();
            if (alpha)
                *p++ = c.A();
        }
        // Every row is checked: a full disk must not pass as a written file.
        if (out.Write(row.data(), static_cast<int32_t>(row.size())) != static_cast<int32_t>(row.size()))
            return ErrorCode(kWriteError, file);
    }
    out.Close();
    return NoError();
}
