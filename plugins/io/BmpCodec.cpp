/*
 * Turns a BMP file held in memory into a DBitmap and, separately, builds the header for writing a
 * 32-bit one. DecodeBmp drives the reading: ReadLayout checks the headers and fills a Layout and
 * the pixel offset, then the bitmap is allocated and either DecodeRle or DecodeRows fills it. The
 * two decoders trust the Layout, so they must run only after ReadLayout has succeeded, and
 * DecodeRows also needs DecodeBmp's check that the pixel data is complete. Failures are recorded
 * in the CodecError and end in a null result.
 */
#include "plugins/io/BmpCodec.h"

#include <bit>
#include <climits>
#include <string>

#include "core/types/LittleEndian.h"
#include "plugins/io/IOErrors.h"

using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::GetU16LE;
using zephTypes::GetU32LE;

namespace zephio {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kLargestHeaderSize = 124; // version 5

// One channel of a bit-field pixel.
struct Channel {
    // A zero mask stands for a channel the file doesn't have: Set accepts it and Get then yields 0
    // for every pixel.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // False for a mask whose bits are not contiguous.
    bool Set(uint32_t m)
    {
        mask = m;
        if (m == 0)
            return true;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
        // Shifted down, a contiguous mask is a plain run of ones. 0x07E0 has shift 5 and 6 bits,
        // and 0x07E0 >> 5 is 0x3F, so it passes; 0x0F0F has 8 bits but isn't 0xFF, so it fails. 32
        // bits are handled apart because shifting 1u by 32 is undefined.
        return (m >> shift) == ((bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u));
    }

    // The channel widened to 8 bits by repeating its bits below it, or cut
    // to its top 8 bits.
    uint32_t Get(uint32_t pixel) const
    {
        if (mask == 0)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return (v >> (bits - 8)) & 0xFF;
        uint32_t out = 0;
        // Each pass places another copy of the value `bits` lower, until a copy would be shifted
        // out completely. With 5 bits and v = 22, pos 3 gives 176 and pos -2 gives 5, together
        // 181; a full 31 becomes 255, so white stays white.
        for (int pos = 8 - bits; pos > -bits; pos -= bits)
            out |= pos >= 0 ? v << pos : v >> -pos;
        return out & 0xFF;
    }
};

// What the decoders need to know of the file. The channels serve only 16 and 32 bits per pixel,
// the palette only 8 bits and fewer.
struct Layout {
    int32_t width = 0;
    int32_t height = 0; // rows, always positive
    bool top_down = false;
    uint32_t bpp = 0;
    uint32_t compression = kBiRgb;
    Channel red, green, blue, alpha;
    bool keeps_alpha = false;
    std::array<Color32, 256> palette;
};

// Truncated towards zero; out-of-range values saturate, NaN gives 0.
int32_t ToInt32(float v)
{
    if (!(v == v))
        return 0;
    // As a float this limit rounds up to 2147483648, so >= catches the first value that no longer
    // fits; casting such a value would be undefined.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool Corrupt(CodecError& error, const std::string& reason) { return error.Set(kFileIsCorrupt, reason); }
bool Unsupported(CodecError& error, const std::string& reason) { return error.Set(kUnsupportedFileFormat, reason); }

// Reads the headers, masks and palette; checks every offset against the file.
bool ReadLayout(const uint8_t* d, size_t size, Layout& l, size_t& pixels_at, CodecError& error)
{
    // The 4 extra bytes cover the header size field read below. The length is tested first, so a
    // null pointer, which DecodeBmp passes with size 0, is never read.
    if (size < kFileHeaderSize + 4 || d[0] != 'B' || d[1] != 'M')
        return Unsupported(error, "not a bitmap file");
    const uint32_t off_bits = GetU32LE(d + 10);
    const uint32_t header_size = GetU32LE(d + 14);
    const bool core = header_size == kCoreHeaderSize;
    if (!core && (header_size < kInfoHeaderSize || header_size > kLargestHeaderSize))
        return Corrupt(error, "bitmap header of " + std::to_string(header_size) + " bytes");
    if (kFileHeaderSize + header_size > size)
        return Corrupt(error, "bitmap header past the end of the file");
    const uint8_t* h = d + kFileHeaderSize;

    // 64 bits wide so that a height of -2147483648 can be negated; the result is then refused for
    // exceeding INT32_MAX.
    int64_t width = 0, height = 0;
    uint32_t colours_used = 0;
    // The 12-byte header has unsigned 16-bit sizes and no compression field, so such a file is
    // always bottom-up and uncompressed.
    if (core) {
        width = GetU16LE(h + 4);
        height = GetU16LE(h + 6);
        l.bpp = GetU16LE(h + 10);
    } else {
        width = static_cast<int32_t>(GetU32LE(h + 4));
        height = static_cast<int32_t>(GetU32LE(h + 8));
        l.bpp = GetU16LE(h + 14);
        l.compression = GetU32LE(h + 16);
        colours_used = GetU32LE(h + 32);
    }
    if (height < 0) {
        l.top_down = true;
        height = -height;
    }
    if (width <= 0 || height <= 0 || height > INT32_MAX)
        return Corrupt(error, "image size " + std::to_string(width) + " x " + std::to_string(height));
    l.width = static_cast<int32_t>(width);
    l.height = static_cast<int32_t>(height);

    switch (l.compression) {
    case kBiRgb:
        if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 16 && l.bpp != 24 && l.bpp != 32)
            return Unsupported(error, std::to_string(l.bpp) + " bits per pixel");
        break;
    case kBiRle8:
    case kBiRle4:
        if (l.bpp != (l.compression == kBiRle8 ? 8u : 4u))
            return Corrupt(error, "run-length data with " + std::to_string(l.bpp) + " bits per pixel");
        if (l.top_down)
            return Corrupt(error, "run-length data stored top-down");
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (l.bpp != 16 && l.bpp != 32)
            return Unsupported(error, "bit fields with " + std::to_string(l.bpp) + " bits per pixel");
        break;
    default:
        return Unsupported(error, "compression " + std::to_string(l.compression));
    }

    // Bit-field masks: inside the longer headers, else right after the
    // 40-byte header.
    size_t after_header = kFileHeaderSize + header_size;
    if (l.compression == kBiBitfields || l.compression == kBiAlphaBitfields) {
        const uint32_t count = l.compression == kBiAlphaBitfields ? 4 : 3;
        uint32_t masks[4] = {0, 0, 0, 0};
        if (header_size == kInfoHeaderSize) {
            if (after_header + 4 * count > size)
                return Corrupt(error, "bit-field masks past the end of the file");
            for (uint32_t i = 0; i < count; ++i)
                masks[i] = GetU32LE(d + after_header + 4 * i);
            after_header += 4 * count;
        } else {
            // Reads only the masks the header has room for: 52 bytes hold three, 56 hold four. The
            // others stay 0, and without an alpha mask DecodeRows makes the pixels opaque.
            for (uint32_t i = 0; i < 4 && kInfoHeaderSize + 4 * (i + 1) <= header_size; ++i)
                masks[i] = GetU32LE(h + kInfoHeaderSize + 4 * i);
        }
        if (!l.red.Set(masks[0]) || !l.green.Set(masks[1]) || !l.blue.Set(masks[2]) || !l.alpha.Set(masks[3]))
            return Unsupported(error, "bit-field masks that are not contiguous");
        l.keeps_alpha = true;
    } else if (l.bpp == 16) {
        l.red.Set(0x7C00);
        l.green.Set(0x03E0);
        l.blue.Set(0x001F);
    } else if (l.bpp == 32) {
        l.red.Set(0x00FF0000);
        l.green.Set(0x0000FF00);
        l.blue.Set(0x000000FF);
    }

    // Both bounds matter later: the palette room below and DecodeBmp's size - at are unsigned
    // subtractions that would wrap if the offset lay outside them.
    if (off_bits < after_header || off_bits > size)
        return Corrupt(error, "pixel offset " + std::to_string(off_bits) + " outside the file's pixel area");
    pixels_at = off_bits;

    // All 256 entries start as opaque black, so a pixel index beyond the file's palette still
    // finds a colour and the decoders need no index check.
    l.palette.fill(Color32(0xFF000000u));
    if (l.bpp <= 8) {
        // A count of 0 means the full palette, such as 16 entries for 4 bits per pixel.
        uint32_t entries = colours_used ? colours_used : (1u << l.bpp);
        if (entries > 256)
            return Corrupt(error, "palette of " + std::to_string(entries) + " entries");
        const size_t entry_size = core ? 3 : 4;
        // A palette cut short by the pixel offset keeps what fits.
        const size_t room = (off_bits - after_header) / entry_size;
        if (entries > room)
            entries = static_cast<uint32_t>(room);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* p = d + after_header + i * entry_size;
            l.palette[i] = Color32(255, p[2], p[1], p[0]);
        }
    }
    return true;
}

// Rows are `stride` bytes apart in the file and stored lowest first unless top_down is set, so
// file row 0 normally lands in the last bitmap row.
void DecodeRows(const uint8_t* d, size_t stride, const Layout& l, DBitmap& out)
{
    for (int32_t r = 0; r < l.height; ++r) {
        const uint8_t* s = d + stride * static_cast<size_t>(r);
        Color32* row = out.GetRow(l.top_down ? r : l.height - 1 - r);
        const int32_t w = l.width;
        switch (l.bpp) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
            for (int32_t x = 0; x < w; ++x)
                row[x] = l.palette[(s[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int32_t x = 0; x < w; ++x)
                row[x] = l.palette[(x & 1) ? s[x >> 1] & 0x0F : s[x >> 1] >> 4];
            break;
        case 8:
            for (int32_t x = 0; x < w; ++x)
                row[x] = l.palette[s[x]];
            break;
        case 24:
            for (int32_t x = 0; x < w; ++x, s += 3)
                row[x] = Color32(255, s[2], s[1], s[0]);
            break;
        default: { // 16 and 32 bits through the masks
            const size_t step = l.bpp / 8;
            for (int32_t x = 0; x < w; ++x, s += step) {
                const uint32_t v = step == 2 ? GetU16LE(s) : GetU32LE(s);
                const uint32_t a = l.keeps_alpha && l.alpha.mask ? l.alpha.Get(v) : 255;
                row[x] = Color32((a << 24) | (l.red.Get(v) << 16) | (l.green.Get(v) << 8) | l.blue.Get(v));
            }
            break;
        }
        }
    }
}

// RLE4 and RLE8: pixels left out by line ends, deltas or an early end of the
// bitmap keep palette entry 0; runs past the right edge are clipped.
bool DecodeRle(const uint8_t* d, size_t size, size_t at, const Layout& l, DBitmap& out, CodecError& error)
{
    const bool rle4 = l.compression == kBiRle4;
    for (int32_t y = 0; y < l.height; ++y) {
        Color32* row = out.GetRow(y);
        for (int32_t x = 0; x < l.width; ++x)
            row[x] = l.palette[0];
    }
    // x and y are 64-bit because deltas may carry them far past the picture; put drops whatever
    // falls outside. y counts from the bottom row upwards.
    int64_t x = 0, y = 0;
    auto put = [&](uint32_t index) {
        if (x < l.width && y < l.height)
            out.GetRow(l.height - 1 - static_cast<int32_t>(y))[x] = l.palette[index];
        ++x;
    };
    while (y < l.height) {
        if (at + 2 > size)
            return Corrupt(error, "run-length data ends early");
        const uint32_t n = d[at], c = d[at + 1];
        at += 2;
        if (n > 0) {
            // An RLE4 run alternates the two nibbles of c, high one first: n = 5 with 0x12 gives 1
            // 2 1 2 1. A run doesn't wrap into the next row.
            for (uint32_t i = 0; i < n && x < l.width; ++i)
                put(rle4 ? ((i & 1) ? c & 0x0F : c >> 4) : c);
            continue;
        }
        if (c == 0) { // end of line
            x = 0;
            ++y;
        } else if (c == 1) { // end of bitmap
            break;
        } else if (c == 2) { // delta
            if (at + 2 > size)
                return Corrupt(error, "run-length data ends early");
            x += d[at];
            y += d[at + 1];
            at += 2;
        } else { // c literal pixels, padded to a 16-bit boundary
            const size_t bytes = rle4 ? (c + 1) / 2 : c;
            if (at + bytes > size)
                return Corrupt(error, "run-length data ends early");
            for (uint32_t i = 0; i < c && x < l.width; ++i)
                put(rle4 ? ((i & 1) ? d[at + i / 2] & 0x0F : d[at + i / 2] >> 4) : d[at + i]);
            // Skips the whole literal block even when its pixels were clipped, or the next code
            // would be read from the wrong place. Five RLE4 pixels take 3 bytes and one of
            // padding, so `at` moves by 4.
            at += bytes + (bytes & 1);
        }
    }
    return true;
}

} // namespace

std::unique_ptr<DBitmap> DecodeBmp(const uint8_t* data, size_t size, CodecError& error)
{
    Layout l;
    size_t at = 0;
    if (!data)
        size = 0;
    if (!ReadLayout(data, size, l, at, error))
        return nullptr;
    const bool rle = l.compression == kBiRle8 || l.compression == kBiRle4;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 9 bytes and take 12. Two such rows need
    // at least 12 + 9 = 21 bytes below.
    const size_t stride = ((static_cast<size_t>(l.width) * l.bpp + 31) / 32) * 4;
    if (!rle) {
        // The last row may lack its padding; everything else must be there.
        const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(l.height - 1) +
                              (static_cast<uint64_t>(l.width) * l.bpp + 7) / 8;
        if (need > size - at)
            return Corrupt(error, "pixel data past the end of the file"), nullptr;
    }
    // Allocated only after the size check, so an uncompressed file too short for its claimed
    // dimensions costs no memory. Run-length data can't be measured beforehand and is checked
    // while it is decoded.
    std::unique_ptr<DBitmap> bitmap = NewBitmap(l.width, l.height, error);
    if (!bitmap)
        return nullptr;
    if (rle) {
        if (!DecodeRle(data, size, at, l, *bitmap, error))
            return nullptr;
    } else {
        DecodeRows(data + at, stride, l, *bitmap);
    }
    bitmap->SetAlpha(l.keeps_alpha);
    return bitmap;
}

// Returns the header alone; the pixels have to follow it directly, since the pixel offset is the
// header's own size. The height is stored as given, and a positive one announces bottom-up rows,
// as ReadLayout takes it.
std::array<uint8_t, kBmpExportHeaderSize> BmpExportHeader(int32_t width, int32_t height, float aspect_ratio)
{
    using zephTypes::PutU16LE;
    using zephTypes::PutU32LE;
    std::array<uint8_t, kBmpExportHeaderSize> h{};
    // Unsigned arithmetic, so a huge product wraps instead of being undefined. 800 x 600 gives
    // 480000 pixels and 1920000 bytes.
    const uint32_t image_size =
        ((static_cast<uint32_t>(width) * static_cast<uint32_t>(height)) & 0x3FFFFFFFu) * 4u;
    h[0] = 'B';
    h[1] = 'M';
    PutU32LE(&h[2], kBmpExportHeaderSize + image_size);
    PutU32LE(&h[6], 0);
    PutU32LE(&h[10], kBmpExportHeaderSize);
    PutU32LE(&h[14], kInfoHeaderSize);
    PutU32LE(&h[18], static_cast<uint32_t>(width));
    PutU32LE(&h[22], static_cast<uint32_t>(height));
    PutU16LE(&h[26], 1);
    PutU16LE(&h[28], 32);
    PutU32LE(&h[30], kBiRgb);
    PutU32LE(&h[34], image_size);
    PutU32LE(&h[38], 2835);
    // The vertical resolution is the horizontal one times the aspect ratio: 2.0 gives 5670.
    // ToInt32 keeps the conversion defined for NaN and very large ratios.
    PutU32LE(&h[42], static_cast<uint32_t>(ToInt32(aspect_ratio * 2835.0f)));
    PutU32LE(&h[46], 0);
    PutU32LE(&h[50], 0);
    return h;
}

} // namespace zephio
