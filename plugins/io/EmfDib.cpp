/*
 * Rebuilds a bitmap embedded in a metafile record as a complete BMP file in memory and hands it to
 * DecodeBmp. ReadEmfDib first checks both byte ranges and the header length, then the size against
 * the budget, and only then copies anything. The colour table is copied as it stands, or rebuilt
 * from palette indices or as black and white. Each call lowers the caller's budget, so bitmaps
 * read with the same budget are counted together.
 */
#include "plugins/io/EmfDib.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/types/LittleEndian.h"
#include "plugins/io/BmpCodec.h"
#include "plugins/io/IOErrors.h"

namespace zephio {
namespace {

using zephTypes::GetU16LE;
using zephTypes::GetU32LE;
using zephTypes::PutU16LE;
using zephTypes::PutU32LE;

constexpr uint32_t kCoreHeader = 12;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kLargestHeader = 124;
constexpr size_t kFileHeader = 14;

// The default palette's twenty static colours (red, green, blue), for
// colour tables of palette indices.
constexpr uint8_t kDefaultPalette[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

bool Corrupt(CodecError& error, const std::string& reason) { return error.Set(kFileIsCorrupt, "bitmap " + reason); }

// True when `count` bytes at `offset` lie inside `size`.
bool Inside(uint64_t offset, uint64_t count, uint64_t size) { return offset <= size && count <= size - offset; }

} // namespace

bool ReadEmfDib(const uint8_t* record, uint32_t record_size, uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits,
                uint32_t cb_bits, DibColours colours, std::optional<uint32_t> scans, int64_t& budget, EmfDib& dib,
                CodecError& error, const std::vector<uint32_t>* palette)
{
    // The reads through bmi and table and the copy of the pixels rely on these two ranges, so the
    // test comes before a pointer is formed.
    if (!Inside(off_bmi, cb_bmi, record_size) || !Inside(off_bits, cb_bits, record_size))
        return Corrupt(error, "header or pixels at " + std::to_string(off_bmi) + " and " + std::to_string(off_bits) +
                                  " run past the record of " + std::to_string(record_size) + " bytes");
    const uint8_t* bmi = record + off_bmi;
    // A header too short to hold its own length counts as length 0, which the next test refuses.
    const uint32_t header = cb_bmi >= 4 ? GetU32LE(bmi) : 0;
    if ((header != kCoreHeader && (header < kInfoHeader || header > kLargestHeader)) || header > cb_bmi)
        return Corrupt(error, "header of " + std::to_string(header) + " bytes in " + std::to_string(cb_bmi));
    const bool core = header == kCoreHeader;

    // The 12-byte header holds unsigned 16-bit sizes; the longer ones hold signed 32-bit sizes,
    // where a negative height means rows stored top-down.
    int64_t width = core ? GetU16LE(bmi + 4) : static_cast<int32_t>(GetU32LE(bmi + 4));
    int64_t height = core ? GetU16LE(bmi + 6) : static_cast<int32_t>(GetU32LE(bmi + 8));
    const uint32_t bpp = GetU16LE(bmi + (core ? 10 : 14));
    const uint32_t colours_used = core ? 0 : GetU32LE(bmi + 32);
    dib.bottom_up = height > 0;
    int64_t rows = std::llabs(height);
    if (scans)
        rows = std::min<int64_t>(rows, *scans);
    if (width > 0 && rows > 0) {
        // Neither factor exceeds 2^31, so the 64-bit product cannot overflow. The budget is
        // charged before decoding and is not given back if DecodeBmp fails.
        if (width * rows > budget)
            return Corrupt(error, "pixels exceed " + std::to_string(kMaxEmfBitmapPixels) + " for the whole file");
        budget -= width * rows;
    }

    // A bitmap file: file header, the header (its height cut to the rows
    // given), the colour table as RGB entries, the pixels.
    std::vector<uint8_t> file(kFileHeader + header);
    std::copy_n(bmi, header, file.begin() + kFileHeader);
    uint8_t* h = file.data() + kFileHeader;
    if (scans) {
        // The sign is kept because it carries the row order: a height of -100 with 10 scans is
        // stored as -10.
        const int64_t stored = height < 0 ? -rows : rows;
        if (core)
            PutU16LE(h + 6, static_cast<uint16_t>(stored));
        else
            PutU32LE(h + 8, static_cast<uint32_t>(static_cast<int32_t>(stored)));
    }
    const uint8_t* table = bmi + header;
    const uint32_t table_bytes = cb_bmi - header;
    if (bpp <= 8 && colours != DibColours::kTable) {
        // A count of 0 means a full table, so 4 bits a pixel give 16 entries; a claimed 300 is cut
        // to 256.
        const uint32_t entries = std::min<uint32_t>(colours_used ? colours_used : 1u << bpp, 256);
        if (colours == DibColours::kMonochrome) {
            if (!core)
                PutU32LE(h + 32, 0);
            for (uint32_t i = 0; i < (1u << bpp); ++i) {
                const uint8_t v = i == 0 ? 0 : 255;
                file.insert(file.end(), {v, v, v});
                if (!core)
                    file.push_back(0);
            }
        } else {
            for (uint32_t i = 0; i < entries && 2 * (i + 1) <= table_bytes; ++i) {
                const uint32_t index = GetU16LE(table + 2 * i);
                const uint32_t c = !palette                 ? DefaultPaletteColour(index)
                                   : index < palette->size() ? (*palette)[index]
                                   : palette->empty()        ? 0
                                                             : palette->front();
                // Records hold red in the lowest byte, while a BMP table runs blue, green, red, so
                // 0x00000080 is written as 0, 0, 128.
                file.insert(file.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                         static_cast<uint8_t>(c)});
                if (!core)
                    file.push_back(0);
            }
        }
    } else {
        file.insert(file.end(), table, table + table_bytes);
    }
    // With a 40-byte header and a monochrome table of two entries this is 14 + 40 + 8 = 62.
    const size_t pixels_at = file.size();
    file.insert(file.end(), record + off_bits, record + off_bits + cb_bits);
    file[0] = 'B';
    file[1] = 'M';
    PutU32LE(&file[2], static_cast<uint32_t>(file.size()));
    PutU32LE(&file[10], static_cast<uint32_t>(pixels_at));

    CodecError bmp;
    dib.bitmap = DecodeBmp(file.data(), file.size(), bmp);
    // The BMP reader's own error word is passed on, so an unsupported variant is not reported as
    // corrupt.
    if (!dib.bitmap)
        return error.Set(bmp.word, "bitmap: " + bmp.reason);
    return true;
}

uint32_t DefaultPaletteColour(uint32_t index)
{
    // The remainder keeps the index inside the table: 21 wraps to entry 1, {128, 0, 0}, returned
    // as 0x00000080.
    const uint8_t* c = kDefaultPalette[index % 20];
    return c[0] | c[1] << 8 | uint32_t(c[2]) << 16;
}

} // namespace zephio
