// A small writer of enhanced metafiles for the tests: a header whose bounds
// are (0, 0, width, height) on a reference device of 1000 x 1000 pixels and
// 100 x 100 mm (so the frame is the bounds in tenths of a millimetre),
// records appended as 32-bit words, and the end-of-file record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace emftest {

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
    kEof = 14,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kMoveTo = 27,
    kSaveDC = 33,
    kRestoreDC = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrush = 39,
    kDeleteObject = 40,
    kEllipse = 42,
    kRectangle = 43,
    kLineTo = 54,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokePath = 64,
    kCreateFont = 82,
    kTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kExtCreatePen = 95,
};

inline constexpr uint32_t kBlackBrush = 0x80000004;
inline constexpr uint32_t kNullBrush = 0x80000005;
inline constexpr uint32_t kBlackPen = 0x80000007;
inline constexpr uint32_t kNullPen = 0x80000008;

inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | uint32_t(b) << 16; }

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    static_assert(sizeof u == sizeof f);
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}

class EmfWriter {
public:
    EmfWriter(int32_t width, int32_t height) : width_(width), height_(height) {}

    // A record of the type with these parameter words.
    void Add(uint32_t type, std::initializer_list<uint32_t> words) { Add(type, std::vector<uint32_t>(words)); }
    void Add(uint32_t type, const std::vector<uint32_t>& words)
    {
        records_.push_back(type);
        records_.push_back(static_cast<uint32_t>(8 + 4 * words.size()));
        records_.insert(records_.end(), words.begin(), words.end());
        ++count_;
    }

    void Pen(uint32_t handle, uint32_t style, int32_t width, uint32_t colour)
    {
        Add(kCreatePen, {handle, style, static_cast<uint32_t>(width), 0, colour});
    }
    void Brush(uint32_t handle, uint32_t style, uint32_t colour) { Add(kCreateBrush, {handle, style, colour, 0}); }
    void Select(uint32_t handle) { Add(kSelectObject, {handle}); }
    void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { Box(kRectangle, l, t, r, b); }
    void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) { Box(kEllipse, l, t, r, b); }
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
        AddPoints(type >= kPolyBezier16, points, words);
        Add(type, words);
    }
    void PolyPoly(uint32_t type, const std::vector<std::vector<std::pair<int32_t, int32_t>>>& parts)
    {
        std::vector<uint32_t> words{0, 0, 0, 0, static_cast<uint32_t>(parts.size()), 0};
        uint32_t total = 0;
        for (const auto& part : parts) {
            words.push_back(static_cast<uint32_t>(part.size()));
            total += static_cast<uint32_t>(part.size());
        }
        words[5] = total;
        for (const auto& part : parts)
            AddPoints(type >= kPolyBezier16, part, words);
        Add(type, words);
    }
    void Transform(uint32_t type, float m11, float m12, float m21, float m22, float dx, float dy, uint32_t mode = 0)
    {
        std::vector<uint32_t> words{FloatBits(m11), FloatBits(m12), FloatBits(m21),
                                    FloatBits(m22), FloatBits(dx),  FloatBits(dy)};
        if (type == kModifyWorldTransform)
            words.push_back(mode);
        Add(type, words);
    }
    // A font of that height and face (ASCII), and a UTF-16 text at (x, y).
    void Font(uint32_t handle, int32_t height, const std::string& face)
    {
        std::vector<uint32_t> words{handle, static_cast<uint32_t>(height), 0, 0, 0, 400, 0, 0};
        for (size_t i = 0; i < 32; i += 2) {
            const uint32_t a = i < face.size() ? static_cast<uint8_t>(face[i]) : 0;
            const uint32_t b = i + 1 < face.size() ? static_cast<uint8_t>(face[i + 1]) : 0;
            words.push_back(a | b << 16);
        }
        // Full name, style and script of the longer form.
        words.resize(words.size() + 64 + 32 + 32, 0);
        Add(kCreateFont, words);
    }
    void Text(int32_t x, int32_t y, const std::string& text)
    {
        // Graphics mode, scales, reference point, count, offset of the
        // characters (after the 76 bytes of record, text and spacing
        // offset), options, rectangle, offset of spacing.
        std::vector<uint32_t> words{1, 0, 0, U(x), U(y), static_cast<uint32_t>(text.size()), 76, 0, 0, 0, 0, 0, 0};
        words.resize(17, 0);
        for (size_t i = 0; i < text.size(); i += 2) {
            const uint32_t a = static_cast<uint8_t>(text[i]);
            const uint32_t b = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
            words.push_back(a | b << 16);
        }
        Add(kTextOutW, words);
    }

    // The file: header, records and the end-of-file record.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint32_t> words{1,  88, 0, 0, U(width_), U(height_), 0, 0, U(width_ * 10), U(height_ * 10),
                                    0x464D4520, 0x10000};
        const uint32_t size = static_cast<uint32_t>(88 + 4 * records_.size() + 20);
        words.insert(words.end(), {size, count_ + 2, 16, 0, 0, 0, 1000, 1000, 100, 100});
        words.insert(words.end(), records_.begin(), records_.end());
        words.insert(words.end(), {kEof, 20, 0, 16, 20});
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return bytes;
    }

private:
    static uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
    static void AddPoints(bool sixteen, const std::vector<std::pair<int32_t, int32_t>>& points,
                          std::vector<uint32_t>& words)
    {
        for (const auto& [x, y] : points) {
            if (sixteen) {
                words.push_back((static_cast<uint32_t>(x) & 0xFFFF) | static_cast<uint32_t>(y) << 16);
            } else {
                words.push_back(U(x));
                words.push_back(U(y));
            }
        }
    }

    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> records_;
    uint32_t count_ = 0;
};

// A drawing that uses every kind of record the player draws: the seed of the
// fuzz target and its test.
inline std::vector<uint8_t> EveryRecord()
{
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
    w.MoveTo(160, 50);
    w.Poly(kPolylineTo, {{170, 90}, {180, 50}});
    w.Poly(kPolylineTo16, {{190, 90}});
    w.Poly(kPolyBezierTo, {{195, 60}, {200, 60}, {205, 50}});
    w.Poly(kPolyBezierTo16, {{210, 60}, {215, 60}, {220, 50}});
    w.PolyPoly(kPolyPolygon, {{{230, 50}, {250, 90}, {240, 90}}, {{255, 50}, {275, 90}, {265, 90}}});
    w.PolyPoly(kPolyPolygon16, {{{280, 50}, {300, 90}, {290, 90}}});
    w.PolyPoly(kPolyPolyline, {{{300, 50}, {310, 90}}, {{312, 50}, {318, 90}}});
    w.PolyPoly(kPolyPolyline16, {{{320, 50}, {330, 90}}});
    w.Add(kSaveDC, {});
    w.Select(3);
    w.Select(kNullBrush);
    w.Add(kSetMapMode, {8});
    w.Add(kSetWindowExt, {4000, 1000});
    w.Add(kSetViewportExt, {400, 100});
    w.Add(kSetWindowOrg, {0, 0});
    w.Add(kSetViewportOrg, {0, 0});
    w.Rectangle(3400, 100, 3900, 400);
    w.Transform(kSetWorldTransform, 1, 0, 0, 1, 10, 0);
    w.Transform(kModifyWorldTransform, 0.5f, 0, 0, 0.5f, 0, 0, 2);
    w.Select(2);
    w.Add(kBeginPath, {});
    w.MoveTo(6800, 1000);
    w.LineTo(7600, 1000);
    w.LineTo(7600, 1600);
    w.Add(kCloseFigure, {});
    w.Add(kEndPath, {});
    w.Add(kFillPath, {0, 0, 0, 0});
    w.Add(kBeginPath, {});
    w.Ellipse(6800, 1000, 7600, 1600);
    w.Add(kEndPath, {});
    w.Add(kStrokePath, {0, 0, 0, 0});
    w.Add(kRestoreDC, {static_cast<uint32_t>(-1)});
    w.Select(4);
    w.Add(kSetTextColor, {Rgb(0, 0, 0)});
    w.Add(kSetBkMode, {1});
    w.Add(kSetTextAlign, {24});
    w.Text(340, 90, "Hi");
    w.Add(kDeleteObject, {1});
    w.Add(99999, {1, 2, 3}); // unknown: skipped
    return w.Bytes();
}

} // namespace emftest
