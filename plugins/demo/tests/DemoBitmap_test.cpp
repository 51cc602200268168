// The demo plug-in's bitmap steps: a colour keyed out on a 2 x 2 bitmap
// with and without alpha, and copies clipped at every edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugins/demo/DemoBitmap.h"

namespace {

using zephTypes::Color32;
using zephTypes::DBitmap;

constexpr Color32 kKey = 0xFFFF00FFu; // magenta

DBitmap TwoByTwo(Color32 a, Color32 b, Color32 c, Color32 d, bool alpha)
{
    DBitmap bitmap(2, 2);
    bitmap.SetPixel(0, 0, a);
    bitmap.SetPixel(1, 0, b);
    bitmap.SetPixel(0, 1, c);
    bitmap.SetPixel(1, 1, d);
    bitmap.SetAlpha(alpha);
    return bitmap;
}

TEST(DemoBitmap, KeyColourBecomesTransparent)
{
    // Without alpha: the key (whatever its alpha byte) goes, the rest is
    // made opaque.
    DBitmap plain = TwoByTwo(kKey, 0xFFFFFFFFu, 0x10FF00FFu, 0x00123456u, false);
    hxdemo::KeyColorToAlpha(plain, kKey);
    EXPECT_TRUE(plain.HasAlpha());
    EXPECT_EQ(plain.GetPixel(0, 0), 0x00FF00FFu);
    EXPECT_EQ(plain.GetPixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(plain.GetPixel(0, 1), 0x00FF00FFu);
    EXPECT_EQ(plain.GetPixel(1, 1), 0xFF123456u);

    // With alpha: the others keep theirs.
    DBitmap blended = TwoByTwo(kKey, 0x40FFFFFFu, 0x80FE00FFu, 0x00123456u, true);
    hxdemo::KeyColorToAlpha(blended, 0x00FF00FFu);
    EXPECT_TRUE(blended.HasAlpha());
    EXPECT_EQ(blended.GetPixel(0, 0), 0x00FF00FFu);
    EXPECT_EQ(blended.GetPixel(1, 0), 0x40FFFFFFu);
    EXPECT_EQ(blended.GetPixel(0, 1), 0x80FE00FFu) << "one step away is another colour";
    EXPECT_EQ(blended.GetPixel(1, 1), 0x00123456u);

    DBitmap empty;
    hxdemo::KeyColorToAlpha(empty, kKey);
    EXPECT_FALSE(empty.HasPixels());
}

TEST(DemoBitmap, CopiesClippedToBothBitmaps)
{
    // A 2 x 2 source of 1, 2 / 3, 4 into a 3 x 3 destination of 0.
    const DBitmap source = TwoByTwo(1, 2, 3, 4, false);
    const struct {
        const char* name;
        int32_t x, y;
        std::vector<uint32_t> expected; // rows top-down
    } cases[] = {
        {"inside", 0, 0, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
        {"bottom right", 2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"top left outside", -1, -1, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"left outside", -1, 1, {0, 0, 0, 2, 0, 0, 4, 0, 0}},
        {"beyond", 3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"far beyond", INT32_MAX, INT32_MAX, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"far before", INT32_MIN, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBitmap destination;
        ASSERT_TRUE(destination.Create(3, 3, Color32(0u)));
        hxdemo::CopyBitmapInto(destination, source, c.x, c.y);
        std::vector<uint32_t> got;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                got.push_back(destination.GetPixel(x, y));
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
