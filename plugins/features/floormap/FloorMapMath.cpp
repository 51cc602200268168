/*
 * Does the arithmetic of a floor map: reading its calibration, converting between world positions
 * and map pixels, choosing zoom and scroll position, and placing a slider's thumb. The functions
 * keep no state, and apart from the one that reads a file they depend only on their arguments.
 * Calibration values are in thousandths of a world unit, so the two conversions scale by 1000 in
 * opposite directions.
 */
#include "plugins/features/floormap/FloorMapMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace hxfeatures::floormap {
namespace {

constexpr size_t kMaxLine = 255;
// Calibration files are a few short lines; more is not read.
constexpr size_t kMaxCalibrationBytes = 64 * 1024;

// Reads the number a line starts with and ignores what follows, so "12.5 mm" gives 12.5; a line
// without a number gives 0.
float LineNumber(std::string_view line)
{
    line = line.substr(0, kMaxLine);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    // std::from_chars does not accept a leading plus sign.
    if (!line.empty() && line.front() == '+')
        line.remove_prefix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    (void)end;
    // A number too large for a float, "nan" or "inf" would carry into every
    // position on the map.
    if (error != std::errc() || !std::isfinite(value))
        return 0.0f;
    return value;
}

// The size is positive whichever edge is larger, and never 0, because callers divide by it.
float Extent(float from, float to)
{
    const float e = std::fabs(to - from);
    return e < 0.00001f ? 0.001f : e;
}

} // namespace

Calibration ParseCalibration(std::string_view text)
{
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    size_t pos = 0;
    for (float& value : values) {
        if (pos >= text.size())
            break;
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        value = LineNumber(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size()) {
            // A carriage return and line feed in either order count as one line end, but two equal
            // characters are two. "1\r\n2\n\n4" gives 1, 2, 0, 4, the empty line being a value of
            // 0.
            const char first = text[pos++];
            const char pair = first == '\r' ? '\n' : '\r';
            if (pos < text.size() && text[pos] == pair)
                ++pos;
        }
    }
    return Calibration{values[0], values[1], values[2], values[3]};
}

Calibration ReadCalibration(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(kMaxCalibrationBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file ends the read early, so the text is cut to the bytes that arrived.
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return ParseCalibration(text);
}

// Edge a is the left side and d the bottom, as pixel rows count downwards. With c = 8000, d = 0
// and h = 400, z = 2 gives 400 - 2000 / 8000 * 400 = 300.
Point WorldToMapPixel(const Calibration& cal, int32_t w, int32_t h, float x, float z)
{
    const float wx = Extent(cal.a, cal.b), wz = Extent(cal.c, cal.d);
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    return {(1000.0f * x - cal.a) / wx * fw, fh - (1000.0f * z - cal.d) / wz * fh};
}

// The inverse of WorldToMapPixel; an empty bitmap gives the position of edges a and d instead of
// dividing by 0.
Point MapPixelToWorld(const Calibration& cal, int32_t w, int32_t h, float px, float py)
{
    const float wx = Extent(cal.a, cal.b), wz = Extent(cal.c, cal.d);
    const float fx = w > 0 ? px / static_cast<float>(w) : 0.0f;
    const float fz = h > 0 ? (static_cast<float>(h) - py) / static_cast<float>(h) : 0.0f;
    return {(fx * wx + cal.a) * 0.001f, (fz * wz + cal.d) * 0.001f};
}

float FitZoom(int32_t control_w, int32_t control_h, int32_t bitmap_w, int32_t bitmap_h)
{
    if (control_w <= 0 || control_h <= 0 || bitmap_w <= 0 || bitmap_h <= 0)
        return 1.0f;
    // The larger ratio makes the map cover the control on both axes: 200 x 100 over 400 x 400
    // gives 0.5.
    return std::max(static_cast<float>(control_w) / static_cast<float>(bitmap_w),
                    static_cast<float>(control_h) / static_cast<float>(bitmap_h));
}

float SliderZoom(float fit, int32_t value, int32_t maximum)
{
    const float share = maximum > 0 ? static_cast<float>(value) / static_cast<float>(maximum) : 0.0f;
    // Runs evenly from the fit to 4: a fit of 0.5 at half way gives 2.25. A fit above 4 stays as
    // it is.
    const float zoom = fit + std::max(0.0f, (4.0f - fit) * share);
    return zoom < 0.00001f ? 1.0f : zoom;
}

Point MapOrigin(int32_t control_w, int32_t control_h, float zoom, int32_t bitmap_w, int32_t bitmap_h, Point own)
{
    auto axis = [zoom](int32_t control, int32_t bitmap, float at) {
        const auto c = static_cast<float>(control);
        // Centres the own position, then shifts the map so no gap shows at an edge. With a control
        // of 200, zoom 1, a bitmap of 500 and a position of 450, -350 becomes -300.
        float o = 0.5f * c - zoom * at;
        if (o > 0.0f)
            o = 0.0f;
        if (o + zoom * static_cast<float>(bitmap) < c)
            o = c - zoom * static_cast<float>(bitmap);
        return o;
    };
    return {axis(control_w, bitmap_w, own.x), axis(control_h, bitmap_h, own.y)};
}

int32_t SliderThumbLeft(int32_t width, int32_t height, int32_t value, int32_t maximum)
{
    if (maximum <= 0)
        return height / 2;
    // Half the height is left free at each end of the track.
    return (width - kSliderThumbWidth - height) * value / maximum + height / 2;
}

int32_t SliderValueAt(int32_t x, int32_t width, int32_t height, int32_t maximum)
{
    const int32_t track = width - kSliderThumbWidth - height;
    if (track <= 0)
        return 0;
    // Takes x as the thumb's middle, hence half its width is subtracted.
    const int32_t along = std::max(0, x - kSliderThumbWidth / 2 - height / 2);
    // The product is made in 64 bits so it cannot overflow; maximum must not be negative, or the
    // clamp is undefined.
    return std::clamp(static_cast<int32_t>(static_cast<int64_t>(maximum) * along / track), 0, maximum);
}

int32_t SliderAfterWheel(int32_t value, int32_t delta, int32_t maximum)
{
    // Whole steps only: a delta of 60 moves nothing, -240 moves two down.
    return std::clamp(value + delta / 120, 0, maximum);
}

std::optional<uint32_t> ParseWindowId(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, 10);
    // The whole text must be a number that fits 32 bits, so "12a" and "-1" give no id.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

} // namespace hxfeatures::floormap
