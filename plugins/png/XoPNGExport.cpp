#include "plugins/png/XoPNGExport.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "core/render/XoTexture.h"
#include "core/stream/DFile.h"
#include "core/types/DBitmap.h"

ZEPHPNG_IMPLEMENT_CLASS(XoPNGExport, XoBitmapExport, "PNG Exporter")

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

// What libpng's callbacks reach: the open file and the first error text.
struct PngSink {
    DFile* file;
    bool write_failed = false;
    char message[200] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp text)
{
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (sink && !sink->message[0])
        std::snprintf(sink->message, sizeof sink->message, "%s", text ? text : "");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, size_t size)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // libpng hands over one chunk or compressed block at a time: far below
    // 2 GiB, but a larger one is written in parts all the same.
    while (size > 0) {
        const int32_t part = size > 0x40000000u ? 0x40000000 : static_cast<int32_t>(size);
        if (sink->file->Write(data, part) != part) {
            sink->write_failed = true;
            png_error(png, "write failed");
        }
        data += part;
        size -= static_cast<size_t>(part);
    }
}

void OnPngFlush(png_structp) {}

// The channels written for a bitmap: colour or grey, with or without alpha.
int ColourType(const DBitmap& bitmap)
{
    if (bitmap.IsColour())
        return bitmap.HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    return bitmap.HasAlpha() ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
}

// One row of the bitmap in the file's channel order (grey is the red byte).
void PackRow(const Color32* src, int32_t width, int colour_type, png_bytep out)
{
    for (int32_t x = 0; x < width; ++x) {
        const Color32 c = src[x];
        switch (colour_type) {
        case PNG_COLOR_TYPE_RGB_ALPHA: *out++ = c.R(); *out++ = c.G(); *out++ = c.B(); *out++ = c.A(); break;
        case PNG_COLOR_TYPE_RGB: *out++ = c.R(); *out++ = c.G(); *out++ = c.B(); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: *out++ = c.R(); *out++ = c.A(); break;
        default: *out++ = c.R(); break;
        }
    }
}

// libpng reports errors with longjmp: nothing in this function may need a
// destructor, so the row buffer comes from the caller.
bool WritePng(PngSink& sink, const DBitmap& bitmap, int colour_type, png_bytep row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
    const int32_t width = bitmap.GetWidth();
    const int32_t height = bitmap.GetHeight();
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        PackRow(bitmap.GetRow(y), width, colour_type, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

XoPNGExport::XoPNGExport() { AddExtension("png"); }

bool XoPNGExport::DoExport(const char* file, XoTexture* texture)
{
    const DBitmap* bitmap = texture ? texture->GetData() : nullptr;
    if (!bitmap || !bitmap->HasPixels())
        return ErrorCode(zephpng::kUnsupportedColorFormat, file);
    DFile out;
    if (!out.Create(file, true))
        return ErrorCode(zephpng::kUnableToCreateFile, file);
    const int colour_type = ColourType(*bitmap);
    const size_t channels = colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                            : colour_type == PNG_COLOR_TYPE_RGB     ? 3
                            : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                       : 1;
    std::vector<png_byte> row(static_cast<size_t>(bitmap->GetWidth()) * channels);
    PngSink sink{&out};
    const bool written = WritePng(sink, *bitmap, colour_type, row.data());
    out.Close();
    if (written)
        return NoError();
    if (sink.write_failed)
        return ErrorCode(zephpng::kWriteError, file);
    const std::string text = std::string(file) + ": " + (sink.message[0] ? sink.message : "out of memory");
    return ErrorCode(zephpng::kPngError, text.c_str());
}
