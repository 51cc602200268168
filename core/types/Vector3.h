// Vector3: the three-float point and direction of the whole toolkit.
// Coordinates are left-handed (X right, Y up, Z forward) and points are row
// vectors multiplied on the left of a matrix (see Matrix33.h).
// `a ^ b` is the dot product, `a % b` the cross product.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/types/Numeric.h"

namespace zephTypes {

// Result of every shape, frustum and pick test.
using intersect_t = int32_t;
inline constexpr intersect_t ISECT_UNDETERMINED = 0;
inline constexpr intersect_t ISECT_OUTSIDE = 1;   // outside, or missed
inline constexpr intersect_t ISECT_INSIDE = 2;    // wholly inside
inline constexpr intersect_t ISECT_INTERSECT = 3; // intersecting, or hit

struct Vector3 {
    float x, y, z;

    // Left uninitialised, like a float.
    Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // The zero vector.
    static const Vector3 Z;

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3& operator+=(const Vector3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    Vector3& operator-=(const Vector3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { return *this *= 1.0f / s; }

    float SqrLength() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(SqrLength()); }
    // A zero vector gives non-finite components; callers pass non-zero vectors.
    Vector3 Normalized() const
    {
        const float f = 1.0f / Length();
        return Vector3(x * f, y * f, z * f);
    }
    Vector3& Normalize() { return *this = Normalized(); }

    bool IsZero() const { return _feqz(x) && _feqz(y) && _feqz(z); }
    bool IsEqual(const Vector3& b) const { return _feqz(x - b.x) && _feqz(y - b.y) && _feqz(z - b.z); }
    // The dot product in double precision, tested with the double zero rule.
    bool IsPerpendicular(const Vector3& b) const
    {
        return _feqz(static_cast<double>(x) * b.x + static_cast<double>(y) * b.y +
                     static_cast<double>(z) * b.z);
    }
    bool IsParallel(const Vector3& b) const;
    bool IsFinite() const { return _finite(x) && _finite(y) && _finite(z); }

    // Exact comparison (tests and change detection).
    bool operator==(const Vector3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const Vector3& b) const { return !(*this == b); }
};

inline constexpr Vector3 Vector3::Z{0.0f, 0.0f, 0.0f};

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3 operator*(const Vector3& a, float s) { return Vector3(a.x * s, a.y * s, a.z * s); }
inline Vector3 operator*(float s, const Vector3& a) { return Vector3(a.x * s, a.y * s, a.z * s); }
inline Vector3 operator/(const Vector3& a, float s) { return a * (1.0f / s); }

// Dot product.
inline float operator^(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Cross product.
inline Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Vector3 operator%(const Vector3& a, const Vector3& b) { return Cross(a, b); }

inline bool Vector3::IsParallel(const Vector3& b) const
{
    const float d = *this ^ b;
    return d * d + EPSILON >= (*this ^ *this) * (b ^ b);
}

static_assert(sizeof(Vector3) == 12);

} // namespace zephTypes
