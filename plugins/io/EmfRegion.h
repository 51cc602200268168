// Clipping regions of the metafile player: sets of whole pixels of the
// bitmap drawn into, as the drawing state of a metafile keeps its clipping.
// Rectangles, region records and paths become regions here; the player
// combines them by the record's mode and clips Cairo's drawing to them.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace zephio {

// The regions alive at once hold at most this many rectangles (64 MB).
inline constexpr int64_t kMaxClipRectangles = int64_t{1} << 22;

// Region modes of the clipping records.
enum : uint32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// The pixels whose centres the path covers, filled by the rule, within
// (0, 0, width, height). The path is in the bitmap's pixels. Null when
// memory runs out.
cairo_region_t* PathRegion(const cairo_path_t* path, cairo_fill_rule_t rule, int32_t width, int32_t height);

// `dst` combined with `other` by the region mode; false, `dst` unchanged,
// for another mode.
bool CombineRegions(cairo_region_t* dst, const cairo_region_t* other, uint32_t mode);

} // namespace zephio
