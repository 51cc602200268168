// Quaternion (x, y, z, w): rotations of the key-frame tracks and transforms.
// p * q is the Hamilton product p (x) q; the matrix of a product satisfies
// M(r (x) q) = M(q) * M(r), so pre-multiplying by r applies r afterwards.
// Note that `q *= p` pre-multiplies: it sets q := p (x) q.
// Producers keep rotation quaternions unit length; nothing renormalises.
#pragma once

#include <cmath>

#include "core/types/Matrix33.h"
#include "core/types/Numeric.h"
#include "core/types/Vector3.h"

namespace zephTypes {

struct Quaternion {
    float x, y, z, w;

    // Left uninitialised, like a float.
    Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Quaternion(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    static const Quaternion I;

    Vector3 V() const { return Vector3(x, y, z); }

    // Unit axis u, angle a: (u sin(a/2), cos(a/2)).
    static Quaternion FromAxisAngle(const Vector3& u, float a)
    {
        float s, c;
        sincos(a * 0.5f, s, c);
        return Quaternion(u.x * s, u.y * s, u.z * s, c);
    }
    static Quaternion RotationX(float a)
    {
        float s, c;
        sincos(a * 0.5f, s, c);
        return Quaternion(s, 0, 0, c);
    }
    static Quaternion RotationY(float a)
    {
        float s, c;
        sincos(a * 0.5f, s, c);
        return Quaternion(0, s, 0, c);
    }
    static Quaternion RotationZ(float a)
    {
        float s, c;
        sincos(a * 0.5f, s, c);
        return Quaternion(0, 0, s, c);
    }
    // The rotation of the Euler triple: q(az) (x) q(el) (x) q(tw).
    static Quaternion FromEuler(float az, float el, float tw);
    // The rotation of a rotation matrix.
    static Quaternion FromMatrix(const Matrix33& m);

    // M(q): the matrix that rotates row vectors as q does.
    Matrix33 GetMatrix() const;

    Quaternion Conjugate() const { return Quaternion(-x, -y, -z, w); }

    // Pre-multiplies: q := p (x) q.
    Quaternion& operator*=(const Quaternion& p);

    static Quaternion Slerp(const Quaternion& q0, const Quaternion& q1, float t);
    static Quaternion Exp(const Vector3& v);
    static Vector3 Log(const Quaternion& q);
    // Inner control point of key q with neighbours a and b.
    static Quaternion SquadControl(const Quaternion& q, const Quaternion& a, const Quaternion& b);

    bool operator==(const Quaternion& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const Quaternion& b) const { return !(*this == b); }
};

inline constexpr Quaternion Quaternion::I{0, 0, 0, 1};

static_assert(sizeof(Quaternion) == 16);

// Dot product over all four components.
inline float operator^(const Quaternion& p, const Quaternion& q) { return p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w; }

// Hamilton product p (x) q.
inline Quaternion operator*(const Quaternion& p, const Quaternion& q)
{
    const Vector3 pv = p.V(), qv = q.V();
    const Vector3 v = qv * p.w + pv * q.w + Cross(pv, qv);
    return Quaternion(v, p.w * q.w - (pv ^ qv));
}

inline Quaternion operator*(const Quaternion& q, float s) { return Quaternion(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternion operator+(const Quaternion& p, const Quaternion& q)
{
    return Quaternion(p.x + q.x, p.y + q.y, p.z + q.z, p.w + q.w);
}

inline Quaternion& Quaternion::operator*=(const Quaternion& p) { return *this = p * *this; }

inline Quaternion Quaternion::FromEuler(float az, float el, float tw)
{
    float sa, ca, se, ce, st, ct;
    sincos(az * 0.5f, sa, ca);
    sincos(el * 0.5f, se, ce);
    sincos(tw * 0.5f, st, ct);
    return Quaternion(ce * sa * st + ca * se * ct,
                      ce * sa * ct - ca * se * st,
                      ce * ca * st - sa * se * ct,
                      sa * se * st + ce * ca * ct);
}

inline Matrix33 Quaternion::GetMatrix() const
{
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float xw = x * w, yw = y * w, zw = z * w;
    return Matrix33(1 - 2 * yy - 2 * zz, 2 * xy + 2 * zw, 2 * xz - 2 * yw,
                    2 * xy - 2 * zw, 1 - 2 * xx - 2 * zz, 2 * yz + 2 * xw,
                    2 * xz + 2 * yw, 2 * yz - 2 * xw, 1 - 2 * xx - 2 * yy);
}

inline Quaternion Quaternion::FromMatrix(const Matrix33& m)
{
    Quaternion q;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const double s = std::sqrt(static_cast<double>(trace) + 1.0);
        const float f = static_cast<float>(0.5 / s);
        q.w = static_cast<float>(s * 0.5);
        q.x = (m[1][2] - m[2][1]) * f;
        q.y = (m[2][0] - m[0][2]) * f;
        q.z = (m[0][1] - m[1][0]) * f;
        return q;
    }
    int i = 0;
    if (m[0][0] < m[1][1])
        i = 1;
    if (m[i][i] < m[2][2])
        i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float f = s == 0.0f ? 0.0f : 0.5f / s;
    float c[3];
    c[i] = s * 0.5f;
    c[j] = (m[i][j] + m[j][i]) * f;
    c[k] = (m[i][k] + m[k][i]) * f;
    q.x = c[0];
    q.y = c[1];
    q.z = c[2];
    q.w = (m[j][k] - m[k][j]) * f;
    return q;
}

inline Quaternion Quaternion::Slerp(const Quaternion& q0, const Quaternion& q1, float t)
{
    const float c = q0 ^ q1;
    float theta;
    if (c <= -1.0f)
        theta = PI_F;
    else if (c >= 1.0f)
        theta = 0.0f;
    else
        theta = std::acos(c);
    const float s = std::sin(theta);
    // No flip to the shorter arc: q0 ^ q1 < 0 takes the longer one.
    if (s <= EPSILON)
        return q0 * (1.0f - t) + q1 * t;
    return q0 * (std::sin((1.0f - t) * theta) / s) + q1 * (std::sin(t * theta) / s);
}

inline Quaternion Quaternion::Exp(const Vector3& v)
{
    const float theta = v.Length();
    float s, c;
    sincos(theta, s, c);
    const float k = _feqz(s) ? 1.0f : s / theta;
    return Quaternion(v * k, c);
}

inline Vector3 Quaternion::Log(const Quaternion& q)
{
    float theta;
    if (q.w <= -1.0f)
        theta = PI_F;
    else if (q.w >= 1.0f)
        theta = 0.0f;
    else
        theta = std::acos(q.w);
    const double s = std::sin(static_cast<double>(theta));
    const float k = _feqz(s) ? 1.0f : static_cast<float>(theta / s);
    return q.V() * k;
}

inline Quaternion Quaternion::SquadControl(const Quaternion& q, const Quaternion& a, const Quaternion& b)
{
    const Quaternion qc = q.Conjugate();
    const Vector3 sum = Log(qc * a) + Log(qc * b);
    return q * Exp(sum * -0.25f);
}

// Rotation about the unit axis u by the angle a, as a matrix.
inline Matrix33 AxisRotation(const Vector3& u, float a) { return Quaternion::FromAxisAngle(u, a).GetMatrix(); }

} // namespace zephTypes
