/*
 * Allocates, copies, fills and resamples 32-bit images. The pixel block and the row table that
 * points into it are set and dropped together, so a non-null pixels_ means that rows_ can be used
 * too. Create and Attach first empty the bitmap through Clear and then call BuildRows, so a
 * failure leaves a bitmap without pixels, not the old image. Both reset the flags, which therefore
 * have to be set afterwards. Resize lets Resample build a second bitmap and moves its block in
 * through TakeOver.
 */
#include "core/types/DBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace zephTypes {

namespace {

// Bitmaps are addressed with 32-bit sizes: width x height x 4 bytes must fit.
constexpr uint64_t kMaxBytes = 0xFFFFFFFFull;

bool SizeFits(int32_t stride, int32_t height)
{
    // Both values must be positive, or the casts would make them huge. The product cannot wrap, as
    // two int32_t maxima times 4 stay below 2^64. 32768 x 32768 gives 2^32 bytes, one past the
    // limit, and is refused.
    return static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) * 4u <= kMaxBytes;
}

// The source indices one destination row or column of a box-filter shrink
// covers, with the weights of its first and last index.
struct Span {
    int32_t first;
    int32_t last;
    float first_weight;
    float last_weight;

    float Weight(int32_t k) const
    {
        // Tested before last, so a span of one index takes first_weight and ignores last_weight.
        if (k == first)
            return first_weight;
        return k == last ? last_weight : 1.0f;
    }
};

// Start and end advance by `step` in single precision, as the filter's
// coverage is defined by that accumulation.
std::vector<Span> MakeSpans(int32_t source, int32_t dest, float step)
{
    // Source 3 and dest 2 give a step of 1.5: the first span takes index 0 with weight 1 and index
    // 1 with 0.5, the second index 1 with 0.5 and index 2 with 1.
    std::vector<Span> spans(static_cast<size_t>(dest));
    float start = 0.0f;
    float end = step;
    for (Span& s : spans) {
        // The limits keep the indices inside the source when rounding in the repeated additions
        // carries start or end past it.
        s.first = std::min(static_cast<int32_t>(start), source - 1);
        s.last = std::clamp(static_cast<int32_t>(std::ceil(end)) - 1, s.first, source - 1);
        s.first_weight = 1.0f - (start - static_cast<float>(s.first));
        s.last_weight = end - static_cast<float>(s.last);
        start = end;
        end += step;
    }
    return spans;
}

// To the nearest value: the weights of a box add up to its area only
// within float precision, so truncating would turn flat 255 into 254.
uint8_t ToByte(float v)
{
    const int32_t i = static_cast<int32_t>(v + 0.5f);
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

// One channel of the bilinear blend of four neighbours.
int32_t Blend(int32_t p00, int32_t p01, int32_t p10, int32_t p11, float fx, float fy)
{
    if (p00 == p01 && p00 == p10 && p00 == p11)
        return p00;
    // p01 is the neighbour in x, p10 the one in y. With 10, 20, 30, 40 and both fractions 0.5, v
    // is (0 * 0.5 + 10) * 0.5 + 20 * 0.5 = 15 and the result 25.
    const float v = (static_cast<float>(p00 - p01 - p10 + p11) * fy + static_cast<float>(p01 - p00)) * fx +
                    static_cast<float>(p10 - p00) * fy;
    // The cast cuts toward zero, so fractions lean toward p00: 10 blended halfway with 5 gives 8.
    return p00 + static_cast<int32_t>(v);
}

Color32 BlendPixel(Color32 p00, Color32 p01, Color32 p10, Color32 p11, float fx, float fy, bool alpha)
{
    auto channel = [&](int shift) {
        const int32_t v = Blend((p00 >> shift) & 0xFF, (p01 >> shift) & 0xFF, (p10 >> shift) & 0xFF,
                                (p11 >> shift) & 0xFF, fx, fy);
        return static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
    };
    const uint32_t a = alpha ? channel(24) : 0xFF000000u;
    return Color32(a | channel(16) | channel(8) | channel(0));
}

} // namespace

DBitmap::DBitmap(int32_t width, int32_t height) { Create(width, height, 0); }

DBitmap::DBitmap(const DBitmap& other)
{
    if (other.pixels_) {
        Create(other.width_, other.height_, other.keep_stride_ ? other.stride_ : 0);
        if (pixels_) {
            // Row by row, because the two strides may differ; padding beyond the width is not
            // copied.
            for (int32_t y = 0; y < height_; ++y)
                std::memcpy(rows_[y], other.rows_[y], static_cast<size_t>(width_) * sizeof(Color32));
        }
    }
    // Set after Create, which resets these fields; they are copied even when the source has no
    // pixels.
    alpha_ = other.alpha_;
    colour_ = other.colour_;
    fill_ = other.fill_;
    keep_stride_ = other.keep_stride_;
}

void DBitmap::Clear()
{
    pixels_.reset();
    rows_.reset();
    alpha_ = 0;
    colour_ = 1;
    fill_ = 0xFF000000u;
    keep_stride_ = 0;
    width_ = height_ = stride_ = 0;
}

void DBitmap::BuildRows()
{
    rows_.reset(new (std::nothrow) Color32*[static_cast<size_t>(height_)]);
    // Dropping the block as well keeps the pair in step; callers see the failure as a null
    // pixels_.
    if (!rows_) {
        pixels_.reset();
        width_ = height_ = stride_ = 0;
        return;
    }
    for (int32_t y = 0; y < height_; ++y)
        rows_[y] = pixels_.get() + static_cast<size_t>(y) * static_cast<size_t>(stride_);
}

bool DBitmap::Create(int32_t width, int32_t height, int32_t stride)
{
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    if (stride <= 0)
        stride = width;
    // A narrower stride would make every row but the last run into the next
    // one, and the last past the block.
    if (stride < width || !SizeFits(stride, height))
        return false;
    pixels_.reset(new (std::nothrow) Color32[static_cast<size_t>(stride) * static_cast<size_t>(height)]);
    if (!pixels_)
        return false;
    width_ = width;
    height_ = height;
    stride_ = stride;
    BuildRows();
    return pixels_ != nullptr;
}

bool DBitmap::Create(int32_t width, int32_t height, Color32 colour)
{
    if (!Create(width, height, 0))
        return false;
    alpha_ = colour.A() < 255 ? 1 : 0;
    fill_ = colour;
    // The stride equals the width here, so one run covers the whole block.
    std::fill_n(pixels_.get(), static_cast<size_t>(width_) * static_cast<size_t>(height_), colour);
    return true;
}

bool DBitmap::Attach(std::unique_ptr<Color32[]> pixels, int32_t width, int32_t height, int32_t stride)
{
    Clear();
    if (!pixels || width <= 0 || height <= 0)
        return false;
    // Unlike in Create, a stride of 0 does not stand for the width: it cuts the width to 0 and the
    // call fails.
    if (stride < 0)
        stride = width;
    if (width > stride)
        width = stride;
    if (width <= 0)
        return false;
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    stride_ = stride;
    BuildRows();
    return pixels_ != nullptr;
}

void DBitmap::FillRect(const DRectI& rect, Color32 colour)
{
    if (!pixels_)
        return;
    const int32_t left = std::max(rect.minx, 0);
    const int32_t right = std::min(rect.maxx, width_ - 1);
    const int32_t top = std::max(rect.miny, 0);
    const int32_t bottom = std::min(rect.maxy, height_ - 1);
    // Also catches a default DRectI, whose minima exceed its maxima.
    if (left > right || top > bottom)
        return;
    for (int32_t y = top; y <= bottom; ++y)
        std::fill(rows_[y] + left, rows_[y] + right + 1, colour);
}

std::unique_ptr<DBitmap> DBitmap::Resample(int32_t width, int32_t height) const
{
    std::unique_ptr<DBitmap> result;
    if (width == width_ && height == height_) {
        result = std::make_unique<DBitmap>(*this);
    } else if (!pixels_ || width <= 0 || height <= 0) {
        result = std::make_unique<DBitmap>();
        // With nothing to sample, a valid size gives a plain image in the fill colour, and a size
        // of 0 or less an empty bitmap.
        result->Create(width, height, fill_);
    } else if (width >= width_ && height >= height_) {
        result = Enlarge(width, height);
    } else if (width <= width_ && height <= height_) {
        result = Shrink(width, height);
    } else {
        // One axis shrinks, the other grows: shrink first, then enlarge.
        result = width < width_ ? Shrink(width, height_) : Shrink(width_, height);
        // 100 x 50 to 50 x 100 goes through 50 x 50; this call then finds one side equal and one
        // larger, and ends in Enlarge.
        result->Resize(width, height);
    }
    result->alpha_ = alpha_;
    result->colour_ = colour_;
    return result;
}

void DBitmap::TakeOver(DBitmap& other)
{
    pixels_ = std::move(other.pixels_);
    // The row pointers stay valid, as moving the owner does not move the pixels. fill_ and
    // keep_stride_ are not taken over.
    rows_ = std::move(other.rows_);
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    alpha_ = other.alpha_;
    colour_ = other.colour_;
    other.Clear();
}

// After a change of size, pointers from GetPixels or GetRow are stale and the stride equals the
// new width.
void DBitmap::Resize(int32_t width, int32_t height)
{
    if (width == width_ && height == height_)
        return;
    std::unique_ptr<DBitmap> result = Resample(width, height);
    TakeOver(*result);
}

void DBitmap::ResizeToFit(int32_t width, int32_t height)
{
    if (width_ <= 0 || height_ <= 0)
        return;
    const int64_t w = width_;
    const int64_t h = height_;
    // Compares the aspect ratios by cross-multiplying, in 64 bits against overflow. For 200 x 100
    // in a 100 x 100 box, 20000 < 10000 fails, so the width is the limit and the height becomes
    // 100 * 100 / 200 = 50.
    if (w * height < h * width)
        Resize(static_cast<int32_t>(w * height / h), height);
    else
        Resize(width, static_cast<int32_t>(h * width / w));
}

std::unique_ptr<DBitmap> DBitmap::Shrink(int32_t width, int32_t height) const
{
    auto result = std::make_unique<DBitmap>();
    if (!result->Create(width, height, 0))
        return result;
    result->alpha_ = alpha_;
    result->colour_ = colour_;
    const float sx = static_cast<float>(width_) / static_cast<float>(width);
    const float sy = static_cast<float>(height_) / static_cast<float>(height);
    // One over the box area in source pixels: 4 x 4 to 2 x 2 gives 1 / (2 * 2), the mean of four
    // pixels.
    const float norm = 1.0f / (sx * sy);
    const std::vector<Span> cols = MakeSpans(width_, width, sx);
    const std::vector<Span> rows = MakeSpans(height_, height, sy);
    const bool colour = colour_ != 0;
    const bool alpha = alpha_ != 0;

    for (int32_t j = 0; j < height; ++j) {
        const Span& rs = rows[static_cast<size_t>(j)];
        Color32* out = result->rows_[j];
        for (int32_t i = 0; i < width; ++i) {
            const Span& cs = cols[static_cast<size_t>(i)];
            float sb = 0.0f, sg = 0.0f, sr = 0.0f, sa = 0.0f;
            for (int32_t y = rs.first; y <= rs.last; ++y) {
                const float wy = rs.Weight(y);
                const Color32* row = rows_[y];
                for (int32_t x = cs.first; x <= cs.last; ++x) {
                    const float w = cs.Weight(x) * wy;
                    const uint32_t p = row[x];
                    sr += static_cast<float>((p >> 16) & 0xFF) * w;
                    // Without the colour flag only red is summed, and its result is written to
                    // green and blue as well.
                    if (colour) {
                        sg += static_cast<float>((p >> 8) & 0xFF) * w;
                        sb += static_cast<float>(p & 0xFF) * w;
                    }
                    if (alpha)
                        sa += static_cast<float>(p >> 24) * w;
                }
            }
            const uint32_t r = ToByte(sr * norm);
            const uint32_t g = colour ? ToByte(sg * norm) : r;
            const uint32_t b = colour ? ToByte(sb * norm) : r;
            const uint32_t a = alpha ? ToByte(sa * norm) : 255u;
            out[i] = Color32((a << 24) | (r << 16) | (g << 8) | b);
        }
    }
    return result;
}

std::unique_ptr<DBitmap> DBitmap::Enlarge(int32_t width, int32_t height) const
{
    auto result = std::make_unique<DBitmap>();
    if (!result->Create(width, height, 0))
        return result;
    result->alpha_ = alpha_;
    result->colour_ = colour_;
    // A single destination column or row samples only position 0.
    const float stepx = width > 1 ? static_cast<float>(width_ - 1) / static_cast<float>(width - 1) : 0.0f;
    // First and last rows map onto each other: 3 rows to 5 give a step of 2 / 4, thus positions 0,
    // 0.5, 1, 1.5 and 2.
    const float stepy = height > 1 ? static_cast<float>(height_ - 1) / static_cast<float>(height - 1) : 0.0f;
    const bool alpha = alpha_ != 0;

    float y = 0.0f;
    for (int32_t j = 0; j < height; ++j, y += stepy) {
        // The added-up steps may drift past the last row, which the min catches; there iy1 repeats
        // iy, so no row outside is read.
        const int32_t iy = std::min(static_cast<int32_t>(y), height_ - 1);
        const int32_t iy1 = iy + 1 < height_ ? iy + 1 : iy;
        const float fy = y - static_cast<float>(iy);
        Color32* out = result->rows_[j];
        float x = 0.0f;
        for (int32_t i = 0; i < width; ++i, x += stepx) {
            const int32_t ix = std::min(static_cast<int32_t>(x), width_ - 1);
            const int32_t ix1 = ix + 1 < width_ ? ix + 1 : ix;
            const float fx = x - static_cast<float>(ix);
            out[i] = BlendPixel(rows_[iy][ix], rows_[iy][ix1], rows_[iy1][ix], rows_[iy1][ix1], fx, fy, alpha);
        }
    }
    return result;
}

Color32 DBitmap::GetPixelBilinear(float u, float v) const
{
    if (!pixels_)
        return fill_;
    // Outside 0..1 (or NaN) reads the nearest edge.
    auto coordinate = [](float f, int32_t size, int32_t& index, int32_t& next) {
        // Scales by the full size, not by size - 1 as Enlarge does: size 4 and f = 0.375 give 1.5,
        // halfway between pixels 1 and 2.
        float p = static_cast<float>(size) * f;
        // Negated so that NaN, which fails p >= 0, becomes 0 before the integer cast.
        if (!(p >= 0.0f))
            p = 0.0f;
        if (p > static_cast<float>(size))
            p = static_cast<float>(size);
        // At p == size the index is held at size - 1 with fraction 1, and next is that same pixel,
        // so the blend returns the edge.
        index = std::min(static_cast<int32_t>(std::floor(p)), size - 1);
        next = index + 1 < size ? index + 1 : index;
        return std::min(p - static_cast<float>(index), 1.0f);
    };
    int32_t ix, ix1, iy, iy1;
    const float fx = coordinate(u, width_, ix, ix1);
    const float fy = coordinate(v, height_, iy, iy1);
    return BlendPixel(rows_[iy][ix], rows_[iy][ix1], rows_[iy1][ix], rows_[iy1][ix1], fx, fy, alpha_ != 0);
}

} // namespace zephTypes
