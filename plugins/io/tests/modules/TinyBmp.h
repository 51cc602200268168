// A 2 x 2 24-bit BMP file made at compile time, for the resource tables of
// the test modules. Pixels are given top row first as 0xRRGGBB.
#pragma once

#include <array>
#include <cstdint>

namespace restest {

constexpr std::array<unsigned char, 70> TinyBmp(uint32_t top_left, uint32_t top_right, uint32_t bottom_left,
                                                uint32_t bottom_right)
{
    std::array<unsigned char, 70> b{};
    auto put32 = [&b](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto pixel = [&b](int at, uint32_t rgb) {
        b[at] = static_cast<unsigned char>(rgb);
        b[at + 1] = static_cast<unsigned char>(rgb >> 8);
        b[at + 2] = static_cast<unsigned char>(rgb >> 16);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 70);
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    put32(34, 16);
    // Bottom row first, each row padded to 8 bytes.
    pixel(54, bottom_left);
    pixel(57, bottom_right);
    pixel(62, top_left);
    pixel(65, top_right);
    return b;
}

} // namespace restest
