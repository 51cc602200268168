// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF, final complement). Class ids, chunk ids and the name keys of
// the variable list and name cache all rest on it, so there is exactly one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zephTypes {

namespace detail {
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

constexpr char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace detail

// Continues a CRC over more bytes: pass the previous result as `crc`.
constexpr uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0)
{
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = detail::kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Compile-time form over a text (bytes only, no terminator).
constexpr uint32_t Crc32Text(const char* text, bool upper = false, bool with_terminator = false)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (; *text; ++text) {
        unsigned char b = static_cast<unsigned char>(upper ? detail::AsciiUpper(*text) : *text);
        crc = detail::kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    if (with_terminator)
        crc = detail::kCrcTable[crc & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace zephTypes

namespace zeph {
// The class-id rule: the CRC-32 of the class name in upper case.
constexpr uint32_t ClassId(const char* name)
{
    return zephTypes::Crc32Text(name, true, false);
}
static_assert(ClassId("XoBasic") == 0xD25780E9u);
} // namespace zeph
