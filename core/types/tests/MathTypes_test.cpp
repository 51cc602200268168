// Vectors, matrices, quaternions, planes, lines, colours and rectangles:
// conventions (left-handed, row vectors, Rz * Rx * Ry), worked examples and
// round trips, plus the start-up checks of vectors and plane intersection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/types/Color.h"
#include "core/types/DRect.h"
#include "core/types/Line3.h"
#include "core/types/Matrix33.h"
#include "core/types/Plane3.h"
#include "core/types/Quaternion.h"
#include "core/types/SelfTestChecks.h"
#include "core/types/Vector3.h"
#include "core/types/tests/MathTestHelpers.h"

using namespace zephTypes;
using zephTypes::testing::Near;
using zephTypes::testing::SameRotation;

namespace {

// A full exponent with a non-zero fraction is a NaN; with a zero fraction it is infinity.
const float kNaN = BitsFloat(0x7FC00000u);
const float kInf = BitsFloat(0x7F800000u);

// These types can be copied as raw bytes. Giving one of them its own copy constructor or
// destructor stops the build here.
static_assert(std::is_trivially_copyable_v<Vector3> && std::is_trivially_copyable_v<Matrix33> &&
              std::is_trivially_copyable_v<Quaternion> && std::is_trivially_copyable_v<Plane3> &&
              std::is_trivially_copyable_v<Line3>);

TEST(MathVector, PredicatesFollowTheZeroRule)
{
    // The zero vector counts as both perpendicular and parallel to a finite vector, while a NaN
    // makes each predicate false. The two near-parallel rows bracket the tolerance: their cross
    // products have lengths 0.001 and 0.01, with squares 1e-6 and 1e-4 on either side of the zero
    // limit.
    const struct {
        const char* name;
        Vector3 a, b;
        bool zero, equal, perpendicular, parallel, finite;
    } cases[] = {
        {"zero constant", Vector3::Z, Vector3::Z, true, true, true, true, true},
        {"y with itself", {0, 1, 0}, {0, 1, 0}, false, true, false, true, true},
        {"y and x", {0, 1, 0}, {1, 0, 0}, false, false, true, false, true},
        // 1.5e-5 has exponent field 110, 1.6e-5 has 111.
        {"1.5e-5 counts as zero", {1.5e-5f, -1.5e-5f, 0}, Vector3::Z, true, true, true, true, true},
        {"1.6e-5 does not", {1.6e-5f, 0, 0}, Vector3::Z, false, false, true, true, true},
        {"opposite directions", {1, 2, 3}, {-2, -4, -6}, false, false, false, true, true},
        {"nearly parallel", {1, 0, 0}, {1, 0.001f, 0}, false, false, false, true, true},
        {"not parallel", {1, 0, 0}, {1, 0.01f, 0}, false, false, false, false, true},
        {"NaN component", {kNaN, 0, 0}, {0, 0, 0}, false, false, false, false, false},
        {"infinite component", {0, kInf, 0}, {0, 0, 0}, false, false, false, false, false}, // inf * 0 is NaN
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.IsZero(), c.zero);
        EXPECT_EQ(c.a.IsEqual(c.b), c.equal);
        EXPECT_EQ(c.a.IsPerpendicular(c.b), c.perpendicular);
        EXPECT_EQ(c.a.IsParallel(c.b), c.parallel);
        EXPECT_EQ(c.a.IsFinite(), c.finite);
    }
}

TEST(MathVector, DotCrossAndLength)
{
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_EQ(Cross(x, y), z);
    EXPECT_EQ(Cross(y, z), x);
    EXPECT_EQ(Cross(z, x), y);
    // % is the cross product: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4). ^ is the dot product, 4 + 10 + 18
    // = 32. In C++ ^ binds more loosely than + and the comparisons, so it needs parentheses in
    // larger expressions.
    EXPECT_EQ(Vector3(1, 2, 3) % Vector3(4, 5, 6), Vector3(-3, 6, -3));
    EXPECT_EQ(Vector3(1, 2, 3) ^ Vector3(4, 5, 6), 32.0f);
    EXPECT_EQ(Vector3(3, 4, 12).Length(), 13.0f);
    EXPECT_TRUE(Near(Vector3(3, 4, 12).Normalized(), Vector3(3 / 13.f, 4 / 13.f, 12 / 13.f), 1e-7f));
    // Normalizing has no special case for zero length: the result is not finite, and a caller that
    // may hold a zero vector has to test first.
    EXPECT_FALSE(Vector3::Z.Normalized().IsFinite());
}

TEST(MathMatrix, AxisRotationsTurnTheAxesAsTheConventionSays)
{
    const float h = HALF_PI_F;
    // Vectors are rows and stand on the left of the matrix, so the image of X, Y or Z is simply
    // row 0, 1 or 2. The last case turns by 120 degrees about the diagonal, which moves X to Y.
    const struct {
        const char* name;
        Matrix33 m;
        Vector3 in, out;
    } cases[] = {
        {"azimuth turns forward toward +X", Matrix33::RotationY(h), {0, 0, 1}, {1, 0, 0}},
        {"azimuth turns right toward -Z", Matrix33::RotationY(h), {1, 0, 0}, {0, 0, -1}},
        {"elevation turns forward down", Matrix33::RotationX(h), {0, 0, 1}, {0, -1, 0}},
        {"elevation turns up toward +Z", Matrix33::RotationX(h), {0, 1, 0}, {0, 0, 1}},
        {"twist turns right up", Matrix33::RotationZ(h), {1, 0, 0}, {0, 1, 0}},
        {"twist turns up toward -X", Matrix33::RotationZ(h), {0, 1, 0}, {-1, 0, 0}},
        {"axis rotation about Y is the azimuth", AxisRotation({0, 1, 0}, h), {0, 0, 1}, {1, 0, 0}},
        {"axis rotation about X is the elevation", AxisRotation({1, 0, 0}, h), {0, 0, 1}, {0, -1, 0}},
        {"a third turn about the diagonal", AxisRotation(Vector3(1, 1, 1).Normalized(), 2 * PI_F / 3), {1, 0, 0},
         {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Near(c.in * c.m, c.out, 1e-6f));
        // v * M^T undoes a rotation.
        EXPECT_TRUE(Near(MulTransposed(c.out, c.m), c.in, 1e-6f));
    }
}

TEST(MathMatrix, InPlaceRotationsAreRightProducts)
{
    // Scaling the columns unequally leaves rows that are neither unit nor orthogonal. A product in
    // the wrong order, or a transpose taken for an inverse, then gives a visibly different matrix.
    const Matrix33 a = Matrix33::FromEuler(0.3f, -0.7f, 1.1f) * Matrix33::Diagonal(1, 2, 3);
    Matrix33 m = a;
    EXPECT_TRUE(Near(m.RotateX(0.4f), a * Matrix33::RotationX(0.4f), 1e-6f));
    // Each in-place call changes m, so it is set back to a before the next one.
    m = a;
    EXPECT_TRUE(Near(m.RotateY(0.4f), a * Matrix33::RotationY(0.4f), 1e-6f));
    m = a;
    EXPECT_TRUE(Near(m.RotateZ(0.4f), a * Matrix33::RotationZ(0.4f), 1e-6f));
    m = a;
    EXPECT_TRUE(Near(m.MulTransposed(a), MulTransposed(a, a), 0));
    EXPECT_TRUE(Near(MulTransposed(a, a), a * a.Transposed(), 1e-6f));
    m = a;
    m *= a;
    EXPECT_TRUE(Near(m, a * a, 0));
    // Halving is exact in binary floating point, so both forms must agree without any tolerance.
    EXPECT_TRUE(Near(a / 2.0f, a * 0.5f, 0));
    EXPECT_EQ(a.Transposed().Transposed(), a);
}

TEST(MathMatrix, InverseAndTheSingularAdjugate)
{
    // The determinant is 26.5625, far from zero, so the inverse is accurate enough for both
    // products to reach the identity within 1e-6.
    const Matrix33 a(2, -1, 0.5f, 0.25f, 3, 1, -1, 0.5f, 4);
    EXPECT_TRUE(Near(a * a.Inverse(), Matrix33::I, 1e-6f));
    EXPECT_TRUE(Near(a.Inverse() * a, Matrix33::I, 1e-6f));
    Matrix33 b = a;
    EXPECT_EQ(b.Invert(), a.Inverse());

    // Determinant exactly 0: the adjugate comes back unscaled, no error.
    const Matrix33 singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
    // Row 1 is twice row 0. The result is an ordinary finite matrix, for example 4*1 - 6*0 = 4 in
    // its first element, so a caller that must notice a singular input has to look at the
    // determinant.
    EXPECT_EQ(singular.Determinant(), 0.0f);
    EXPECT_EQ(singular.Inverse(), Matrix33(4, -2, 0, -2, 1, 0, 0, 0, 0));
}

TEST(MathMatrix, RowTests)
{
    const Matrix33 r = Matrix33::FromEuler(0.5f, 0.2f, -0.3f);
    // A pure rotation needs all three answers to be true: the mirror has orthogonal unit rows and
    // fails just the reflection test. Diagonal on the left scales whole rows and keeps them
    // orthogonal; on the right it would not. The shear has determinant 1, so it is no reflection.
    const struct {
        const char* name;
        Matrix33 m;
        bool orthogonal, unit, notReflection;
    } cases[] = {
        {"identity", Matrix33::I, true, true, true},
        {"rotation", r, true, true, true},
        {"uniform scale", Matrix33::Diagonal(2, 2, 2), true, false, true},
        {"mirror", Matrix33::Diagonal(1, 1, -1), true, true, false},
        {"scaled rotation", Matrix33::Diagonal(1, 2, 3) * r, true, false, true},
        {"shear", Matrix33(1, 0.5f, 0, 0, 1, 0, 0, 0, 1), false, false, true},
        {"NaN", Matrix33(kNaN, 0, 0, 0, 1, 0, 0, 0, 1), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m.RowsOrthogonal(), c.orthogonal);
        EXPECT_EQ(c.m.RowsUnit(), c.unit);
        EXPECT_EQ(c.m.IsNotReflection(), c.notReflection);
    }

    Matrix33 m(1e-6f, 2, -1.5e-5f, 1, 1.6e-5f, 0, 0, 0, 1);
    // Each element is judged alone by the zero rule: 1e-6 and -1.5e-5 become 0, while 1.6e-5 is
    // just large enough to stay.
    m.SnapToZero();
    EXPECT_EQ(m, Matrix33(0, 2, 0, 1, 1.6e-5f, 0, 0, 0, 1));
    Matrix33 n(3, 0, 4, 0, 2, 0, 0, 0, 0.5f);
    // Rows are scaled separately: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    EXPECT_TRUE(Near(n.NormalizeRows(), Matrix33(0.6f, 0, 0.8f, 0, 1, 0, 0, 0, 1), 1e-7f));
}

TEST(MathEuler, WorkedExamplesAndTheRowsOfTheTriple)
{
    const float h = HALF_PI_F;
    // The expected vectors are rows 0, 1 and 2 of the matrix: right, up and forward. A positive
    // elevation points forward down, a negative one up.
    const struct {
        float az, el, tw;
        Vector3 right, up, dir;
    } cases[] = {
        {h, 0, 0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {0, h, 0, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {0, 0, h, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {0, -h, 0, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.az << " " << c.el << " " << c.tw);
        const Matrix33 r = Matrix33::FromEuler(c.az, c.el, c.tw);
        EXPECT_TRUE(Near(r[0], c.right, 1e-6f));
        EXPECT_TRUE(Near(r[1], c.up, 1e-6f));
        EXPECT_TRUE(Near(r[2], c.dir, 1e-6f));
    }

    // The closed-form rows for any triple.
    for (float az : {-2.5f, 0.4f, 3.0f})
        for (float el : {-1.2f, 0.3f})
            for (float tw : {-0.8f, 0.0f, 2.0f}) {
                const Matrix33 r = Matrix33::FromEuler(az, el, tw);
                const Vector3 dir(std::sin(az) * std::cos(el), -std::sin(el), std::cos(az) * std::cos(el));
                // right0 and up0 are the first two rows at zero twist. With row vectors the twist
                // acts first, so it mixes these two by its sine and cosine and leaves dir
                // untouched.
                const Vector3 right0(std::cos(az), 0, -std::sin(az));
                const Vector3 up0(std::sin(az) * std::sin(el), std::cos(el), std::cos(az) * std::sin(el));
                EXPECT_TRUE(Near(r[2], dir, 1e-6f));
                EXPECT_TRUE(Near(r[0], right0 * std::cos(tw) + up0 * std::sin(tw), 1e-6f));
                EXPECT_TRUE(Near(r[1], right0 * -std::sin(tw) + up0 * std::cos(tw), 1e-6f));
            }
}

// Euler -> quaternion -> matrix -> Euler over the ranges where the angles are
// unique: az in (-pi, pi], el in (-pi/2, pi/2), tw in [-pi/2, 3pi/2).
TEST(MathEuler, RoundTripThroughQuaternionAndMatrix)
{
    // The samples come close to the limits but stay inside them. Beyond a limit the matrix would
    // give back an equivalent triple, and comparing angle by angle would fail although the
    // rotation is right.
    const float azs[] = {-3.1f, -1.7f, -0.2f, 0.0f, 0.9f, 2.4f, 3.14f};
    const float els[] = {-1.45f, -0.6f, 0.0f, 0.35f, 1.2f};
    const float tws[] = {-1.5f, -0.7f, 0.0f, 1.0f, 2.5f, 4.6f};
    for (float az : azs)
        for (float el : els)
            for (float tw : tws) {
                SCOPED_TRACE(::testing::Message() << az << " " << el << " " << tw);
                const Quaternion q = Quaternion::FromEuler(az, el, tw);
                // The closed form is q(az) (x) q(el) (x) q(tw).
                const Quaternion product =
                    Quaternion::RotationY(az) * Quaternion::RotationX(el) * Quaternion::RotationZ(tw);
                EXPECT_TRUE(SameRotation(q, product, 1e-6f));
                EXPECT_NEAR(q ^ q, 1.0f, 1e-6f);

                const Matrix33 m = q.GetMatrix();
                EXPECT_TRUE(Near(m, Matrix33::FromEuler(az, el, tw), 2e-6f));
                // The matrix is the same for q and -q, so the sign of the recovered quaternion is
                // not fixed and has to be ignored.
                EXPECT_TRUE(SameRotation(Quaternion::FromMatrix(m), q, 2e-6f));

                float a, e, t;
                m.GetEuler(a, e, t);
                // The angle tolerance is wider than the matrix one because the elements that carry
                // azimuth and twist are scaled by cos(el). At el = -1.45 that is about 0.12, so a
                // rounding error grows roughly eightfold.
                EXPECT_NEAR(a, az, 2e-4f);
                EXPECT_NEAR(e, el, 2e-4f);
                EXPECT_NEAR(t, tw, 2e-4f);
            }
}

TEST(MathEuler, MatrixToEulerClampsAtThePoles)
{
    // Looking straight down: el = +pi/2 exactly, whatever rounding gave.
    Matrix33 down(1, 0, 0, 0, 0, 1, 0, -1.0000001f, 0);
    float az, el, tw;
    // The middle element of the last row is -sin(el). Here it asks for a sine of 1.0000001, whose
    // arcsine would be NaN without the clamp.
    down.GetEuler(az, el, tw);
    EXPECT_EQ(el, HALF_PI_F);
    Matrix33 up(1, 0, 0, 0, 0, -1, 0, 1, 0);
    up.GetEuler(az, el, tw);
    EXPECT_EQ(el, -HALF_PI_F);
    // At a pole azimuth and twist turn about the same line, so many pairs describe this matrix; 0
    // and 0 are the ones expected here.
    EXPECT_EQ(az, 0.0f);
    EXPECT_EQ(tw, 0.0f);
    // Upside down (twist pi) comes back in [-pi/2, 3pi/2).
    Matrix33::FromEuler(0.3f, 0.2f, PI_F).GetEuler(az, el, tw);
    EXPECT_NEAR(tw, PI_F, 1e-5f);
}

TEST(MathQuaternion, ProductConventions)
{
    // (1, 2, 2) has length 3, so the axis is unit. The two rotations have different axes and do
    // not commute, which lets the checks below tell the orders apart.
    const Quaternion p = Quaternion::FromAxisAngle(Vector3(1, 2, 2) / 3.0f, 0.8f);
    const Quaternion q = Quaternion::FromEuler(0.4f, -0.3f, 1.2f);
    // Pre-multiplying by r applies r after q.
    EXPECT_TRUE(Near((p * q).GetMatrix(), q.GetMatrix() * p.GetMatrix(), 1e-6f));
    // `q *= p` is q := p (x) q, not q (x) p.
    Quaternion r = q;
    r *= p;
    EXPECT_EQ(r, p * q);
    // The coarse tolerance makes this a real difference between the two orders, not rounding.
    EXPECT_FALSE(SameRotation(r, q * p, 1e-3f));
    // The conjugate inverts a unit quaternion.
    EXPECT_TRUE(SameRotation(q * q.Conjugate(), Quaternion::I, 1e-6f));
    EXPECT_EQ(Quaternion::RotationY(0.5f), Quaternion::FromAxisAngle({0, 1, 0}, 0.5f));
}

TEST(MathQuaternion, FromMatrixTakesEveryBranch)
{
    // The trace of a rotation is 1 + 2cos(angle): about 2.76 for the first case and -1 for a half
    // turn. Near a half turn w is close to 0 and cannot serve as a divisor, so the largest of x, y
    // and z has to be used instead, and the axes make each of them dominant in turn.
    const struct {
        const char* name;
        Vector3 axis;
        float angle;
    } cases[] = {
        {"positive trace", {0, 1, 0}, 0.5f},
        {"half turn about X", {1, 0, 0}, PI_F},
        {"half turn about Y", {0, 1, 0}, PI_F},
        {"half turn about Z", {0, 0, 1}, PI_F},
        {"large turn about X and Y", Vector3(1, 1, 0).Normalized(), 3.0f},
        {"large turn about Y and Z", Vector3(0, -1, 1).Normalized(), 2.9f},
        {"large turn, mostly Z", Vector3(0.2f, 0.3f, 1).Normalized(), 3.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Quaternion q = Quaternion::FromAxisAngle(c.axis, c.angle);
        const Quaternion back = Quaternion::FromMatrix(q.GetMatrix());
        EXPECT_TRUE(SameRotation(back, q, 1e-6f));
    }
}

TEST(MathQuaternion, SlerpBranches)
{
    const Quaternion id = Quaternion::I;
    // c = 1, theta = 0: the linear branch gives the identity.
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(id, id, 0.3f), id, 1e-7f));
    // q1 = -q0: theta = pi, linear branch, (1 - 2t) q0.
    const Quaternion q0 = Quaternion::FromEuler(0.3f, 0.2f, 0.1f);
    const Quaternion r = Quaternion::Slerp(q0, q0 * -1.0f, 0.25f);
    EXPECT_TRUE(SameRotation(r, q0 * 0.5f, 1e-6f));
    // The comparison above ignores sign and would accept -0.5 q0 as well; the dot product settles
    // it. It also shows that the result has length 0.5, so this branch does not normalize.
    EXPECT_NEAR(r ^ q0, 0.5f, 1e-6f);
    // Half way between two turns about Y.
    const Quaternion half = Quaternion::Slerp(Quaternion::RotationY(0.2f), Quaternion::RotationY(1.0f), 0.5f);
    EXPECT_TRUE(SameRotation(half, Quaternion::RotationY(0.6f), 1e-6f));
    // No flip to the shorter arc: with the negated end the long way is taken.
    const Quaternion longWay = Quaternion::Slerp(id, Quaternion::RotationY(0.2f) * -1.0f, 0.5f);
    // The negated end is pi - 0.1 away on the unit sphere, so the midpoint has w = sin(0.05),
    // about 0.05. Flipping to the shorter arc would give cos(0.05), about 0.999.
    EXPECT_NEAR(longWay.w, std::sin(0.05f), 1e-4f);
}

TEST(MathQuaternion, ExpLogAndSquad)
{
    // No rotation has no axis, and the general formula would divide 0 by 0 here. Exact results are
    // required in both directions.
    EXPECT_EQ(Quaternion::Log(Quaternion::I), Vector3::Z);
    EXPECT_EQ(Quaternion::Exp(Vector3::Z), Quaternion::I);
    // Log is half the angle times the axis.
    EXPECT_TRUE(Near(Quaternion::Log(Quaternion::RotationY(0.8f)), Vector3(0, 0.4f, 0), 1e-6f));
    // The samples include half angles of 1.5 and 0.0005, the second with a sine small enough to
    // show a loss of precision in the division.
    for (const Quaternion& q : {Quaternion::FromEuler(0.3f, -1.0f, 2.0f), Quaternion::RotationX(3.0f),
                                Quaternion::FromAxisAngle(Vector3(1, 1, 1).Normalized(), 0.001f)}) {
        EXPECT_TRUE(SameRotation(Quaternion::Exp(Quaternion::Log(q)), q, 2e-6f));
    }

    // Keys evenly spaced about one axis: the control point is the key itself.
    const Quaternion q = Quaternion::RotationY(0.5f);
    // The neighbours lie 0.3 to either side of the key, so their logarithms relative to it are
    // -0.15 and +0.15 along Y and cancel.
    EXPECT_TRUE(SameRotation(
        Quaternion::SquadControl(q, Quaternion::RotationY(0.2f), Quaternion::RotationY(0.8f)), q, 1e-6f));
    // The order of the neighbours does not matter.
    const Quaternion a = Quaternion::FromEuler(0.1f, 0.5f, -0.2f), b = Quaternion::FromEuler(1.0f, -0.3f, 0.4f);
    const Quaternion k = Quaternion::FromEuler(0.6f, 0.1f, 0.0f);
    EXPECT_TRUE(SameRotation(Quaternion::SquadControl(k, a, b), Quaternion::SquadControl(k, b, a), 1e-6f));
}

TEST(MathPlaneLine, DistanceSignsAndNearestPoint)
{
    // The distance is the plane constant minus the dot product with the normal: 2 - 0 = 2 for the
    // first point and 2 - 3 = -1 for the second. A point on the plane, at distance 0, counts as
    // inside.
    const Plane3 p(Vector3(0, 1, 0), 2);
    EXPECT_EQ(p.Distance(Vector3(5, 0, 5)), 2.0f); // inside: away from the normal
    EXPECT_EQ(p.Distance(Vector3(0, 3, 0)), -1.0f);
    EXPECT_TRUE(p.IsInside(Vector3(0, 2, 0)));
    EXPECT_FALSE(p.IsInside(Vector3(0, 2.001f, 0)));

    // The direction has length 4, so Diff has to allow for lines that are not normalized. The
    // nearest point to (3, 1, 7) is (1, 1, 7), and the result runs from the given point to the
    // line.
    const Line3 l(Vector3(1, 1, 0), Vector3(0, 0, 4));
    EXPECT_TRUE(Near(l.Diff(Vector3(3, 1, 7)), Vector3(-2, 0, 0), 1e-6f));

    const Line3 none = Intersect(p, Plane3(Vector3(0, 1, 0), 5));
    // Parallel planes have no common line. That is reported by a position that is not finite,
    // which the caller has to test.
    EXPECT_FALSE(none.Pos.IsFinite());
}

TEST(MathPlaneLine, IntersectionLiesOnBothPlanes)
{
    const Plane3 a(Vector3(1, 0, 0), 2), b(Vector3(0, 0, 1), -3);
    const Line3 l = Intersect(a, b);
    // The planes are x = 2 and z = -3. The direction is the cross product of the normals in
    // argument order, X % Z = (0, -1, 0), so swapping the planes would reverse it.
    EXPECT_TRUE(Near(l.Pos, Vector3(2, 0, -3), 0));
    EXPECT_TRUE(Near(l.Dir, Vector3(0, -1, 0), 0));
}

TEST(MathColor, FloatToColor32)
{
    // Components are scaled by 255 and alpha comes out as FF. Rounding halves upward would give 7F
    // and 03 in the last row instead of 7E and 02.
    const struct {
        DColor c;
        uint32_t argb;
    } cases[] = {
        {{0, 0, 0}, 0xFF000000u},
        {{1, 0, 0}, 0xFFFF0000u},
        {{0, 0, 1}, 0xFF0000FFu},
        {{0.5f, 0.5f, 0.5f}, 0xFF808080u},  // 127.5 rounds to even: 128
        {{0.498f, 0.2f, 1}, 0xFF7F33FFu},   // 126.99, 51
        {{0.49607843f, 0.009803922f, 0}, 0xFF7E0200u}, // 126.5 and 2.5 round down to even
    };
    for (const auto& c : cases) {
        const Color32 col(c.c);
        EXPECT_EQ(col.argb, c.argb) << std::hex << col.argb;
    }
    const Color32 k(0x80, 0x11, 0x22, 0x33);
    EXPECT_EQ(uint32_t(k), 0x80112233u);
    EXPECT_EQ(k.A(), 0x80);
    EXPECT_EQ(k.B(), 0x33);
}

TEST(MathRect, CornersInAnyOrderAndTheEmptyDefault)
{
    // The arguments are two opposite corners, (3, -1) and (-2, 4), and each axis is sorted by
    // itself.
    const DRect<float> r(3, -1, -2, 4);
    EXPECT_EQ(r.minx, -2.0f);
    EXPECT_EQ(r.maxx, 3.0f);
    EXPECT_EQ(r.miny, -1.0f);
    EXPECT_EQ(r.maxy, 4.0f);
    const DRect<float> e;
    // The default is inside out, with the minimum at the largest float and the maximum at the
    // lowest, so extending it by min and max with a first point yields exactly that point.
    EXPECT_EQ(e.minx, 3.4028235e38f);
    EXPECT_EQ(e.maxy, -3.4028235e38f);
    const DRect<int32_t> i(5, 6, 1, 2);
    EXPECT_EQ(i, DRect<int32_t>(1, 2, 5, 6));
}

// The start-up checks: every assertion holds, with the texts a developer
// sees in the debugger output when one fails.
TEST(MathSelfTest, VectorAndPlaneChecksHoldWithTheirTexts)
{
    std::vector<std::pair<bool, std::string>> seen;
    // The observer refers to the local vector, so the previous one must be put back before this
    // test returns. Each text is copied into a string as it arrives.
    auto previous =
        SetSelfTestObserver([&](bool ok, const char* text) { seen.emplace_back(ok, text); });
    CheckVectors();
    CheckPlaneIntersection();
    SetSelfTestObserver(std::move(previous));

    // Order matters: eleven vector checks, then seven for the planes. The texts are compared
    // literally, so rewording or reordering an assertion means changing this list too.
    const char* expected[] = {
        "Vector3::Z.IsZero()", "!a.IsZero()", "a.IsEqual(a)", "!a.IsPerpendicular(a)", "a.IsParallel(a)",
        "a.IsFinite()", "!b.IsZero()", "!a.IsEqual(b)", "a.IsPerpendicular(b)", "!a.IsParallel(b)",
        "!nan.IsFinite()",
        "_feqz(L.Dir^p1.normal)", "_feqz(L.Dir^p2.normal)", "_feqz(p1.Distance(L.Pos))",
        "_feqz(p2.Distance(L.Pos))", "_feqz(p1.Distance(L.Pos))", "_feqz(p2.Distance(L.Pos))",
        "L.Diff(test).SqrLength()<EPSILON",
    };
    // A fatal check, because the loop below indexes the expected texts by the number of results
    // seen.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, expected[i]);
        EXPECT_TRUE(seen[i].first) << seen[i].second;
    }
}

} // namespace
