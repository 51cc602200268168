// Ray picking: the picker's acceptance rule, its ray/triangle test over
// every kind of vertex data, and picks through a small scene of geometry
// (hits, misses, back faces, hidden and unpickable nodes, the nearest of
// several hits, the part of a multi-material geometry).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoGroup.h"
#include "core/types/DTransform.h"

using scenetest::MakeVertexData;
using scenetest::Near;
using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

// Restores the process-wide single-sided switch after a test.
struct CullingGuard {
    bool saved = DTreePicker::Culling;
    ~CullingGuard() { DTreePicker::Culling = saved; }
};

// One unit square in the plane z = `z`, as the strip 0 1 2 3: its two
// triangles (0,1,2) and (1,3,2) both face +z, away from a ray along +z.
std::vector<Vector3> Square(float z)
{
    return {Vector3(0, 0, z), Vector3(1, 0, z), Vector3(0, 1, z), Vector3(1, 1, z)};
}

const Line3 kAlongZ(Vector3(0.25f, 0.25f, 0), Vector3(0, 0, 1));

struct RayResult {
    zephTypes::intersect_t r;
    float t;
    std::vector<int32_t> triangle;
};

RayResult Cast(const XoVertexData* data, const Line3& ray, const zephTypes::DTransform* transform = nullptr,
               float t = 0.0f)
{
    int32_t triangle[3] = {-1, -1, -1};
    const zephTypes::intersect_t r = DTreePicker::CheckWithRay(data, ray, t, transform, triangle);
    return {r, t, {triangle[0], triangle[1], triangle[2]}};
}

TEST(TreePicker, NewPickerAndTheAcceptanceRule)
{
    DTreePicker picker;
    EXPECT_TRUE(picker.testBoundingVolumes);
    EXPECT_TRUE(picker.updateWorldSpace);
    EXPECT_FALSE(picker.includeHidden);
    EXPECT_FALSE(picker.stopAtFirstHit);
    EXPECT_FALSE(picker.allLevelsOfDetail);

    StrongPtr<XoEntity> a = new XoEntity("a");
    StrongPtr<XoEntity> b = new XoEntity("b");
    picker.bestDistance = 5.0f;
    EXPECT_FALSE(picker.SetPick(a, -0.001f));
    EXPECT_FALSE(picker.SetPick(a, 5.001f));
    EXPECT_FALSE(picker.SetPick(a, std::nanf("")));
    EXPECT_TRUE(picker.SetPick(nullptr, 1.0f)) << "answers without recording";
    EXPECT_EQ(picker.pickedEntity, nullptr);
    EXPECT_EQ(picker.bestDistance, 5.0f);
    EXPECT_TRUE(picker.SetPick(a, 5.0f)) << "equal to the best distance";
    EXPECT_TRUE(picker.SetPick(b, 5.0f)) << "a tie goes to the one tested later";
    EXPECT_EQ(picker.pickedEntity, b.get());
    EXPECT_TRUE(picker.SetPick(a, 0.0f));
    EXPECT_EQ(picker.pickedEntity, a.get());
    EXPECT_EQ(picker.bestDistance, 0.0f);
}

TEST(TreePicker, TrianglesFacingAwayFromTheRayAreHitOneSided)
{
    CullingGuard guard;
    // Two stacked copies of the square: the nearer one wins.
    std::vector<Vector3> positions = Square(7);
    const std::vector<Vector3> nearer = Square(3);
    positions.insert(positions.end(), nearer.begin(), nearer.end());
    StrongPtr<XoVertexData> front = MakeVertexData(VD_GEOM_TRIANGLES, positions, {0, 1, 2, 4, 5, 6});
    StrongPtr<XoVertexData> back = MakeVertexData(VD_GEOM_TRIANGLES, positions, {0, 2, 1, 4, 6, 5});

    DTreePicker::Culling = true;
    RayResult hit = Cast(front, kAlongZ);
    EXPECT_EQ(hit.r, 3);
    EXPECT_FLOAT_EQ(hit.t, 3.0f);
    EXPECT_EQ(hit.triangle, (std::vector<int32_t>{4, 5, 6}));
    RayResult missed = Cast(back, kAlongZ);
    EXPECT_EQ(missed.r, 1) << "the normal points towards the ray's origin";
    EXPECT_EQ(missed.t, DTreePicker::kFar);
    EXPECT_EQ(missed.triangle, (std::vector<int32_t>{-1, -1, -1}));

    DTreePicker::Culling = false;
    hit = Cast(back, kAlongZ);
    EXPECT_EQ(hit.r, 3);
    EXPECT_FLOAT_EQ(hit.t, 3.0f);
    EXPECT_EQ(hit.triangle, (std::vector<int32_t>{4, 6, 5}));

    // Along the plane, beside it, behind the origin, and at distance 0
    // (the lower bound is strict).
    EXPECT_EQ(Cast(front, Line3(Vector3(-1, 0.25f, 3), Vector3(1, 0, 0))).r, 1);
    EXPECT_EQ(Cast(front, Line3(Vector3(2, 2, 0), Vector3(0, 0, 1))).r, 1);
    EXPECT_EQ(Cast(front, Line3(Vector3(0.25f, 0.25f, 9), Vector3(0, 0, 1))).r, 1);
    StrongPtr<XoVertexData> at_origin = MakeVertexData(VD_GEOM_TRIANGLES, Square(0), {0, 1, 2});
    EXPECT_EQ(Cast(at_origin, kAlongZ).r, 1);
    // A lower bound beyond the nearer square leaves the farther one.
    hit = Cast(front, kAlongZ, nullptr, 3.0f);
    EXPECT_FLOAT_EQ(hit.t, 7.0f);
    EXPECT_EQ(hit.triangle, (std::vector<int32_t>{0, 1, 2}));
}

TEST(TreePicker, EqualDistancesInOneVertexDataKeepTheFirstTriangle)
{
    // The same triangle twice, and the second copy listed first in reverse.
    StrongPtr<XoVertexData> twice = MakeVertexData(VD_GEOM_TRIANGLES, Square(2), {1, 2, 0, 0, 1, 2});
    EXPECT_EQ(Cast(twice, kAlongZ).triangle, (std::vector<int32_t>{1, 2, 0}));
}

// Which triangle of each kind of list the ray through one point of the
// square hits, in the order the test used its indices.
struct ListCase {
    const char* what;
    int32_t type;
    std::vector<uint16_t> indices;
    Vector3 through;
    zephTypes::intersect_t r;
    std::vector<int32_t> triangle;
};

TEST(TreePicker, EveryListTypeYieldsItsTriangles)
{
    CullingGuard guard;
    DTreePicker::Culling = true;
    const Vector3 lower(0.25f, 0.25f, 0), upper(0.75f, 0.75f, 0);
    const ListCase cases[] = {
        {"list", VD_GEOM_TRIANGLES, {0, 1, 2, 1, 3, 2}, upper, 3, {1, 3, 2}},
        {"list cut short", VD_GEOM_TRIANGLES, {0, 1, 2, 1, 3}, upper, 1, {-1, -1, -1}},
        {"strip, first", VD_GEOM_TRIANGLE_STRIP, {0, 1, 2, 3}, lower, 3, {0, 1, 2}},
        {"strip, second turned", VD_GEOM_TRIANGLE_STRIP, {0, 1, 2, 3}, upper, 3, {1, 3, 2}},
        // A degenerate join: positions 1 and 2 are skipped, position 3 is
        // odd and turned like every odd position.
        {"strip across a join", VD_GEOM_TRIANGLE_STRIP, {0, 1, 2, 2, 3, 1}, upper, 3, {2, 1, 3}},
        {"quad fan", VD_GEOM_QUADS, {0, 1, 3, 2}, Vector3(0.8f, 0.6f, 0), 3, {0, 1, 3}},
        {"quad fan, second", VD_GEOM_QUADS, {0, 1, 3, 2}, Vector3(0.2f, 0.7f, 0), 3, {0, 3, 2}},
        {"quad without its fourth", VD_GEOM_QUADS, {0, 1, 3}, upper, 1, {-1, -1, -1}},
        {"pentagon fan", VD_GEOM_POLYGONS5, {0, 1, 3, 2, 0}, Vector3(0.2f, 0.7f, 0), 3, {0, 3, 2}},
        {"counted strips", VD_GEOM_STRIP_LIST, {3, 0, 1, 2, 3, 1, 3, 2, 0}, upper, 3, {1, 3, 2}},
        {"counted strips end at 0", VD_GEOM_STRIP_LIST, {3, 0, 1, 2, 0, 3, 1, 3, 2}, upper, 1, {-1, -1, -1}},
        {"counted strip longer than the list", VD_GEOM_STRIP_LIST, {9, 0, 1, 2, 3}, upper, 3, {1, 3, 2}},
        {"lines", VD_GEOM_LINES, {0, 1, 2, 3}, lower, 0, {-1, -1, -1}},
        {"points", VD_GEOM_POINTS, {0, 1, 2, 3}, lower, 0, {-1, -1, -1}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoVertexData> data = MakeVertexData(c.type, Square(4), c.indices);
        const RayResult hit = Cast(data, Line3(c.through, Vector3(0, 0, 1)), nullptr, 0.5f);
        EXPECT_EQ(hit.r, c.r);
        EXPECT_EQ(hit.triangle, c.triangle);
        if (c.r == 3) {
            EXPECT_FLOAT_EQ(hit.t, 4.0f);
        } else if (c.r == 0) {
            EXPECT_EQ(hit.t, 0.5f) << "untouched";
        }
    }
}

TEST(TreePicker, WithoutPositionsOrIndices)
{
    StrongPtr<XoVertexData> empty = new XoVertexData;
    empty->SetGeomType(VD_GEOM_TRIANGLES);
    const RayResult none = Cast(empty, kAlongZ, nullptr, 0.5f);
    EXPECT_EQ(none.r, 1);
    EXPECT_EQ(none.t, 0.5f) << "untouched without positions";
    EXPECT_EQ(Cast(nullptr, kAlongZ).r, 1);

    // Without indices the vertices are taken in order.
    StrongPtr<XoVertexData> plain = MakeVertexData(VD_GEOM_TRIANGLE_STRIP, Square(4));
    const RayResult hit = Cast(plain, Line3(Vector3(0.75f, 0.75f, 0), Vector3(0, 0, 1)));
    EXPECT_EQ(hit.r, 3);
    EXPECT_EQ(hit.triangle, (std::vector<int32_t>{1, 3, 2}));
}

TEST(TreePicker, VerticesBeyondSixteenBitsAreNotWrapped)
{
    // 70,002 vertices without indices: triangles far off the ray, except the
    // one at vertex 66,000, which lies on it. Wrapped to 16 bits its indices
    // would name vertices 464 to 466, far off the ray.
    const int32_t n = 70002;
    std::vector<Vector3> positions(n);
    for (int32_t k = 0; k < n; k += 3) {
        const auto x = static_cast<float>(100 + k);
        positions[k] = Vector3(x, 0, 5);
        positions[k + 1] = Vector3(x + 1, 0, 5);
        positions[k + 2] = Vector3(x, 1, 5);
    }
    positions[66000] = Vector3(0, 0, 6);
    positions[66001] = Vector3(1, 0, 6);
    positions[66002] = Vector3(0, 1, 6);
    StrongPtr<XoVertexData> big = MakeVertexData(VD_GEOM_TRIANGLES, positions);
    ASSERT_EQ(big->GetVertexCount(), n);
    RayResult hit = Cast(big, kAlongZ);
    EXPECT_EQ(hit.r, 3);
    EXPECT_FLOAT_EQ(hit.t, 6.0f);
    EXPECT_EQ(hit.triangle, (std::vector<int32_t>{66000, 66001, 66002}));
    big->SetGeomType(VD_GEOM_TRIANGLE_STRIP);
    hit = Cast(big, kAlongZ);
    EXPECT_EQ(hit.r, 3);
    EXPECT_EQ(hit.triangle, (std::vector<int32_t>{66000, 66001, 66002}));
}

TEST(TreePicker, DistancesKeepTheUnitsOfTheCallersDirection)
{
    StrongPtr<XoVertexData> data = MakeVertexData(VD_GEOM_TRIANGLES, Square(2), {0, 1, 2});
    // Scaled by 2 and moved by 1 along z: the square lies at world z = 5.
    zephTypes::DTransform placed;
    placed.ScaleTo(2.0f);
    placed.MoveTo(Vector3(0, 0, 1));
    const Line3 world_ray(Vector3(0.5f, 0.5f, 0), Vector3(0, 0, 2));
    const RayResult hit = Cast(data, world_ray, &placed);
    EXPECT_EQ(hit.r, 3);
    EXPECT_FLOAT_EQ(hit.t, 2.5f) << "world z = 5 at 2.5 steps of length 2";
}

// ---- picks through a scene --------------------------------------------------------

// Unit squares facing +z (away from rays along +z) at the given depth and
// offset, each its own geometry.
XoGeometry* Panel(const char* name, XoGroup* parent, float x, float z)
{
    auto* panel = new XoGeometry(name);
    panel->Add(MakeVertexData(VD_GEOM_TRIANGLE_STRIP, Square(0)));
    panel->MoveTo(x, 0, z);
    panel->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    panel->SetParent(parent);
    return panel;
}

struct SceneCase {
    const char* what;
    Line3 ray;
    const char* entity; // null: nothing
    float t;
    std::vector<int32_t> triangle;
    Vector3 normal;
    int32_t part = 0; // the vertex data hit
};

TEST(TreePicker, PicksThroughASmallScene)
{
    CullingGuard guard;
    DTreePicker::Culling = true;
    StrongPtr<XoGroup> root = new XoGroup("root");
    Panel("near", root, 0, 4);
    Panel("far", root, 0, 9);
    Panel("hidden", root, 2, 3)->Hide();
    Panel("hidden behind", root, 2, 6);
    Panel("unpickable", root, 4, 3)->SetHint(XoEntity::HINT_NO_PICK);
    Panel("behind unpickable", root, 4, 8);
    // Turned about y: its front faces -z, towards rays along +z.
    XoGeometry* turned = Panel("turned", root, 7, 5);
    turned->SetEuler(3.14159265f, 0, 0);
    auto* two_sided = new XoGroup("two-sided", root);
    auto* flags = new XoRenderFlagsProperty;
    flags->SetFlags(0x1);
    two_sided->CreateRenderState()->Push(flags);
    XoGeometry* turned2 = Panel("turned, two-sided", two_sided, 11, 5);
    turned2->SetEuler(3.14159265f, 0, 0);
    auto* rs = turned2->CreateRenderState();
    // Two parts with their own states, the second one nearer.
    auto* multi = new XoMultiMtlGeometry("multi");
    multi->Add(MakeVertexData(VD_GEOM_TRIANGLES, Square(5), {0, 1, 2}), new XoRenderState);
    multi->Add(MakeVertexData(VD_GEOM_TRIANGLES, Square(3), {1, 3, 2}), new XoRenderState);
    multi->MoveTo(14, 0, 0);
    multi->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    multi->SetParent(root);
    // The scene behind everything.
    Panel("wall", root, -20, 20)->ScaleTo(60.0f);
    // The groups' boxes around the children where they are now.
    two_sided->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);

    const Vector3 back(0, 0, -1), front(0, 0, 1);
    const SceneCase cases[] = {
        {"nearest of several", Line3(Vector3(0.25f, 0.25f, 0), front), "near", 4, {0, 1, 2}, front},
        {"second triangle", Line3(Vector3(0.75f, 0.75f, -2), front), "near", 6, {1, 3, 2}, front},
        {"hidden", Line3(Vector3(2.5f, 0.25f, 0), front), "hidden behind", 6, {0, 1, 2}, front},
        {"unpickable", Line3(Vector3(4.5f, 0.25f, 0), front), "behind unpickable", 8, {0, 1, 2}, front},
        {"back face", Line3(Vector3(6.5f, 0.25f, 0), front), "wall", 20, {0, 1, 2}, front},
        {"two-sided", Line3(Vector3(10.5f, 0.25f, 0), front), "turned, two-sided", 5, {0, 1, 2}, back},
        {"from behind", Line3(Vector3(6.5f, 0.25f, 30), back), "turned", 25, {0, 1, 2}, back},
        {"beside", Line3(Vector3(0.25f, -5, 0), front), nullptr, DTreePicker::kFar, {}, Vector3()},
        {"away", Line3(Vector3(0.25f, 0.25f, 0), back), nullptr, DTreePicker::kFar, {}, Vector3()},
        {"long direction", Line3(Vector3(0.25f, 0.25f, 0), Vector3(0, 0, 4)), "near", 1, {0, 1, 2}, front},
        {"nearer part", Line3(Vector3(14.75f, 0.75f, 0), front), "multi", 3, {1, 3, 2}, front, 1},
        {"part where the nearer misses", Line3(Vector3(14.25f, 0.25f, 0), front), "multi", 5, {0, 1, 2}, front, 0},
    };
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.what);
        DTreePicker picker;
        float distance = -1.0f;
        XoEntity* picked = picker.Pick(c.ray, root, &distance);
        if (!c.entity) {
            EXPECT_EQ(picked, nullptr);
            EXPECT_EQ(distance, DTreePicker::kFar);
            continue;
        }
        ASSERT_NE(picked, nullptr);
        EXPECT_STREQ(picked->GetName(), c.entity);
        EXPECT_NEAR(distance, c.t, 1e-4f);
        EXPECT_EQ(std::vector<int32_t>(picker.pickedTriangle, picker.pickedTriangle + 3), c.triangle);
        auto* geometry = zeph_cast<XoGeometry>(picked);
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(picker.pickedVertexData.get(), geometry->GetVertexDataNo(c.part));
        auto* parts = zeph_cast<XoMultiMtlGeometry>(picked);
        EXPECT_EQ(picker.pickedRenderState.get(),
                  parts ? parts->GetRenderStateNo(c.part) : geometry->GetRenderState());
        // The point and the normal of the hit, from what the picker gives.
        const Vector3 point = c.ray.Pos + c.ray.Dir * distance;
        const zephTypes::DTransform& w = picked->GetWorldTransform();
        const Vector3* v = picker.pickedVertexData->GetVectors();
        const Vector3 a = w.TransformPoint(v[picker.pickedTriangle[0]]);
        const Vector3 b = w.TransformPoint(v[picker.pickedTriangle[1]]);
        const Vector3 cc = w.TransformPoint(v[picker.pickedTriangle[2]]);
        Vector3 normal = zephTypes::Cross(b - a, cc - a);
        normal /= normal.Length();
        EXPECT_TRUE(Near(normal, c.normal));
        EXPECT_NEAR((point - a) ^ normal, 0.0f, 1e-4f) << "the point lies in the triangle's plane";
    }
    EXPECT_NE(rs, nullptr);

    // Stopping at the first hit takes the first in tree order.
    DTreePicker first;
    first.stopAtFirstHit = true;
    first.testBoundingVolumes = false;
    XoEntity* picked = first.Pick(Line3(Vector3(0.25f, 0.25f, -1), front), root);
    ASSERT_NE(picked, nullptr);
    EXPECT_STREQ(picked->GetName(), "near");
    // A copy of a picker points at the same results.
    DTreePicker copy(first);
    EXPECT_EQ(copy.pickedVertexData.get(), first.pickedVertexData.get());
    EXPECT_EQ(copy.pickedEntity, picked);
}

TEST(TreePicker, TheSingleSidedSwitchIsRestoredAfterATwoSidedSubtree)
{
    CullingGuard guard;
    DTreePicker::Culling = true;
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* two_sided = new XoGroup("two-sided", root);
    auto* flags = new XoRenderFlagsProperty;
    flags->SetFlags(0x1);
    two_sided->CreateRenderState()->Push(flags);
    Panel("inside", two_sided, 0, 4);
    DTreePicker picker;
    EXPECT_NE(picker.Pick(kAlongZ, root), nullptr);
    EXPECT_TRUE(DTreePicker::Culling);
}

} // namespace
