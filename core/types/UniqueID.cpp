#include "core/types/UniqueID.h"

#include <uuid/uuid.h>

#include "core/types/Numeric.h"

namespace zephTypes {

DUniqueID DUniqueID::Create()
{
    uuid_t u;
    uuid_generate_time(u);
    // libuuid gives the fields big-endian; the GUID layout keeps the first
    // three little-endian, so the text form comes out the same.
    const uint8_t guid[16] = {u[3], u[2], u[1], u[0], u[5], u[4], u[7], u[6],
                              u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]};
    return DUniqueID(guid);
}

String DUniqueID::ToString() const
{
    const uint8_t* b = Data4();
    return String::Format("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Data1(), Data2(), Data3(), b[0],
                          b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

namespace {

// The value of `digits` hexadecimal digits at text[at], or -1.
int64_t HexField(const char* text, int at, int digits)
{
    int64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(text[at + i]);
        if (d < 0)
            return -1;
        v = v << 4 | d;
    }
    return v;
}

} // namespace

bool DUniqueID::FromString(const char* text)
{
    *this = Null;
    if (!text)
        return false;
    // Every character is checked in order, so a short text stops at its zero byte.
    for (int i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : HexDigit(text[i]) < 0)
            return false;
    }
    const uint32_t d1 = static_cast<uint32_t>(HexField(text, 0, 8));
    const auto d2 = static_cast<uint16_t>(HexField(text, 9, 4));
    const auto d3 = static_cast<uint16_t>(HexField(text, 14, 4));
    uint8_t b[16];
    PutU32LE(b, d1);
    PutU16LE(b + 4, d2);
    PutU16LE(b + 6, d3);
    for (int i = 0; i < 8; ++i) {
        const int at = i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2);
        b[8 + i] = static_cast<uint8_t>(HexField(text, at, 2));
    }
    *this = DUniqueID(b);
    return true;
}

} // namespace zephTypes
