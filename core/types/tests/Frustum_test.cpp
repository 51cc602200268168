// DFrustum: building view frustums, the enable mask, moving frustums into
// world space, and testing points, spheres and boxes against them with the
// plane-mask protocol that the shapes follow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/types/DFrustum.h"
#include "core/types/DTransform.h"
#include "core/types/tests/MathTestHelpers.h"

using namespace zephTypes;
using zephTypes::testing::Near;

namespace {

// The bit pattern of a quiet NaN in IEEE single precision.
const float kNaN = BitsFloat(0x7FC00000u);

// A camera-space view frustum: near 1, far 100, 90 degrees, square.
DFrustum ViewFrustum()
{
    // The default frustum has six planes, and these calls fill them: 0 is near, 1 left, 2 right, 3
    // bottom, 4 top and 5 far. The masks expected further down depend on this numbering.
    DFrustum f;
    f.SetNearPlane(1);
    f.SetFarPlane(100);
    f.CreatePerspective(90, DRect<float>(-1, -1, 1, 1));
    return f;
}

// Plane-mask protocol: bit i of the mask means plane i still has to be
// tested; 0x80000000 = wholly inside, 0x40000000 = outside.
constexpr uint32_t kAllPlanes = 0x3FFFFFFF, kInsideAll = 0x80000000, kOutsideOne = 0x40000000;

// Normals point out of the frustum while Distance is positive on the inner side, so a sphere is
// clear of a plane when the distance exceeds its radius and lost when it is below minus the
// radius.
intersect_t CheckSphere(const DFrustum& f, const Vector3& c, float radius, uint32_t& mask)
{
    // Disabled planes and flag bits drop out here. With six planes, kInsideAll passed on to a
    // child leaves nothing to test and gives inside at once. kOutsideOne would do the same, so a
    // caller has to stop at ISECT_OUTSIDE.
    uint32_t active = mask & f.GetEnableMask();
    if (!active)
        return ISECT_INSIDE;
    intersect_t result = ISECT_INSIDE;
    // A frustum may store more than 32 planes, but the mask has only 32 bits and shifting by 32 or
    // more is undefined.
    for (int i = 0; i < f.NumPlanes() && i < 32; ++i) {
        if (!(active & (1u << i)))
            continue;
        const float s = f[i].Distance(c);
        if (s > radius) {
            // Whatever lies within this sphere is on the inner side too, so its children can skip
            // the plane.
            active &= ~(1u << i);
        } else if (s < -radius) {
            // One plane with the sphere wholly beyond it settles the matter, whatever the others
            // say.
            mask = kOutsideOne;
            return ISECT_OUTSIDE;
        } else {
            // The bit stays set, because a child may still lie on either side of this plane.
            result = ISECT_INTERSECT;
        }
    }
    mask = result == ISECT_INSIDE ? kInsideAll : active;
    return result;
}

// Same protocol as CheckSphere, decided by counting corners. Planes are judged one at a time, so a
// box that is outside the frustum but not wholly beyond any single plane is still reported as
// intersecting.
intersect_t CheckBox(const DFrustum& f, const Vector3& lo, const Vector3& hi, uint32_t& mask)
{
    uint32_t active = mask & f.GetEnableMask();
    if (!active)
        return ISECT_INSIDE;
    intersect_t result = ISECT_INSIDE;
    for (int i = 0; i < f.NumPlanes() && i < 32; ++i) {
        if (!(active & (1u << i)))
            continue;
        int in = 0;
        // The three bits of k choose between lo and hi for x, y and z: k = 5 is (hi.x, lo.y,
        // hi.z).
        for (int k = 0; k < 8; ++k) {
            const Vector3 corner(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
            in += f[i].IsInside(corner) ? 1 : 0;
        }
        if (in == 0) {
            mask = kOutsideOne;
            return ISECT_OUTSIDE;
        }
        if (in == 8)
            active &= ~(1u << i);
        else
            result = ISECT_INTERSECT;
    }
    mask = result == ISECT_INSIDE ? kInsideAll : active;
    return result;
}

TEST(Frustum, ConstructionAndMask)
{
    const DFrustum d;
    EXPECT_EQ(d.NumPlanes(), 6);
    EXPECT_EQ(d.GetEnableMask(), 0x3Fu);

    // The mask has one bit per plane and ends at 32, so 40 planes give the same full mask as 32.
    const struct {
        int n;
        int planes;
        uint32_t mask;
    } counts[] = {{0, 0, 0}, {1, 1, 1}, {5, 5, 0x1F}, {31, 31, 0x7FFFFFFF}, {32, 32, 0xFFFFFFFF}, {40, 40, 0xFFFFFFFF}};
    for (const auto& c : counts) {
        const DFrustum f(c.n);
        EXPECT_EQ(f.NumPlanes(), c.planes);
        EXPECT_EQ(f.GetEnableMask(), c.mask) << c.n;
    }

    DFrustum f;
    f.EnablePlane(7, true); // beyond the count: cleared, not set
    EXPECT_EQ(f.GetEnableMask(), 0x3Fu);
    // Indices that the mask cannot hold are ignored, and the calls can be chained. Clearing bit 2
    // turns 0x3F into 0x3B.
    f.EnablePlane(2, false).EnablePlane(-1, true).EnablePlane(40, true);
    EXPECT_EQ(f.GetEnableMask(), 0x3Bu);
    EXPECT_FALSE(f.HasPlane(2));
    EXPECT_TRUE(f.HasPlane(3));
    EXPECT_FALSE(f.HasPlane(-1));
    EXPECT_FALSE(f.HasPlane(32));
    f.EnablePlane(2, true);
    EXPECT_TRUE(f.HasPlane(2));

    // Returns the index of the new plane, which is enabled at once: 0x3F | 0x40 = 0x7F.
    EXPECT_EQ(f.AddPlane(Plane3({1, 0, 0}, 1)), 6);
    EXPECT_EQ(f.GetEnableMask(), 0x7Fu);
    EXPECT_FALSE(f.SetPlane(32, Plane3({1, 0, 0}, 1)));
    EXPECT_FALSE(f.SetPlane(-1, Plane3({1, 0, 0}, 1)));
    // Setting a plane past the end raises the count to 11 but enables only bit 10, so 0x7F becomes
    // 0x47F and planes 7 to 9 exist without taking part.
    EXPECT_TRUE(f.SetPlane(10, Plane3({0, 1, 0}, 2)));
    EXPECT_EQ(f.NumPlanes(), 11);
    EXPECT_EQ(f.GetEnableMask(), 0x47Fu);
    EXPECT_EQ(f[10], Plane3({0, 1, 0}, 2));

    // With 32 planes one more is stored but cannot be enabled.
    DFrustum full(32);
    full.SetEnableMask(0x0000FFFF);
    // The -1 tells that the plane got no mask bit and not that it was dropped: the count still
    // rises to 33.
    EXPECT_EQ(full.AddPlane(Plane3({0, 0, 1}, 0)), -1);
    EXPECT_EQ(full.NumPlanes(), 33);
    EXPECT_EQ(full.GetEnableMask(), 0x0000FFFFu);

    DFrustum copy(f);
    EXPECT_EQ(copy.NumPlanes(), 11);
    EXPECT_EQ(copy[10], f[10]);
    copy = d;
    EXPECT_EQ(copy.NumPlanes(), 6);
    EXPECT_EQ(copy.GetEnableMask(), 0x3Fu);
    copy.Clear();
    EXPECT_EQ(copy.NumPlanes(), 0);
    EXPECT_EQ(copy.GetEnableMask(), 0u);
    // With no planes there is nothing to fail, so every point counts as inside.
    EXPECT_TRUE(copy.CheckVector(Vector3(1e30f, 0, 0)));
}

TEST(Frustum, NearFarPerspectiveAndOrthogonalPoints)
{
    DFrustum n(1);
    n.SetNearPlane(0.1f);
    EXPECT_FALSE(n.CheckVector(Vector3(0, 0, 0.05f)));
    EXPECT_TRUE(n.CheckVector(Vector3(0, 0, 0.2f)));

    DFrustum p;
    // Clearing first shows that CreatePerspective writes planes 1 to 4 and leaves plane 0 in place
    // but disabled: five planes, mask 0x1E.
    p.Clear();
    p.CreatePerspective(90, DRect<float>(-1, -1, 1, 1));
    EXPECT_EQ(p.NumPlanes(), 5);
    EXPECT_EQ(p.GetEnableMask(), 0x1Eu);
    // Side planes at 45 degrees, pushed out by 0.01.
    EXPECT_TRUE(Near(p[2].normal, Vector3(std::sqrt(0.5f), 0, -std::sqrt(0.5f)), 1e-7f));
    EXPECT_EQ(p[2].d, 0.01f);

    const DFrustum v = ViewFrustum();
    DFrustum o;
    o.SetNearPlane(1);
    o.SetFarPlane(100);
    o.CreateOrthogonal(10, DRect<float>(-1, -0.5f, 1, 0.5f)); // x in [-5, 5], y in [-2.5, 2.5]
    // At z = 1 the perspective view reaches x = 1. The point at -1.005 oversteps the left plane by
    // 0.005 * 0.707 = 0.0035, less than 0.01, while 1.1 oversteps the right one by 0.07.
    const struct {
        Vector3 p;
        bool perspective, orthogonal;
    } points[] = {
        {{1, 0, 1}, true, true},          // on the right plane: inside
        {{1.1f, 0, 1}, false, true},      // 0.707 * 1.1 - 0.707 exceeds the margin
        {{-1.005f, 0, 1}, true, true},    // within the margin
        {{0, -3, 2}, false, false},
        {{0, 2.4f, 3}, true, true},
        {{4.9f, 0, 50}, true, true},
        {{5.02f, 0, 50}, true, false},
        {{0, 0, 0.5f}, false, false},     // before the near plane
        {{0, 0, 100.5f}, false, false},   // beyond the far plane
        {{0, 0, 100}, true, true},
        {{kNaN, 0, 5}, false, false},     // NaN counts as outside
    };
    for (const auto& c : points) {
        SCOPED_TRACE(::testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
        EXPECT_EQ(v.CheckVector(c.p), c.perspective);
        EXPECT_EQ(o.CheckVector(c.p), c.orthogonal);
    }

    // A wider rectangle widens the view: aspect ratio 2.
    DFrustum wide;
    wide.CreatePerspective(60, DRect<float>(-2, -1, 2, 1));
    // The angle spans the height and the rectangle's aspect widens the sides: at z = 1 the view
    // reaches t upwards and 2 * t sideways. The factors 1.99 and 2.05 sit just either side of
    // that, the latter by more than the margin.
    const float t = std::tan(30 * PI_F / 180);
    EXPECT_TRUE(wide.CheckVector(Vector3(1.99f * t, 0, 1)));
    EXPECT_FALSE(wide.CheckVector(Vector3(2.05f * t, 0, 1)));
    EXPECT_FALSE(wide.CheckVector(Vector3(0, 1.05f * t, 1)));
}

TEST(Frustum, SpheresBoxesAndThePlaneMask)
{
    const DFrustum f = ViewFrustum();
    const uint32_t sides = 0x1E; // planes 1 to 4
    // The expected mask holds the planes that remain undecided. The near case has its centre 0.2
    // past the plane and radius 0.5, so only bit 0 stays; a centre at (10, 10, 10) lies on the
    // right and top planes, which gives 0x4 | 0x10 = 0x14.
    const struct {
        const char* name;
        Vector3 center;
        float radius;
        intersect_t result;
        uint32_t mask;
    } spheres[] = {
        {"inside", {0, 0, 10}, 1, ISECT_INSIDE, kInsideAll},
        {"behind the eye", {0, 0, -5}, 1, ISECT_OUTSIDE, kOutsideOne},
        {"beyond the far plane", {0, 0, 120}, 5, ISECT_OUTSIDE, kOutsideOne},
        {"cut by the near plane", {0, 0, 1.2f}, 0.5f, ISECT_INTERSECT, 0x1},
        {"cut by the right plane", {10, 0, 10}, 1, ISECT_INTERSECT, 0x4},
        {"cut by the top and right planes", {10, 10, 10}, 1, ISECT_INTERSECT, 0x14},
        {"right of the view", {20, 0, 10}, 1, ISECT_OUTSIDE, kOutsideOne},
        {"large around the eye", {0, 0, 0}, 200, ISECT_INTERSECT, 0x3F},
    };
    for (const auto& c : spheres) {
        SCOPED_TRACE(c.name);
        // The mask is both input and output, so each row needs a fresh one.
        uint32_t mask = kAllPlanes;
        EXPECT_EQ(CheckSphere(f, c.center, c.radius, mask), c.result);
        EXPECT_EQ(mask, c.mask);
    }

    // In the last row x and y stay smaller than z, so the side planes all accept the box and only
    // the far plane rejects it.
    const struct {
        const char* name;
        Vector3 lo, hi;
        intersect_t result;
        uint32_t mask;
    } boxes[] = {
        {"inside", {-1, -1, 5}, {1, 1, 7}, ISECT_INSIDE, kInsideAll},
        {"behind", {-1, -1, -3}, {1, 1, -2}, ISECT_OUTSIDE, kOutsideOne},
        {"through the left plane", {-12, -1, 9}, {-8, 1, 11}, ISECT_INTERSECT, 0x2},
        {"spanning the view", {-80, -80, 50}, {80, 80, 60}, ISECT_INTERSECT, sides},
        {"left, above and beyond", {-30, 40, 101}, {-20, 50, 110}, ISECT_OUTSIDE, kOutsideOne},
    };
    for (const auto& c : boxes) {
        SCOPED_TRACE(c.name);
        uint32_t mask = kAllPlanes;
        EXPECT_EQ(CheckBox(f, c.lo, c.hi, mask), c.result);
        EXPECT_EQ(mask, c.mask);
    }

    // A child tests only the planes its parent left open: here only the right
    // plane, so a box far beyond the far plane is not caught.
    uint32_t open = 0x4;
    EXPECT_EQ(CheckBox(f, Vector3(-1, -1, 200), Vector3(1, 1, 201), open), ISECT_INSIDE);
    EXPECT_EQ(open, kInsideAll);
    // With nothing left to test the answer is inside, even for a sphere behind the eye, and the
    // mask stays 0 instead of becoming kInsideAll.
    uint32_t none = 0;
    EXPECT_EQ(CheckSphere(f, Vector3(0, 0, -50), 1, none), ISECT_INSIDE);
    EXPECT_EQ(none, 0u);
}

TEST(Frustum, PositionOnlyTransformMovesDistances)
{
    DFrustum f = ViewFrustum();
    const DFrustum before = f;
    DTransform t;
    t.MoveTo(Vector3(3, -2, 7));
    f.Transform(t);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f[i].normal, before[i].normal);
        // For Vector3 the ^ operator is the dot product, so a plane moves only by the part of the
        // shift along its normal: the far plane by 7, the z of the position.
        EXPECT_FLOAT_EQ(f[i].d, before[i].d + (before[i].normal ^ Vector3(3, -2, 7)));
    }
    // Disabled planes stay where they were; an identity moves nothing.
    f.EnablePlane(5, false);
    // The enabled planes move a second time here, while plane 5 must show the first shift only.
    f.Transform(t);
    EXPECT_FLOAT_EQ(f[5].d, before[5].d + (before[5].normal ^ Vector3(3, -2, 7)));
    const DFrustum g = f;
    f.Transform(DTransform::I);
    EXPECT_EQ(f[1], g[1]);
}

// A frustum built in camera space and moved by the camera's transform holds
// exactly the world points whose camera-space points it held, also when the
// transform scales differently per axis or mirrors.
TEST(Frustum, MovedFrustumHoldsTheMovedPoints)
{
    // Uneven scale and shear turn normals differently from points, and a mirror swaps handedness;
    // the normals must still point outwards in each case.
    const struct {
        const char* name;
        std::function<void(DTransform&)> make;
    } cameras[] = {
        {"position", [](DTransform& t) { t.MoveTo({10, -3, 4}); }},
        {"rotation and position", [](DTransform& t) { t.SetEuler(2.1f, -0.4f, 0.3f), t.MoveTo({-5, 1, 8}); }},
        {"uniform scale", [](DTransform& t) { t.SetEuler(-0.5f, 0.2f, 0), t.SetScale(2.5f), t.MoveTo({0, 2, 0}); }},
        {"scale vector", [](DTransform& t) { t.SetQuat(Quaternion::RotationY(0.8f)), t.SetScaleNU({1, 3, 0.5f}); }},
        {"shear, total matrix", [](DTransform& t) { t.SetMatrix(Matrix33(1, 0.4f, 0, 0, 1, 0.3f, 0.2f, 0, 2)); }},
        {"mirror", [](DTransform& t) { t.SetMatrix(Matrix33::Diagonal(-1, 1, 1)), t.MoveTo({1, 1, 1}); }},
    };
    const DFrustum cameraSpace = ViewFrustum();
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.name);
        DTransform t;
        c.make(t);
        DFrustum world = cameraSpace;
        world.Transform(t);
        // TransformBest takes the matrix and position directly and has to give the same answers as
        // Transform.
        DFrustum best = cameraSpace;
        best.TransformBest(t.GetTotalMatrix(), t.GetPosition());
        int inside = 0, checked = 0;
        // A grid of 25 * 17 * 24 = 10200 points that reaches past every plane. The steps are exact
        // in float, so the end values are included.
        for (float x = -30; x <= 30; x += 2.5f)
            for (float y = -20; y <= 20; y += 2.5f)
                for (float z = -5; z <= 110; z += 5) {
                    const Vector3 p(x, y, z);
                    // Skip points that lie almost on a plane.
                    bool clear = true;
                    // Rounding in the transform could tip a point this close to a plane either
                    // way, and the comparison would then fail for no good reason.
                    for (int i = 0; i < 6; ++i)
                        clear = clear && std::fabs(cameraSpace[i].Distance(p)) > 0.05f;
                    if (!clear)
                        continue;
                    const bool in = cameraSpace.CheckVector(p);
                    const Vector3 w = t.TransformPoint(p);
                    EXPECT_EQ(world.CheckVector(w), in) << x << " " << y << " " << z;
                    EXPECT_EQ(best.CheckVector(w), in) << x << " " << y << " " << z;
                    inside += in;
                    ++checked;
                }
        // Keeps the loop meaningful: if nearly all points fell on one side, a frustum that accepts
        // or rejects everything could pass.
        EXPECT_GT(inside, 100);
        EXPECT_GT(checked - inside, 100);
        // Scale and shear change a normal's length, and Distance measures true distances only
        // while the normals are of unit length.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(world[i].normal.Length(), 1.0f, 1e-6f);
    }
}

// The overload that takes a matrix and a position expects a pure rotation. For one it must match
// the DTransform path exactly, hence EXPECT_EQ without a tolerance.
TEST(Frustum, OrthonormalMatrixTransform)
{
    DFrustum f = ViewFrustum();
    const Matrix33 r = Matrix33::FromEuler(0.4f, 0.1f, -0.2f);
    const Vector3 p(1, 2, 3);
    f.Transform(r, p);
    DFrustum g = ViewFrustum();
    DTransform t;
    t.SetRotationMatrix(r);
    t.MoveTo(p);
    g.Transform(t);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f[i].normal, g[i].normal);
        EXPECT_EQ(f[i].d, g[i].d);
    }
}

} // namespace
