// Prints a table of random transforms, decompositions, interpolations and
// frustum tests computed by the type library in single precision, one record
// per line, for math_crosscheck.py to recompute independently with numpy.
//
// Usage: math_table [records per kind] [seed]
//
// Records (fields separated by blanks, floats printed with 9 digits):
//   E az el tw | q(4) | M(q)(9) | az' el' tw'          Euler -> quaternion -> matrix -> Euler
//   T <A> <B> p(3) | C.T(9) C.P(3) | C(p)(3) | inv.T(9) inv.P(3) | back(3)
//        where <X> = mode az el tw sx sy sz px py pz, C = A then B, inv = inverse of C,
//        back = C.BackTransformPoint (C(p))
//   S az el tw sx sy sz | R(9) | D(9)                    split of T = diag(s) * R(az, el, tw)
//   Q q0(4) q1(4) t | Slerp(4)
//   F fov minx miny maxx maxy near far <camera> p(3) | inside
//
// Transform modes: 0 Euler angles and a scale vector, 1 quaternion and a
// uniform scale (sx), 2 total matrix only, 3 viewing direction (tw ignored,
// no scale).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/types/DFrustum.h"
#include "core/types/DTransform.h"
#include "core/types/Quaternion.h"

using namespace zephTypes;

namespace {

// xorshift128: a fixed sequence on every platform.
struct Rng {
    uint32_t x = 123456789, y = 362436069, z = 521288629, w = 88675123;
    explicit Rng(uint32_t seed) { w ^= seed * 2654435761u; for (int i = 0; i < 16; ++i) Next(); }
    uint32_t Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        return w = w ^ (w >> 19) ^ t ^ (t >> 8);
    }
    float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
    int Pick(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

void Print(float v) { std::printf(" %.9g", static_cast<double>(v)); }
void Print(const Vector3& v) { Print(v.x), Print(v.y), Print(v.z); }
void Print(const Quaternion& q) { Print(q.x), Print(q.y), Print(q.z), Print(q.w); }
void Print(const Matrix33& m) { Print(m[0]), Print(m[1]), Print(m[2]); }

struct Params {
    int mode;
    float az, el, tw;
    Vector3 s, p;
};

Params RandomParams(Rng& r)
{
    Params a;
    a.mode = r.Pick(4);
    a.az = r.Uniform(-3.1f, 3.1f);
    a.el = r.Uniform(-1.4f, 1.4f);
    a.tw = a.mode == 3 ? 0.0f : r.Uniform(-1.5f, 4.6f);
    if (a.mode == 3)
        a.s = Vector3(1, 1, 1);
    else if (a.mode == 1)
        a.s = Vector3(1, 1, 1) * r.Uniform(0.3f, 3.0f);
    else
        a.s = Vector3(r.Uniform(0.3f, 3.0f), r.Uniform(0.3f, 3.0f), r.Uniform(0.3f, 3.0f));
    a.p = Vector3(r.Uniform(-10, 10), r.Uniform(-10, 10), r.Uniform(-10, 10));
    return a;
}

DTransform Build(const Params& a)
{
    DTransform t;
    switch (a.mode) {
    case 0:
        t.SetEuler(a.az, a.el, a.tw);
        t.SetScaleNU(a.s);
        break;
    case 1:
        t.SetQuat(Quaternion::FromEuler(a.az, a.el, a.tw));
        t.SetScale(a.s.x);
        break;
    case 2:
        t.SetMatrix(Matrix33::Diagonal(a.s.x, a.s.y, a.s.z) * Matrix33::FromEuler(a.az, a.el, a.tw));
        break;
    default:
        t.SetDirection(Vector3(std::sin(a.az) * std::cos(a.el), -std::sin(a.el), std::cos(a.az) * std::cos(a.el)));
        break;
    }
    t.MoveTo(a.p);
    return t;
}

void Print(const Params& a)
{
    std::printf(" %d", a.mode);
    Print(a.az), Print(a.el), Print(a.tw), Print(a.s), Print(a.p);
}

void EulerRecords(Rng& r, int n)
{
    for (int i = 0; i < n; ++i) {
        const float az = r.Uniform(-3.1f, 3.1f), el = r.Uniform(-1.45f, 1.45f), tw = r.Uniform(-1.5f, 4.6f);
        const Quaternion q = Quaternion::FromEuler(az, el, tw);
        const Matrix33 m = q.GetMatrix();
        float a, e, t;
        m.GetEuler(a, e, t);
        std::printf("E");
        Print(az), Print(el), Print(tw), Print(q), Print(m), Print(a), Print(e), Print(t);
        std::printf("\n");
    }
}

void TransformRecords(Rng& r, int n)
{
    for (int i = 0; i < n; ++i) {
        const Params pa = RandomParams(r), pb = RandomParams(r);
        const Vector3 p(r.Uniform(-5, 5), r.Uniform(-5, 5), r.Uniform(-5, 5));
        DTransform c;
        c.Combine(Build(pa), Build(pb));
        DTransform inv;
        inv.SetInverse(c);
        const Vector3 cp = c.TransformPoint(p);
        std::printf("T");
        Print(pa), Print(pb), Print(p);
        Print(c.GetTotalMatrix()), Print(c.GetPosition()), Print(cp);
        Print(inv.GetTotalMatrix()), Print(inv.GetPosition()), Print(c.BackTransformPoint(cp));
        std::printf("\n");
    }
}

void SplitRecords(Rng& r, int n)
{
    for (int i = 0; i < n; ++i) {
        const float az = r.Uniform(-3.1f, 3.1f), el = r.Uniform(-1.4f, 1.4f), tw = r.Uniform(-1.5f, 4.6f);
        Vector3 s(r.Uniform(0.3f, 3), r.Uniform(0.3f, 3), r.Uniform(0.3f, 3));
        switch (i % 4) {
        case 1: s = Vector3(s.x, s.x, s.x); break; // uniform
        case 2: s[r.Pick(3)] *= -1; break;         // mirrored
        default: break;
        }
        DTransform t;
        t.SetMatrix(Matrix33::Diagonal(s.x, s.y, s.z) * Matrix33::FromEuler(az, el, tw));
        const Matrix33 rot = t.GetRotationMatrix();
        std::printf("S");
        Print(az), Print(el), Print(tw), Print(s), Print(rot), Print(t.GetDeformationMatrix());
        std::printf("\n");
    }
}

void SlerpRecords(Rng& r, int n)
{
    for (int i = 0; i < n; ++i) {
        const Quaternion q0 = Quaternion::FromEuler(r.Uniform(-3, 3), r.Uniform(-1.4f, 1.4f), r.Uniform(-3, 3));
        Quaternion q1 = Quaternion::FromEuler(r.Uniform(-3, 3), r.Uniform(-1.4f, 1.4f), r.Uniform(-3, 3));
        if (i % 5 == 0) // close together
            q1 = q0 * Quaternion::FromAxisAngle(Vector3(0.6f, 0.8f, 0), r.Uniform(-0.05f, 0.05f));
        const float t = r.Uniform(0, 1);
        std::printf("Q");
        Print(q0), Print(q1), Print(t), Print(Quaternion::Slerp(q0, q1, t));
        std::printf("\n");
    }
}

void FrustumRecords(Rng& r, int n)
{
    for (int i = 0; i < n; ++i) {
        const float fov = r.Uniform(20, 120);
        const DRect<float> rect(r.Uniform(-2, -0.5f), r.Uniform(-1.5f, -0.5f), r.Uniform(0.5f, 2), r.Uniform(0.5f, 1.5f));
        const float nearD = r.Uniform(0.1f, 2), farD = r.Uniform(20, 200);
        const Params cam = RandomParams(r);
        DFrustum f;
        f.SetNearPlane(nearD);
        f.SetFarPlane(farD);
        f.CreatePerspective(fov, rect);
        const DTransform t = Build(cam);
        f.Transform(t);
        for (int k = 0; k < 8; ++k) {
            // Points around the camera's view, in camera space, then moved.
            const Vector3 local(r.Uniform(-60, 60), r.Uniform(-40, 40), r.Uniform(-5, farD * 1.2f));
            const Vector3 p = t.TransformPoint(local);
            std::printf("F");
            Print(fov), Print(rect.minx), Print(rect.miny), Print(rect.maxx), Print(rect.maxy), Print(nearD),
                Print(farD);
            Print(cam), Print(p);
            std::printf(" %d\n", f.CheckVector(p) ? 1 : 0);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
    Rng r(seed);
    EulerRecords(r, n);
    TransformRecords(r, n);
    SplitRecords(r, n);
    SlerpRecords(r, n);
    FrustumRecords(r, n);
    return 0;
}
