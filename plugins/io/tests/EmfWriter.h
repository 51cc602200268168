// A small writer of enhanced metafiles for the tests: a header whose bounds
// are (0, 0, width, height) on a reference device of 1000 x 1000 pixels and
// 100 x 100 mm (so the frame is the bounds in tenths of a millimetre),
// records appended as 32-bit words, and the end-of-file record.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace emftest {

// Builds enhanced metafiles in memory, byte for byte, and offers four ready drawings made with the
// same writer. Small helpers turn colours, floats and pixel rows into 32-bit words. The writer's
// methods lay out one record each and hand it to Add, which puts type and size in front and
// appends it to one shared word list. Bytes() wraps that list in header and end-of-file record and
// flattens it to bytes. Records play back in the order of the calls, so a pen, brush, clip or
// mapping has to be set before the shape that relies on it.
enum : uint32_t {
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExt = 9,
    kSetWindowOrg = 10,
    kSetViewportExt = 11,
    kSetViewportOrg = 12,
    kSetBrushOrg = 13,
    kEof = 14,
    kSetPixelV = 15,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetStretchBltMode = 21,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveTo = 27,
    kSetColorAdjustment = 23,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExt = 31,
    kScaleWindowExt = 32,
    kSaveDC = 33,
    kRestoreDC = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrush = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kSelectPalette = 48,
    kCreatePalette = 49,
    kSetPaletteEntries = 50,
    kResizePalette = 51,
    kRealizePalette = 52,
    kExtFloodFill = 53,
    kLineTo = 54,
    kArcTo = 55,
    kPolyDraw = 56,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kFlattenPath = 65,
    kWidenPath = 66,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kGdiComment = 70,
    kFillRgn = 71,
    kFrameRgn = 72,
    kInvertRgn = 73,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kMaskBlt = 78,
    kPlgBlt = 79,
    kSetDIBitsToDevice = 80,
    kStretchDIBits = 81,
    kCreateFont = 82,
    kTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrush = 94,
    kExtCreatePen = 95,
    kPolyTextOutA = 96,
    kPolyTextOutW = 97,
    kSmallTextOut = 108,
    kAlphaBlend = 114,
    kTransparentBlt = 116,
    kGradientFill = 118,
};

// Pen styles, brush styles, raster operations and region modes.
enum : uint32_t {
    // These sets overlap in value (kPsDash, kHsVertical, kTransparent and kRgnAnd are all 1) and
    // share one unscoped enum, so the compiler does not notice a constant used in the wrong
    // parameter.
    kPsDash = 1,
    kPsDot = 2,
    kPsDashDot = 3,
    kPsDashDotDot = 4,
    kPsUserStyle = 7,
    // The constants from here to kPsGeometric are single bits, to be combined by OR with one of
    // the dash styles above: kPsGeometric | kPsUserStyle | kPsEndcapFlat is 0x10207.
    kPsEndcapSquare = 0x100,
    kPsEndcapFlat = 0x200,
    kPsJoinBevel = 0x1000,
    kPsJoinMiter = 0x2000,
    kPsGeometric = 0x10000,
    kBsHatched = 2,
    kHsHorizontal = 0,
    kHsVertical = 1,
    kHsFDiagonal = 2,
    kHsBDiagonal = 3,
    kHsCross = 4,
    kHsDiagCross = 5,
    kTransparent = 1,
    kSrcCopy = 0x00CC0020,
    kNotSrcCopy = 0x00330008,
    kSrcAnd = 0x008800C6,
    kDstInvert = 0x00550009,
    kPatCopy = 0x00F00021,
    kBlackness = 0x00000042,
    kRgnAnd = 1,
    kRgnOr = 2,
    kRgnXor = 3,
    kRgnDiff = 4,
    kRgnCopy = 5,
};

// Stock objects: the top bit marks a handle that exists without a create record, so these can go
// straight to Select and cannot collide with the small handles the drawings number themselves.
inline constexpr uint32_t kBlackBrush = 0x80000004;
inline constexpr uint32_t kNullBrush = 0x80000005;
inline constexpr uint32_t kBlackPen = 0x80000007;
inline constexpr uint32_t kNullPen = 0x80000008;

// Red lies in the lowest byte: Rgb(0, 0, 200) is 0xC80000. Blue is widened before its shift, which
// makes the whole result unsigned.
inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | uint32_t(b) << 16; }
// A colour of the records (0xBBGGRR) as bitmaps hold it (0xRRGGBB).
inline uint32_t Bitmap(uint32_t colorref)
{
    // Swaps the outer bytes and leaves green in place: Rgb(210, 30, 30) is 0x1E1ED2 and comes out
    // as 0xD21E1E. Applied twice it gives the colour back.
    return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
}

// A device-independent bitmap as the records carry it: a 40-byte header
// (with its colour table) and the pixel rows, bottom-up unless the height is
// negative.
struct Dib {
    // Kept apart from the pixels because records state an offset and a size for each. The colour
    // table is appended here, so its size counts as part of the header.
    std::vector<uint32_t> header;
    std::vector<uint32_t> bits;
};

// Ten words make the 40 bytes. The fourth packs two 16-bit fields: one plane in the low half, bits
// a pixel in the high half. A zero for colours_used means the full table for that depth, two
// entries at one bit.
inline std::vector<uint32_t> DibHeader(int32_t width, int32_t height, uint32_t bpp, uint32_t compression = 0,
                                       uint32_t colours_used = 0)
{
    return {40, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1 | bpp << 16, compression, 0, 0, 0,
            colours_used, 0};
}

// 32 bits a pixel from colours given top row first as 0xRRGGBB.
inline Dib Dib32(int32_t width, int32_t height, const std::vector<uint32_t>& rgb, bool bottom_up = true)
{
    // A negative height is the format's own mark for rows stored top first, so the sign and the
    // row order chosen in the loop below have to agree.
    Dib dib{DibHeader(width, bottom_up ? height : -height, 32), {}};
    for (int32_t r = 0; r < height; ++r) {
        // For a 2 x 2 image given as A B C D, bottom-up storage visits row 1 first and gives C D A
        // B; top-down keeps A B C D. A pixel fills a word, so rows need no padding.
        const int32_t row = bottom_up ? height - 1 - r : r;
        for (int32_t x = 0; x < width; ++x)
            dib.bits.push_back(rgb[static_cast<size_t>(row * width + x)]);
    }
    return dib;
}

// 8 bits a pixel: the palette's colours (0xRRGGBB) and each pixel's entry,
// top row first.
inline Dib Dib8(int32_t width, int32_t height, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& index)
{
    // The table's length goes into the header because it may be shorter than the 256 entries that
    // 8 bits could address; a reader finds the pixels only if it knows that length.
    Dib dib{DibHeader(width, height, 8, 0, static_cast<uint32_t>(palette.size())), {}};
    dib.header.insert(dib.header.end(), palette.begin(), palette.end());
    // Counted in words, not bytes, since bitmap rows are padded to a multiple of four bytes: width
    // 20 gives 5 words, width 5 gives 2.
    const int32_t stride = (width + 3) / 4;
    for (int32_t r = height - 1; r >= 0; --r) {
        for (int32_t w = 0; w < stride; ++w) {
            uint32_t word = 0;
            // The second condition stops at the row's end, so the bytes that pad the last word
            // stay zero and no entry of the next row is picked up. The leftmost pixel takes the
            // lowest byte, which is written first.
            for (int32_t b = 0; b < 4 && 4 * w + b < width; ++b)
                word |= uint32_t(index[static_cast<size_t>(r * width + 4 * w + b)]) << (8 * b);
            dib.bits.push_back(word);
        }
    }
    return dib;
}

// One bit a pixel (at most 32 wide), rows given top first as strings of
// '0' and '1'; entry 0 of the table is black, entry 1 white.
inline Dib Dib1(const std::vector<std::string>& rows)
{
    // The first row sets the width for the whole bitmap, so there has to be at least one row and
    // the others should be as long. Each row becomes exactly one word, hence the limit of 32.
    const auto width = static_cast<int32_t>(rows[0].size());
    Dib dib{DibHeader(width, static_cast<int32_t>(rows.size()), 1), {}};
    dib.header.insert(dib.header.end(), {0x000000, 0xFFFFFF});
    // Walks the rows backwards because the positive height in the header declares them bottom-up.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        uint32_t bits = 0; // the first byte holds the leftmost pixels, top bit first
        for (size_t x = 0; x < r->size(); ++x)
            if ((*r)[x] == '1')
                bits |= 1u << ((x / 8) * 8 + 7 - x % 8);
        // For example "01" sets x = 1, bit 6, so the word is 0x40; "00001111" gives 0x0F. A pixel
        // at x = 8 goes to bit 15, the top of the second byte.
        dib.bits.push_back(bits);
    }
    return dib;
}

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    static_assert(sizeof u == sizeof f);
    // Copying the bytes avoids reading a float through an integer pointer, which the language
    // leaves undefined.
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}

// Negative coordinates keep their two's complement pattern, so -1 becomes 0xFFFFFFFF. The cast is
// spelled out because braced lists of uint32_t reject a narrowing int32_t.
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Collects records and turns them into a file on request. Callers choose object handles
// themselves, and nothing here checks that a handle was created, that saves and restores pair up,
// or that a type fits the method it is passed to; this leaves tests free to write odd files.
class EmfWriter {
public:
    EmfWriter(int32_t width, int32_t height) : width_(width), height_(height) {}

    // A record of the type with these parameter words.
    void Add(uint32_t type, std::initializer_list<uint32_t> words) { Add(type, std::vector<uint32_t>(words)); }
    // Each record goes through here, which keeps the stored size and the record count in step with
    // the data. Parameters are whole words, so record sizes are multiples of four without further
    // padding.
    void Add(uint32_t type, const std::vector<uint32_t>& words)
    {
        records_.push_back(type);
        // The size covers the type and size words themselves: a record with one parameter is 12
        // bytes, one with none is 8. Offsets inside records count from the same start, which is
        // why they too include these 8 bytes.
        records_.push_back(static_cast<uint32_t>(8 + 4 * words.size()));
        records_.insert(records_.end(), words.begin(), words.end());
        ++count_;
    }

    // The width is stored as a point whose y goes unused, hence the zero after it. Width 0 asks
    // for a line one pixel wide whatever the mapping.
    void Pen(uint32_t handle, uint32_t style, int32_t width, uint32_t colour)
    {
        Add(kCreatePen, {handle, style, static_cast<uint32_t>(width), 0, colour});
    }
    void Brush(uint32_t handle, uint32_t style, uint32_t colour, uint32_t hatch = 0)
    {
        Add(kCreateBrush, {handle, style, colour, hatch});
    }
    // A pen of the extended record with its style entries.
    void ExtPen(uint32_t handle, uint32_t style, uint32_t width, uint32_t colour, const std::vector<uint32_t>& entries = {})
    {
        std::vector<uint32_t> words{handle, 0, 0, 0, 0, style, width, 0, colour, 0,
                                    static_cast<uint32_t>(entries.size())};
        words.insert(words.end(), entries.begin(), entries.end());
        Add(kExtCreatePen, words);
    }
    // Pattern brushes: handle, usage, bitmap offsets and sizes, bitmap.
    // Usage 1: the colour table holds 16-bit palette indices.
    void PatternBrush(uint32_t handle, const Dib& dib, bool mono = false, uint32_t usage = 0)
    {
        // The fixed part is 8 bytes plus six words, so the header starts at 32 and the pixels
        // right behind it. With a header of 48 bytes, the pixels begin at 80.
        std::vector<uint32_t> words{handle, usage, 32, Bytes(dib.header), Bytes(dib.header) + 32, Bytes(dib.bits)};
        Append(words, dib);
        Add(mono ? kCreateMonoBrush : kCreateDibPatternBrush, words);
    }
    // Arcs, chords, pies: box, start and end points.
    void ArcLike(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b, int32_t xs, int32_t ys, int32_t xe, int32_t ye)
    {
        Add(type, {U(l), U(t), U(r), U(b), U(xs), U(ys), U(xe), U(ye)});
    }
    // The last two values are the full width and height of the ellipse that rounds the corners, so
    // 20 means a radius of 10.
    void RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t cx, int32_t cy)
    {
        Add(kRoundRect, {U(l), U(t), U(r), U(b), U(cx), U(cy)});
    }
    // Angles are in degrees, counted counterclockwise from the x axis. The arc joins the current
    // position to its own start by a line, so a MoveTo before the call decides where that line
    // begins.
    void AngleArc(int32_t x, int32_t y, uint32_t radius, float start, float sweep)
    {
        Add(kAngleArc, {U(x), U(y), radius, FloatBits(start), FloatBits(sweep)});
    }
    // Bitmaps. The bitmap follows the fixed part of the record.
    void StretchDIBits(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t sx, int32_t sy, int32_t scx, int32_t scy,
                       const Dib& dib, uint32_t rop = kSrcCopy, uint32_t usage = 0)
    {
        // 18 words after type and size make 80 bytes, where the bitmap starts. The destination's
        // width and height come last in this layout, far from its x and y, so parameters and words
        // are in different orders.
        std::vector<uint32_t> words{0, 0, 0, 0, U(x), U(y), U(sx), U(sy), U(scx), U(scy), 80, Bytes(dib.header),
                                    80 + Bytes(dib.header), Bytes(dib.bits), usage, rop, U(cx), U(cy)};
        Append(words, dib);
        Add(kStretchDIBits, words);
    }
    void SetDIBitsToDevice(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t scx, int32_t scy, uint32_t start,
                           uint32_t scans, const Dib& dib)
    {
        // One word shorter than the stretching record, so the bitmap starts at 76. There is no
        // destination size, as pixels are copied one to one; start and scans name the first row
        // supplied and how many follow.
        std::vector<uint32_t> words{0, 0, 0, 0, U(x), U(y), U(sx), U(sy), U(scx), U(scy), 76, Bytes(dib.header),
                                    76 + Bytes(dib.header), Bytes(dib.bits), 0, start, scans};
        Append(words, dib);
        Add(kSetDIBitsToDevice, words);
    }
    // BITBLT (source extent = destination extent) or, with a source extent,
    // STRETCHBLT; without a bitmap only the raster operation.
    void Blt(int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop, int32_t sx = 0, int32_t sy = 0,
             const Dib* dib = nullptr, int32_t scx = -1, int32_t scy = -1)
    {
        // A source width of zero or more picks the stretching form; the default of -1 is the mark
        // for none, so scx and scy should be passed together.
        const bool stretch = scx >= 0;
        // 23 words plus the 8 bytes in front are 100; the two words of source extent bring it to
        // 108. This must follow any change to the words below, as the bitmap offsets are taken
        // from it.
        const uint32_t fixed = stretch ? 108 : 100;
        // The six words from FloatBits(1) on are the identity transform of the source, followed by
        // its white background colour and the usage of its colour table.
        std::vector<uint32_t> words{0, 0, 0, 0, U(x), U(y), U(cx), U(cy), rop, U(sx), U(sy),
                                    FloatBits(1), 0, 0, FloatBits(1), 0, 0, 0xFFFFFF, 0};
        const uint32_t header = dib ? Bytes(dib->header) : 0;
        // Without a bitmap all four are zero, offsets included, so a reader can tell from the
        // record alone that no source is there.
        words.insert(words.end(), {dib ? fixed : 0, header, dib ? fixed + header : 0, dib ? Bytes(dib->bits) : 0});
        if (stretch)
            words.insert(words.end(), {U(scx), U(scy)});
        if (dib)
            Append(words, *dib);
        // The type is chosen by the same flag that added the extent, so length and type cannot
        // disagree.
        Add(stretch ? kStretchBlt : kBitBlt, words);
    }
    // Records of the STRETCHBLT layout (STRETCHBLT, ALPHABLEND,
    // TRANSPARENTBLT): `word` is the raster operation, the blend function or
    // the colour left out.
    void StretchLike(uint32_t type, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t word, int32_t sx,
                     int32_t sy, int32_t scx, int32_t scy, const Dib& dib)
    {
        const uint32_t header = Bytes(dib.header);
        // The same words as Blt with a source extent, except that the caller names the type and a
        // bitmap is required. 108 has to match the length of this list.
        std::vector<uint32_t> words{0, 0, 0, 0, U(x), U(y), U(cx), U(cy), word, U(sx), U(sy), FloatBits(1), 0, 0,
                                    FloatBits(1), 0, 0, 0xFFFFFF, 0, 108, header, 108 + header, Bytes(dib.bits),
                                    U(scx), U(scy)};
        Append(words, dib);
        Add(type, words);
    }
    // MASKBLT: the source and a one-bit mask from (mx, my); rop4 holds the
    // background operation in its top byte.
    void MaskBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop4, int32_t sx, int32_t sy,
                 const Dib& dib, int32_t mx, int32_t my, const Dib& mask)
    {
        const uint32_t header = Bytes(dib.header), bits = Bytes(dib.bits);
        // Four parts follow one another: source header, source pixels, mask header, mask pixels.
        // The fixed part is 30 words plus 8 bytes, 128, so with a source of 56 bytes the mask
        // begins at 184.
        const uint32_t at_mask = 128 + header + bits;
        std::vector<uint32_t> words{0, 0, 0, 0, U(x), U(y), U(cx), U(cy), rop4, U(sx), U(sy), FloatBits(1), 0, 0,
                                    FloatBits(1), 0, 0, 0xFFFFFF, 0, 128, header, 128 + header, bits, U(mx), U(my),
                                    0, at_mask, Bytes(mask.header), at_mask + Bytes(mask.header), Bytes(mask.bits)};
        // Source before mask: the offsets above were worked out for this order.
        Append(words, dib);
        Append(words, mask);
        Add(kMaskBlt, words);
    }
    // PLGBLT: the source rectangle onto the parallelogram of three points,
    // with a mask when given.
    void PlgBlt(const std::array<std::pair<int32_t, int32_t>, 3>& points, int32_t sx, int32_t sy, int32_t scx,
                int32_t scy, const Dib& dib, const Dib* mask = nullptr)
    {
        const uint32_t header = Bytes(dib.header), bits = Bytes(dib.bits);
        const uint32_t at_mask = 140 + header + bits;
        std::vector<uint32_t> words{0, 0, 0, 0};
        // The points are the images of the source's upper left, upper right and lower left
        // corners; the fourth corner follows from them.
        for (const auto& [px, py] : points)
            words.insert(words.end(), {U(px), U(py)});
        // With the six words of the points this ends at 33 words, which puts the source at 140.
        // The three zeros before the mask's offset are the mask's origin and colour usage.
        words.insert(words.end(), {U(sx), U(sy), U(scx), U(scy), FloatBits(1), 0, 0, FloatBits(1), 0, 0, 0xFFFFFF, 0,
                                   140, header, 140 + header, bits, 0, 0, 0, mask ? at_mask : 0,
                                   mask ? Bytes(mask->header) : 0, mask ? at_mask + Bytes(mask->header) : 0,
                                   mask ? Bytes(mask->bits) : 0});
        Append(words, dib);
        // When there is no mask its offsets and sizes above are zero, and nothing is appended here
        // either.
        if (mask)
            Append(words, *mask);
        Add(kPlgBlt, words);
    }
    // Region data of the rectangles (left, top, right, bottom).
    static std::vector<uint32_t> RegionData(const std::vector<std::array<int32_t, 4>>& rects)
    {
        const auto n = static_cast<uint32_t>(rects.size());
        // A header of 32 bytes, the rectangle type, the count, the size of the rectangles in
        // bytes, and bounds left at zero. Two rectangles give a size of 32 and 64 bytes in all.
        std::vector<uint32_t> words{32, 1, n, 16 * n, 0, 0, 0, 0};
        for (const auto& r : rects)
            words.insert(words.end(), {U(r[0]), U(r[1]), U(r[2]), U(r[3])});
        return words;
    }
    // FILLRGN (brush), FRAMERGN (brush, frame width and height), INVERTRGN
    // and PAINTRGN of the rectangles, in logical units.
    void RegionRecord(uint32_t type, const std::vector<std::array<int32_t, 4>>& rects, uint32_t brush = 0,
                      int32_t frame_width = 0, int32_t frame_height = 0)
    {
        const std::vector<uint32_t> data = RegionData(rects);
        // The size of the region data comes before the optional words, although the data itself
        // comes after them.
        std::vector<uint32_t> words{0, 0, 0, 0, Bytes(data)};
        // The fixed part grows with the type: invert and paint have none of these words, fill has
        // the brush, frame has the brush and then its two widths. For the types without them the
        // arguments are ignored.
        if (type == kFillRgn || type == kFrameRgn)
            words.push_back(brush);
        if (type == kFrameRgn)
            words.insert(words.end(), {U(frame_width), U(frame_height)});
        words.insert(words.end(), data.begin(), data.end());
        Add(type, words);
    }
    // POLYDRAW or POLYDRAW16: points and their kinds (6 move, 2 line, 4
    // curve, | 1 to close the figure).
    void PolyDraw(bool sixteen, const std::vector<std::pair<int32_t, int32_t>>& points, const std::vector<uint8_t>& kinds)
    {
        std::vector<uint32_t> words{0, 0, 0, 0, static_cast<uint32_t>(points.size())};
        // The kinds have no count of their own, so a reader takes as many as there are points;
        // both lists should have the same length.
        AddPoints(sixteen, points, words);
        std::vector<uint8_t> bytes = kinds;
        // Kinds are single bytes, so three of them are padded with one zero to fill a word. The
        // padding is counted in the record's size but not in the number of points.
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        // The last byte is widened before its shift, since 24 places could otherwise move a bit
        // into the sign of an int.
        for (size_t i = 0; i < bytes.size(); i += 4)
            words.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24);
        Add(sixteen ? kPolyDraw16 : kPolyDraw, words);
    }
    // GRADIENTFILL: vertices (x, y, colour as 0xBBGGRR) and the index
    // lists of rectangles (mode 0 across, 1 down) or triangles (mode 2).
    void Gradient(uint32_t mode, const std::vector<std::tuple<int32_t, int32_t, uint32_t>>& vertices,
                  const std::vector<std::vector<uint32_t>>& shapes)
    {
        // The counts stand before the mode and the vertices, and the indices in shapes refer to
        // vertices by position from 0. A rectangle takes two indices, its opposite corners; a
        // triangle takes three.
        std::vector<uint32_t> words{0, 0, 0, 0, static_cast<uint32_t>(vertices.size()),
                                    static_cast<uint32_t>(shapes.size()), mode};
        for (const auto& [x, y, c] : vertices)
            words.insert(words.end(), {U(x), U(y), (c & 0xFF) << 8 | ((c >> 8) & 0xFF) << 24, ((c >> 16) & 0xFF) << 8});
        for (const auto& shape : shapes)
            words.insert(words.end(), shape.begin(), shape.end());
        Add(kGradientFill, words);
    }
    // EXTSELECTCLIPRGN: the rectangles (left, top, right, bottom) in the
    // reference device's pixels; none with no data at all.
    void ClipRegion(uint32_t mode, const std::vector<std::array<int32_t, 4>>& rects, bool no_data = false)
    {
        const auto n = static_cast<uint32_t>(rects.size());
        // The size has to equal what is appended below: two rectangles give 32 + 32 = 64 bytes.
        std::vector<uint32_t> words{no_data ? 0 : 32 + 16 * n, mode};
        if (!no_data) {
            words.insert(words.end(), {32, 1, n, 16 * n, 0, 0, 0, 0});
            for (const auto& r : rects)
                words.insert(words.end(), {U(r[0]), U(r[1]), U(r[2]), U(r[3])});
        }
        Add(kExtSelectClipRgn, words);
    }
    void Select(uint32_t handle) { Add(kSelectObject, {handle}); }
    void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { Box(kRectangle, l, t, r, b); }
    void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) { Box(kEllipse, l, t, r, b); }
    // Shared by the records whose parameters are just a bounding box; left and top come first, as
    // in the calls.
    void Box(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b)
    {
        Add(type, {U(l), U(t), U(r), U(b)});
    }
    void MoveTo(int32_t x, int32_t y) { Add(kMoveTo, {U(x), U(y)}); }
    void LineTo(int32_t x, int32_t y) { Add(kLineTo, {U(x), U(y)}); }
    // Polygons, polylines and curves; the 16-bit types pack x and y in one word.
    void Poly(uint32_t type, const std::vector<std::pair<int32_t, int32_t>>& points)
    {
        std::vector<uint32_t> words{0, 0, 0, 0, static_cast<uint32_t>(points.size())};
        // Works because every 16-bit type in use here is numbered from kPolyBezier16 up, while the
        // 32-bit ones lie between 2 and 8.
        AddPoints(type >= kPolyBezier16, points, words);
        Add(type, words);
    }
    // All the part lengths come first and then the points of all parts without a break, so the
    // lengths are the sole means to split them. Two triangles give 2, 6, 3, 3 and six points.
    void PolyPoly(uint32_t type, const std::vector<std::vector<std::pair<int32_t, int32_t>>>& parts)
    {
        std::vector<uint32_t> words{0, 0, 0, 0, static_cast<uint32_t>(parts.size()), 0};
        uint32_t total = 0;
        for (const auto& part : parts) {
            words.push_back(static_cast<uint32_t>(part.size()));
            total += static_cast<uint32_t>(part.size());
        }
        // Fills in the place reserved by the last zero of the list above: four words of bounds,
        // the number of parts, then the total.
        words[5] = total;
        for (const auto& part : parts)
            AddPoints(type >= kPolyBezier16, part, words);
        Add(type, words);
    }
    void Transform(uint32_t type, float m11, float m12, float m21, float m22, float dx, float dy, uint32_t mode = 0)
    {
        std::vector<uint32_t> words{FloatBits(m11), FloatBits(m12), FloatBits(m21),
                                    FloatBits(m22), FloatBits(dx),  FloatBits(dy)};
        // Only the modifying record says how to combine with the transform in force; the setting
        // record replaces it, and its layout ends after the six floats.
        if (type == kModifyWorldTransform)
            words.push_back(mode);
        Add(type, words);
    }
    // A font of that height, face (ASCII) and escapement (tenths of a
    // degree), and a UTF-16 text at (x, y).
    void Font(uint32_t handle, int32_t height, const std::string& face, int32_t escapement = 0)
    {
        // The escapement is written twice, the second time as the orientation of the characters,
        // so the letters turn with their line. 400 is normal weight. A negative height asks for
        // the height of the characters without the leading above them.
        std::vector<uint32_t> words{handle, static_cast<uint32_t>(height), 0, U(escapement), U(escapement), 400, 0, 0};
        // The face is a fixed field of 32 UTF-16 units, two to a word and filled up with zeros:
        // "Li" becomes 0x0069004C. Names of up to 31 characters keep a closing zero; from the 33rd
        // character on they are cut.
        for (size_t i = 0; i < 32; i += 2) {
            const uint32_t a = i < face.size() ? static_cast<uint8_t>(face[i]) : 0;
            const uint32_t b = i + 1 < face.size() ? static_cast<uint8_t>(face[i + 1]) : 0;
            words.push_back(a | b << 16);
        }
        // Full name, style and script of the longer form.
        words.resize(words.size() + 64 + 32 + 32, 0);
        Add(kCreateFont, words);
    }
    // The count is in characters, while the record's size covers the padded bytes. "Hi" counts 2,
    // takes 4 bytes and makes a record of 80.
    void Text(int32_t x, int32_t y, const std::string& text)
    {
        // Bounds, graphics mode, scales, reference point, count, offset of
        // the characters (after the 76 bytes of record), options,
        // rectangle, offset of spacing.
        std::vector<uint32_t> words{0, 0, 0, 0, 1, 0, 0, U(x), U(y), static_cast<uint32_t>(text.size()), 76,
                                    0, 0, 0, 0, 0, 0};
        AddChars(text, true, words);
        Add(kTextOutW, words);
    }
    // Several texts, 8-bit or UTF-16, each at its point.
    void PolyText(bool wide, const std::vector<std::tuple<int32_t, int32_t, std::string>>& texts)
    {
        std::vector<uint32_t> words{0, 0, 0, 0, 1, 0, 0, static_cast<uint32_t>(texts.size())};
        // Eight words and the 8 bytes in front are 40, and each text has a descriptor of ten
        // words, again 40. The characters start after the last descriptor, so the number of texts
        // must be known first.
        const auto offset = static_cast<uint32_t>(40 + 40 * texts.size()); // after the fixed part
        std::vector<uint32_t> chars;
        for (const auto& [x, y, text] : texts) {
            // The offset is taken before this text's characters are added, so it points at their
            // start. For "Ab" and "C" in UTF-16 the offsets are 120 and 124.
            words.insert(words.end(), {U(x), U(y), static_cast<uint32_t>(text.size()), offset + Bytes(chars),
                                       0, 0, 0, 0, 0, 0});
            AddChars(text, wide, chars);
        }
        words.insert(words.end(), chars.begin(), chars.end());
        Add(wide ? kPolyTextOutW : kPolyTextOutA, words);
    }
    // The short text record: 8-bit characters or UTF-16, with or without
    // its clipping rectangle.
    void SmallText(int32_t x, int32_t y, const std::string& text, bool small_chars, bool rect)
    {
        // The fourth word tells a reader how to go on: 0x200 for characters of one byte, 0x100 for
        // no rectangle. Both flags must agree with what is appended below, since the record holds
        // no offset to its characters.
        std::vector<uint32_t> words{U(x), U(y), static_cast<uint32_t>(text.size()),
                                    (small_chars ? 0x200u : 0u) | (rect ? 0u : 0x100u), 1, 0, 0};
        if (rect)
            words.insert(words.end(), {0, 0, 0, 0});
        AddChars(text, !small_chars, words);
        Add(kSmallTextOut, words);
    }

    // The file: header, records and the end-of-file record.
    std::vector<uint8_t> Bytes() const
    {
        // Device and millimetre sizes make a pixel a tenth of a millimetre, so the frame, kept in
        // hundredths, is ten times the bounds: a width of 400 gives 4000, which is 40 mm.
        std::vector<uint32_t> words{1,  88, 0, 0, U(width_), U(height_), 0, 0, U(width_ * 10), U(height_ * 10),
                                    0x464D4520, 0x10000};
        // Header, records and the 20 bytes of the end record. The records list already includes
        // type and size words, so its length is all that is needed.
        const uint32_t size = static_cast<uint32_t>(88 + 4 * records_.size() + 20);
        // The two extra records are the header and the end-of-file record, which do not pass
        // through Add and so are missing from count_.
        words.insert(words.end(), {size, count_ + 2, 16, 0, 0, 0, 1000, 1000, 100, 100});
        words.insert(words.end(), records_.begin(), records_.end());
        // The last word repeats the size of this record, which lets a reader step back from the
        // end of the file.
        words.insert(words.end(), {kEof, 20, 0, 16, 20});
        std::vector<uint8_t> bytes;
        // Splits the words by shifting, lowest byte first, so the file is little-endian on any
        // host. The stored records are left alone; more can be added and Bytes() called again.
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return bytes;
    }

private:
    // Shares its name with the public method that writes the file; the argument tells them apart.
    // Gives the size in bytes that the offset and size fields need.
    static uint32_t Bytes(const std::vector<uint32_t>& words) { return static_cast<uint32_t>(4 * words.size()); }
    // Header, colour table and pixels go in without a gap. The callers rely on it when they set
    // the pixel offset to the header's offset plus its size.
    static void Append(std::vector<uint32_t>& words, const Dib& dib)
    {
        words.insert(words.end(), dib.header.begin(), dib.header.end());
        words.insert(words.end(), dib.bits.begin(), dib.bits.end());
    }
    // ASCII text as UTF-16 or 8-bit characters, padded to whole words.
    static void AddChars(const std::string& text, bool wide, std::vector<uint32_t>& words)
    {
        std::vector<uint8_t> bytes;
        // UTF-16 is made by adding a zero high byte, which is right for ASCII alone; the bytes of
        // a UTF-8 sequence would each turn into a character of their own.
        for (const char c : text) {
            bytes.push_back(static_cast<uint8_t>(c));
            if (wide)
                bytes.push_back(0);
        }
        // "De" in 8 bits is padded from two bytes to four, while an empty text adds no word at
        // all. The padding is not part of the character counts.
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        for (size_t i = 0; i < bytes.size(); i += 4)
            words.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24);
    }
    static void AddPoints(bool sixteen, const std::vector<std::pair<int32_t, int32_t>>& points,
                          std::vector<uint32_t>& words)
    {
        for (const auto& [x, y] : points) {
            if (sixteen) {
                // x is masked so that the high bits of a negative value do not spill into y: -1
                // becomes 0xFFFF. The shift drops the high half of y. Coordinates outside -32768
                // to 32767 wrap without notice. The point (190, 10) is 0x000A00BE.
                words.push_back((static_cast<uint32_t>(x) & 0xFFFF) | static_cast<uint32_t>(y) << 16);
            } else {
                words.push_back(U(x));
                words.push_back(U(y));
            }
        }
    }

    int32_t width_;
    int32_t height_;
    // Complete records one after another, type and size words included, ready to be placed between
    // header and end record.
    std::vector<uint32_t> records_;
    uint32_t count_ = 0;
};

// A drawing that uses every kind of record the player draws, in two parts:
// the seeds of the fuzz target and its test.
inline std::vector<uint8_t> EveryRecord()
{
    // Objects are created first and numbered by hand from 1 to 4: pen, brush, extended pen, font.
    // Later Select calls refer to these numbers.
    EmfWriter w(400, 100);
    w.Pen(1, 0, 3, Rgb(200, 0, 0));
    w.Brush(2, 0, Rgb(0, 0, 200));
    w.Add(kExtCreatePen, {3, 0, 0, 0, 0, 0x10000, 4, 0, Rgb(0, 150, 0), 0, 0});
    w.Font(4, -20, "Liberation Sans");
    w.Select(1);
    w.Select(2);
    w.Rectangle(10, 10, 60, 40);
    w.Ellipse(70, 10, 120, 40);
    w.MoveTo(130, 10);
    w.LineTo(180, 40);
    w.Poly(kPolygon, {{190, 10}, {220, 40}, {200, 40}});
    w.Poly(kPolygon16, {{230, 10}, {260, 40}, {240, 40}});
    w.Poly(kPolyline, {{10, 50}, {40, 90}, {60, 50}});
    w.Poly(kPolyline16, {{70, 50}, {100, 90}});
    w.Poly(kPolyBezier, {{110, 50}, {120, 90}, {140, 90}, {150, 50}});
    w.Poly(kPolyBezier16, {{110, 50}, {120, 90}, {140, 90}, {150, 50}});
    // The "to" records carry no starting point and go on from the current position, so this move
    // is where the run of four records below begins, each taking up where the one before ended.
    w.MoveTo(160, 50);
    w.Poly(kPolylineTo, {{170, 90}, {180, 50}});
    w.Poly(kPolylineTo16, {{190, 90}});
    w.Poly(kPolyBezierTo, {{195, 60}, {200, 60}, {205, 50}});
    w.Poly(kPolyBezierTo16, {{210, 60}, {215, 60}, {220, 50}});
    w.PolyPoly(kPolyPolygon, {{{230, 50}, {250, 90}, {240, 90}}, {{255, 50}, {275, 90}, {265, 90}}});
    w.PolyPoly(kPolyPolygon16, {{{280, 50}, {300, 90}, {290, 90}}});
    w.PolyPoly(kPolyPolyline, {{{300, 50}, {310, 90}}, {{312, 50}, {318, 90}}});
    w.PolyPoly(kPolyPolyline16, {{{320, 50}, {330, 90}}});
    // Covers pen, brush, mapping and transform, which are all changed below; the matching restore
    // brings them back together.
    w.Add(kSaveDC, {});
    w.Select(3);
    w.Select(kNullBrush);
    // Window and viewport extents take effect in this scaling mode, so it comes before them. 4000
    // units on 400 pixels then make ten units a pixel, and the rectangle below lands at (340, 10)
    // to (390, 40).
    w.Add(kSetMapMode, {8});
    w.Add(kSetWindowExt, {4000, 1000});
    w.Add(kSetViewportExt, {400, 100});
    w.Add(kSetWindowOrg, {0, 0});
    w.Add(kSetViewportOrg, {0, 0});
    w.Rectangle(3400, 100, 3900, 400);
    w.Transform(kSetWorldTransform, 1, 0, 0, 1, 10, 0);
    // Mode 2 applies the new scale before the shift already set: x = 6800 is halved to 3400, moved
    // by 10 to 3410, and shown at pixel 341. The other order would give 3405.
    w.Transform(kModifyWorldTransform, 0.5f, 0, 0, 0.5f, 0, 0, 2);
    // The null brush was selected above, so the filled path needs a real brush again.
    w.Select(2);
    w.Add(kBeginPath, {});
    w.MoveTo(6800, 1000);
    w.LineTo(7600, 1000);
    w.LineTo(7600, 1600);
    w.Add(kCloseFigure, {});
    w.Add(kEndPath, {});
    w.Add(kFillPath, {0, 0, 0, 0});
    // Filling used up the first path, so the stroke needs one of its own.
    w.Add(kBeginPath, {});
    w.Ellipse(6800, 1000, 7600, 1600);
    w.Add(kEndPath, {});
    w.Add(kStrokePath, {0, 0, 0, 0});
    // A relative count: -1 goes back to the latest save. From here coordinates are pixels again,
    // as the text at (340, 90) expects.
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    w.Select(4);
    w.Add(kSetTextColor, {Rgb(0, 0, 0)});
    w.Add(kSetBkMode, {1});
    w.Add(kSetTextAlign, {24});
    w.Text(340, 90, "Hi");
    // Comes after the last drawing record, so no shape depends on this pen any more.
    w.Add(kDeleteObject, {1});
    w.Add(99999, {1, 2, 3}); // unknown: skipped
    return w.Bytes();
}

// The second part of that drawing, small: arcs, chords, pies, rounded
// rectangles, bitmaps and raster operations, pattern and hatched brushes,
// pen styles, clipping kept across saved states, turned text. Two files keep
// the fuzz target's tests quick: each word of each is made hostile in turn.
inline std::vector<uint8_t> EveryRecordPartTwo()
{
    EmfWriter w(400, 100);
    w.Brush(2, 0, Rgb(0, 0, 200));
    w.Select(2);
    // Direction 2 is clockwise and stays in force for the arcs below. The first one runs from the
    // right side of its box past the bottom and left to the top, three quarters of the ellipse.
    w.Add(kSetArcDirection, {2});
    w.ArcLike(kArc, 10, 10, 40, 40, 40, 25, 25, 10);
    w.ArcLike(kChord, 10, 10, 40, 40, 40, 25, 10, 25);
    w.ArcLike(kPie, 10, 10, 40, 40, 40, 25, 25, 10);
    w.MoveTo(50, 50);
    w.ArcLike(kArcTo, 50, 10, 80, 40, 80, 25, 50, 25);
    w.AngleArc(100, 25, 10, 30, 200);
    w.RoundRect(120, 10, 160, 40, 10, 10);
    // The same four pixels serve every source bitmap and the colour pattern below: red and green
    // above blue and white.
    const Dib colours = Dib32(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    w.StretchDIBits(170, 10, 20, 20, 0, 0, 2, 2, colours);
    w.SetDIBitsToDevice(195, 10, 0, 0, 2, 2, 0, 2, colours);
    // Without a source extent this becomes the plain copy; the next call passes 2, 2 and becomes
    // the stretching record, and the third has no bitmap at all.
    w.Blt(200, 10, 2, 2, kSrcCopy, 0, 0, &colours);
    w.Blt(205, 10, 10, 10, kSrcAnd, 0, 0, &colours, 2, 2);
    w.Blt(220, 10, 10, 10, kDstInvert);
    w.Brush(5, kBsHatched, Rgb(0, 0, 0), kHsDiagCross);
    w.PatternBrush(6, colours);
    w.PatternBrush(7, Dib1({"01", "10"}), true);
    w.Select(5);
    w.Rectangle(240, 10, 260, 30);
    w.Select(6);
    // Shifts the pattern's starting point by one pixel each way, which shows in the fill that
    // follows since the pattern is only two pixels wide.
    w.Add(kSetBrushOrg, {1, 1});
    w.Blt(260, 10, 10, 10, kPatCopy);
    w.Select(7);
    w.Rectangle(270, 10, 290, 30);
    w.ExtPen(8, kPsGeometric | kPsUserStyle | kPsEndcapFlat, 2, Rgb(0, 0, 0), {2, 1, 1});
    w.Pen(9, kPsDashDot, 0, Rgb(0, 0, 0));
    w.Select(8);
    w.MoveTo(300, 10);
    w.LineTo(390, 10);
    w.Select(9);
    // No move comes first: changing the pen keeps the position, so this line starts at (390, 10),
    // where the last one ended.
    w.LineTo(300, 20);
    w.Add(kSaveDC, {});
    w.Add(kIntersectClipRect, {300, 30, 390, 90});
    w.Add(kExcludeClipRect, {310, 40, 320, 50});
    w.Add(kOffsetClipRgn, {1, 1});
    // In pixels of the reference device, which equal the drawing's units here because no mapping
    // is set. Both rectangles lie outside the ellipse used next, so combining by AND removes them
    // again.
    w.ClipRegion(kRgnOr, {{0, 0, 10, 10}, {20, 20, 30, 30}});
    w.Add(kBeginPath, {});
    w.Ellipse(330, 40, 380, 90);
    w.Add(kEndPath, {});
    w.Add(kSelectClipPath, {kRgnAnd});
    w.Select(kBlackBrush);
    // Larger than the clip on purpose: what shows is the ellipse, which lies inside the shifted
    // rectangle and clear of the hole cut from it.
    w.Rectangle(300, 30, 390, 90);
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    w.ClipRegion(kRgnCopy, {}, true);
    w.Font(10, -12, "Liberation Sans", 900);
    w.Select(10);
    w.Text(380, 95, "Up");
    w.Add(99999, {1, 2, 3}); // unknown: skipped
    return w.Bytes();
}

// The third part: the records of texts in several kinds, alpha,
// transparent, masked and parallelogram bitmaps, regions, pixels, flood
// fills, point-typed polylines, flattened and widened paths, gradients, and
// the state records that draw nothing.
inline std::vector<uint8_t> EveryRecordPartThree()
{
    EmfWriter w(400, 100);
    w.Add(kCreatePalette, {1, 0x300 | 1u << 16, 0x0000FF});
    w.Add(kSelectPalette, {1});
    w.Add(kRealizePalette, {});
    w.Add(kSetMiterLimit, {FloatBits(4.0f)});
    // Each pair is a multiplier and a divisor, so ones leave the mapping unchanged and the
    // coordinates below remain pixels.
    w.Add(kScaleWindowExt, {1, 1, 1, 1});
    w.Add(kScaleViewportExt, {1, 1, 1, 1});
    w.Font(2, -12, "Liberation Sans");
    w.Select(2);
    w.PolyText(true, {{10, 20, "Ab"}, {10, 40, "C"}});
    w.PolyText(false, {{40, 20, "De"}});
    w.SmallText(40, 40, "Fg", true, true);
    w.SmallText(60, 40, "H", false, false);
    // The top byte is alpha, and the colours are already multiplied by it: 0x80000080 is blue at
    // half strength. One pixel is fully transparent, two are opaque.
    const Dib quad = Dib32(2, 2, {0xFF0000FF, 0x80000080, 0x00000000, 0xFF00FF00});
    const Dib mask = Dib1({"10", "01"});
    // The word packs the blend function: constant alpha 0xFF, which weakens nothing, and 0x01 on
    // top to use the alpha of each pixel.
    w.StretchLike(kAlphaBlend, 80, 10, 10, 10, 0x01FF0000, 0, 0, 2, 2, quad);
    // The colour left out is the green of the bitmap's last pixel, so that pixel is the one to be
    // skipped.
    w.StretchLike(kTransparentBlt, 95, 10, 10, 10, Rgb(0, 255, 0), 0, 0, 2, 2, quad);
    // 0xAA in the top byte is the operation that keeps the destination. With the mask "10" over
    // "01", the upper left and lower right pixels are copied and the other two stay as they were.
    w.MaskBlt(110, 10, 2, 2, 0xAA000000u | kSrcCopy, 0, 0, quad, 0, 0, mask);
    w.PlgBlt({{{120, 10}, {130, 10}, {125, 20}}}, 0, 0, 2, 2, quad, &mask);
    w.Brush(3, 0, Rgb(0, 0, 200));
    w.RegionRecord(kFillRgn, {{140, 10, 150, 20}}, 3);
    // The two rectangles touch along y = 25, so they form one region in the shape of an L, and the
    // frame follows its outer edge.
    w.RegionRecord(kFrameRgn, {{155, 10, 170, 25}, {155, 25, 180, 30}}, 3, 2, 2);
    w.RegionRecord(kInvertRgn, {{140, 10, 145, 30}});
    // The paint record has no brush word and takes the selected brush, unlike the fill and frame
    // records above, which name theirs.
    w.Select(3);
    w.RegionRecord(kPaintRgn, {{185, 10, 195, 20}});
    w.Add(kSetPixelV, {200, 10, Rgb(255, 0, 0)});
    w.Ellipse(205, 10, 225, 30);
    // Mode 0 spreads from the centre until it meets the given colour, here the black outline of
    // the ellipse; mode 1 in the next record spreads as long as it finds the given colour, here
    // the brush's own blue.
    w.Add(kExtFloodFill, {215, 20, Rgb(0, 0, 0), 0});
    w.Add(kExtFloodFill, {215, 20, Rgb(0, 0, 200), 1});
    // Kind 3 is a line that also closes the figure. The 16-bit call after it uses a move and three
    // curve points, since curve points count in threes.
    w.PolyDraw(false, {{230, 10}, {240, 10}, {240, 20}}, {6, 2, 3});
    w.PolyDraw(true, {{245, 20}, {245, 10}, {255, 10}, {255, 20}}, {6, 4, 4, 4});
    w.Add(kBeginPath, {});
    w.Ellipse(260, 10, 280, 30);
    w.Add(kEndPath, {});
    w.Add(kFlattenPath, {});
    w.Add(kWidenPath, {});
    w.Add(kStrokeAndFillPath, {0, 0, 0, 0});
    w.Add(kBeginPath, {});
    w.MoveTo(285, 10);
    w.LineTo(295, 30);
    w.Add(kEndPath, {});
    w.Add(kWidenPath, {});
    w.Add(kSelectClipPath, {kRgnCopy});
    w.Gradient(0, {{300, 10, Rgb(0, 0, 0)}, {320, 20, Rgb(255, 255, 255)}}, {{0, 1}});
    w.Gradient(2, {{330, 10, Rgb(255, 0, 0)}, {350, 10, Rgb(0, 255, 0)}, {340, 30, Rgb(0, 0, 255)}}, {{0, 1, 2}});
    w.Add(99999, {1, 2, 3}); // unknown: skipped
    return w.Bytes();
}

// A picture of every kind of record drawn beyond lines, polygons, curves,
// rectangles, ellipses and plain text, each labelled: what a person looks
// at in the screenshot the tests save. 400 x 330 units; rows of cells 55
// units apart, each 45 wide.
inline std::vector<uint8_t> NewRecordKinds()
{
    EmfWriter w(400, 330);
    // One counter numbers pens, brushes and fonts together, as they share a single table of
    // handles. Numbers are not used again, even after a restore.
    int handle = 1;
    // Creates and selects in one step, so the object applies to the next shape at once. Both
    // lambdas hold the writer and the counter by reference.
    const auto pen = [&](uint32_t style, int32_t width, uint32_t colour) {
        w.Pen(handle, style, width, colour);
        w.Select(handle);
        return handle++;
    };
    const auto brush = [&](uint32_t style, uint32_t colour, uint32_t hatch = 0) {
        w.Brush(handle, style, colour, hatch);
        w.Select(handle);
        return handle++;
    };
    // Cells 0 to 6 start at 10 to 340, and the last one ends at 385, inside the width of 400.
    const auto cell = [](int i) { return 10 + 55 * i; };
    const uint32_t red = Rgb(210, 30, 30), blue = Rgb(30, 90, 210), green = Rgb(20, 150, 60),
                   orange = Rgb(240, 150, 0), black = Rgb(0, 0, 0);

    // Labels: small, transparent, on the baseline.
    const int label_font = handle++;
    w.Font(label_font, -7, "Liberation Sans");
    // Selects its own font and leaves behind black text, baseline alignment and the opaque
    // background mode. The last of these matters: the hatched brushes further down depend on it to
    // fill the gaps between their lines.
    const auto label = [&](int i, int row_top, const std::string& text) {
        w.Select(label_font);
        w.Add(kSetBkMode, {kTransparent});
        w.Add(kSetTextAlign, {24});
        w.Add(kSetTextColor, {black});
        w.Text(cell(i), row_top + 54, text);
        w.Add(kSetBkMode, {2});
    };

    // Row 1: arcs.
    int top = 10;
    pen(0, 3, red);
    // From the top to the right side in the default counterclockwise direction, so the arc takes
    // the long way round, three quarters of the circle.
    w.ArcLike(kArc, cell(0), top, cell(0) + 45, top + 45, cell(0) + 22, top, cell(0) + 45, top + 22);
    label(0, top, "ARC");
    pen(0, 1, black);
    brush(0, blue);
    w.ArcLike(kChord, cell(1), top, cell(1) + 45, top + 45, cell(1) + 45, top + 22, cell(1), top + 22);
    label(1, top, "CHORD");
    brush(0, green);
    w.ArcLike(kPie, cell(2), top, cell(2) + 45, top + 45, cell(2) + 22, top, cell(2) + 45, top + 22);
    label(2, top, "PIE");
    brush(0, orange);
    w.RoundRect(cell(3), top, cell(3) + 45, top + 45, 20, 20);
    label(3, top, "ROUNDRECT");
    pen(0, 2, blue);
    w.MoveTo(cell(4), top + 45);
    // Starts at the circle's left, (cell + 7, top + 22), and after 270 degrees ends at its top.
    // The move before and the line after show how the arc is joined to its neighbours on both
    // sides.
    w.AngleArc(cell(4) + 22, top + 22, 15, 180, 270);
    w.LineTo(cell(4) + 45, top + 45);
    label(4, top, "ANGLEARC");
    pen(0, 2, green);
    w.MoveTo(cell(5), top + 45);
    w.ArcLike(kArcTo, cell(5), top, cell(5) + 45, top + 45, cell(5), top + 22, cell(5) + 45, top + 22);
    w.LineTo(cell(5) + 45, top + 45);
    label(5, top, "ARCTO");
    pen(0, 1, black);
    brush(0, red);
    // The same box and points as the PIE cell, but clockwise the way from top to right is one
    // quarter instead of three. The default direction is put back straight after.
    w.Add(kSetArcDirection, {2});
    w.ArcLike(kPie, cell(6), top, cell(6) + 45, top + 45, cell(6) + 22, top, cell(6) + 45, top + 22);
    w.Add(kSetArcDirection, {1});
    label(6, top, "CLOCKWISE");

    // Row 2: bitmaps and raster operations.
    top = 75;
    std::vector<uint8_t> quarters(20 * 20);
    // The entry number is built from two comparisons: 0 upper left, 1 upper right, 2 lower left, 3
    // lower right. A flipped or mirrored image is therefore easy to see.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            quarters[static_cast<size_t>(y * 20 + x)] = static_cast<uint8_t>((y >= 10) * 2 + (x >= 10));
    // Palettes hold 0xRRGGBB while the named colours are 0xBBGGRR, so they must pass through
    // Bitmap() or red and blue would trade places.
    const Dib four = Dib8(20, 20, {Bitmap(red), Bitmap(green), Bitmap(blue), Bitmap(orange)}, quarters);
    const Dib checker = Dib32(4, 4, {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000,
                                     0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000});
    w.Blt(cell(0), top, 20, 20, kSrcCopy, 0, 0, &four);
    w.Blt(cell(0) + 22, top + 22, 20, 20, kNotSrcCopy, 0, 0, &four);
    label(0, top, "BITBLT");
    // 4 pixels onto 45 is 11.25 each, a scale that is not whole.
    w.Blt(cell(1), top, 45, 45, kSrcCopy, 0, 0, &checker, 4, 4);
    label(1, top, "STRETCHBLT");
    w.StretchDIBits(cell(2), top, 45, 45, 0, 10, 10, 10, four); // the top-left quarter: rows from the bottom
    label(2, top, "STRETCHDIB");
    w.SetDIBitsToDevice(cell(3) + 12, top + 12, 0, 0, 20, 20, 0, 20, four);
    label(3, top, "SETDIBITS");
    std::vector<uint8_t> dots(8 * 8, 0);
    // Sets both diagonals, an X of entry 1 on entry 0; i = 0 marks the first and last pixel of the
    // top row.
    for (int i = 0; i < 8; ++i)
        dots[static_cast<size_t>(i * 8 + i)] = dots[static_cast<size_t>(i * 8 + 7 - i)] = 1;
    w.PatternBrush(handle, Dib8(8, 8, {0xFFE696, Bitmap(blue)}, dots));
    w.Select(handle++);
    w.Rectangle(cell(4), top, cell(4) + 45, top + 45);
    label(4, top, "DIBPATTERN");
    w.PatternBrush(handle, Dib1({"00001111", "00001111", "00001111", "00001111", "11110000", "11110000", "11110000",
                                  "11110000"}),
                   true);
    w.Select(handle++);
    // A monochrome pattern brush paints in the current text and background colours, so both are
    // set after the previous label, which turned the text black.
    w.Add(kSetTextColor, {green});
    w.Add(kSetBkColor, {Rgb(220, 255, 220)});
    w.Rectangle(cell(5), top, cell(5) + 45, top + 45);
    // White again before the next row, where the hatches are drawn on an opaque background of this
    // colour.
    w.Add(kSetBkColor, {0xFFFFFF});
    label(5, top, "MONOBRUSH");
    brush(0, orange);
    w.Rectangle(cell(6), top, cell(6) + 45, top + 45);
    w.Blt(cell(6), top, 22, 22, kBlackness);
    // Inverts what is already there, so the orange must be drawn first: (240, 150, 0) turns into
    // (15, 105, 255).
    w.Blt(cell(6) + 22, top + 22, 23, 23, kDstInvert);
    // Pattern copy has no colour of its own and uses the selected brush. The lower left part of
    // the cell remains orange for comparison.
    brush(0, blue);
    w.Blt(cell(6) + 22, top, 23, 22, kPatCopy);
    label(6, top, "ROPS");

    // Row 3: hatches, then one without its background.
    top = 140;
    pen(0, 1, black);
    // h is the hatch style and the cell at once; the names below are listed in the same order,
    // from 0 to 5.
    for (uint32_t h = 0; h < 6; ++h) {
        brush(kBsHatched, blue, h);
        w.Rectangle(cell(static_cast<int>(h)), top, cell(static_cast<int>(h)) + 45, top + 45);
    }
    const char* hatches[] = {"HORIZONTAL", "VERTICAL", "FDIAGONAL", "BDIAGONAL", "CROSS", "DIAGCROSS"};
    for (int h = 0; h < 6; ++h)
        label(h, top, hatches[h]);
    brush(0, orange);
    w.Rectangle(cell(6), top, cell(6) + 45, top + 45);
    brush(kBsHatched, red, kHsDiagCross);
    // Now the gaps between the hatch lines are left alone and the orange below shows through,
    // where the six cells before have them filled.
    w.Add(kSetBkMode, {kTransparent});
    w.Ellipse(cell(6) + 5, top + 5, cell(6) + 40, top + 40);
    w.Add(kSetBkMode, {2});
    label(6, top, "BKMODE");

    // Row 4: pen styles, user styles, widths and end caps.
    top = 205;
    const uint32_t styles[] = {kPsDash, kPsDot, kPsDashDot, kPsDashDotDot};
    const char* style_names[] = {"DASH", "DOT", "DASHDOT", "DASHDOTDOT"};
    for (int i = 0; i < 4; ++i) {
        pen(styles[i], 0, black);
        w.MoveTo(cell(i), top + 8);
        w.LineTo(cell(i) + 45, top + 8);
        // Flat caps end each dash exactly at its length; other caps would reach out by half the
        // width and narrow the gaps.
        w.ExtPen(handle, kPsGeometric | styles[i] | kPsEndcapFlat, 3, blue);
        w.Select(handle++);
        w.MoveTo(cell(i), top + 25);
        w.LineTo(cell(i) + 45, top + 25);
        label(i, top, style_names[i]);
    }
    // The entries alternate between drawn and empty: a long dash, a gap, a short dash, a gap.
    w.ExtPen(handle, kPsGeometric | kPsUserStyle | kPsEndcapFlat, 2, red, {4, 1, 1, 1});
    w.Select(handle++);
    w.Poly(kPolyline, {{cell(4), top + 40}, {cell(4) + 20, top + 5}, {cell(4) + 45, top + 40}});
    label(4, top, "USERSTYLE");
    const uint32_t caps[] = {0, kPsEndcapSquare, kPsEndcapFlat};
    for (int i = 0; i < 3; ++i) {
        w.ExtPen(handle, kPsGeometric | caps[i], 8, green);
        w.Select(handle++);
        // Three lines at 8, 23 and 38 below the top, across two cells from x = 295 to 370. At
        // width 8, round and square caps reach 4 units past these ends and the flat one stops
        // there.
        w.MoveTo(cell(5) + 10, top + 8 + 15 * i);
        w.LineTo(cell(6) + 30, top + 8 + 15 * i);
    }
    // Thin red lines mark the true end points, drawn last so that the wide strokes do not cover
    // them.
    pen(0, 0, red);
    w.MoveTo(cell(5) + 10, top);
    w.LineTo(cell(5) + 10, top + 45);
    w.MoveTo(cell(6) + 30, top);
    w.LineTo(cell(6) + 30, top + 45);
    label(5, top, "END CAPS");

    // Row 5: clipping, kept across saved states, and turned text.
    top = 270;
    // The rectangle is larger than the cell by 5 on every side, so the shape that appears comes
    // from the clip alone, and a lost clip shows at once.
    const auto stripes = [&](int i) {
        // Stripes over the whole cell, clipped.
        brush(0, blue);
        w.Rectangle(cell(i) - 5, top - 5, cell(i) + 50, top + 50);
    };
    w.Add(kSaveDC, {});
    w.Add(kIntersectClipRect, {U(cell(0) + 10), U(top + 10), U(cell(0) + 35), U(top + 35)});
    stripes(0);
    // Restored before the label, which would otherwise be clipped as well. The same order holds in
    // the other cells of this row.
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    label(0, top, "INTERSECT");
    w.Add(kSaveDC, {});
    w.Add(kExcludeClipRect, {U(cell(1) + 10), U(top + 10), U(cell(1) + 35), U(top + 35)});
    // The exclusion leaves everything outside the hole open, so this keeps the fill from spilling
    // over the cell's edge.
    w.Add(kIntersectClipRect, {U(cell(1)), U(top), U(cell(1) + 45), U(top + 45)});
    stripes(1);
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    label(1, top, "EXCLUDE");
    w.Add(kSaveDC, {});
    w.Add(kBeginPath, {});
    w.Ellipse(cell(2), top, cell(2) + 45, top + 45);
    w.Add(kEndPath, {});
    w.Add(kSelectClipPath, {kRgnCopy});
    w.Add(kExcludeClipRect, {U(cell(2) + 15), U(top + 15), U(cell(2) + 30), U(top + 30)});
    stripes(2);
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    label(2, top, "CLIPPATH");
    w.Add(kSaveDC, {});
    w.ClipRegion(kRgnCopy, {{cell(3), top, cell(3) + 20, top + 20}, {cell(3) + 25, top + 25, cell(3) + 45, top + 45}});
    // The middle square overlaps each of the two others by 10 x 10. Those overlaps drop out, and
    // the rest of the middle is added.
    w.ClipRegion(kRgnXor, {{cell(3) + 10, top + 10, cell(3) + 35, top + 35}});
    stripes(3);
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    label(3, top, "REGION XOR");
    // Saved inside a clip, clipped again, restored: the first clip holds.
    w.Add(kSaveDC, {});
    w.Add(kIntersectClipRect, {U(cell(4)), U(top), U(cell(4) + 45), U(top + 22)});
    w.Add(kSaveDC, {});
    w.Add(kIntersectClipRect, {U(cell(4)), U(top), U(cell(4) + 10), U(top + 45)});
    // Ends the inner save alone, so the clip 10 wide is gone and the fill shows the outer one, 45
    // x 22. The second restore, after the fill, ends the outer save.
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    stripes(4);
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    label(4, top, "SAVEDC");
    const int turned = handle++;
    w.Font(turned, -11, "Liberation Sans", 900);
    w.Select(turned);
    // Set again because the last label left the background opaque. Mode and alignment also hold
    // for the slanted text; only font and colour change in between.
    w.Add(kSetBkMode, {kTransparent});
    w.Add(kSetTextAlign, {24});
    w.Add(kSetTextColor, {red});
    w.Text(cell(5) + 20, top + 45, "Up 90");
    const int slanted = handle++;
    w.Font(slanted, -11, "Liberation Sans", 450);
    w.Select(slanted);
    w.Add(kSetTextColor, {blue});
    w.Text(cell(6), top + 40, "At 45");
    // Written last, since it resets the font and the text colour that the turned texts need.
    label(5, top, "ESCAPEMENT");
    return w.Bytes();
}

} // namespace emftest
