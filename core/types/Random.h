// The type library's pseudo-random generator: xorshift with 128 bits of
// state. Fast and reproducible from its seed; not for anything secret.
#pragma once

#include <cstdint>

namespace zephTypes {

class DRandom {
public:
    constexpr DRandom() = default;
    constexpr DRandom(uint32_t x, uint32_t y, uint32_t z, uint32_t w) : x_(x), y_(y), z_(z), w_(w) {}

    constexpr uint32_t Next()
    {
        const uint32_t t = x_ ^ (x_ << 11);
        x_ = y_;
        y_ = z_;
        z_ = w_;
        w_ = w_ ^ (w_ >> 19) ^ t ^ (t >> 8);
        return w_;
    }

private:
    uint32_t x_ = 0xD55F8767u;
    uint32_t y_ = 273326509u;
    uint32_t z_ = 0xA07DB24Au;
    uint32_t w_ = 783964213u;
};

} // namespace zephTypes
