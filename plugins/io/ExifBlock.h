// The EXIF block the JPEG exporter writes as its APP1 marker: one
// little-endian TIFF directory with the exported object's descriptive texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zephio {

// Each text that is present becomes one entry; ASCII entries keep their
// terminating zero, the XP entries are UTF-16LE with a terminating zero
// character. Software is always present.
struct ExifTexts {
    std::string software;
    std::optional<std::string> copyright;
    std::optional<std::string> title;   // ImageDescription
    std::optional<std::string> author;  // Artist
    std::optional<std::string> comment; // XPComment, given as UTF-8
    std::optional<std::string> subject; // XPSubject, given as UTF-8
};

// The block from "Exif\0\0" on, entries in ascending tag order.
std::vector<uint8_t> BuildExifBlock(const ExifTexts& texts);

} // namespace zephio
