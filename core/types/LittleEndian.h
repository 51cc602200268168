// Little-endian fields of files, packets and ids, read and written byte by
// byte so that neither the host's byte order nor alignment matters. Every
// reader and writer of a fixed-width field uses these.
#pragma once

#include <cstdint>

namespace zephTypes {

inline uint16_t GetU16LE(const void* at)
{
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t GetU32LE(const void* at)
{
    const auto* b = static_cast<const uint8_t*>(at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline void PutU16LE(void* at, uint16_t v)
{
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32LE(void* at, uint32_t v)
{
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace zephTypes
