// Small numeric helpers of the type library. The zero test `_feqz` is the one
// rule for "counts as zero" everywhere in the toolkit: a magnitude below
// 2^-16, read off the exponent field so that it costs no comparison of floats.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zephTypes {

inline constexpr float EPSILON = 1e-5f;

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline uint64_t DoubleBits(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline double BitsDouble(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Zero test: biased exponent at most 110 for floats, 1006 for doubles.
inline bool _feqz(float f) { return (FloatBits(f) & 0x7F800000u) <= 0x37000000u; }
inline bool _feqz(double d)
{
    return (static_cast<uint32_t>(DoubleBits(d) >> 32) & 0x7FF00000u) <= 0x3EE00000u;
}

// Nearest 32-bit integer, ties to even: add 1.5 * 2^52 and keep the low word.
inline int32_t round(double v)
{
    const double sum = v + 6755399441055744.0;
    return static_cast<int32_t>(static_cast<uint32_t>(DoubleBits(sum)));
}
inline int32_t round(float v) { return round(static_cast<double>(v)); }

inline bool signbit(float f) { return (FloatBits(f) & 0x80000000u) != 0; }
inline bool signbit(double d) { return (DoubleBits(d) >> 63) != 0; }

inline float copysign(float magnitude, float sign) { return std::copysign(magnitude, sign); }
inline double copysign(double magnitude, double sign) { return std::copysign(magnitude, sign); }

inline bool _finite(float f) { return (FloatBits(f) & 0x7F800000u) != 0x7F800000u; }
inline bool _finite(double d) { return (DoubleBits(d) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull; }

// Sine and cosine in one call; the same values (as floats) as the separate ones.
inline void sincos(float angle, float& s, float& c)
{
    s = std::sin(angle);
    c = std::cos(angle);
}

// Signed 32 x 32 -> 64-bit product.
inline int64_t imul64(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

// The value of a hexadecimal digit of either case, -1 for any other character.
inline constexpr int HexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace zephTypes
