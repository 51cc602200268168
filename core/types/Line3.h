// Line3: the points Pos + t * Dir. Dir need not be unit length; a ray is the
// part t >= 0, and a ray parameter t counts in units of Dir.
#pragma once

#include "core/types/Vector3.h"

namespace zephTypes {

struct Line3 {
    Vector3 Pos;
    Vector3 Dir;

    Line3() = default;
    constexpr Line3(const Vector3& pos, const Vector3& dir) : Pos(pos), Dir(dir) {}

    // The vector from p to the nearest point of the line.
    Vector3 Diff(const Vector3& p) const
    {
        const float t = ((p - Pos) ^ Dir) / (Dir ^ Dir);
        return (Pos + Dir * t) - p;
    }
};

static_assert(sizeof(Line3) == 24);

} // namespace zephTypes
