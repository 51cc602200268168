// A 128-bit unique id in the byte layout of a GUID: a 32-bit, a 16-bit and a
// 16-bit field, each little-endian, then eight bytes. Ids name objects across
// sessions and files, so the sixteen bytes are the value itself.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/types/LittleEndian.h"
#include "core/types/String.h"

namespace zephTypes {

class DUniqueID {
public:
    // The zero id.
    constexpr DUniqueID() = default;
    // An id from its sixteen bytes in GUID layout.
    explicit DUniqueID(const uint8_t bytes[16]) { std::memcpy(bytes_, bytes, sizeof bytes_); }

    // A new sequential (time-based) id.
    static DUniqueID Create();
    static const DUniqueID Null;

    bool IsValid() const { return !Equals(Null); }
    bool Equals(const DUniqueID& other) const { return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0; }

    uint32_t Data1() const { return GetU32LE(bytes_); }
    uint16_t Data2() const { return GetU16LE(bytes_ + 4); }
    uint16_t Data3() const { return GetU16LE(bytes_ + 6); }
    const uint8_t* Data4() const { return bytes_ + 8; }
    const uint8_t* GetBytes() const { return bytes_; }

    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case.
    String ToString() const;
    // Reads the form above (either case; anything after 36 characters is
    // ignored). Any other text gives false and leaves the id Null.
    bool FromString(const char* text);

private:
    uint8_t bytes_[16] = {};
};

inline constexpr DUniqueID DUniqueID::Null{};

static_assert(sizeof(DUniqueID) == 16);

} // namespace zephTypes
