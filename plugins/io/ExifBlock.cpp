/*
 * Lays out the given texts as an EXIF block: a signature, a TIFF header, one directory of 12-byte
 * fields, then the values too long for their field. Ascii and Utf16 turn each text into bytes with
 * its terminator, and BuildExifBlock sorts these entries and writes them out.
 */
#include "plugins/io/ExifBlock.h"

#include <algorithm>

#include "core/types/LittleEndian.h"
#include "support/Utf.h"

namespace zephio {
namespace {

constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;

struct Entry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint8_t> value; // count = value size, as both types are 1 byte
};

Entry Ascii(uint16_t tag, const std::string& text)
{
    Entry e{tag, kTypeAscii, std::vector<uint8_t>(text.begin(), text.end())};
    e.value.push_back(0);
    return e;
}

// Stored as bytes, so the count is twice the characters plus two for the terminator: "AB" gives 6.
Entry Utf16(uint16_t tag, const std::string& utf8)
{
    const std::u16string wide = zephTypes::Utf8ToWide(utf8.c_str());
    Entry e{tag, kTypeByte, {}};
    e.value.reserve(wide.size() * 2 + 2);
    for (char16_t c : wide) {
        e.value.push_back(static_cast<uint8_t>(c));
        e.value.push_back(static_cast<uint8_t>(c >> 8));
    }
    e.value.push_back(0);
    e.value.push_back(0);
    return e;
}

} // namespace

std::vector<uint8_t> BuildExifBlock(const ExifTexts& texts)
{
    std::vector<Entry> entries;
    entries.push_back(Ascii(0x0131, texts.software));
    if (texts.copyright)
        entries.push_back(Ascii(0x8298, *texts.copyright));
    if (texts.title)
        entries.push_back(Ascii(0x010E, *texts.title));
    if (texts.author)
        entries.push_back(Ascii(0x013B, *texts.author));
    if (texts.comment)
        entries.push_back(Utf16(0x9C9C, *texts.comment));
    if (texts.subject)
        entries.push_back(Utf16(0x9C9F, *texts.subject));
    // TIFF wants ascending tags, and the entries above are not added in that order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    constexpr size_t kTiff = 6; // offsets count from the TIFF header
    const size_t n = entries.size();
    // The last 4 bytes stay zero, meaning that no further directory follows. One entry gives 32
    // bytes, so its long value would start at offset 26.
    std::vector<uint8_t> block(kTiff + 8 + 2 + 12 * n + 4, 0);
    const char exif[] = {'E', 'x', 'i', 'f', 0, 0};
    std::copy(exif, exif + 6, block.begin());
    block[6] = 'I';
    block[7] = 'I';
    zephTypes::PutU16LE(&block[8], 42);
    zephTypes::PutU32LE(&block[10], 8);
    zephTypes::PutU16LE(&block[14], static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        // Inserting a value below can move the block's memory, so this pointer is taken anew for
        // each entry and not used after the insertion.
        uint8_t* field = &block[16 + 12 * i];
        zephTypes::PutU16LE(field, e.tag);
        zephTypes::PutU16LE(field + 2, e.type);
        zephTypes::PutU32LE(field + 4, static_cast<uint32_t>(e.value.size()));
        // Values of up to 4 bytes sit in the field itself, and the unused bytes keep the zeros of
        // the initial fill.
        if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), field + 8);
            continue;
        }
        // Long values follow the directory, each at an even offset.
        zephTypes::PutU32LE(field + 8, static_cast<uint32_t>(block.size() - kTiff));
        block.insert(block.end(), e.value.begin(), e.value.end());
        // The padding byte is not part of the entry's count.
        if (e.value.size() & 1)
            block.push_back(0);
    }
    return block;
}

} // namespace zephio
