/*
 * Turns a Targa file held in memory into a bitmap plus the texture settings derived from it, and
 * builds the header for writing one. DecodeTarga walks the file in order with one offset: header,
 * identification field (ParseTargaOptions), colour map, then pixels, taken straight from the data
 * or through RleReader. While converting rows it records which alpha values and channel
 * differences occur, and those records decide the alpha and grey results afterwards. The shrink
 * option is applied last, to the finished bitmap.
 */
#include "plugins/io/TargaCodec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/types/LittleEndian.h"
#include "plugins/io/IOErrors.h"

using zephTypes::Color32;

namespace zephio {
namespace {

// An option digit: below "0" counts as 0, at or above the top as the top.
int32_t Digit(const uint8_t* id, size_t size, size_t at, int32_t top)
{
    // A position past the field reads as 0, so a digit cut off after a known prefix yields option
    // value 0, not the struct's default. With top 8, "9" gives 8.
    const int32_t c = at < size ? id[at] : 0;
    if (c < '0')
        return 0;
    return std::min(c - '0', top);
}

bool HasPrefix(const uint8_t* id, size_t size, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return size >= n && std::memcmp(id, prefix, n) == 0;
}

// Pulls pixel bytes through the run-length packets; a packet may run on
// into the next row.
class RleReader {
public:
    RleReader(const uint8_t* data, size_t size, size_t at, size_t bytes_per_pixel)
        : data_(data), size_(size), at_(at), bpp_(bytes_per_pixel)
    {
    }

    // Fills exactly `wanted` bytes or returns false when the data ends first. Packet state lives
    // in the members, so the next call continues in the middle of a packet; `out` may be partly
    // written on failure.
    bool Read(uint8_t* out, size_t wanted)
    {
        while (wanted > 0) {
            if (left_ == 0) {
                if (at_ >= size_)
                    return false;
                const uint8_t header = data_[at_++];
                // The low seven bits hold the pixel count less one. Header 0x83 with 3-byte pixels
                // means 4 repeated pixels, so left_ becomes 12.
                left_ = (static_cast<size_t>(header & 0x7F) + 1) * bpp_;
                repeat_ = (header & 0x80) != 0;
                if (repeat_) {
                    if (size_ - at_ < bpp_)
                        return false;
                    std::memcpy(pixel_, data_ + at_, bpp_);
                    at_ += bpp_;
                }
                phase_ = 0;
            }
            const size_t n = std::min(left_, wanted);
            if (repeat_) {
                for (size_t i = 0; i < n; ++i) {
                    out[i] = pixel_[phase_];
                    phase_ = phase_ + 1 == bpp_ ? 0 : phase_ + 1;
                }
            } else {
                // at_ never exceeds size_, so the subtraction cannot wrap, whereas at_ + n might.
                if (size_ - at_ < n)
                    return false;
                std::memcpy(out, data_ + at_, n);
                at_ += n;
            }
            out += n;
            wanted -= n;
            left_ -= n;
        }
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_;
    size_t bpp_;
    // Counted in bytes, not pixels, and 0 when the next byte to read is a packet header.
    size_t left_ = 0;
    bool repeat_ = false;
    uint8_t pixel_[4] = {0, 0, 0, 0};
    // Position within pixel_, kept across calls so that a repeat goes on with the right channel.
    size_t phase_ = 0;
};

// Repeats the top bits in the low ones so the full range is reached: 31 becomes 248 | 7 = 255, 16
// becomes 128 | 4 = 132, and 0 stays 0.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }

uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

TargaOptions ParseTargaOptions(const uint8_t* id, size_t size)
{
    TargaOptions o;
    size_t at = 0;
    int fields = 0;
    if (HasPrefix(id, size, "zeph ACG:")) {
        // `at` is the length of the prefix and so the index of the first digit. "zeph ACGMS:84120"
        // gives alpha quality 8, colour quality 4, grayscale on, 2 mip maps and shrink 0.
        at = 9;
        fields = 3;
    } else if (HasPrefix(id, size, "zeph ACGM:")) {
        at = 10;
        fields = 4;
    } else if (HasPrefix(id, size, "zeph ACGMS:")) {
        at = 11;
        fields = 5;
    } else {
        return o;
    }
    o.alpha_quality = Digit(id, size, at, 8);
    o.colour_quality = Digit(id, size, at + 1, 8);
    o.grayscale = Digit(id, size, at + 2, 1) == 1;
    if (fields >= 4)
        o.mip_maps = Digit(id, size, at + 3, 8);
    if (fields >= 5)
        o.shrink = Digit(id, size, at + 4, 9);
    return o;
}

bool DecodeTarga(const uint8_t* d, size_t size, TargaImage& image, CodecError& error)
{
    if (!d || size < kTargaHeaderSize)
        return error.Set(kFileIsCorrupt, "header shorter than 18 bytes");
    const size_t id_length = d[0];
    const uint8_t image_type = d[2];
    const uint32_t map_length = zephTypes::GetU16LE(d + 5);
    const uint32_t map_entry_bits = d[7];
    const int32_t width = zephTypes::GetU16LE(d + 12);
    const int32_t height = zephTypes::GetU16LE(d + 14);
    const uint32_t bits = d[16];
    const bool top_down = (d[17] & 0x20) != 0;
    size_t at = kTargaHeaderSize;

    // Each check compares against size - at before `at` moves, which keeps `at` within the data
    // and the unsigned subtraction from wrapping.
    if (size - at < id_length)
        return error.Set(kFileIsCorrupt, "identification field past the end of the file");
    image.options = ParseTargaOptions(d + at, id_length);
    at += id_length;

    // Run-length types are the raw ones plus 8, so the low three bits name the same kind: 1 and 9
    // are both colour-mapped.
    const bool rle = image_type > 8;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return error.Set(kUnsupportedColorFormat, std::to_string(bits) + " bits per pixel");
    const size_t bpp = bits / 8;
    image.colour_quality = image.options.colour_quality;

    // Starts as opaque black, so a pixel index beyond a short colour map still reads a defined
    // entry.
    std::array<Color32, 256> palette;
    palette.fill(Color32(0xFF000000u));
    bool colour = true;
    bool grey_palette = false;
    if ((image_type & 7) == 1) {
        if (bits != 8 || map_entry_bits != 24)
            return error.Set(kUnsupportedColorFormat, "colour map of " + std::to_string(map_entry_bits) +
                                                          "-bit entries for " + std::to_string(bits) + "-bit pixels");
        // This bound keeps the fill loop below inside the 256 palette entries.
        if (map_length > 256)
            return error.Set(kFileIsCorrupt, "colour map of " + std::to_string(map_length) + " entries");
        if (size - at < map_length * 3)
            return error.Set(kFileIsCorrupt, "colour map past the end of the file");
        for (uint32_t i = 0; i < map_length; ++i, at += 3)
            palette[i] = Color32(255, d[at + 2], d[at + 1], d[at]);
        image.colour_quality = 3;
    } else {
        // A map the pixels do not use is stepped over, with entry sizes rounded up to whole bytes:
        // 15-bit entries take 2 each.
        const size_t skip = static_cast<size_t>(map_length) * ((map_entry_bits + 7) / 8);
        if (size - at < skip)
            return error.Set(kFileIsCorrupt, "colour map past the end of the file");
        at += skip;
        if (bits == 8) {
            for (uint32_t i = 0; i < 256; ++i)
                palette[i] = Color32(255, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
            colour = false;
            grey_palette = true;
        }
    }

    // What the file holds bounds the image before it is allocated: raw rows
    // must all be there, and one packet byte yields at most 128 pixels.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // A raw 100 x 100 image at 24 bits needs 30000 bytes here. The same image run-length encoded
    // is refused below 79 bytes, since 78 * 128 is 9984 pixels. The 64-bit products cannot
    // overflow with 16-bit sides.
    const uint64_t remaining = size - at;
    if (!rle && pixels * bpp > remaining)
        return error.Set(kFileIsCorrupt, "pixel data past the end of the file");
    if (rle && pixels > remaining * 128)
        return error.Set(kFileIsCorrupt, "run-length data too short for the image");
    std::unique_ptr<zephTypes::DBitmap> bitmap = NewBitmap(width, height, error);
    if (!bitmap)
        return false;

    RleReader packets(d, size, at, bpp);
    // Holds one decoded row. For raw files it is not filled, but its size still serves as the
    // distance between rows.
    std::vector<uint8_t> raw(static_cast<size_t>(width) * bpp);
    bool seen_set = false, seen_clear = false;   // 16 bits: bit 15
    bool seen_0 = false, seen_255 = false, seen_other = false; // 32 bits
    bool equal_channels = true;
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* s;
        if (rle) {
            if (!packets.Read(raw.data(), raw.size()))
                return error.Set(kFileIsCorrupt, "run-length data ends early");
            s = raw.data();
        } else {
            s = d + at + static_cast<size_t>(r) * raw.size();
        }
        // Without the top-down bit the first row in the file is the bottom row of the bitmap.
        Color32* row = bitmap->GetRow(top_down ? r : height - 1 - r);
        switch (bpp) {
        case 1:
            for (int32_t x = 0; x < width; ++x)
                row[x] = palette[s[x]];
            break;
        case 2:
            for (int32_t x = 0; x < width; ++x, s += 2) {
                const uint32_t v = zephTypes::GetU16LE(s);
                // The alpha bit is stored as found for now; whether it means anything is known
                // once both values have been seen.
                const bool set = (v & 0x8000) != 0;
                (set ? seen_set : seen_clear) = true;
                row[x] = Color32((set ? 0xFF000000u : 0u) | Widen5((v >> 10) & 31) << 16 |
                                 Widen5((v >> 5) & 31) << 8 | Widen5(v & 31));
            }
            break;
        case 3:
            for (int32_t x = 0; x < width; ++x, s += 3) {
                // Stays true while blue, green and red agree, so a single coloured pixel settles
                // that the image is not grey.
                equal_channels = equal_channels && s[0] == s[1] && s[1] == s[2];
                row[x] = Color32(255, s[2], s[1], s[0]);
            }
            break;
        default:
            for (int32_t x = 0; x < width; ++x, s += 4) {
                equal_channels = equal_channels && s[0] == s[1] && s[1] == s[2];
                const uint8_t a = s[3];
                if (a == 0)
                    seen_0 = true;
                else if (a == 255)
                    seen_255 = true;
                else
                    seen_other = true;
                row[x] = Color32(a, s[2], s[1], s[0]);
            }
            break;
        }
    }

    image.alpha_found = 0;
    bool detected_grey = false;
    if (bpp == 2) {
        // 16-bit pixels carry 5 bits per channel, so a higher colour quality is lowered to 5.
        image.colour_quality = std::min(image.colour_quality, 5);
        const bool both = seen_set && seen_clear;
        image.alpha_found = both ? 1 : 0;
        bitmap->SetAlpha(both);
        // Where bit 15 was clear throughout, the rows were written with alpha 0 and would be fully
        // transparent without this pass.
        if (!both) // no alpha: opaque whatever bit 15 said
            for (int32_t y = 0; y < height; ++y)
                for (Color32* p = bitmap->GetRow(y); p != bitmap->GetRow(y) + width; ++p)
                    *p = Color32(*p | 0xFF000000u);
    } else if (bpp == 3) {
        detected_grey = equal_channels;
    } else if (bpp == 4) {
        detected_grey = equal_channels;
        image.alpha_found = seen_other ? 8 : (seen_0 && seen_255) ? 1 : 0;
        // Set for 32-bit files whatever alpha_found says; callers that care whether the alpha
        // varies must look at alpha_found.
        bitmap->SetAlpha(true);
    }
    // The bitmap is marked as not colour just for unmapped 8-bit files. A 24-bit image with equal
    // channels keeps a colour bitmap even though image.grayscale becomes true.
    bitmap->SetColour(colour);
    image.grayscale = !colour || grey_palette || detected_grey || image.options.grayscale;

    // Each side is rounded up to a power of two, then halved `shrink` times, but not below 2. With
    // shrink 1, 300 x 200 goes through 512 x 256 to 256 x 128.
    if (image.options.shrink > 0) {
        const uint32_t shrink = static_cast<uint32_t>(image.options.shrink);
        const uint32_t w = std::max<uint32_t>(NextPowerOfTwo(static_cast<uint32_t>(width)) >> shrink, 2);
        const uint32_t h = std::max<uint32_t>(NextPowerOfTwo(static_cast<uint32_t>(height)) >> shrink, 2);
        bitmap->Resize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    // Assigned last, so a failed decode leaves image.bitmap as it was, although options and
    // colour_quality may have changed already.
    image.bitmap = std::move(bitmap);
    return true;
}

// The zeroed array supplies the fields not set here. Width and height are stored in 16 bits, so
// the caller must keep them at 65535 or less.
std::array<uint8_t, kTargaHeaderSize> TargaExportHeader(int32_t width, int32_t height, bool colour,
                                                        int32_t bits_per_pixel)
{
    std::array<uint8_t, kTargaHeaderSize> h{};
    h[2] = colour ? 2 : 3;
    zephTypes::PutU16LE(&h[12], static_cast<uint16_t>(width));
    zephTypes::PutU16LE(&h[14], static_cast<uint16_t>(height));
    h[16] = static_cast<uint8_t>(bits_per_pixel);
    return h;
}

} // namespace zephio
