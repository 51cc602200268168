// Matrix33: row-major 3x3 matrix for row vectors, p' = p * M. The rows of a
// rotation matrix are the images of the local axes in the parent frame:
// row 0 right, row 1 up, row 2 the viewing direction. Applying A and then B
// is A * B. Euler angles (azimuth about Y, elevation about X, twist about Z)
// give R = Rz(twist) * Rx(elevation) * Ry(azimuth).
#pragma once

#include <cmath>

#include "core/types/Numeric.h"
#include "core/types/Vector3.h"

namespace zephTypes {

inline constexpr float PI_F = 3.14159265358979f;   // 3.1415927f
inline constexpr float HALF_PI_F = 1.57079632679f; // 1.5707964f

struct Matrix33 {
    // Rows; m[i][j] is row i, column j.
    Vector3 m[3];

    // Left uninitialised, like a float.
    Matrix33() = default;
    constexpr Matrix33(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                       float m22)
        : m{Vector3(m00, m01, m02), Vector3(m10, m11, m12), Vector3(m20, m21, m22)}
    {
    }
    constexpr Matrix33(const Vector3& r0, const Vector3& r1, const Vector3& r2) : m{r0, r1, r2} {}

    static const Matrix33 I;

    Vector3& operator[](int i) { return m[i]; }
    const Vector3& operator[](int i) const { return m[i]; }

    static Matrix33 Diagonal(float a, float b, float c) { return Matrix33(a, 0, 0, 0, b, 0, 0, 0, c); }

    // Axis rotations (angles in radians).
    static Matrix33 RotationX(float a)
    {
        float s, c;
        sincos(a, s, c);
        return Matrix33(1, 0, 0, 0, c, s, 0, -s, c);
    }
    static Matrix33 RotationY(float a)
    {
        float s, c;
        sincos(a, s, c);
        return Matrix33(c, 0, -s, 0, 1, 0, s, 0, c);
    }
    static Matrix33 RotationZ(float a)
    {
        float s, c;
        sincos(a, s, c);
        return Matrix33(c, s, 0, -s, c, 0, 0, 0, 1);
    }
    // R = Rz(tw) * Rx(el) * Ry(az).
    static Matrix33 FromEuler(float az, float el, float tw);

    // In-place right products A <- A * Rx(a), A * Ry(a), A * Rz(a).
    Matrix33& RotateX(float a);
    Matrix33& RotateY(float a);
    Matrix33& RotateZ(float a);

    Matrix33& operator*=(const Matrix33& b);
    // A <- A * B^T.
    Matrix33& MulTransposed(const Matrix33& b);
    Matrix33& operator*=(float s)
    {
        for (auto& r : m)
            r *= s;
        return *this;
    }
    // Every element multiplied by 1/s.
    Matrix33& operator/=(float s) { return *this *= 1.0f / s; }

    Matrix33 Transposed() const
    {
        return Matrix33(m[0].x, m[1].x, m[2].x, m[0].y, m[1].y, m[2].y, m[0].z, m[1].z, m[2].z);
    }
    Matrix33& Transpose() { return *this = Transposed(); }

    // (row 0 x row 1) ^ row 2.
    float Determinant() const { return Cross(m[0], m[1]) ^ m[2]; }
    // The adjugate divided by the determinant; the adjugate itself when the
    // determinant is exactly 0 (no error is reported).
    Matrix33 Inverse() const;
    Matrix33& Invert() { return *this = Inverse(); }

    // Each row multiplied by 1 / its length (a zero row gives non-finite values).
    Matrix33& NormalizeRows()
    {
        for (auto& r : m)
            r.Normalize();
        return *this;
    }

    // The pairwise row dot products, in double precision, are nearly zero.
    bool RowsOrthogonal() const
    {
        return m[0].IsPerpendicular(m[1]) && m[0].IsPerpendicular(m[2]) && m[1].IsPerpendicular(m[2]);
    }
    // |row|^2 - 1 is nearly zero for every row.
    bool RowsUnit() const
    {
        return _feqz(m[0].SqrLength() - 1.0f) && _feqz(m[1].SqrLength() - 1.0f) && _feqz(m[2].SqrLength() - 1.0f);
    }
    // Determinant >= 0 (false for NaN).
    bool IsNotReflection() const { return Determinant() >= 0.0f; }

    // Every nearly-zero element becomes exactly 0.
    Matrix33& SnapToZero()
    {
        for (auto& r : m)
            for (int j = 0; j < 3; ++j)
                if (_feqz(r[j]))
                    r[j] = 0.0f;
        return *this;
    }

    // Converts a rotation matrix (rows right, up, direction) to Euler angles;
    // tw lies in [-pi/2, 3pi/2).
    void GetEuler(float& az, float& el, float& tw) const;

    bool operator==(const Matrix33& b) const { return m[0] == b.m[0] && m[1] == b.m[1] && m[2] == b.m[2]; }
    bool operator!=(const Matrix33& b) const { return !(*this == b); }
};

inline constexpr Matrix33 Matrix33::I{1, 0, 0, 0, 1, 0, 0, 0, 1};

static_assert(sizeof(Matrix33) == 36);

// v * A.
inline Vector3 operator*(const Vector3& v, const Matrix33& a)
{
    return Vector3(v.x * a.m[0].x + v.y * a.m[1].x + v.z * a.m[2].x,
                   v.x * a.m[0].y + v.y * a.m[1].y + v.z * a.m[2].y,
                   v.x * a.m[0].z + v.y * a.m[1].z + v.z * a.m[2].z);
}
inline Vector3& operator*=(Vector3& v, const Matrix33& a) { return v = v * a; }

// v * A^T: applies the inverse of a rotation.
inline Vector3 MulTransposed(const Vector3& v, const Matrix33& a)
{
    return Vector3(a.m[0] ^ v, a.m[1] ^ v, a.m[2] ^ v);
}

inline Matrix33 operator*(const Matrix33& a, const Matrix33& b)
{
    Matrix33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// A * B^T.
inline Matrix33 MulTransposed(const Matrix33& a, const Matrix33& b)
{
    Matrix33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[j][0] + a.m[i][1] * b.m[j][1] + a.m[i][2] * b.m[j][2];
    return r;
}

inline Matrix33 operator*(const Matrix33& a, float s)
{
    Matrix33 r(a);
    return r *= s;
}
inline Matrix33 operator/(const Matrix33& a, float s) { return a * (1.0f / s); }

inline Matrix33& Matrix33::operator*=(const Matrix33& b) { return *this = *this * b; }
inline Matrix33& Matrix33::MulTransposed(const Matrix33& b) { return *this = zephTypes::MulTransposed(*this, b); }

inline Matrix33& Matrix33::RotateX(float a)
{
    float s, c;
    sincos(a, s, c);
    for (auto& r : m) {
        const float y = r.y, z = r.z;
        r.y = y * c - z * s;
        r.z = y * s + z * c;
    }
    return *this;
}

inline Matrix33& Matrix33::RotateY(float a)
{
    float s, c;
    sincos(a, s, c);
    for (auto& r : m) {
        const float x = r.x, z = r.z;
        r.x = x * c + z * s;
        r.z = z * c - x * s;
    }
    return *this;
}

inline Matrix33& Matrix33::RotateZ(float a)
{
    float s, c;
    sincos(a, s, c);
    for (auto& r : m) {
        const float x = r.x, y = r.y;
        r.x = x * c - y * s;
        r.y = x * s + y * c;
    }
    return *this;
}

inline Matrix33 Matrix33::FromEuler(float az, float el, float tw)
{
    return RotationZ(tw) * RotationX(el) * RotationY(az);
}

inline Matrix33 Matrix33::Inverse() const
{
    const Vector3& a = m[0];
    const Vector3& b = m[1];
    const Vector3& c = m[2];
    // Columns of the inverse are the cross products of the rows.
    Matrix33 adj(b.y * c.z - b.z * c.y, a.z * c.y - a.y * c.z, a.y * b.z - a.z * b.y,
                 b.z * c.x - b.x * c.z, a.x * c.z - a.z * c.x, a.z * b.x - a.x * b.z,
                 b.x * c.y - b.y * c.x, a.y * c.x - a.x * c.y, a.x * b.y - a.y * b.x);
    const float det = a.x * adj.m[0].x + a.y * adj.m[1].x + a.z * adj.m[2].x;
    if (det == 0.0f)
        return adj;
    return adj *= 1.0f / det;
}

inline void Matrix33::GetEuler(float& az, float& el, float& tw) const
{
    const Vector3& right = m[0];
    const Vector3& up = m[1];
    const Vector3& dir = m[2];
    const float s = dir.y;
    if (s <= -1.0f)
        el = HALF_PI_F;
    else if (s >= 1.0f)
        el = -HALF_PI_F;
    else
        el = -std::asin(s);
    az = std::atan2(dir.x, dir.z);
    float sa, ca;
    sincos(az, sa, ca);
    // The up vector the triple would have without twist.
    const Vector3 u(-sa * dir.y, std::cos(el), -ca * dir.y);
    const float t = right ^ u;
    if (t <= -1.0f)
        tw = -HALF_PI_F;
    else if (t >= 1.0f)
        tw = HALF_PI_F;
    else
        tw = std::asin(t);
    if ((up ^ u) < 0.0f)
        tw = PI_F - tw;
}

} // namespace zephTypes
