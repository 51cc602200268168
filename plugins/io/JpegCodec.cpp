/*
 * Reads and writes JPEG images through libjpeg, turning the library's fatal errors into return
 * values. The public functions fill a job structure, and RunDecode or RunEncode does the work
 * using only plain data, since an error jumps straight back to its setjmp. Results and messages
 * travel back in the job, where they outlive that jump. Decode then takes ownership of the bitmap
 * and translates the outcome into a CodecError.
 */
#include "plugins/io/JpegCodec.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include <jpeglib.h>

#include "plugins/io/IOErrors.h"

namespace zephio {
namespace {

// Every frame between a setjmp below and the library's longjmp holds plain
// data only: no destructor is ever skipped.
struct ErrorBridge {
    // This must stay the first member: BridgeErrorExit gets a pointer to the manager and casts it
    // to the whole structure.
    jpeg_error_mgr manager;
    jmp_buf recovery;
    char message[JMSG_LENGTH_MAX];
};

// The library requires that error_exit does not return. The message is formatted before the jump,
// while the failing library object is still intact.
void BridgeErrorExit(j_common_ptr cinfo)
{
    auto* bridge = reinterpret_cast<ErrorBridge*>(cinfo->err);
    bridge->message[0] = 0;
    (*cinfo->err->format_message)(cinfo, bridge->message);
    bridge->message[JMSG_LENGTH_MAX - 1] = 0;
    std::longjmp(bridge->recovery, 1);
}

enum class Outcome { Done, LibraryError, TooLarge, NoMemory };

// Either `file` or `data` is the source; a file is used when it is set. Width and height are kept
// for the message about an image that is too large.
struct DecodeJob {
    FILE* file;
    const uint8_t* data;
    size_t size;
    zephTypes::DBitmap* bitmap; // made after the header, owned by the caller
    uint32_t width;
    uint32_t height;
    char message[JMSG_LENGTH_MAX];
};

// Makes the bitmap (opaque black) between two library calls; nothing of it
// is alive in this frame when the library is called again.
unsigned char* MakeBitmap(DecodeJob* job, uint32_t width, uint32_t height)
{
    // The nothrow form keeps a failed allocation from throwing through RunDecode, which would skip
    // jpeg_destroy_decompress.
    auto* bitmap = new (std::nothrow) zephTypes::DBitmap;
    if (!bitmap)
        return nullptr;
    if (!bitmap->Create(static_cast<int32_t>(width), static_cast<int32_t>(height), zephTypes::Color32(0xFF000000u))) {
        delete bitmap;
        return nullptr;
    }
    // The job receives the bitmap only once Create has succeeded; until then this function deletes
    // it itself.
    job->bitmap = bitmap;
    return reinterpret_cast<unsigned char*>(bitmap->GetPixels());
}

Outcome RunDecode(DecodeJob* job)
{
    jpeg_decompress_struct cinfo;
    ErrorBridge bridge;
    // jpeg_std_error fills in the whole manager, so the handler has to be replaced after it.
    cinfo.err = jpeg_std_error(&bridge.manager);
    bridge.manager.error_exit = BridgeErrorExit;
    if (setjmp(bridge.recovery)) {
        std::memcpy(job->message, bridge.message, sizeof job->message);
        jpeg_destroy_decompress(&cinfo);
        return Outcome::LibraryError;
    }
    jpeg_create_decompress(&cinfo);
    if (job->file)
        jpeg_stdio_src(&cinfo, job->file);
    else
        jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&cinfo, TRUE);
    job->width = cinfo.image_width;
    job->height = cinfo.image_height;
    // The cast makes the product 64-bit; two 32-bit dimensions could wrap and slip under the
    // limit.
    if (static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::TooLarge;
    }
    // Whole-image buffers (progressive files) stay within a few bytes per
    // pixel of the largest image.
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxPixels * 8 + (64l << 20));
    // jpeg_read_header chooses a default output format, so this is set after it and before
    // jpeg_start_decompress, which acts on it. The library then writes four bytes a pixel.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    unsigned char* pixels = MakeBitmap(job, cinfo.output_width, cinfo.output_height);
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::NoMemory;
    }
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
    JSAMPROW rows[16];
    // The library may deliver fewer rows than asked for, so progress is read from output_scanline
    // rather than counted here. If each request is filled, 40 rows are read as 16, 16 and 8.
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        JDIMENSION count = cinfo.output_height - first;
        if (count > 16)
            count = 16;
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + stride * (first + i);
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Done;
}

std::unique_ptr<zephTypes::DBitmap> Decode(DecodeJob& job, CodecError& error)
{
    job.bitmap = nullptr;
    job.message[0] = 0;
    const Outcome outcome = RunDecode(&job);
    // Ownership is taken before the outcome is examined, so a bitmap left half filled by a library
    // error is freed on return.
    std::unique_ptr<zephTypes::DBitmap> bitmap(job.bitmap);
    switch (outcome) {
    case Outcome::Done:
        return bitmap;
    case Outcome::LibraryError:
        error.Set(kJpegError, job.message);
        break;
    case Outcome::TooLarge:
        error.Set(kJpegError, "image of " + std::to_string(job.width) + " x " + std::to_string(job.height) +
                                  " pixels is too large");
        break;
    case Outcome::NoMemory:
        error.Set(kJpegError, "out of memory for the image");
        break;
    }
    return nullptr;
}

struct EncodeJob {
    FILE* file;
    const zephTypes::DBitmap* bitmap;
    int32_t quality;
    const uint8_t* exif;
    size_t exif_size;
    char message[JMSG_LENGTH_MAX];
};

bool RunEncode(EncodeJob* job)
{
    jpeg_compress_struct cinfo;
    ErrorBridge bridge;
    cinfo.err = jpeg_std_error(&bridge.manager);
    bridge.manager.error_exit = BridgeErrorExit;
    // Errors from any library call below land here, and the message is copied out because the
    // bridge ends with this frame.
    if (setjmp(bridge.recovery)) {
        std::memcpy(job->message, bridge.message, sizeof job->message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, job->file);
    const zephTypes::DBitmap* bitmap = job->bitmap;
    const bool colour = bitmap->IsColour();
    cinfo.image_width = static_cast<JDIMENSION>(bitmap->GetWidth());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap->GetHeight());
    // Colour rows go in as they are stored (blue, green, red, unused),
    // which the library reads as the red, green and blue of each pixel.
    cinfo.input_components = colour ? 4 : 1;
    cinfo.in_color_space = colour ? JCS_EXT_BGRX : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first. They also set the quality, so
    // the caller's value is applied afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only after jpeg_start_compress and before the first row.
    // JPEG_APP0 + 1 is APP1, the marker that carries EXIF.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, job->exif, static_cast<unsigned int>(job->exif_size));
    // The grey row comes from the library's image pool, so it is released with the compressor even
    // when an error jumps out of the loop.
    JSAMPARRAY grey = colour ? nullptr
                             : (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                          cinfo.image_width, 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* src =
            reinterpret_cast<const uint32_t*>(bitmap->GetRow(static_cast<int32_t>(cinfo.next_scanline)));
        JSAMPROW row;
        if (colour) {
            row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(src));
        } else {
            // The grey value is taken from bits 16 to 23, so 0xFF7F7F7F gives 0x7F.
            for (JDIMENSION x = 0; x < cinfo.image_width; ++x)
                grey[0][x] = static_cast<JSAMPLE>(src[x] >> 16);
            row = grey[0];
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

// Decoding starts at the file's current position, and the file is left open for the caller to
// close.
std::unique_ptr<zephTypes::DBitmap> DecodeJpegFile(FILE* file, CodecError& error)
{
    DecodeJob job{};
    job.file = file;
    return Decode(job, error);
}

std::unique_ptr<zephTypes::DBitmap> DecodeJpegMemory(const uint8_t* data, size_t size, CodecError& error)
{
    DecodeJob job{};
    job.data = data;
    job.size = size;
    if (!data || size == 0) {
        error.Set(kJpegError, "empty file");
        return nullptr;
    }
    return Decode(job, error);
}

// The file stays open here too, and after a failure it keeps whatever had already been written.
bool EncodeJpegFile(FILE* file, const zephTypes::DBitmap& bitmap, int32_t quality, const std::vector<uint8_t>& exif,
                    CodecError& error)
{
    if (!bitmap.HasPixels())
        return error.Set(kJpegError, "no pixels to write");
    EncodeJob job{};
    job.file = file;
    job.bitmap = &bitmap;
    job.quality = quality;
    job.exif = exif.data();
    job.exif_size = exif.size();
    if (!RunEncode(&job))
        return error.Set(kJpegError, job.message);
    return true;
}

} // namespace zephio
