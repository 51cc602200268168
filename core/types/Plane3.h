// Plane3: the points p with normal ^ p = d. The normal points to the outside
// of a half-space or volume: p is inside when normal ^ p <= d, that is when
// Distance (p) >= 0.
#pragma once

#include <cstdint>

#include "core/types/Line3.h"
#include "core/types/Numeric.h"
#include "core/types/Vector3.h"

namespace zephTypes {

struct Plane3 {
    Vector3 normal;
    float d;

    Plane3() = default;
    constexpr Plane3(const Vector3& n, float dist) : normal(n), d(dist) {}

    // Positive inside (away from where the normal points), negative outside.
    float Distance(const Vector3& p) const { return d - (normal ^ p); }
    bool IsInside(const Vector3& p) const { return (normal ^ p) <= d; }

    bool operator==(const Plane3& b) const { return normal == b.normal && d == b.d; }
    bool operator!=(const Plane3& b) const { return !(*this == b); }
};

static_assert(sizeof(Plane3) == 16);

// The line where two planes with unit normals meet: its direction is
// a.normal x b.normal (not normalised); parallel planes give a non-finite line.
inline Line3 Intersect(const Plane3& a, const Plane3& b)
{
    const float nan = BitsFloat(0xFFFFFFFFu);
    Line3 line(Vector3(nan, nan, nan), Vector3(nan, nan, nan));
    const float c = a.normal ^ b.normal;
    const float k = 1.0f / (1.0f - c * c);
    line.Dir = Cross(a.normal, b.normal);
    line.Pos = a.normal * ((a.d - b.d * c) * k) + b.normal * ((b.d - a.d * c) * k);
    return line;
}

} // namespace zephTypes
