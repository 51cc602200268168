// The box shape: point, plane, ray and frustum tests with worked values, the
// cached world corners, normals and heights, fitting, bounding volumes and
// the stored form with its legacy chunks.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(Box, ClassAndConstruction)
{
    EXPECT_EQ(XoBox::_ID, 0xA5CFF37Eu);
    EXPECT_STREQ(XoBox::_CD.GetNameText(), "XoBox");
    StrongPtr<XoBox> made(static_cast<XoBox*>(static_cast<XoBasic*>(XoBox::_CD.Create())));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetDimensions(), Vector3(1, 1, 1));
    EXPECT_EQ(made->GetHalfDimensions(), Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(made->IsConvex());

    XoBox box(Vector3(2, 4, 6));
    EXPECT_DOUBLE_EQ(box.CalcVolume(), 48.0);
    EXPECT_DOUBLE_EQ(box.CalcArea(), 2.0 * (8 + 12 + 24));
    // Each diagonal entry is the area of the face across that axis: 4 * 6 = 24 for x, 2 * 6 = 12
    // for y and 2 * 4 = 8 for z, the same three products that CalcArea doubles.
    const zephTypes::Matrix33& cw = box.GetCWMatrix();
    EXPECT_EQ(cw.m[0], Vector3(24, 0, 0));
    EXPECT_EQ(cw.m[1], Vector3(0, 12, 0));
    EXPECT_EQ(cw.m[2], Vector3(0, 0, 8));

    box.SetHollow(true);
    box.SetPivot(Vector3(1, 1, 1));
    StrongPtr<XoShape> copy(box.Copy());
    auto* b = static_cast<XoBox*>(copy.get());
    // One count means the StrongPtr is the copy's only owner, so the copy is freed with it.
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(b->GetDimensions(), Vector3(2, 4, 6));
    EXPECT_TRUE(b->IsHollow());
    EXPECT_EQ(b->GetPivot(), Vector3(1, 1, 1));

    XoSphere sphere(1.5f);
    sphere.SetPivot(Vector3(0, 2, 0));
    // A box built from a sphere takes the diameter as its edge, 2 * 1.5 = 3, and takes over the
    // sphere's pivot.
    XoBox around(&sphere);
    EXPECT_EQ(around.GetDimensions(), Vector3(3, 3, 3));
    EXPECT_EQ(around.GetPivot(), Vector3(0, 2, 0));
}

TEST(Box, PointTests)
{
    // The answers in these tables are 0 for undetermined, 1 for outside, 2 for inside and 3 for
    // crossing. An edge of 2 puts the faces at -1 and 1, so 1.0001 is already out. A hollow box is
    // judged by column: within the walls a point above the roof gives 1 and a lower one 2, while
    // beyond the walls the floor level divides 1 from 2.
    const struct {
        bool hollow;
        Vector3 p;
        intersect_t expected;
    } cases[] = {
        {false, {1, 1, 1}, 2},      // the boundary is inside
        {false, {1.0001f, 0, 0}, 1},
        {false, {0, -1, 0}, 2},
        {false, {0, 0, -1.01f}, 1},
        {true, {0, 1.5f, 0}, 1},    // above the room
        {true, {0, 0, 0}, 2},
        {true, {3, -3, 3}, 1},      // outside the walls and below the floor
        {true, {3, 0, 3}, 2},       // above the floor level
        {true, {0, -3, 0}, 2},      // inside the walls
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.hollow ? "hollow " : "solid ") << c.p.x << " " << c.p.y << " "
                                          << c.p.z);
        // Each case gets a new box, because the pivot set further down would shift the next case's
        // first check.
        XoBox box(2.0f);
        box.SetHollow(c.hollow);
        EXPECT_EQ(box.CheckWithPoint(c.p, nullptr), c.expected);
        // The same point seen from a frame that moved and turned the box
        // (points on the boundary would fall either way after rounding).
        if (c.p == Vector3(1, 1, 1))
            continue;
        // The point is shifted by the same (1, 2, 3) as the box and then mapped through the
        // transform. The box has to undo both to get back to c.p, so the expected answer stays the
        // same.
        box.SetPivot(Vector3(1, 2, 3));
        DTransform t;
        t.SetEuler(0.3f, -0.2f, 0.9f);
        t.SetPosition(Vector3(-4, 0, 2));
        EXPECT_EQ(box.CheckWithPoint(t.TransformPoint(c.p + Vector3(1, 2, 3)), &t), c.expected);
    }
}

TEST(Box, RaysAndLines)
{
    // t_in is the lowest parameter the ray may use and t_out the value left in t. A start outside
    // yields the entry: from -5 to the face at -0.5 is 4.5, or 2.25 with a direction of length 2.
    // A start inside yields the exit, so beginning at 4.75, past the entry at 4.5, gives 2 and
    // 5.5. The diagonal miss reaches x = -0.5 at y = 0.645, above the top face at 0.5.
    const struct {
        const char* name;
        Vector3 origin, direction;
        float t_in;
        intersect_t expected;
        float t_out;
    } cases[] = {
        {"from outside", {-5, 0, 0}, {1, 0, 0}, 0, 3, 4.5f},
        {"from the centre", {0, 0, 0}, {1, 0, 0}, 0, 2, 0.5f},
        {"box behind", {5, 0, 0}, {1, 0, 0}, 0, 1, 0},
        {"parallel outside the x slab", {5, 0, 0}, {0, 1, 0}, 0, 1, 0},
        {"zero direction inside", {0, 0, 0}, {0, 0, 0}, 0, 0, 0},
        {"zero direction outside", {2, 0, 0}, {0, 0, 0}, 0, 1, 0},
        {"long direction", {-5, 0, 0}, {2, 0, 0}, 0, 3, 2.25f},
        {"diagonal miss", {-5, 0.6f, 0}, {1, 0.01f, 0}, 0, 1, 0},
        {"diagonal hit", {-2, -2, 0}, {1, 1, 0}, 0, 3, 1.5f},
        {"start beyond the entry", {-5, 0, 0}, {1, 0, 0}, 4.75f, 2, 5.5f},
        {"whole line", {5, 0, 0}, {1, 0, 0}, XoShape::kLowestFloat, 3, -5.5f},
    };
    XoBox box(1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ray test reads t as its start and writes the result back, so it needs a fresh copy
        // for each case.
        float t = c.t_in;
        EXPECT_EQ(box.CheckWithRay(Line3(c.origin, c.direction), t, nullptr), c.expected);
        EXPECT_FLOAT_EQ(t, c.t_out) << "a miss or an undetermined answer leaves t";
    }
    // The box lies behind this origin, which the ray test above answers with 1; the line test has
    // no start and finds it.
    EXPECT_EQ(box.CheckWithLine(Line3(Vector3(5, 0, 0), Vector3(1, 0, 0)), nullptr), 3) << "the whole line counts";
    EXPECT_EQ(box.CheckWithLine(Line3(Vector3(5, 5, 0), Vector3(1, 0, 0)), nullptr), 1);

    // Under a transform the parameter keeps its meaning in the caller's space.
    DTransform t;
    t.SetPosition(Vector3(10, 0, 0));
    t.SetScale(2); // the box spans x 9 to 11
    float at = 0;
    // The near face is at 10 - 2 * 0.5 = 9 in the caller's space. A parameter left in the box's
    // unscaled units would come out as 4.5.
    EXPECT_EQ(box.CheckWithRay(Line3(Vector3(0, 0, 0), Vector3(1, 0, 0)), at, &t), 3);
    EXPECT_FLOAT_EQ(at, 9.0f);
}

// Random rays against a moved box: a hit lies on the box's surface and the
// points just before it are outside; a miss passes no point of the box.
TEST(Box, RayHitsLieOnTheSurface)
{
    XoBox box(Vector3(1, 2, 3));
    box.SetPivot(Vector3(0.5f, -1, 2));
    // A fixed seed gives the same rays on every run, so the index printed with a failure can be
    // found again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-4, 4);
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        const Vector3 o(u(rng), u(rng), u(rng)), d(u(rng), u(rng), u(rng));
        float t = 0;
        const intersect_t r = box.CheckWithRay(Line3(o, d), t, nullptr);
        if (r == 3) {
            ++hits;
            const Vector3 p = o + d * t;
            // GetClosestPoint also returns interior points unchanged, so this check alone shows
            // only that p is not outside. The next one, a step of 0.01 back along the ray, shows
            // that p is where the ray enters.
            EXPECT_TRUE(Near(box.GetClosestPoint(p), p, 1e-3f)) << i;
            EXPECT_EQ(box.CheckWithPoint(o + d * (t - 0.01f), nullptr), 1) << i;
        } else if (r == 1) {
            // The direction is not normalized, so a step covers 0.01 times its length. The
            // assertion ends the test at the first bad sample, where an expectation could report
            // some two thousand for one ray.
            for (float s = 0; s <= 20; s += 0.01f)
                ASSERT_EQ(box.CheckWithPoint(o + d * s, nullptr), 1) << i << " at " << s;
        } else {
            // The remaining answer has to be 2, a ray that starts inside the box; an undetermined
            // 0 fails here.
            EXPECT_EQ(r, 2);
            EXPECT_EQ(box.CheckWithPoint(o, nullptr), 2) << i;
        }
    }
    // Without a minimum number of hits the loop could pass while the surface checks hardly ran.
    EXPECT_GT(hits, 20);
}

TEST(Box, NormalsAndHeights)
{
    XoBox box(2.0f);
    // In these rows a single largest coordinate gives its axis with its sign: -0.9 outweighs 0.5
    // and 0.2, hence (0, -1, 0). A tie for the largest, as on an edge, at a corner or with 0.5 and
    // -0.5, gives the normalized point itself.
    const struct {
        Vector3 p, expected;
    } normals[] = {
        {{1, 1, 0.2f}, Vector3(1, 1, 0.2f).Normalized()}, // an edge
        {{1, 0.5f, 0.2f}, {1, 0, 0}},
        {{0.2f, -0.9f, 0.5f}, {0, -1, 0}},
        {{0.1f, 0.2f, -1}, {0, 0, -1}},
        {{1, 1, 1}, Vector3(1, 1, 1).Normalized()},       // a corner
        {{0.1f, 0.5f, -0.5f}, Vector3(0.1f, 0.5f, -0.5f).Normalized()},
    };
    for (const auto& c : normals)
        EXPECT_TRUE(Near(box.GetNormal(c.p), c.expected)) << c.p.x << " " << c.p.y << " " << c.p.z;

    // With the pivot at y = 3 the box spans y 2 to 4, which are the floor and roof heights
    // expected below.
    box.SetPivot(Vector3(0, 3, 0));
    EXPECT_DOUBLE_EQ(box.GetMaxY(Vector3(0.5f, 0, -0.5f)), 4.0);
    // x = 1.5 is beyond the half edge of 1, so the column misses the box. The pivot's 3 is added
    // to the lowest value just as it is to a real height.
    EXPECT_DOUBLE_EQ(box.GetMaxY(Vector3(1.5f, 0, 0)), static_cast<double>(XoShape::kLowestFloat) + 3.0);
    box.SetHollow(true);
    EXPECT_DOUBLE_EQ(box.GetMaxY(Vector3(0, 0, 0)), 2.0) << "the floor";
    EXPECT_DOUBLE_EQ(box.GetMaxY(Vector3(0, 0, 1.01f)), 4.0) << "the roof";
    Vector3 n;
    // The height 9 passed in plays no part. The normal is taken at (0.5, 2, 0) without subtracting
    // the pivot, so y = 2 is the largest coordinate and the result points up; relative to the
    // pivot the point would be (0.5, -1, 0) and the normal would point down.
    EXPECT_DOUBLE_EQ(box.GetMaxYAndNormal(Vector3(0.5f, 9, 0), n), 2.0);
    EXPECT_TRUE(Near(n, Vector3(0, 1, 0))) << "the normal at (0.5, 2, 0), taken around the centre";

    // Each coordinate is clamped to the box by itself: x goes from 5 to 1, while y = 3.5 and z =
    // -0.5 are within range and stay.
    EXPECT_TRUE(Near(box.GetClosestPoint(Vector3(5, 3.5f, -0.5f)), Vector3(1, 3.5f, -0.5f)));
    EXPECT_TRUE(Near(box.GetClosestPoint(Vector3(0.5f, 3, 0)), Vector3(0.5f, 3, 0)));
    // Only a component below zero picks the negative side, so both 0 and NaN give +1. The pivot is
    // not added: y is -1 and not 2.
    EXPECT_EQ(box.GetSupport(Vector3(0, -1, std::nanf(""))), Vector3(1, -1, 1));
}

TEST(Box, HalfspaceTestsClassifyTheCorners)
{
    // A point is inside when its dot product with the normal is at most the plane's distance. Thus
    // (0, 0, -1) with -0.6 keeps z >= 0.6, which the box ending at 0.5 never reaches. Turned by 45
    // degrees the box reaches 0.707 along x, past 0.6 but short of 0.75.
    const struct {
        const char* name;
        Plane3 plane;
        bool turned;
        intersect_t expected;
    } cases[] = {
        {"all inside", {{1, 0, 0}, 0.6f}, false, 2},
        {"touching counts inside", {{1, 0, 0}, 0.5f}, false, 2},
        {"cut", {{0, 1, 0}, 0}, false, 3},
        {"outside", {{0, 0, -1}, -0.6f}, false, 1},
        {"turned 45 degrees reaches past 0.6", {{1, 0, 0}, 0.6f}, true, 3},
        {"turned, inside 0.75", {{1, 0, 0}, 0.75f}, true, 2},
    };
    XoBox box(1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DTransform t;
        t.SetAz(static_cast<float>(M_PI / 4));
        EXPECT_EQ(box.CheckWithHalfspace(c.plane, c.turned ? &t : nullptr), c.expected);
    }
    // The corners follow the pivot and the dimensions.
    box.SetPivot(Vector3(10, 0, 0));
    // The box now spans x 9.5 to 10.5, wholly beyond 0.6. With an edge of 30 it spans -5 to 25 and
    // is cut, which corners kept from the smaller box would not show.
    EXPECT_EQ(box.CheckWithHalfspace(Plane3(Vector3(1, 0, 0), 0.6f), nullptr), 1);
    box.SetDimensions(30.0f);
    EXPECT_EQ(box.CheckWithHalfspace(Plane3(Vector3(1, 0, 0), 0.6f), nullptr), 3);
}

TEST(Box, FrustumTestsUseCachedWorldCorners)
{
    // x <= 5, x >= -5, z <= 5.
    const DFrustum f = shapetest::Frustum(
        {Plane3(Vector3(1, 0, 0), 5), Plane3(Vector3(-1, 0, 0), 5), Plane3(Vector3(0, 0, 1), 5)});
    XoBox box(2.0f);
    // The mask goes in as the planes to test and comes out as the planes still crossed. With no
    // plane asked for, the answer is inside and the mask stays 0.
    uint32_t mask = 0;
    EXPECT_EQ(box.CheckAgainstFrustum(f, nullptr, &mask), 2);
    EXPECT_EQ(mask, 0u);
    mask = XoShape::kAllPlanes;
    EXPECT_EQ(box.CheckAgainstFrustum(f, nullptr, &mask), 2);
    EXPECT_EQ(mask, XoShape::kMaskInside);
    EXPECT_EQ(box.GetWorldCorners(), nullptr) << "no transform, no world corners";

    DTransform t;
    t.SetPosition(Vector3(4.5f, 0, 0));
    // Bit i stands for plane i. The box spans x 3.5 to 5.5 and crosses only x <= 5, so bit 0 stays
    // set and the bits of the two planes it is fully inside are cleared.
    mask = 0x7;
    EXPECT_EQ(box.CheckAgainstFrustum(f, &t, &mask), 3);
    EXPECT_EQ(mask, 0x1u);
    const Vector3* corners = box.GetWorldCorners();
    ASSERT_NE(corners, nullptr);
    EXPECT_EQ(corners[0], Vector3(5.5f, -1, -1));

    // The same transform again: the corners are reused as they are.
    const Vector3 first = corners[0];
    // The mask has to be filled again before each call, since the previous one left only bit 0 in
    // it.
    mask = 0x7;
    EXPECT_EQ(box.CheckAgainstFrustum(f, &t, &mask), 3);
    EXPECT_EQ(box.GetWorldCorners(), corners);
    EXPECT_EQ(box.GetWorldCorners()[0], first);

    // A moved transform maps them again.
    t.SetPosition(Vector3(7, 0, 0));
    mask = 0x7;
    // The transform is the same object with new content, so its address cannot tell the cache that
    // it is stale. The box now spans x 6 to 8, wholly beyond 5.
    EXPECT_EQ(box.CheckAgainstFrustum(f, &t, &mask), 1);
    EXPECT_EQ(mask, XoShape::kMaskOutside);
    EXPECT_EQ(box.GetWorldCorners()[0], Vector3(8, -1, -1));

    // New dimensions drop them.
    box.SetDimensions(1.0f);
    EXPECT_EQ(box.GetWorldCorners(), nullptr);
    t.SetPosition(Vector3(0, 0, 0));
    t.SetScale(4); // spans -2 to 2
    // The mask pointer may be null. The half edge of 0.5 times the scale of 4 puts the corners at
    // 2.
    EXPECT_EQ(box.CheckAgainstFrustum(f, &t, nullptr), 2);
    EXPECT_EQ(box.GetWorldCorners()[2], Vector3(2, 2, 2));
}

TEST(Box, FromVectorsFitsThePoints)
{
    const Vector3 points[] = {{1, 5, -2}, {3, -1, 0}, {2, 2, 4}};
    XoBox box(7.0f);
    box.FromVectors(points, 0);
    EXPECT_EQ(box.GetDimensions(), Vector3(7, 7, 7)) << "no points leave the box";
    // The points span x 1 to 3, y -1 to 5 and z -2 to 4. The extents become the dimensions (2, 6,
    // 6) and the midpoints the pivot (2, 2, 1).
    box.FromVectors(points, 3);
    EXPECT_EQ(box.GetDimensions(), Vector3(2, 6, 6));
    EXPECT_EQ(box.GetPivot(), Vector3(2, 2, 1));
    const Vector3 centred[] = {{-1, -2, -3}, {1, 2, 3}};
    box.FromVectors(centred, 2);
    // The midpoint of these points is the origin, so the earlier pivot has to be dropped and not
    // kept.
    EXPECT_FALSE(box.HasPivot());
    EXPECT_EQ(box.GetDimensions(), Vector3(2, 4, 6));

    StrongPtr<XoSphere> sphere(box.GetBoundingSphere());
    // The sphere reaches the corners: the half dimensions (1, 2, 3) give sqrt(1 + 4 + 9).
    EXPECT_FLOAT_EQ(sphere->GetRadius(), std::sqrt(14.0f));
    // A box is its own bounding box and volume, so no new shape is made here, unlike the sphere
    // above.
    EXPECT_EQ(box.GetBoundingBox(), &box);
    EXPECT_EQ(box.GetBoundingVolume(), &box);
}

TEST(Box, DimensionsProperty)
{
    StrongPtr<XoBox> box(new XoBox(1.0f));
    EXPECT_TRUE(box->SetProperty("dimensions", "2 4 8"));
    EXPECT_EQ(box->GetDimensions(), Vector3(2, 4, 8));
    EXPECT_EQ(box->GetHalfDimensions(), Vector3(1, 2, 4)) << "the half dimensions follow";
    EXPECT_FALSE(box->GetPropertyByName("Dimensions")->HasChanged());
}

// --- stored form ---

class BoxStream : public ::testing::Test {
protected:
    // The log outlives a single test, so it is emptied first; otherwise entries from an earlier
    // test would fail the check for an empty log.
    void SetUp() override { tracktest::Log().clear(); }

    // The returned pointer is borrowed from holder and is valid only until holder is assigned
    // again. Callers check it for null before use.
    static XoBox* ReadBox(const std::vector<uint8_t>& bytes, StrongPtr<XoStreamed>& holder)
    {
        holder = tracktest::Read(bytes);
        return zeph_cast<XoBox>(holder.get());
    }
};

TEST_F(BoxStream, RoundTripAndLayout)
{
    StrongPtr<XoBox> box(new XoBox(Vector3(1, 2, 3)));
    box->SetHollow(true);
    box->SetPivot(Vector3(0, 5, 0));
    const std::vector<uint8_t> bytes = tracktest::Write(box.get());
    const long shape = tracktest::Find(bytes, XoShape::kShapeDataChunk);
    ASSERT_GE(shape, 0);
    // A chunk has its id at +0, its size at +4 and its data from +8, so this is the flags word.
    // Bit 0 is masked out of the comparison.
    EXPECT_EQ(tracktest::Get(bytes, shape + 8) & ~0x1u, 0xAu);
    // The search starts behind the shape chunk, so an earlier occurrence of the same id in the
    // stream is not mistaken for the size chunk.
    const long size = tracktest::Find(bytes, zeph::ClassId("XoBox"), shape + 8);
    ASSERT_GE(size, 0);
    // Twelve bytes are three floats, the full dimensions. The words at +8 and +16 are the bit
    // patterns of 1.0 and 3.0, the first and the last of them.
    EXPECT_EQ(tracktest::Get(bytes, size + 4), 12u);
    EXPECT_EQ(tracktest::Get(bytes, size + 8), 0x3F800000u);
    EXPECT_EQ(tracktest::Get(bytes, size + 16), 0x40400000u);

    StrongPtr<XoStreamed> holder;
    XoBox* read = ReadBox(bytes, holder);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetDimensions(), Vector3(1, 2, 3));
    EXPECT_EQ(read->GetPivot(), Vector3(0, 5, 0));
    EXPECT_TRUE(read->IsHollow()) << "the hollow bit travels in the flags word";
    // The half height of 1 around the pivot at 5 puts the roof at 6. The size chunk holds no half
    // dimensions, so these two points also show that they are worked out again on reading.
    EXPECT_EQ(read->CheckWithPoint(Vector3(0, 5.9f, 0), nullptr), 2);
    EXPECT_EQ(read->CheckWithPoint(Vector3(0, 6.1f, 0), nullptr), 1);
    EXPECT_TRUE(tracktest::Log().empty());
}

TEST_F(BoxStream, LegacyChunks)
{
    // The x dimension is 0 so that the first word of the size chunk is zero when that chunk is
    // read under another id below.
    StrongPtr<XoBox> box(new XoBox(Vector3(0, 2, 3)));
    box->SetHollow(true);
    const std::vector<uint8_t> good = tracktest::Write(box.get());
    const long size = tracktest::Find(good, XoBox::kBoxSizeChunk, tracktest::Find(good, XoShape::kShapeDataChunk) + 8);
    ASSERT_GE(size, 0);
    StrongPtr<XoStreamed> holder;

    // The old hollow chunk: its value 0 (here the first float, 0.0) clears the bit.
    std::vector<uint8_t> bytes = good;
    // Only the id is overwritten; the size and the data stay, so the rest of the stream still
    // lines up. The flags word still has the hollow bit, so the later chunk has to override it.
    tracktest::Put(bytes, size, XoBox::kLegacyHollowChunk);
    XoBox* read = ReadBox(bytes, holder);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->IsHollow());
    tracktest::Put(bytes, size + 8, 0x7);
    read = ReadBox(bytes, holder);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsHollow());

    // The old pivot chunk under the fixed class id.
    bytes = good;
    tracktest::Put(bytes, size, XoBox::kLegacyPivotChunk);
    // The size chunk's three floats (0, 2, 3) are now read as a pivot, as both chunks share that
    // layout.
    read = ReadBox(bytes, holder);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetPivot(), Vector3(0, 2, 3));
    EXPECT_TRUE(read->HasPivot());

}
