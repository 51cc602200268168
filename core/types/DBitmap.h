// DBitmap: the type library's 32-bit image. Textures, render-target grabs,
// screenshots and glyph images keep their pixels in one; bitmap importers
// fill it and exporters write it. Rows run top-down; a pixel is a Color32
// (in memory blue, green, red, alpha). It resamples itself with a box filter
// when shrinking and bilinearly when enlarging.
#pragma once

#include <cstdint>
#include <memory>

#include "core/types/Color.h"
#include "core/types/DRect.h"

namespace zephTypes {

class DBitmap {
public:
    DBitmap() = default;
    // Pixels not initialised.
    DBitmap(int32_t width, int32_t height);
    // Same size, flags and fill colour; the source's stride only when its
    // keep-stride flag is set.
    DBitmap(const DBitmap& other);
    DBitmap& operator=(const DBitmap&) = delete;
    ~DBitmap() = default;

    // Allocates stride x height pixels (stride <= 0: the width) and the row
    // table; pixels not initialised. False, and no pixels, for a width or
    // height <= 0, a stride below the width, or a size past 32 bits.
    bool Create(int32_t width, int32_t height, int32_t stride = 0);
    // width x height pixels all set to the colour, which becomes the fill
    // colour; the alpha flag is set when its alpha is below 255.
    bool Create(int32_t width, int32_t height, Color32 colour);
    // Takes the block as its pixels. A negative stride means the width; a
    // width beyond the stride is cut to it. False (the block is freed) when
    // nothing is left to show.
    bool Attach(std::unique_ptr<Color32[]> pixels, int32_t width, int32_t height, int32_t stride);
    // Frees the pixels and resets every field.
    void Clear();

    // Left, right, top and bottom pixel indices, all inclusive, clipped.
    void FillRect(const DRectI& rect, Color32 colour);

    // A new bitmap of that size (box filter down, bilinear up).
    std::unique_ptr<DBitmap> Resample(int32_t width, int32_t height) const;
    void Resize(int32_t width, int32_t height);
    // The largest size inside the box that keeps the aspect ratio.
    void ResizeToFit(int32_t width, int32_t height);
    // u and v are fractions of the width and height.
    Color32 GetPixelBilinear(float u, float v) const;

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetStride() const { return stride_; }
    bool HasPixels() const { return pixels_ != nullptr; }
    Color32* GetPixels() { return pixels_.get(); }
    const Color32* GetPixels() const { return pixels_.get(); }
    Color32* GetRow(int32_t y) { return rows_[y]; }
    const Color32* GetRow(int32_t y) const { return rows_[y]; }
    Color32 GetPixel(int32_t x, int32_t y) const { return rows_[y][x]; }
    void SetPixel(int32_t x, int32_t y, Color32 c) { rows_[y][x] = c; }

    bool HasAlpha() const { return alpha_ != 0; }
    void SetAlpha(bool on) { alpha_ = on ? 1 : 0; }
    bool IsColour() const { return colour_ != 0; }
    void SetColour(bool on) { colour_ = on ? 1 : 0; }
    Color32 GetFillColour() const { return fill_; }
    void SetFillColour(Color32 c) { fill_ = c; }
    bool GetKeepStride() const { return keep_stride_ != 0; }
    void SetKeepStride(bool on) { keep_stride_ = on ? 1 : 0; }

private:
    void BuildRows();
    void TakeOver(DBitmap& other);
    std::unique_ptr<DBitmap> Shrink(int32_t width, int32_t height) const;
    std::unique_ptr<DBitmap> Enlarge(int32_t width, int32_t height) const;

    uint8_t alpha_ = 0;
    uint8_t colour_ = 1;
    Color32 fill_ = 0xFF000000u;
    uint8_t keep_stride_ = 0;
    std::unique_ptr<Color32[]> pixels_;
    std::unique_ptr<Color32*[]> rows_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
};

} // namespace zephTypes
