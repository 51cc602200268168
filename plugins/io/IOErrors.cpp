/*
 * Looks up the text for an error word in a fixed table and returns it as a String.
 */
#include "plugins/io/IOErrors.h"

#include <cstring>

namespace zephio {
namespace {

struct StringEntry {
    uint16_t id;
    const char* text;
};

// The module's string table.
constexpr StringEntry kStrings[] = {
    {2, "File not found"},
    {3, "Unsupported file format"},
    {4, "Unsupported color format"},
    {6, "Unable to create file"},
    {7, "File is corrupt"},
    {8, "Error while writing to file"},
    {9, "Unsupported SGI dimension"},
    {10, "Unsupported BPC"},
    {11, "Unsupported number of channels"},
    {12, "JPEG error"},
    {13, "Successfully loaded"},
};

} // namespace

zephTypes::String TranslateErrorCode(int32_t code)
{
    // Masking drops the warning or error nibble, so 0xA0000007 looks up id 7.
    const uint16_t id = static_cast<uint16_t>(static_cast<uint32_t>(code) & 0xFFFFu);
    // Loaded into a 512-byte buffer, then cut to what a String holds.
    char buffer[512] = {};
    // An id that is not in the table leaves the buffer zeroed, which gives the empty text the
    // header promises.
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            std::strncpy(buffer, entry.text, sizeof buffer - 1);
            break;
        }
    }
    zephTypes::String text(buffer);
    text.Cut(255);
    return text;
}

} // namespace zephio
