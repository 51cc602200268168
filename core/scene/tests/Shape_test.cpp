// The behaviour that XoShape gives every shape: pivot and transform
// operations, the generic bounding volumes and axis-aligned boxes built on
// the support mapping, the frustum plane-mask protocol and the "Shape Data"
// stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ShapeTestSupport.h"
#include "TrackTestSupport.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoNamed.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoShape.h"
#include "core/scene/XoSphere.h"
#include "core/types/DTransform.h"

using shapetest::Near;
using zephTypes::DFrustum;
using zephTypes::DTransform;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace {

// A shape that has only the base behaviour: the support mapping of a unit
// cube centred on its frame, and a half-space test on support points that
// can be told to answer "undetermined" and counts its calls.
class CubeShape : public XoShape {
public:
    // The copy is a fresh cube without the pivot, the call count or the flag.
    XoShape* Copy() const override { return new CubeShape; }
    Vector3 GetSupport(const Vector3& d) override
    {
        // A zero component picks the positive side, so each direction, even the zero vector,
        // yields one definite corner. The pivot is left out here; GetSupport2 brings it in.
        return Vector3(d.x < 0 ? -0.5f : 0.5f, d.y < 0 ? -0.5f : 0.5f, d.z < 0 ? -0.5f : 0.5f);
    }
    Vector3 GetNormal(const Vector3&) override { return Vector3(0, 1, 0); }
    void Render(const RenderInfo_t&) override {}
    intersect_t CheckWithHalfspace(const Plane3& plane, const DTransform*) override
    {
        // The call is counted before any early return, so undetermined answers count as well.
        ++calls;
        if (undetermined)
            return 0;
        // If the farthest point along the normal satisfies the plane, the whole cube does. If even
        // the nearest point fails, the cube is outside. For y <= 0.25 the two points are 0.5 and
        // -0.5, so neither holds and the answer is 3.
        if ((plane.normal ^ GetSupport2(plane.normal)) <= plane.d)
            return 2;
        if ((plane.normal ^ GetSupport2(-plane.normal)) > plane.d)
            return 1;
        return 3;
    }
    intersect_t CheckWithPoint(const Vector3& p, const DTransform* t) override
    {
        // The point goes into the shape's frame before the pivot comes off, because the pivot is
        // given in that frame.
        const Vector3 q = (t ? t->BackTransformPoint(p) : p) - GetPivot();
        return (std::fabs(q.x) <= 0.5f && std::fabs(q.y) <= 0.5f && std::fabs(q.z) <= 0.5f) ? 2 : 1;
    }

    // Public, so that a test can reset the count and see how many planes were really tested.
    int calls = 0;
    bool undetermined = false;
};

DTransform Moved(const Vector3& p)
{
    DTransform t;
    t.SetPosition(p);
    return t;
}

} // namespace

TEST(Shape, PivotOperationsKeepTheHasPivotBit)
{
    CubeShape shape;
    // The threshold for the bit lies between 0.00001 and 0.0001. The value itself is stored either
    // way.
    shape.SetPivot(Vector3(0.00001f, 0, 0));
    EXPECT_EQ(shape.GetPivot().x, 0.00001f) << "a tiny pivot is stored";
    EXPECT_FALSE(shape.HasPivot()) << "but counts as zero";
    shape.SetPivot(Vector3(0, 0.0001f, 0));
    EXPECT_TRUE(shape.HasPivot());

    EXPECT_TRUE(shape.SetTransform(Moved(Vector3(0, 0, 0))));
    EXPECT_TRUE(shape.HasPivot()) << "a position-only transform sets the bit even at zero";
    EXPECT_TRUE(Near(shape.GetPivot(), Vector3(0, 0, 0)));

    // SetTransform replaced the pivot with zero; ApplyTransform adds to it, so the two moves add
    // up to (2, 2, 3).
    EXPECT_TRUE(shape.ApplyTransform(Moved(Vector3(1, 2, 3))));
    EXPECT_TRUE(shape.ApplyTransform(Moved(Vector3(1, 0, 0))));
    EXPECT_TRUE(Near(shape.GetPivot(), Vector3(2, 2, 3)));

    DTransform turned = Moved(Vector3(5, 5, 5));
    turned.SetAz(0.5f);
    DTransform scaled;
    scaled.SetScale(2);
    // The pivot can hold a position but no turn or scale, so such transforms are refused as a
    // whole. Even the position (5, 5, 5) of the turned one is not taken over.
    for (const DTransform* t : {&turned, &scaled}) {
        EXPECT_FALSE(shape.SetTransform(*t));
        EXPECT_FALSE(shape.ApplyTransform(*t));
        EXPECT_TRUE(Near(shape.GetPivot(), Vector3(2, 2, 3))) << "refused transforms change nothing";
    }
    EXPECT_TRUE(shape.ResetTransform());
    EXPECT_FALSE(shape.HasPivot());
    EXPECT_EQ(shape.GetPivot(), Vector3(0, 0, 0));
}

TEST(Shape, PivotPropertyKeepsTheBitInStep)
{
    StrongPtr<CubeShape> shape(new CubeShape);
    EXPECT_TRUE(shape->SetProperty("Pivot", "1 2 3"));
    EXPECT_EQ(shape->GetPivot(), Vector3(1, 2, 3));
    EXPECT_TRUE(shape->HasPivot());
    // The property is named "Mass", so the lower-case name shows that the lookup ignores case.
    EXPECT_TRUE(shape->SetProperty("mass", "2.5"));
    EXPECT_EQ(shape->GetMass(), 2.5f);
    EXPECT_TRUE(shape->SetProperty("Elasticity", "0.25"));
    EXPECT_EQ(shape->GetElasticity(), 0.25f);
    ASSERT_GE(shape->GetPropertyCount(), 3);
    // Counting from the end keeps the check independent of how many properties come before these
    // three.
    const int n = shape->GetPropertyCount();
    EXPECT_STREQ(shape->GetPropertyNo(n - 3)->_Name(), "Pivot");
    EXPECT_STREQ(shape->GetPropertyNo(n - 2)->_Name(), "Elasticity");
    EXPECT_STREQ(shape->GetPropertyNo(n - 1)->_Name(), "Mass");
}

TEST(Shape, BoundingVolumesComeFromSixSupportPoints)
{
    CubeShape shape;
    shape.SetPivot(Vector3(1, 2, 3));
    StrongPtr<XoBox> box(shape.GetBoundingBox());
    ASSERT_TRUE(box);
    // The strong pointer's own reference must be the only one; an extra one from GetBoundingBox
    // would keep the box alive for good.
    EXPECT_EQ(box->GetRefCount(), 1) << "handed out unreferenced";
    EXPECT_EQ(box->GetDimensions(), Vector3(1, 1, 1));
    EXPECT_EQ(box->GetPivot(), Vector3(1, 2, 3));

    Vector3 min, max;
    EXPECT_TRUE(shape.GetAABB(min, max, nullptr));
    EXPECT_TRUE(Near(min, Vector3(0.5f, 1.5f, 2.5f)));
    EXPECT_TRUE(Near(max, Vector3(1.5f, 2.5f, 3.5f)));

    StrongPtr<XoSphere> sphere(shape.GetBoundingSphere());
    ASSERT_TRUE(sphere);
    // The radius is half the diagonal of the unit box, sqrt(3 * 0.25), and the centre is the box's
    // pivot.
    EXPECT_FLOAT_EQ(sphere->GetRadius(), std::sqrt(0.75f));
    EXPECT_EQ(sphere->GetPivot(), Vector3(1, 2, 3));

    // The sphere around a box is never the smaller: the box wins and the
    // sphere is gone (the sanitizer build sees a leak otherwise).
    StrongPtr<XoShape> volume(shape.GetBoundingVolume());
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->GetCD(), &XoBox::_CD);

    CubeShape centred;
    StrongPtr<XoBox> plain(centred.GetBoundingBox());
    EXPECT_FALSE(plain->HasPivot()) << "a centred shape gives a box without pivot";
}

TEST(Shape, ShapesWithoutExtentHaveNoBoundingVolume)
{
    struct PointShape : CubeShape {
        // Each support point is the same, so the box around them has no size; the three queries
        // must answer null instead of a degenerate volume.
        Vector3 GetSupport(const Vector3&) override { return Vector3(0, 0, 0); }
    } point;
    EXPECT_EQ(point.GetBoundingBox(), nullptr);
    EXPECT_EQ(point.GetBoundingSphere(), nullptr);
    EXPECT_EQ(point.GetBoundingVolume(), nullptr);
}

// A sphere answers its bounding sphere with itself; the generic choice
// between box and sphere must not delete it.
TEST(Shape, BoundingVolumeNeverDeletesTheShapeItself)
{
    auto* sphere = new XoSphere(1.0f); // unreferenced, as a fresh query result is
    // The qualified call runs the base version even if the sphere overrides it. The bounding
    // sphere it compares is the object itself, so releasing the losing candidate must not touch
    // it.
    XoShape* volume = sphere->XoShape::GetBoundingVolume();
    EXPECT_EQ(volume, sphere) << "sphere volume 4.19 against box volume 8: the sphere";
    StrongPtr<XoSphere> owner(sphere); // the sanitizer build sees a use after free here otherwise
    EXPECT_EQ(owner->GetRadius(), 1.0f);
}

// The world box under a rotation with scale is the box of the mapped corners.
TEST(Shape, AABBUnderATransformIsTheBoxOfTheMappedShape)
{
    struct {
        const char* name;
        void (*set)(DTransform&);
    } cases[] = {
        {"turned", [](DTransform& t) { t.SetEuler(0.7f, 0.3f, -0.2f); }},
        {"turned and scaled", [](DTransform& t) { t.SetEuler(-1.1f, 0.5f, 0.9f), t.SetScale(2.5f); }},
        {"moved", [](DTransform& t) { t.SetPosition(Vector3(4, -2, 7)); }},
        {"all", [](DTransform& t) { t.SetAz(0.4f), t.SetScale(0.5f), t.SetPosition(Vector3(-1, 2, 3)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CubeShape shape;
        // The pivot is off centre, so a turn or scale also moves the cube; a box that transformed
        // only the extent would come out in the wrong place.
        shape.SetPivot(Vector3(0.25f, -1, 2));
        DTransform t;
        c.set(t);
        Vector3 min, max;
        ASSERT_TRUE(shape.GetAABB(min, max, &t));
        Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose the sign on each axis, which runs through the eight
            // corners.
            const Vector3 corner(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
            // The pivot belongs to shape space and is added before the transform; added afterwards
            // it would be neither turned nor scaled.
            const Vector3 w = t.TransformPoint(corner + shape.GetPivot());
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], w[k]);
                hi[k] = std::fmax(hi[k], w[k]);
            }
        }
        EXPECT_TRUE(Near(min, lo, 1e-4f));
        EXPECT_TRUE(Near(max, hi, 1e-4f));
    }
}

TEST(Shape, FrustumTestsFollowThePlaneMaskProtocol)
{
    // Planes: x <= 2, x >= -2, y <= 0.25 (cuts the cube), y >= -10.
    const DFrustum f = shapetest::Frustum({Plane3(Vector3(1, 0, 0), 2), Plane3(Vector3(-1, 0, 0), 2),
                                           Plane3(Vector3(0, 1, 0), 0.25f), Plane3(Vector3(0, -1, 0), 10)});
    CubeShape shape;
    uint32_t mask = 0;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, nullptr, &mask), 2);
    EXPECT_EQ(mask, 0u) << "no plane to test: the mask is left alone";
    EXPECT_EQ(shape.calls, 0);

    // The frustum has four planes, so the higher bits mean nothing and are gone from the result.
    // The cube is inside planes 0, 1 and 3, which clears their bits too.
    mask = 0xFFFFFFFF;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, nullptr, &mask), 3);
    EXPECT_EQ(mask, 0x4u) << "only the cutting plane is left for the children";

    // With only the x planes named, the cut by plane 2 goes unseen and the answer is inside. A
    // caller may therefore leave out a plane only when it already knows the shape is inside it.
    mask = 0x3;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, nullptr, &mask), 2);
    EXPECT_EQ(mask, XoShape::kMaskInside);
    EXPECT_EQ(shape.CheckAgainstFrustum(f, nullptr, nullptr), 3) << "no mask: every enabled plane";

    // Outside the first plane: the answer comes at once.
    shape.SetPivot(Vector3(5, 0, 0));
    shape.calls = 0;
    mask = XoShape::kAllPlanes;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, nullptr, &mask), 1);
    EXPECT_EQ(mask, XoShape::kMaskOutside);
    EXPECT_EQ(shape.calls, 1);

    shape.undetermined = true;
    // Only one plane is asked for, yet the mask comes back with all planes set, not just this bit.
    mask = 0x2;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, nullptr, &mask), 0);
    EXPECT_EQ(mask, XoShape::kAllPlanes) << "undetermined: test everything again below";
}

// Under a transform the frustum is moved into shape space first.
TEST(Shape, FrustumTestsUnderATransformMoveTheFrustum)
{
    const DFrustum f = shapetest::Frustum({Plane3(Vector3(1, 0, 0), 11), Plane3(Vector3(0, 1, 0), 1)});
    CubeShape shape;
    DTransform t = Moved(Vector3(10, 0, 0));
    uint32_t mask = 0x3;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, &t, &mask), 2);
    EXPECT_EQ(mask, XoShape::kMaskInside);
    // At x = 11 the cube spans 10.5 to 11.5 and cuts the first plane, while y up to 0.5 stays
    // below 1, so bit 0 alone remains.
    t.SetPosition(Vector3(11, 0, 0));
    mask = 0x3;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, &t, &mask), 3);
    EXPECT_EQ(mask, 0x1u);
    t.SetPosition(Vector3(10, 0, 0));
    // The scaled cube crosses both x <= 11 and y <= 1, so both bits stay set.
    t.SetScale(4); // x from 8 to 12, y from -2 to 2
    mask = 0x3;
    EXPECT_EQ(shape.CheckAgainstFrustum(f, &t, &mask), 3);
    EXPECT_EQ(mask, 0x3u);
    t.SetEl(0.0f);
    // Even at scale 4 the cube would start at x = 18, well beyond the plane at 11.
    t.SetPosition(Vector3(20, 0, 0));
    EXPECT_EQ(shape.CheckAgainstFrustum(f, &t, nullptr), 1);
    EXPECT_EQ(f.GetEnableMask(), 0x3u) << "the caller's frustum is untouched";
}

TEST(Shape, IntersectTestTakesTheOtherShapeAsAPoint)
{
    CubeShape shape, other;
    // The other shape counts as the single point of its transform: 0.4 is within the half size of
    // 0.5, while 0.6 is not, although a cube there would overlap.
    const DTransform near = Moved(Vector3(0.4f, 0, 0)), far = Moved(Vector3(0.6f, 0, 0));
    EXPECT_TRUE(shape.IntersectTest(nullptr, &other, &near));
    EXPECT_FALSE(shape.IntersectTest(nullptr, &other, &far)) << "the other shape's extent is ignored";
    EXPECT_FALSE(shape.IntersectTest(nullptr, &other, nullptr));
    // The odd start value shows whether a query writes to its output; the point must come back as
    // it went in.
    Vector3 point(7, 7, 7);
    EXPECT_EQ(shape.ExtIntersectTest(nullptr, &other, &near), 0);
    EXPECT_FALSE(shape.CommonPointTest(nullptr, &other, &near, point));
    EXPECT_EQ(shape.ClosestPointsTest(nullptr, &other, &near, point), 0.0);
    EXPECT_EQ(point, Vector3(7, 7, 7));
}

TEST(Shape, BaseQueriesAnswerTheirDefaults)
{
    XoSphere sphere(1.0f);
    // The qualified calls below skip the sphere's overrides and reach the base versions, which
    // answer 0 for "undetermined".
    XoShape& base = sphere;
    float t = 0;
    const zephTypes::Line3 line(Vector3(0, 0, 0), Vector3(1, 0, 0));
    EXPECT_EQ(base.XoShape::CheckWithPoint(Vector3(0, 0, 0), nullptr), 0);
    EXPECT_EQ(base.XoShape::CheckWithHalfspace(Plane3(Vector3(0, 1, 0), 0), nullptr), 0);
    EXPECT_EQ(base.XoShape::CheckWithLine(line, nullptr), 0);
    EXPECT_EQ(base.XoShape::CheckWithRay(line, t, nullptr), 0);
    // This is the lowest finite double, so any real height found elsewhere wins a comparison for
    // the maximum.
    EXPECT_EQ(base.XoShape::GetMaxY(Vector3(0, 0, 0)), -1.7976931348623157e308);
    EXPECT_EQ(base.XoShape::CalcVolume(), 0.0);
    // The generic closest point is the support point towards the point.
    sphere.SetPivot(Vector3(1, 0, 0));
    // The direction from the pivot to the point is (0, 5, 0); its support point (0, 1, 0) plus the
    // pivot gives (1, 1, 0).
    EXPECT_TRUE(Near(base.XoShape::GetClosestPoint(Vector3(1, 5, 0)), Vector3(1, 1, 0)));
}

// --- stored form ---

class ShapeStream : public ::testing::Test {
protected:
    // The log is shared between tests, and several checks here expect it to be empty, so earlier
    // entries have to go first.
    void SetUp() override { tracktest::Log().clear(); }
};

TEST_F(ShapeStream, ShapeDataHoldsTheFlagsAndThePivotOnlyWhenSet)
{
    StrongPtr<XoSphere> sphere(new XoSphere(1.0f));
    sphere->SetPivot(Vector3(0.00001f, 0, 0));
    std::vector<uint8_t> bytes = tracktest::Write(sphere.get());
    long at = tracktest::Find(bytes, XoShape::kShapeDataChunk);
    ASSERT_GE(at, 0);
    // The length of 4 covers the flags alone. With a pivot it is 4 + 3 * 4 = 16.
    EXPECT_EQ(tracktest::Get(bytes, at + 4), 4u) << "no pivot when the bit is clear";

    sphere->SetPivot(Vector3(1, 2, 3));
    bytes = tracktest::Write(sphere.get());
    at = tracktest::Find(bytes, XoShape::kShapeDataChunk);
    ASSERT_GE(at, 0);
    EXPECT_EQ(tracktest::Get(bytes, at + 4), 16u);
    // Bit 0x2 says that a pivot follows. Its x at +12 is 1.0 as a float and its z at +20 is 3.0.
    EXPECT_EQ(tracktest::Get(bytes, at + 8), 0x2u);
    EXPECT_EQ(tracktest::Get(bytes, at + 12), 0x3F800000u);
    EXPECT_EQ(tracktest::Get(bytes, at + 20), 0x40400000u);

    // Bits the shapes do not use pass through; the valid bit is dropped.
    tracktest::Put(bytes, at + 8, 0x2 | 0x1 | 0x4 | 0x100);
    StrongPtr<XoStreamed> copy = tracktest::Read(bytes);
    auto* read = zeph_cast<XoSphere>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetFlags(), 0x2u | 0x4u | 0x100u);
    EXPECT_EQ(read->GetPivot(), Vector3(1, 2, 3));
    EXPECT_TRUE(tracktest::Log().empty());
}

TEST_F(ShapeStream, DamagedShapeDataIsReportedAndChangesNothing)
{
    StrongPtr<XoSphere> sphere(new XoSphere(2.0f));
    std::vector<uint8_t> bytes = tracktest::Write(sphere.get());
    const long at = tracktest::Find(bytes, XoShape::kShapeDataChunk);
    ASSERT_GE(at, 0);
    // The chunk is still 4 bytes long, so the 12 bytes of the claimed pivot would have to come
    // from whatever follows it.
    tracktest::Put(bytes, at + 8, 0x2 | 0x8); // claims a pivot the chunk does not hold
    StrongPtr<XoStreamed> copy = tracktest::Read(bytes);
    auto* read = zeph_cast<XoSphere>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(tracktest::Logged("Shape chunk cut short in XoSphere")) << ::testing::PrintToString(tracktest::Log());
    // Neither the pivot bit nor the unrelated 0x8 is taken over from the damaged chunk; bit 0x1 is
    // left out of the comparison.
    EXPECT_EQ(read->GetFlags() & ~0x1u, 0u);
    EXPECT_EQ(read->GetPivot(), Vector3(0, 0, 0));
    EXPECT_EQ(read->GetRadius(), 2.0f) << "the chunks after it still count";
}

// An old "Named Info" chunk inside a shape is read and dropped; a name
// length that the chunk cannot hold is reported without reading past it.
TEST_F(ShapeStream, OldNameChunksAreDroppedWithinTheirBounds)
{
    StrongPtr<XoSphere> sphere(new XoSphere(2.0f));
    // The pivot is set to make the chunk 16 bytes long, which leaves room to turn it into a name
    // chunk in place.
    sphere->SetPivot(Vector3(1, 2, 3));
    const std::vector<uint8_t> good = tracktest::Write(sphere.get());
    const long at = tracktest::Find(good, XoShape::kShapeDataChunk);
    ASSERT_GE(at, 0);
    ASSERT_EQ(tracktest::Get(good, at + 4), 16u);
    // The length field takes 4 bytes and one more byte follows the name, so 4 + 11 + 1 fills the
    // 16 and a length of 12 is one too many. With 0xFFFFFFFF a 32-bit sum of length + 5 wraps to 4
    // and would seem to fit, so the bound must hold without that sum.
    const struct {
        uint32_t length;
        bool reported;
    } cases[] = {{11, false}, {12, true}, {0xFFFFFFFF, true}, {0x7FFFFFFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        tracktest::Log().clear();
        std::vector<uint8_t> bytes = good;
        // Overwriting the id turns the shape data chunk into a name chunk with its length
        // unchanged. No shape data is left, which is why the pivot reads as zero below while the
        // radius, from its own chunk, survives.
        tracktest::Put(bytes, at, XoNamed::_ID);
        tracktest::Put(bytes, at + 8, c.length); // a name of 11 bytes and its byte fill the 16
        StrongPtr<XoStreamed> copy = tracktest::Read(bytes);
        auto* read = zeph_cast<XoSphere>(copy.get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetPivot(), Vector3(0, 0, 0));
        EXPECT_EQ(read->GetRadius(), 2.0f);
        // Comparing with the expected flag checks both directions: the fitting name must raise no
        // report, the others must raise one.
        EXPECT_EQ(tracktest::Logged("Shape chunk cut short in XoSphere"), c.reported)
            << ::testing::PrintToString(tracktest::Log());
        if (!c.reported) {
            EXPECT_TRUE(tracktest::Log().empty()) << ::testing::PrintToString(tracktest::Log());
        }
    }
}
