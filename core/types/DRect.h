// DRect: an axis-aligned rectangle (minimum x, maximum x, minimum y, maximum y)
// in float or int form. Built from two corners in any order; a default
// rectangle is empty (minima at the largest value, maxima at the lowest).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zephTypes {

template <class T>
struct DRect {
    T minx = std::numeric_limits<T>::max();
    T maxx = -std::numeric_limits<T>::max();
    T miny = std::numeric_limits<T>::max();
    T maxy = -std::numeric_limits<T>::max();

    constexpr DRect() = default;
    constexpr DRect(T x0, T y0, T x1, T y1)
        : minx(std::min(x0, x1)), maxx(std::max(x0, x1)), miny(std::min(y0, y1)), maxy(std::max(y0, y1))
    {
    }

    constexpr bool operator==(const DRect& o) const
    {
        return minx == o.minx && maxx == o.maxx && miny == o.miny && maxy == o.maxy;
    }
};

using DRectF = DRect<float>;
using DRectI = DRect<int32_t>;

} // namespace zephTypes
