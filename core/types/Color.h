// Colours: DColor and DColorA hold floats in 0..1; Color32 is one 32-bit word
// 0xAARRGGBB (blue in the lowest byte), as bitmaps and the renderer store it.
#pragma once

#include <cstdint>

#include "core/types/Numeric.h"

namespace zephTypes {

struct DColor {
    float r, g, b;

    DColor() = default;
    constexpr DColor(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}

    bool operator==(const DColor& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const DColor& o) const { return !(*this == o); }
};

struct DColorA {
    float r, g, b, a;

    DColorA() = default;
    constexpr DColorA(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr DColorA(const DColor& c, float a_ = 1.0f) : r(c.r), g(c.g), b(c.b), a(a_) {}

    bool operator==(const DColorA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const DColorA& o) const { return !(*this == o); }
};

struct Color32 {
    uint32_t argb;

    Color32() = default;
    constexpr Color32(uint32_t value) : argb(value) {}
    constexpr Color32(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
        : argb((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b))
    {
    }
    // Each channel rounded from c * 255 (ties to even); alpha 255.
    Color32(const DColor& c)
        : argb(0xFF000000u | (uint32_t(zephTypes::round(c.r * 255.0f)) << 16) |
               (uint32_t(zephTypes::round(c.g * 255.0f)) << 8) | uint32_t(zephTypes::round(c.b * 255.0f)))
    {
    }

    constexpr operator uint32_t() const { return argb; }
    constexpr uint8_t A() const { return uint8_t(argb >> 24); }
    constexpr uint8_t R() const { return uint8_t(argb >> 16); }
    constexpr uint8_t G() const { return uint8_t(argb >> 8); }
    constexpr uint8_t B() const { return uint8_t(argb); }
};

static_assert(sizeof(Color32) == 4);

} // namespace zephTypes
