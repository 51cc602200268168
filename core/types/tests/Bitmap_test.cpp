// DBitmap: creation and its refusals, pixel layout, copies, filling, the
// box-filter shrink and bilinear enlarge (cross-checked with ImageMagick),
// fitting into a box, and bilinear sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/types/DBitmap.h"
#include "core/types/tests/BitmapTestSupport.h"

using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DRectI;

namespace {

// A bitmap whose pixels are given row by row.
std::unique_ptr<DBitmap> Make(int32_t w, int32_t h, std::initializer_list<uint32_t> pixels, bool alpha = false)
{
    auto b = std::make_unique<DBitmap>(w, h);
    // The list is read without a bounds check, so it must hold at least w * h values.
    auto it = pixels.begin();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->SetPixel(x, y, *it++);
    // The flag is set by hand and not derived from the pixels, so a test can store translucent
    // values under a bitmap that claims to be opaque.
    b->SetAlpha(alpha);
    return b;
}

// The value is repeated in red, green and blue under full alpha: 10 gives 0xFF0A0A0A.
uint32_t Grey(uint8_t v) { return 0xFF000000u | (uint32_t(v) << 16) | (uint32_t(v) << 8) | v; }

// Largest difference of any channel between two bitmaps of the same size.
int MaxChannelDifference(const DBitmap& a, const DBitmap& b, int first_shift = 0, int last_shift = 24)
{
    // The shifts pick the channels. The defaults 0 to 24 compare all four, while 0 to 16 leaves
    // alpha out. Both loops are bounded by a alone, so b must be at least as large.
    int worst = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            for (int s = first_shift; s <= last_shift; s += 8) {
                // Held as int so that the subtraction below can go negative; in unsigned
                // arithmetic a small difference would wrap to a huge one.
                const int pa = (a.GetPixel(x, y) >> s) & 0xFF;
                const int pb = (b.GetPixel(x, y) >> s) & 0xFF;
                worst = std::max(worst, std::abs(pa - pb));
            }
    return worst;
}

} // namespace

// A refused size has to leave the bitmap empty, with width, height and stride all 0, and not half
// set up.
TEST(Bitmap, CreateAcceptsOnlySizesItCanHold)
{
    // The limit is on bytes, not pixels: 65536 * 16384 is 2^30 pixels, and at 4 bytes each 2^32
    // bytes. The last row has a width of only 16, so it is refused on its stride alone.
    const struct {
        const char* name;
        int32_t w, h, stride;
        bool ok;
        int32_t stride_after;
    } cases[] = {
        {"stride from width", 4, 3, 0, true, 4},
        {"negative stride means width", 4, 3, -7, true, 4},
        {"wider stride", 4, 3, 6, true, 6},
        {"stride equal to width", 4, 3, 4, true, 4},
        {"stride below width", 4, 3, 3, false, 0},
        {"no width", 0, 3, 0, false, 0},
        {"negative height", 4, -1, 0, false, 0},
        {"size past 32 bits", 65536, 16384, 0, false, 0},
        {"stride past 32 bits", 16, 16384, 65536, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBitmap b;
        EXPECT_EQ(b.Create(c.w, c.h, c.stride), c.ok);
        EXPECT_EQ(b.HasPixels(), c.ok);
        EXPECT_EQ(b.GetStride(), c.stride_after);
        if (c.ok) {
            EXPECT_EQ(b.GetWidth(), c.w);
            EXPECT_EQ(b.GetHeight(), c.h);
            // Pointer arithmetic on Color32 counts pixels, so the stride is in pixels too and
            // needs no factor of 4.
            for (int32_t y = 0; y < c.h; ++y)
                EXPECT_EQ(b.GetRow(y), b.GetPixels() + y * c.stride_after);
        } else {
            EXPECT_EQ(b.GetWidth(), 0);
            EXPECT_EQ(b.GetHeight(), 0);
        }
    }
}

TEST(Bitmap, ReplacingThePixelsResetsEveryField)
{
    DBitmap b;
    // The alpha byte 0x80 is below 0xFF, and that alone turns the alpha flag on. The two setters
    // after it move the other flags off their defaults, so that the next Create has something to
    // reset.
    ASSERT_TRUE(b.Create(2, 2, Color32(0x80123456)));
    b.SetColour(false);
    b.SetKeepStride(true);
    EXPECT_TRUE(b.HasAlpha());
    EXPECT_EQ(b.GetFillColour(), 0x80123456u);

    // The plain int 0 selects the overload that takes a stride, not the one that takes a colour,
    // so the fill colour falls back to opaque black.
    ASSERT_TRUE(b.Create(3, 1, 0));
    EXPECT_FALSE(b.HasAlpha());
    EXPECT_TRUE(b.IsColour());
    EXPECT_FALSE(b.GetKeepStride());
    EXPECT_EQ(b.GetFillColour(), 0xFF000000u);

    EXPECT_FALSE(b.Create(3, 1, 2)); // refused: the old pixels are gone too
    EXPECT_FALSE(b.HasPixels());
}

// Alpha 0xFF leaves the alpha flag off and alpha 0 turns it on; the colour is stored unchanged in
// both cases.
TEST(Bitmap, CreateWithColourFillsAndSetsAlphaFromIt)
{
    DBitmap opaque;
    ASSERT_TRUE(opaque.Create(3, 2, Color32(0xFF102030)));
    EXPECT_FALSE(opaque.HasAlpha());
    DBitmap clear;
    ASSERT_TRUE(clear.Create(3, 2, Color32(0x00102030)));
    EXPECT_TRUE(clear.HasAlpha());
    EXPECT_EQ(clear.GetFillColour(), 0x00102030u);
    // The transparent colour must reach the pixels with its alpha of 0 and must not be forced
    // opaque.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(opaque.GetPixel(x, y), 0xFF102030u);
            EXPECT_EQ(clear.GetPixel(x, y), 0x00102030u);
        }
}

// The pixel layout is the one ImageMagick calls BGRA: blue, green, red,
// alpha in memory, rows top-down.
TEST(Bitmap, PixelsAreBgraInMemoryAsImageMagickWritesThem)
{
    ASSERT_TRUE(bitmap_test::HaveConvert()) << "ImageMagick's convert is missing (Debian package imagemagick)";
    bitmap_test::TempDir dir;
    const std::string pam = dir / "in.pam";
    const std::string raw = dir / "in.bgra";
    // Alpha varies along both axes, so an alpha byte in the wrong place or rows in the wrong order
    // would change the bytes compared below.
    ASSERT_TRUE(bitmap_test::Convert("-size 7x5 -seed 3 plasma:fractal -alpha set -channel A -fx 'i/w+j/h/4' "
                                     "+channel -depth 8 PAM:" + pam));
    // The same image again as bare channel bytes without a header, which is the layout the
    // bitmap's memory is held against.
    ASSERT_TRUE(bitmap_test::Convert(pam + " -depth 8 BGRA:" + raw));

    auto b = bitmap_test::ReadPam(pam);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->HasAlpha());
    const std::vector<unsigned char> expected = bitmap_test::ReadBytes(raw);
    // Checked before the memcmp, which would read past the end of a shorter buffer. 7 * 5 pixels
    // of 4 bytes make 140 bytes.
    ASSERT_EQ(expected.size(), 7u * 5u * 4u);
    // Comparing everything as one block also requires rows without gaps, that is a stride of 7.
    EXPECT_EQ(std::memcmp(b->GetPixels(), expected.data(), expected.size()), 0);

    // And a single pixel spelled out.
    DBitmap one;
    ASSERT_TRUE(one.Create(1, 1, Color32(0x11223344)));
    // The colour is written as 0xAARRGGBB, and a little-endian machine stores its lowest byte,
    // blue, first.
    const auto* bytes = reinterpret_cast<const unsigned char*>(one.GetPixels());
    EXPECT_EQ(bytes[0], 0x44); // blue
    EXPECT_EQ(bytes[1], 0x33); // green
    EXPECT_EQ(bytes[2], 0x22); // red
    EXPECT_EQ(bytes[3], 0x11); // alpha
}

// Attach treats sizes differently from Create: a stride of 0 is refused instead of meaning the
// width, and a width above the stride is cut instead of refused.
TEST(Bitmap, AttachTakesTheBlockAndCutsTheWidthToTheStride)
{
    const struct {
        const char* name;
        int32_t w, h, stride;
        bool ok;
        int32_t width_after, stride_after;
    } cases[] = {
        {"stride as given", 3, 2, 4, true, 3, 4},
        {"negative stride means width", 3, 2, -1, true, 3, 3},
        {"width cut to stride", 5, 2, 4, true, 4, 4},
        {"zero stride leaves nothing", 3, 2, 0, false, 0, 0},
        {"no height", 3, 0, 4, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 16 pixels cover the largest layout in the table, which is 2 rows at a stride of 4.
        auto block = std::make_unique<Color32[]>(8 * 2);
        // Kept before the move, because the unique_ptr gives up the block. It lets the test see
        // that the bitmap uses this very block and not a copy.
        Color32* raw = block.get();
        DBitmap b;
        EXPECT_EQ(b.Attach(std::move(block), c.w, c.h, c.stride), c.ok);
        EXPECT_EQ(b.GetWidth(), c.width_after);
        EXPECT_EQ(b.GetStride(), c.stride_after);
        if (c.ok) {
            EXPECT_EQ(b.GetPixels(), raw);
            EXPECT_EQ(b.GetRow(1), raw + c.stride_after);
        }
    }
    DBitmap none;
    EXPECT_FALSE(none.Attach(nullptr, 3, 2, 3));
}

TEST(Bitmap, CopyKeepsFlagsAndTheStrideOnlyWhenAsked)
{
    DBitmap src;
    ASSERT_TRUE(src.Create(3, 2, 5));
    // Only the top byte differs between pixels: (1, 1) has index 4 and gets 0x04102030. A copy
    // that mixed up the strides 5 and 3 would therefore show.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            src.SetPixel(x, y, 0x01000000u * (y * 3 + x) + 0x102030u);
    src.SetAlpha(true);
    src.SetColour(false);
    src.SetFillColour(0x11111111u);

    // Without the keep-stride flag the copy is packed, so its stride shrinks from 5 to the width
    // 3.
    const DBitmap plain(src);
    EXPECT_EQ(plain.GetStride(), 3);
    // The flag belongs to the source and has to be set before copying; the copy then takes over
    // both the stride and the flag.
    src.SetKeepStride(true);
    const DBitmap kept(src);
    EXPECT_EQ(kept.GetStride(), 5);
    EXPECT_TRUE(kept.GetKeepStride());

    for (const DBitmap* copy : {&plain, &kept}) {
        EXPECT_TRUE(copy->HasAlpha());
        EXPECT_FALSE(copy->IsColour());
        EXPECT_EQ(copy->GetFillColour(), 0x11111111u);
        // Different addresses with equal contents: the copy owns its pixels.
        EXPECT_NE(copy->GetPixels(), src.GetPixels());
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(copy->GetPixel(x, y), src.GetPixel(x, y));
    }

    const DBitmap empty_copy{DBitmap()};
    EXPECT_FALSE(empty_copy.HasPixels());
}

// Both corners belong to the filled area, so (1, 0) to (2, 1) covers columns 1 and 2 of rows 0 and
// 1, which is four pixels.
TEST(Bitmap, FillRectIsInclusiveAndClipped)
{
    // Corners given in reverse are put in order first: (2, 2, 0, 1) becomes columns 0 to 2 of rows
    // 1 and 2. The outside case starts at column 4, one past the last, so nothing may spill into
    // the next row.
    const struct {
        const char* name;
        DRectI rect;
        const char* expected; // rows of a 4 x 3 image, '#' filled
    } cases[] = {
        {"inside", DRectI(1, 0, 2, 1), ".##..##....."},
        {"one pixel", DRectI(3, 2, 3, 2), "...........#"},
        {"clipped on every side", DRectI(-5, -5, 9, 9), "############"},
        {"corners in any order", DRectI(2, 2, 0, 1), "....###.###."},
        {"outside", DRectI(4, 0, 6, 2), "............"},
        {"empty rectangle", DRectI(), "............"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBitmap b;
        ASSERT_TRUE(b.Create(4, 3, Color32(0xFF000000)));
        b.FillRect(c.rect, 0xFFFFFFFFu);
        std::string got;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                got += b.GetPixel(x, y) == 0xFFFFFFFFu ? '#' : '.';
        EXPECT_EQ(got, c.expected);
    }
    DBitmap none;
    none.FillRect(DRectI(0, 0, 1, 1), 0xFFFFFFFFu); // no pixels: nothing happens
}

TEST(Bitmap, ShrinkAveragesBoxesAndRounds)
{
    // 4 x 4 to 2 x 2: the top-left block 1, 2, 2, 2 averages to 1.75.
    auto b = Make(4, 4,
                  {Grey(1), Grey(2), Grey(10), Grey(10),   //
                   Grey(2), Grey(2), Grey(10), Grey(11),   //
                   Grey(0), Grey(0), Grey(255), Grey(255), //
                   Grey(0), Grey(3), Grey(255), Grey(254)});
    // Each result pixel is the mean of one 2 x 2 block, rounded to the nearest value: the second
    // block sums to 41, which gives 10.25 and is stored as 10.
    auto s = b->Resample(2, 2);
    EXPECT_EQ(s->GetPixel(0, 0), Grey(2));
    EXPECT_EQ(s->GetPixel(1, 0), Grey(10));  // 10.25
    EXPECT_EQ(s->GetPixel(0, 1), Grey(1));   // 0.75
    EXPECT_EQ(s->GetPixel(1, 1), Grey(255)); // 254.75

    // 3 pixels to 2: the middle one counts half for each.
    auto row = Make(3, 1, {Grey(0), Grey(200), Grey(100)});
    // Each result pixel covers 1.5 source pixels. On the left that is 0 plus half of 200, divided
    // by 1.5, or 66.7, which rounds to 67.
    auto r = row->Resample(2, 1);
    EXPECT_EQ(r->GetPixel(0, 0), Grey(67));  // (0 + 100) / 1.5
    EXPECT_EQ(r->GetPixel(1, 0), Grey(133)); // (100 + 100) / 1.5
}

TEST(Bitmap, FlatColoursAndFullAlphaSurviveAShrink)
{
    // Most of these ratios are not whole, such as 7 to 3, so source pixels on a box edge are split
    // by fractional weights. The weights must still add up to exactly one box, or 255 would drop
    // to 254.
    const struct {
        int32_t width, height, to_width, to_height;
    } sizes[] = {{7, 5, 3, 2}, {100, 100, 33, 33}, {640, 480, 101, 77}, {3, 3, 2, 2}};
    for (const uint32_t colour : {0xFFFFFFFFu, 0xFF808080u, 0xFF0A141Eu}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(colour) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            DBitmap b;
            ASSERT_TRUE(b.Create(size.width, size.height, Color32(colour)));
            // The opaque colour left the flag off. Without it the result is given alpha 0xFF
            // regardless, and the averaging of alpha would go untested.
            b.SetAlpha(true);
            auto s = b.Resample(size.to_width, size.to_height);
            // Collected into one result so that a broken shrink reports once per size and not once
            // per pixel.
            bool flat = true;
            for (int32_t y = 0; y < size.to_height; ++y)
                for (int32_t x = 0; x < size.to_width; ++x)
                    flat = flat && s->GetPixel(x, y) == Color32(colour);
            EXPECT_TRUE(flat) << std::hex << static_cast<uint32_t>(s->GetPixel(0, 0));
        }
    }
}

TEST(Bitmap, ShrinkOfAGreyImageUsesTheRedChannel)
{
    // Green and blue differ from red on purpose: averaging either of them would give a much
    // smaller value. The red mean is (100 + 201) / 2 = 150.5, which rounds up and is written to
    // all three channels.
    auto b = Make(2, 1, {0xFF643210u, 0xFFC90000u}); // red 100 and 201
    b->SetColour(false);
    auto s = b->Resample(1, 1);
    EXPECT_EQ(s->GetPixel(0, 0), Grey(151)); // 150.5
    EXPECT_FALSE(s->IsColour());
}

TEST(Bitmap, AlphaIsResampledOnlyWhenTheFlagIsSet)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        // The alphas 0, 64, 128 and 192 average to 96, or 0x60. Both the shrink to one pixel and
        // the centre of the 3 x 3 enlargement blend all four equally, so they agree.
        auto b = Make(2, 2, {0x00000000u, 0x40000000u, 0x80000000u, 0xC0000000u}, alpha);
        auto small = b->Resample(1, 1);
        auto large = b->Resample(3, 3);
        EXPECT_EQ(small->HasAlpha(), alpha);
        EXPECT_EQ(small->GetPixel(0, 0).A(), alpha ? 0x60 : 0xFF);
        EXPECT_EQ(large->GetPixel(1, 1).A(), alpha ? 0x60 : 0xFF);
        // The last pixel of an enlargement lands exactly on the last source pixel and keeps its
        // 0xC0 unblended.
        EXPECT_EQ(large->GetPixel(2, 2).A(), alpha ? 0xC0 : 0xFF);
    }
}

// Result pixel x samples the source at x * (w - 1) / (new w - 1), so the first and last pixels
// match exactly.
TEST(Bitmap, EnlargeKeepsTheEndsAndInterpolatesBetween)
{
    auto b = Make(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    auto e = b->Resample(3, 1);
    EXPECT_EQ(e->GetPixel(0, 0), 0xFF000000u);
    // Position 1 * 1 / 2 = 0.5 gives 127.5, which is cut to 127; the shrink would have rounded it
    // up.
    EXPECT_EQ(e->GetPixel(1, 0), Grey(127));
    EXPECT_EQ(e->GetPixel(2, 0), 0xFFFFFFFFu);

    // One source column grows into many rows: no division by zero.
    auto column = Make(1, 2, {Grey(0), Grey(100)});
    auto c = column->Resample(1, 5);
    // Row 2 of 5 samples at 2 * 1 / 4 = 0.5, halfway between 0 and 100.
    EXPECT_EQ(c->GetPixel(0, 2), Grey(50));
}

// One axis shrinks and the other grows: the shrink comes first, and alpha
// survives both steps.
TEST(Bitmap, ResampleAcrossAxesShrinksFirstThenEnlarges)
{
    DBitmap src(100, 50);
    // The channel values stay below 256 (x * 2 reaches 198 and y * 5 reaches 245), so no gradient
    // wraps round.
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x)
            src.SetPixel(x, y, Color32(uint8_t(x * 2), uint8_t(x + y), uint8_t(y * 5), uint8_t(x ^ y)));
    src.SetAlpha(true);

    auto direct = src.Resample(50, 100);
    // Spells out the order that the single call has to follow. The shrink rounds and the enlarge
    // cuts, so swapping the two steps could change the values.
    auto two_steps = src.Resample(50, 50)->Resample(50, 100);
    ASSERT_EQ(direct->GetWidth(), 50);
    ASSERT_EQ(direct->GetHeight(), 100);
    EXPECT_TRUE(direct->HasAlpha());
    EXPECT_EQ(MaxChannelDifference(*direct, *two_steps), 0);
    // Had both paths lost their alpha to 0xFF, they would still agree above; this line rules that
    // out.
    EXPECT_NE(direct->GetPixel(10, 10).A(), 0xFF);
}

TEST(Bitmap, ResampleWithoutPixelsGivesTheFillColour)
{
    DBitmap empty;
    // The fill colour can be set on a bitmap that has no pixels yet, and Resample then uses it for
    // the whole result.
    empty.SetFillColour(0x80FF0000u);
    auto r = empty.Resample(2, 3);
    ASSERT_TRUE(r->HasPixels());
    EXPECT_EQ(r->GetPixel(1, 2), 0x80FF0000u);

    DBitmap b(4, 4);
    // An impossible target size still returns an object, only without pixels, so the result can be
    // dereferenced.
    EXPECT_FALSE(b.Resample(0, 3)->HasPixels());
    EXPECT_FALSE(b.Resample(3, -1)->HasPixels());
}

TEST(Bitmap, ResizeReplacesThePixelsUnlessTheSizeIsTheSame)
{
    DBitmap b;
    ASSERT_TRUE(b.Create(4, 2, Color32(0xFF204060)));
    // Differs from the pixel colour, so the checks below can tell that Resize carries the fill
    // colour over without painting with it.
    b.SetFillColour(0xFF00FF00u);
    const Color32* before = b.GetPixels();
    b.Resize(4, 2);
    // The same address means that nothing was reallocated, so pointers into the pixels survive a
    // resize to the same size.
    EXPECT_EQ(b.GetPixels(), before);
    b.Resize(2, 1);
    EXPECT_EQ(b.GetWidth(), 2);
    EXPECT_EQ(b.GetHeight(), 1);
    EXPECT_EQ(b.GetStride(), 2);
    EXPECT_EQ(b.GetPixel(1, 0), 0xFF204060u);
    EXPECT_EQ(b.GetFillColour(), 0xFF00FF00u);
}

TEST(Bitmap, ResizeToFitKeepsTheAspectInsideTheBox)
{
    // One factor serves both sides, the smaller of the two box ratios. For 64 x 64 in 256 x 128
    // they are 4 and 2, so the result is 128 x 128; small images are enlarged as well.
    const struct {
        int32_t w, h, box_w, box_h, fit_w, fit_h;
    } cases[] = {
        {5000, 2500, 4096, 4096, 4096, 2048},
        {400, 200, 100, 100, 100, 50},
        {200, 400, 100, 100, 50, 100},
        {300, 100, 100, 100, 100, 33}, // cut, not rounded
        {100, 300, 100, 100, 33, 100},
        {64, 64, 256, 128, 128, 128},
        {10, 20, 10, 20, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.box_w << "x" << c.box_h);
        DBitmap b;
        ASSERT_TRUE(b.Create(c.w, c.h, Color32(0xFF336699)));
        b.ResizeToFit(c.box_w, c.box_h);
        EXPECT_EQ(b.GetWidth(), c.fit_w);
        EXPECT_EQ(b.GetHeight(), c.fit_h);
        // Reads the far corner, which holds the colour only if the pixels really cover the new
        // size.
        EXPECT_EQ(b.GetPixel(c.fit_w - 1, c.fit_h - 1), 0xFF336699u);
    }
    DBitmap empty;
    empty.ResizeToFit(100, 100); // nothing to fit
    EXPECT_FALSE(empty.HasPixels());
}

TEST(Bitmap, GetPixelBilinearBlendsAndStaysInside)
{
    auto b = Make(2, 2, {Grey(0), Grey(100), Grey(200), Grey(50)});
    // The sample position is u * width, so pixel i sits at u = i / width: 0.25 * 2 = 0.5 lies
    // halfway between the columns and 0.5 is exactly column 1. Positions outside are held at the
    // border, so 1.0 reads the last pixel, and a NaN coordinate acts as 0.
    const struct {
        float u, v;
        uint32_t expected;
    } cases[] = {
        {0.0f, 0.0f, Grey(0)},
        {0.25f, 0.25f, Grey(87)}, // the mean of the four, cut
        {0.5f, 0.0f, Grey(100)},
        {0.25f, 0.0f, Grey(50)},
        {1.0f, 1.0f, Grey(50)},
        {-3.0f, 0.0f, Grey(0)},
        {7.0f, -2.0f, Grey(100)},
        {std::numeric_limits<float>::quiet_NaN(), 0.75f, Grey(200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        EXPECT_EQ(b->GetPixelBilinear(c.u, c.v), c.expected);
    }
    b->SetAlpha(true);
    // At (0, 0) this pixel has the whole weight, so its alpha of 0 must come through undiluted.
    b->SetPixel(0, 0, 0x00000000u);
    EXPECT_EQ(b->GetPixelBilinear(0.0f, 0.0f).A(), 0);
}

// ImageMagick's -scale is the same area average (it rounds where we cut);
// its -fx with bilinear interpolation at the same sample positions is an
// independent bilinear enlarge.
TEST(Bitmap, ResampleAgreesWithImageMagick)
{
    ASSERT_TRUE(bitmap_test::HaveConvert()) << "ImageMagick's convert is missing (Debian package imagemagick)";
    bitmap_test::TempDir dir;
    const std::string in = dir / "in.pam";
    ASSERT_TRUE(bitmap_test::Convert("-size 37x23 -seed 11 plasma:fractal -depth 8 PAM:" + in));
    auto src = bitmap_test::ReadPam(in);
    ASSERT_TRUE(src);

    // The exclamation mark makes ImageMagick take the size literally instead of keeping the
    // aspect. In the -fx expression column 52 of 53 maps to 52 * 36 / 52 = 36, the last of the 37
    // source columns.
    const struct {
        const char* name;
        int32_t w, h;
        std::string args;
    } cases[] = {
        {"shrink by 2.3", 16, 10, "-scale 16x10!"},
        {"shrink by whole steps", 37, 1, "-scale 37x1!"},
        {"shrink to one pixel", 1, 1, "-scale 1x1!"},
        {"enlarge", 53, 41,
         "-interpolate bilinear -fx 'v.p{i*(v.w-1)/(w-1),j*(v.h-1)/(h-1)}'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / "out.pam";
        // In -fx, v is the second image and the result takes the size of the first, so an empty
        // canvas of the target size goes before the source. The -scale cases need only the source.
        const std::string source = c.args.rfind("-interpolate", 0) == 0
                                       ? "-size " + std::to_string(c.w) + "x" + std::to_string(c.h) + " xc: " + in
                                       : in;
        ASSERT_TRUE(bitmap_test::Convert(source + " " + c.args + " -depth 8 PAM:" + out));
        auto theirs = bitmap_test::ReadPam(out);
        ASSERT_TRUE(theirs);
        auto ours = src->Resample(c.w, c.h);
        ASSERT_EQ(theirs->GetWidth(), c.w);
        ASSERT_EQ(theirs->GetHeight(), c.h);
        // Shifts 0 to 16 compare blue, green and red only. One step of difference is allowed,
        // since the two sides round differently.
        EXPECT_LE(MaxChannelDifference(*ours, *theirs, 0, 16), 1);
    }

    // Alpha is averaged like any channel: compare it with ImageMagick's
    // scaling of the alpha channel alone.
    const std::string with_alpha = dir / "alpha.pam";
    const std::string alpha_scaled = dir / "alpha-scaled.pam";
    // The pattern passes 255 towards the far corner and starts again from 0, so the averaging also
    // meets a sharp edge and not just a smooth ramp.
    ASSERT_TRUE(bitmap_test::Convert(in + " -alpha set -channel A -fx '(i*7+j*3)%256/255' +channel -depth 8 PAM:" +
                                     with_alpha));
    // Extracting turns alpha into a grey image, which is why the loop below reads its red channel.
    ASSERT_TRUE(bitmap_test::Convert(with_alpha + " -alpha extract -scale 16x10! -depth 8 PAM:" + alpha_scaled));
    auto rgba = bitmap_test::ReadPam(with_alpha);
    auto theirs = bitmap_test::ReadPam(alpha_scaled);
    ASSERT_TRUE(rgba && theirs);
    auto ours = rgba->Resample(16, 10);
    // MaxChannelDifference compares the same channel on both sides; here our alpha is held against
    // their red.
    int worst = 0;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 16; ++x)
            worst = std::max(worst, std::abs(int(ours->GetPixel(x, y).A()) - int(theirs->GetPixel(x, y).R())));
    EXPECT_LE(worst, 1);
}
