// The sphere shape: point, plane, line, ray and frustum tests with worked
// values, a closed-form check of random rays, normals, heights, fitting,
// bounding volumes and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "ShapeTestSupport.h"
#include "TrackTestSupport.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoSphere.h"
#include "core/types/DTransform.h"

using shapetest::Near;
using zephTypes::DFrustum;
using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;

TEST(Sphere, ClassAndConstruction)
{
    EXPECT_EQ(XoSphere::_ID, zeph::ClassId("XoSphere"));
    StrongPtr<XoSphere> made(static_cast<XoSphere*>(static_cast<XoBasic*>(XoSphere::_CD.Create())));
    ASSERT_TRUE(made);
    // A sphere made through the class descriptor has radius 0.5 and render quality 2.
    EXPECT_EQ(made->GetRadius(), 0.5f);
    EXPECT_EQ(made->GetRenderQuality(), 2);

    XoSphere sphere(2.0f);
    sphere.SetRenderQuality(5);
    sphere.SetPivot(Vector3(1, 0, 0));
    StrongPtr<XoShape> copy(sphere.Copy());
    auto* c = static_cast<XoSphere*>(copy.get());
    EXPECT_EQ(c->GetRadius(), 2.0f);
    EXPECT_EQ(c->GetPivot(), Vector3(1, 0, 0));
    EXPECT_EQ(c->GetRenderQuality(), 2) << "the quality is not copied";

    // Qualities of zero and below are ignored, so the 5 set earlier remains.
    sphere.SetRenderQuality(0);
    sphere.SetRenderQuality(-3);
    EXPECT_EQ(sphere.GetRenderQuality(), 5);

    // The half dimensions are (1, 2, 2), so a corner lies sqrt(1 + 4 + 4) = 3 from the centre. The
    // sphere also takes over the box's pivot.
    XoBox box(Vector3(2, 4, 4));
    box.SetPivot(Vector3(0, 0, 9));
    XoSphere around(&box);
    EXPECT_FLOAT_EQ(around.GetRadius(), 3.0f) << "through the box's corners";
    EXPECT_EQ(around.GetPivot(), Vector3(0, 0, 9));

    // The radius is still 2: the volume is 4/3 * pi * 8 and the area 4 * pi * 4 = 16 * pi.
    EXPECT_NEAR(sphere.CalcVolume(), 4.0 / 3.0 * std::numbers::pi * 8, 1e-9);
    EXPECT_NEAR(sphere.CalcArea(), 16 * std::numbers::pi, 1e-9);
    EXPECT_FLOAT_EQ(sphere.GetCWMatrix().m[1].y, static_cast<float>(4 * std::numbers::pi));
    EXPECT_EQ(sphere.GetCWMatrix().m[1].x, 0.0f);
}

TEST(Sphere, PointAndHalfspaceTests)
{
    XoSphere sphere(1.0f);
    // A point exactly on the surface counts as inside. Across these queries 1 means outside, 2
    // inside and 0 undetermined; for half-spaces and frustums 3 means cut.
    EXPECT_EQ(sphere.CheckWithPoint(Vector3(1, 0, 0), nullptr), 2);
    EXPECT_EQ(sphere.CheckWithPoint(Vector3(1.0001f, 0, 0), nullptr), 1);

    // With a pivot and a turn the point is first mapped into the sphere's
    // frame, then the pivot is taken off.
    sphere.SetPivot(Vector3(5, 0, 0));
    DTransform t;
    t.SetAz(static_cast<float>(std::numbers::pi / 2));
    // TransformPoint carries a point of the sphere's frame to the world, and the test has to undo
    // it. In the frame, x = 5.9 is 0.9 from the pivot and so inside, while 6.1 is 1.1 away and
    // outside.
    EXPECT_EQ(sphere.CheckWithPoint(t.TransformPoint(Vector3(5.9f, 0, 0)), &t), 2);
    EXPECT_EQ(sphere.CheckWithPoint(t.TransformPoint(Vector3(6.1f, 0, 0)), &t), 1);
    EXPECT_EQ(sphere.CheckWithPoint(Vector3(5, 0, 0), &t), 1) << "the frame is turned away";

    // The half-space is y <= d and the sphere spans pivot.y - 1 to pivot.y + 1. With pivot 3 that
    // is 2 to 4: d = 4.5 holds it whole, d = 1.5 misses it and d = 2 just touches. Touching from
    // either side counts as cut, as the cases with d = 1 and d = -1 show.
    const struct {
        Vector3 pivot;
        float d;
        intersect_t expected;
    } planes[] = {
        {{0, 0, 0}, 2, 2}, {{0, 0, 0}, 1, 3}, {{0, 0, 0}, -2, 1}, {{0, 0, 0}, -1, 3},
        {{0, 3, 0}, 2, 3}, {{0, 3, 0}, 4.5f, 2}, {{0, 3, 0}, 1.5f, 1},
    };
    for (const auto& c : planes) {
        sphere.SetPivot(c.pivot);
        EXPECT_EQ(sphere.CheckWithHalfspace(Plane3(Vector3(0, 1, 0), c.d), nullptr), c.expected)
            << c.pivot.y << " " << c.d;
    }
    EXPECT_EQ(sphere.CheckWithHalfspace(Plane3(Vector3(0, 1, 0), 2), &t), 0) << "undetermined under a transform";
}

TEST(Sphere, RaysAndLines)
{
    // The value t goes in as the start of the search along the ray and comes out as the hit.
    // Result 3 is an entry from outside, 2 an exit when the start is inside, and 1 a miss that
    // leaves t alone. A tangent ahead of the start answers 2 with t still 0. Since t counts in
    // lengths of the direction, half a unit per step turns a distance of 4 into t = 8.
    const struct {
        const char* name;
        Vector3 pivot, origin, direction;
        float t_in;
        intersect_t expected;
        float t_out;
    } rays[] = {
        {"from outside", {}, {-5, 0, 0}, {1, 0, 0}, 0, 3, 4},
        {"from the centre", {}, {0, 0, 0}, {1, 0, 0}, 0, 2, 1},
        {"behind", {}, {5, 0, 0}, {1, 0, 0}, 0, 1, 0},
        {"tangent before the touch", {}, {-5, 1, 0}, {1, 0, 0}, 0, 2, 0},
        {"tangent after the touch", {}, {-5, 1, 0}, {1, 0, 0}, 5, 1, 5},
        {"miss", {}, {-5, 1.1f, 0}, {1, 0, 0}, 0, 1, 0},
        {"half-length direction", {}, {-5, 0, 0}, {0.5f, 0, 0}, 0, 3, 8},
        {"whole line", {}, {5, 0, 0}, {1, 0, 0}, XoShape::kLowestFloat, 3, -6},
        {"moved sphere", {2, 0, 0}, {-5, 0, 0}, {1, 0, 0}, 0, 3, 6},
    };
    for (const auto& c : rays) {
        SCOPED_TRACE(c.name);
        XoSphere sphere(1.0f);
        sphere.SetPivot(c.pivot);
        // CheckWithRay writes to t, so each case works on its own copy of the start value.
        float t = c.t_in;
        EXPECT_EQ(sphere.CheckWithRay(Line3(c.origin, c.direction), t, nullptr), c.expected);
        EXPECT_FLOAT_EQ(t, c.t_out);
    }

    XoSphere sphere(1.0f);
    // A line has no start, so the sphere behind the origin counts here although the ray in the
    // case "behind" misses it. With a zero direction the origin alone decides.
    const struct {
        Vector3 origin, direction;
        intersect_t expected;
    } lines[] = {
        {{5, 0, 0}, {1, 0, 0}, 3},     // the whole line counts
        {{0.5f, 0, 0}, {0, 0, 0}, 3},  // the origin lies inside
        {{-5, 1, 0}, {1, 0, 0}, 1},    // a tangent misses
        {{-5, 0.9f, 0}, {1, 0, 0}, 3},
    };
    for (const auto& c : lines)
        EXPECT_EQ(sphere.CheckWithLine(Line3(c.origin, c.direction), nullptr), c.expected) << c.origin.y;

    // Under a transform, t counts in the caller's space.
    DTransform t;
    // In the world the sphere has radius 3 about z = 10, so the ray enters at z = 7. Its direction
    // is 2 long, which makes t 3.5. The line at y = 3.5 passes outside the radius of 3.
    t.SetPosition(Vector3(0, 0, 10));
    t.SetScale(3);
    float at = 0;
    EXPECT_EQ(sphere.CheckWithRay(Line3(Vector3(0, 0, 0), Vector3(0, 0, 2)), at, &t), 3);
    EXPECT_FLOAT_EQ(at, 3.5f);
    EXPECT_EQ(sphere.CheckWithLine(Line3(Vector3(0, 3.5f, 0), Vector3(0, 0, 1)), &t), 1);
}

// Random rays against a moved sphere, checked in closed form: a hit lies on
// the sphere; a miss passes farther from the centre than the radius.
TEST(Sphere, RayHitsAgreeWithTheClosedForm)
{
    XoSphere sphere(1.5f);
    const Vector3 centre(0.5f, -1, 2);
    sphere.SetPivot(centre);
    // The fixed seed repeats the same rays on each run with one standard library. The standard
    // does not pin down the distribution's algorithm, so another library may produce other rays
    // and other hit counts.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4, 4);
    int hits = 0, misses = 0;
    for (int i = 0; i < 500; ++i) {
        const Vector3 o(u(rng), u(rng), u(rng)), d(u(rng), u(rng), u(rng));
        float t = 0;
        const intersect_t r = sphere.CheckWithRay(Line3(o, d), t, nullptr);
        const Line3 line(o, d);
        // This is the distance from the centre to the infinite line, regardless of where the ray
        // starts.
        const double distance = line.Diff(centre).Length();
        if (r == 3 || r == 2) {
            // Exits from inside (2) get the same surface check but are not counted as hits.
            hits += r == 3;
            EXPECT_NEAR((o + d * t - centre).Length(), 1.5, 1e-3) << i;
            // The result must be 2 exactly when the start lies inside the sphere.
            EXPECT_EQ(r == 2, (o - centre).Length() < 1.5f) << i;
        } else {
            ASSERT_EQ(r, 1);
            ++misses;
            // Missed lines pass outside; the others have the sphere behind the start.
            const bool behind = ((centre - o) ^ d) < 0 && (o - centre).Length() > 1.5f;
            EXPECT_TRUE(distance > 1.5 - 1e-3 || behind) << i;
        }
    }
    // These bounds make sure that both branches were really exercised; otherwise a routine that
    // answered "miss" too often could slip through.
    EXPECT_GT(hits, 20);
    EXPECT_GT(misses, 20);
}

TEST(Sphere, SupportNormalsHeightsAndClosestPoints)
{
    XoSphere sphere(2.0f);
    // A zero direction cannot be normalised, so the answer is the zero vector. Otherwise the
    // direction is scaled to the radius: (3, 0, 4) has length 5 and becomes (1.2, 0, 1.6).
    EXPECT_EQ(sphere.GetSupport(Vector3(0, 0, 0)), Vector3(0, 0, 0));
    EXPECT_TRUE(Near(sphere.GetSupport(Vector3(0, 5, 0)), Vector3(0, 2, 0)));
    EXPECT_TRUE(Near(sphere.GetSupport(Vector3(3, 0, 4)), Vector3(1.2f, 0, 1.6f)));

    EXPECT_EQ(sphere.GetNormal(Vector3(0, 0, 0)), Vector3(0, 0, 0));
    EXPECT_TRUE(Near(sphere.GetNormal(Vector3(0, 2, 0)), Vector3(0, 1, 0)));
    const Vector3 almost(1.0000001f, 0, 0);
    EXPECT_EQ(sphere.GetNormal(almost), almost) << "a point of unit length is returned as it is";

    sphere.SetPivot(Vector3(1, 1, 1));
    // The y of the query is ignored; the result is the top of the sphere above x and z. One unit
    // off the axis gives 1 + sqrt(4 - 1). At x = 3.1 the offset of 2.1 exceeds the radius, and the
    // lowest double stands for "nothing there".
    EXPECT_DOUBLE_EQ(sphere.GetMaxY(Vector3(1, -50, 1)), 3.0);
    EXPECT_NEAR(sphere.GetMaxY(Vector3(2, 0, 1)), 1 + std::sqrt(3.0), 1e-6);
    EXPECT_EQ(sphere.GetMaxY(Vector3(3.1f, 0, 1)), XoShape::kLowestDouble);

    EXPECT_TRUE(Near(sphere.GetClosestPoint(Vector3(1, 11, 1)), Vector3(1, 3, 1)));
    EXPECT_EQ(sphere.GetClosestPoint(Vector3(1.5f, 1, 1)), Vector3(1.5f, 1, 1)) << "inside: the point itself";
}

TEST(Sphere, FromVectorsAndBoundingVolumes)
{
    XoSphere sphere(9.0f);
    const Vector3 two[] = {{1, 0, 0}, {3, 0, 0}};
    // A count of zero leaves the sphere as it was, radius 9 included.
    sphere.FromVectors(two, 0);
    EXPECT_EQ(sphere.GetRadius(), 9.0f);
    sphere.FromVectors(two, 2);
    EXPECT_EQ(sphere.GetPivot(), Vector3(2, 0, 0));
    EXPECT_FLOAT_EQ(sphere.GetRadius(), 1.0f);
    const Vector3 three[] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    sphere.FromVectors(three, 3);
    // The pivot is the mean of the points and the radius the distance to the farthest one, here
    // from (1, 1, 0) to (3, 0, 0). The result encloses the points but need not be the smallest
    // such sphere: for this triangle a radius of about 2.12 would do.
    EXPECT_TRUE(Near(sphere.GetPivot(), Vector3(1, 1, 0)));
    EXPECT_FLOAT_EQ(sphere.GetRadius(), std::sqrt(5.0f));

    // The sphere answers with itself, and it lives on the stack here, so the result must not go
    // into a strong pointer. The bounding box below is a new object and needs an owner.
    EXPECT_EQ(sphere.GetBoundingSphere(), &sphere);
    EXPECT_EQ(sphere.GetBoundingVolume(), &sphere);
    StrongPtr<XoBox> box(sphere.GetBoundingBox());
    EXPECT_FLOAT_EQ(box->GetDimensions().x, 2 * std::sqrt(5.0f));
    EXPECT_TRUE(Near(box->GetPivot(), Vector3(1, 1, 0)));
}

TEST(Sphere, FrustumTests)
{
    // x <= 1.5, x >= -1.5, y <= 10.
    const DFrustum f = shapetest::Frustum(
        {Plane3(Vector3(1, 0, 0), 1.5f), Plane3(Vector3(-1, 0, 0), 1.5f), Plane3(Vector3(0, 1, 0), 10)});
    XoSphere sphere(1.0f);
    // A zero mask names no plane to test, so the answer is inside and the mask stays zero.
    uint32_t mask = 0;
    EXPECT_EQ(sphere.CheckAgainstFrustum(f, nullptr, &mask), 2);
    EXPECT_EQ(mask, 0u);
    mask = XoShape::kAllPlanes;
    EXPECT_EQ(sphere.CheckAgainstFrustum(f, nullptr, &mask), 2);
    EXPECT_EQ(mask, XoShape::kMaskInside);

    // A scale of 2 along x doubles the tested radius.
    DTransform scaled;
    scaled.SetScaleNU(Vector3(2, 1, 1));
    // The bits stand for the three planes in order. The doubled radius spans -2 to 2, which cuts
    // both x planes at 1.5, while y <= 10 still holds it whole, so bit 2 is cleared and 0x3
    // remains.
    mask = 0x7;
    EXPECT_EQ(sphere.CheckAgainstFrustum(f, &scaled, &mask), 3);
    EXPECT_EQ(mask, 0x3u);

    // A transform moves the centre.
    DTransform moved;
    moved.SetPosition(Vector3(3, 0, 0));
    mask = 0x7;
    // The centre at x = 3 puts the sphere between 2 and 4, beyond the plane at 1.5. A pivot of -3
    // cancels the move and brings it back inside.
    EXPECT_EQ(sphere.CheckAgainstFrustum(f, &moved, &mask), 1);
    EXPECT_EQ(mask, XoShape::kMaskOutside);
    sphere.SetPivot(Vector3(-3, 0, 0));
    mask = 0x7;
    EXPECT_EQ(sphere.CheckAgainstFrustum(f, &moved, &mask), 2);
    EXPECT_EQ(mask, XoShape::kMaskInside);
}

TEST(Sphere, RadiusProperty)
{
    StrongPtr<XoSphere> sphere(new XoSphere(1.0f));
    EXPECT_TRUE(sphere->SetProperty("Radius", "3"));
    EXPECT_EQ(sphere->GetRadius(), 3.0f);
    EXPECT_EQ(sphere->CheckWithPoint(Vector3(2.9f, 0, 0), nullptr), 2) << "the squared radius follows";
    // Setting the property through its text form must not leave it marked as changed. The lookup
    // by "radius" also shows that the case of a name does not matter.
    EXPECT_FALSE(sphere->GetPropertyByName("radius")->HasChanged());
}

TEST(SphereStream, RoundTripAndLayout)
{
    tracktest::Log().clear();
    StrongPtr<XoSphere> sphere(new XoSphere(2.5f));
    sphere->SetRenderQuality(4);
    sphere->SetPivot(Vector3(0, 1, 0));
    std::vector<uint8_t> bytes = tracktest::Write(sphere.get());
    // A chunk is an id, a length at +4 and its data from +8. The search starts inside the shape
    // data chunk's contents, so it finds the size chunk that follows.
    const long size = tracktest::Find(bytes, XoSphere::kSphereSizeChunk,
                                      tracktest::Find(bytes, XoShape::kShapeDataChunk) + 8);
    ASSERT_GE(size, 0);
    EXPECT_EQ(tracktest::Get(bytes, size + 4), 8u);
    // The 8 bytes are the radius as a float, 0x40200000 being 2.5, followed by the quality as an
    // integer.
    EXPECT_EQ(tracktest::Get(bytes, size + 8), 0x40200000u);
    EXPECT_EQ(tracktest::Get(bytes, size + 12), 4u);

    StrongPtr<XoStreamed> copy = tracktest::Read(bytes);
    auto* read = zeph_cast<XoSphere>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetRadius(), 2.5f);
    EXPECT_EQ(read->GetRenderQuality(), 4);
    EXPECT_EQ(read->GetPivot(), Vector3(0, 1, 0));
    // The point lies 2.4 from the pivot, so it is inside only if reading also brought the squared
    // radius up to date.
    EXPECT_EQ(read->CheckWithPoint(Vector3(0, 3.4f, 0), nullptr), 2);

    tracktest::Put(bytes, size + 12, 0xFFFFFFFF);
    copy = tracktest::Read(bytes);
    read = zeph_cast<XoSphere>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetRenderQuality(), 2) << "a quality of -1 changes nothing";
    EXPECT_TRUE(tracktest::Log().empty());
}
