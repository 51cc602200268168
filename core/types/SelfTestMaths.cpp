// The start-up checks of the vector and plane types: the zero, equality,
// perpendicular and parallel tests, and the line where two planes meet.
#include <cmath>

#include "core/types/Line3.h"
#include "core/types/Numeric.h"
#include "core/types/Plane3.h"
#include "core/types/SelfTestChecks.h"
#include "core/types/Vector3.h"

namespace zephTypes {

void CheckVectors()
{
    const Vector3 a(0, 1, 0);
    const Vector3 b(1, 0, 0);
    const float ones = BitsFloat(0xFFFFFFFFu);
    const Vector3 nan(ones, ones, ones);

    SelfTestAssert(Vector3::Z.IsZero(), "Vector3::Z.IsZero()");
    SelfTestAssert(!a.IsZero(), "!a.IsZero()");
    SelfTestAssert(a.IsEqual(a), "a.IsEqual(a)");
    SelfTestAssert(!a.IsPerpendicular(a), "!a.IsPerpendicular(a)");
    SelfTestAssert(a.IsParallel(a), "a.IsParallel(a)");
    SelfTestAssert(a.IsFinite(), "a.IsFinite()");
    SelfTestAssert(!b.IsZero(), "!b.IsZero()");
    SelfTestAssert(!a.IsEqual(b), "!a.IsEqual(b)");
    SelfTestAssert(a.IsPerpendicular(b), "a.IsPerpendicular(b)");
    SelfTestAssert(!a.IsParallel(b), "!a.IsParallel(b)");
    SelfTestAssert(!nan.IsFinite(), "!nan.IsFinite()");
}

namespace {

// Dot product in double precision, for the double zero test.
double DotD(const Vector3& a, const Vector3& b)
{
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

} // namespace

void CheckPlaneIntersection()
{
    const Plane3 p1(Vector3(1, 1, 1) / std::sqrt(3.0f), 1.0f);
    const Plane3 p2(Vector3(2, 3, 4) / std::sqrt(29.0f), 5.0f);
    Line3 L = Intersect(p1, p2);

    SelfTestAssert(_feqz(DotD(L.Dir, p1.normal)), "_feqz(L.Dir^p1.normal)");
    SelfTestAssert(_feqz(DotD(L.Dir, p2.normal)), "_feqz(L.Dir^p2.normal)");
    SelfTestAssert(_feqz(p1.Distance(L.Pos)), "_feqz(p1.Distance(L.Pos))");
    SelfTestAssert(_feqz(p2.Distance(L.Pos)), "_feqz(p2.Distance(L.Pos))");

    // Another point of the line: from p2's point nearest the origin, along the
    // direction that stays in p2, until p1 is reached.
    const Vector3 q = p2.normal * p2.d;
    const Vector3 along = Cross(L.Dir, p2.normal);
    L.Pos = q + along * (p1.Distance(q) / (p1.normal ^ along));

    SelfTestAssert(_feqz(p1.Distance(L.Pos)), "_feqz(p1.Distance(L.Pos))");
    SelfTestAssert(_feqz(p2.Distance(L.Pos)), "_feqz(p2.Distance(L.Pos))");

    const Vector3 test(-8.57211f, -2.85341f, 13.1576f);
    SelfTestAssert(L.Diff(test).SqrLength() < EPSILON, "L.Diff(test).SqrLength()<EPSILON");
}

} // namespace zephTypes
