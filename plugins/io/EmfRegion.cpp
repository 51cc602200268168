/*
 * Turns paths into sets of whole pixels and combines such sets. PathRegion finds the path's
 * bounding box, fills the path into a mask of that size and collects the covered pixels as
 * rectangles; the caller owns the region it returns. CombineRegions changes its first region in
 * place.
 */
#include "plugins/io/EmfRegion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zephio {

cairo_region_t* PathRegion(const cairo_path_t* path, cairo_fill_rule_t rule, int32_t width, int32_t height)
{
    // Only the path's bounding box (its points and control points) within
    // the bitmap is rasterised.
    double x0 = width, y0 = height, x1 = 0, y1 = 0;
    // Each element is a header followed by its points, and header.length counts the header too, so
    // it is also the step to the next element. Without a readable path the box stays inverted and
    // the result is an empty region.
    for (int i = 0; path && path->status == CAIRO_STATUS_SUCCESS && i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        for (int k = 1; k < d.header.length; ++k) {
            const double x = path->data[i + k].point.x, y = path->data[i + k].point.y;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    // The box is rounded outwards, so x from 2.3 to 7.1 gives columns 2 up to 8. Clamping comes
    // before the cast so that far-off coordinates fit an int32_t.
    const int32_t left = static_cast<int32_t>(std::clamp(std::floor(x0), 0.0, static_cast<double>(width)));
    const int32_t top = static_cast<int32_t>(std::clamp(std::floor(y0), 0.0, static_cast<double>(height)));
    const int32_t right = static_cast<int32_t>(std::clamp(std::ceil(x1), 0.0, static_cast<double>(width)));
    const int32_t bottom = static_cast<int32_t>(std::clamp(std::ceil(y1), 0.0, static_cast<double>(height)));
    if (right <= left || bottom <= top)
        return cairo_region_create();

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return nullptr;
    }
    cairo_t* cr = cairo_create(mask);
    // Without antialiasing a pixel is either covered or not, which is what the test for non-zero
    // bytes below needs.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, rule);
    // This must precede cairo_append_path, which places the points by the matrix then in force.
    cairo_translate(cr, -left, -top);
    cairo_append_path(cr, path);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);

    // Runs of covered pixels row by row; the region joins equal rows.
    std::vector<cairo_rectangle_int_t> runs;
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int32_t y = 0; y < bottom - top; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < right - left;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int32_t start = x;
            while (x < right - left && row[x])
                ++x;
            // Mask positions are moved back to bitmap pixels: with left at 2, covered columns 1 to
            // 3 become x = 3, width 3.
            runs.push_back({left + start, top + y, x - start, 1});
        }
    }
    cairo_surface_destroy(mask);
    cairo_region_t* region = cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size()));
    if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(region);
        return nullptr;
    }
    return region;
}

bool CombineRegions(cairo_region_t* dst, const cairo_region_t* other, uint32_t mode)
{
    switch (mode) {
    case RGN_AND: cairo_region_intersect(dst, other); return true;
    case RGN_OR: cairo_region_union(dst, other); return true;
    case RGN_XOR: cairo_region_xor(dst, other); return true;
    case RGN_DIFF: cairo_region_subtract(dst, other); return true;
    case RGN_COPY: {
        // Intersecting with an empty rectangle clears `dst` while keeping the caller's pointer
        // valid. `other` must be a different region, or it would be emptied as well.
        const cairo_rectangle_int_t nothing{0, 0, 0, 0};
        cairo_region_intersect_rectangle(dst, &nothing);
        cairo_region_union(dst, other);
        return true;
    }
    default: return false;
    }
}

} // namespace zephio
