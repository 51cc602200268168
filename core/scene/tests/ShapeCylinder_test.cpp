// The cylinder shape: its point test, support points, normals, heights and
// bounding volumes, the tests it leaves undetermined, its render settings
// and its stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ShapeTestSupport.h"
#include "TrackTestSupport.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoSphere.h"
#include "core/types/DTransform.h"

using shapetest::Near;
using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;

TEST(Cylinder, ClassAndConstruction)
{
    EXPECT_EQ(XoCylinder::_ID, zeph::ClassId("XoCylinder"));
    StrongPtr<XoCylinder> made(static_cast<XoCylinder*>(static_cast<XoBasic*>(XoCylinder::_CD.Create())));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetRadius(), 0.5f);
    EXPECT_EQ(made->GetHeight(), 1.0f);
    EXPECT_EQ(made->GetRenderQuality(), 8);

    XoCylinder c(2.0f, 3.0f);
    // With radius 2 and height 3 the volume is pi * 4 * 3 = 12 pi. The area is 12 pi for the side
    // plus 4 pi for each of the two caps, 20 pi in all, and the matrix entry checked next is a
    // sixth of that.
    EXPECT_NEAR(c.CalcVolume(), 12 * std::numbers::pi, 1e-5);
    EXPECT_NEAR(c.CalcArea(), 20 * std::numbers::pi, 1e-5);
    EXPECT_FLOAT_EQ(c.GetCWMatrix().m[2].z, static_cast<float>(20 * std::numbers::pi / 6));

    c.SetRenderQuality(2);
    EXPECT_EQ(c.GetRenderQuality(), 8) << "fewer than 3 segments change nothing";
    c.SetRenderQuality(16);
    c.SetHollow(true);
    StrongPtr<XoShape> copy(c.Copy());
    auto* cc = static_cast<XoCylinder*>(copy.get());
    EXPECT_EQ(cc->GetRadius(), 2.0f);
    EXPECT_EQ(cc->GetHeight(), 3.0f);
    EXPECT_TRUE(cc->IsHollow());
    EXPECT_EQ(cc->GetRenderQuality(), 8) << "the quality is not copied";

    c.SetRenderCaps(false, true);
    // Both cap bits are compared together, so the second call must also clear the bit that the
    // first one set.
    EXPECT_EQ(c.GetFlags() & 0x30u, 0x10u);
    c.SetRenderCaps(true, false);
    EXPECT_EQ(c.GetFlags() & 0x30u, 0x20u);
}

TEST(Cylinder, PointTests)
{
    // Only the distance from the axis counts: (0.3, 0.4) lies at exactly 0.5 and is inside, while
    // (0.3, 0.41) is at about 0.508 and out. Hollow swaps the two answers, so 0.6 from the axis
    // gives 2 and 0.2 gives 1.
    const struct {
        bool hollow;
        Vector3 p;
        intersect_t expected;
    } cases[] = {
        {false, {0, 100, 0}, 2}, // the height is not tested
        {false, {0.3f, 0, 0.4f}, 2},
        {false, {0.3f, 0, 0.41f}, 1},
        {true, {0, 0.6f, 0}, 1},
        {true, {0.6f, 0, 0}, 2},
        {true, {0.2f, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        XoCylinder cylinder(0.5f, 1.0f);
        cylinder.SetHollow(c.hollow);
        EXPECT_EQ(cylinder.CheckWithPoint(c.p, nullptr), c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    XoCylinder cylinder(0.5f, 1.0f);
    EXPECT_EQ(cylinder.CheckWithPoint(Vector3(0, 0, 0), &DTransform::I), 0) << "no answer under a transform";
}

TEST(Cylinder, SupportNormalsAndHeights)
{
    XoCylinder c(0.5f, 1.0f);
    // A direction this close to vertical yields the centre of the cap and not a point on its rim.
    EXPECT_EQ(c.GetSupport(Vector3(0, -1, 0.001f)), Vector3(0, -0.5f, 0));
    // The horizontal part (3, 4) has length 5 and is scaled to the radius, giving (0.3, 0.4). The
    // sign of y picks the cap, and y = 0 in the next check picks the top one.
    EXPECT_TRUE(Near(c.GetSupport(Vector3(3, 1, 4)), Vector3(0.3f, 0.5f, 0.4f)));
    EXPECT_TRUE(Near(c.GetSupport(Vector3(-1, 0, 0)), Vector3(-0.5f, 0.5f, 0)));

    // A point on a cap gives that cap's direction and a point on the side the horizontal direction
    // from the axis, as (0.3, 0.4) / 0.5 = (0.6, 0.8). On the rim, where both apply, it is the
    // normalized point.
    const struct {
        Vector3 p, expected;
    } normals[] = {
        {{0, 0.5f, 0.1f}, {0, 1, 0}},
        {{0.1f, -0.5f, 0}, {0, -1, 0}},
        {{0, 0.2f, -0.5f}, {0, 0, -1}},
        {{0.3f, 0, 0.4f}, {0.6f, 0, 0.8f}},
        {{0.5f, 0.5f, 0}, Vector3(0.5f, 0.5f, 0).Normalized()}, // the rim
    };
    for (const auto& n : normals)
        EXPECT_TRUE(Near(c.GetNormal(n.p), n.expected)) << n.p.x << " " << n.p.y << " " << n.p.z;

    c.SetPivot(Vector3(10, 10, 10)); // the cylinder's own operations ignore it
    // With the pivot's y added this would be 10.5; the x of 0.1 is likewise measured from the
    // cylinder's own axis.
    EXPECT_EQ(c.GetMaxY(Vector3(0.1f, -9, 0)), 0.5);
    EXPECT_EQ(c.GetMaxY(Vector3(0.6f, 0, 0)), static_cast<double>(XoShape::kLowestFloat));
    c.SetHollow(true);
    EXPECT_EQ(c.GetMaxY(Vector3(0.1f, 0, 0)), -0.5) << "the floor";
    EXPECT_EQ(c.GetMaxY(Vector3(0.6f, 0, 0)), 0.5);
    EXPECT_TRUE(Near(c.GetSupport2(Vector3(0, 1, 0)), Vector3(10, 10.5f, 10))) << "support points add it";
}

TEST(Cylinder, BoundingVolumesAndUndeterminedTests)
{
    XoCylinder c(0.5f, 1.0f);
    c.SetPivot(Vector3(3, 0, 0));
    StrongPtr<XoSphere> sphere(c.GetBoundingSphere());
    // The sphere has to reach the rim: sqrt(0.5 * 0.5 + 0.5 * 0.5), from the radius and the half
    // height. Neither it nor the box takes over the pivot (3, 0, 0).
    EXPECT_FLOAT_EQ(sphere->GetRadius(), std::sqrt(0.5f));
    EXPECT_FALSE(sphere->HasPivot());
    StrongPtr<XoBox> box(c.GetBoundingBox());
    EXPECT_EQ(box->GetDimensions(), Vector3(1, 1, 1));
    EXPECT_FALSE(box->HasPivot());
    StrongPtr<XoShape> volume(c.GetBoundingVolume());
    EXPECT_EQ(volume->GetCD(), &XoBox::_CD) << "box volume 1 against sphere volume 1.48";

    float t = 0;
    EXPECT_EQ(c.CheckWithHalfspace(Plane3(Vector3(0, 1, 0), 5), nullptr), 0);
    EXPECT_EQ(c.CheckWithLine(Line3(Vector3(-5, 0, 0), Vector3(1, 0, 0)), nullptr), 0);
    EXPECT_EQ(c.CheckWithRay(Line3(Vector3(-5, 0, 0), Vector3(1, 0, 0)), t, nullptr), 0);
    const zephTypes::DFrustum f = shapetest::Frustum({Plane3(Vector3(1, 0, 0), 100)});
    // One plane is asked for and all come back set, so no plane is dropped from later tests on the
    // strength of this answer.
    uint32_t mask = 0x1;
    EXPECT_EQ(c.CheckAgainstFrustum(f, nullptr, &mask), 0);
    EXPECT_EQ(mask, XoShape::kAllPlanes) << "a cylinder never culls";
}

TEST(CylinderStream, RoundTripLayoutAndLegacyHollow)
{
    // This test has no fixture to empty the shared log, so it does so itself before the check for
    // an empty log below.
    tracktest::Log().clear();
    StrongPtr<XoCylinder> c(new XoCylinder(1.5f, 4.0f));
    c->SetRenderQuality(12);
    c->SetRenderCaps(false, true);
    const std::vector<uint8_t> good = tracktest::Write(c.get());
    const long size = tracktest::Find(good, XoCylinder::kCylinderSizeChunk);
    ASSERT_GE(size, 0);
    // The 14 bytes are two floats, two single bytes and a four-byte quality. The single bytes put
    // the quality at +18, off any four-byte boundary. The words at +8 and +12 are the bit patterns
    // of 1.5 and 4.0.
    EXPECT_EQ(tracktest::Get(good, size + 4), 14u);
    EXPECT_EQ(tracktest::Get(good, size + 8), 0x3FC00000u);
    EXPECT_EQ(tracktest::Get(good, size + 12), 0x40800000u);
    EXPECT_EQ(good[size + 16], 0);
    EXPECT_EQ(good[size + 17], 0);
    EXPECT_EQ(tracktest::Get(good, size + 18), 12u);

    StrongPtr<XoStreamed> copy = tracktest::Read(good);
    auto* read = zeph_cast<XoCylinder>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetRadius(), 1.5f);
    EXPECT_EQ(read->GetHeight(), 4.0f);
    EXPECT_EQ(read->GetRenderQuality(), 12);
    EXPECT_EQ(read->GetFlags() & 0x30u, 0x10u) << "the caps travel in the flags word";
    EXPECT_FALSE(read->IsHollow());
    // The chunk stores the full height only; the top at 4 / 2 = 2 shows that the half height is
    // set again on reading.
    EXPECT_EQ(read->GetMaxY(Vector3(1.4f, 0, 0)), 2.0) << "the half height follows";

    std::vector<uint8_t> bytes = good;
    // Only the quality word is changed, to a value that SetRenderQuality would refuse too, so the
    // new object keeps its default of 8.
    tracktest::Put(bytes, size + 18, 2);
    copy = tracktest::Read(bytes);
    EXPECT_EQ(zeph_cast<XoCylinder>(copy.get())->GetRenderQuality(), 8) << "a quality below 3 is not taken";

    // This check has to come before the next read, which adds a note to the log.
    EXPECT_TRUE(tracktest::Log().empty()) << ::testing::PrintToString(tracktest::Log());

    // The old hollow chunk: a non-zero value (here the radius bits) sets the
    // bit. (The stream notes the ten bytes left unread in it.)
    bytes = good;
    tracktest::Put(bytes, size, XoCylinder::kLegacyHollowChunk);
    copy = tracktest::Read(bytes);
    // The cast is repeated because assigning copy released the object that read pointed to.
    read = zeph_cast<XoCylinder>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsHollow());
    EXPECT_EQ(read->GetRadius(), 0.5f) << "no size chunk: the defaults stay";
}
