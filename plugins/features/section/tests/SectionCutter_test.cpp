// The section cutter on small trees built here: single primitives cut by a
// plane (crossing, touching at a corner, an edge in the plane, wholly on one
// side), the three primitive types, indices and world transforms; the clip
// of a segment by planes; and the walk over hidden, clipped, billboard,
// level-of-detail and on-demand groups.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoOnDemand.h"
#include "core/scene/XoSphere.h"
#include "core/testing/CoreTestEnvironment.h"
#include "plugins/features/section/SectionCutter.h"

using hxfeatures::ClipSegment;
using hxfeatures::CutGeometry;
using hxfeatures::SectionWalk;
using zephTypes::DFrustum;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace {

// The initialiser runs before main, so the environment is asked for before a test starts. The
// pointer itself is read nowhere, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// The floor plane y = 0; its positive side is y <= 0.
const Plane3 kFloor(Vector3(0, 1, 0), 0.0f);

// Largest difference allowed in each coordinate by itself; it is absolute, and the points expected
// here stay within about 11 of the origin.
constexpr float kTolerance = 1e-5f;

// Builds a block from literal points, which are taken in order unless indices are given. The
// indices are not checked against the points, so a test can name a vertex that does not exist.
StrongPtr<XoVertexData> Block(int32_t type, std::initializer_list<Vector3> points,
                              std::initializer_list<uint16_t> indices = {})
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    // The count comes first because the loop below writes through the raw pointer with no bound of
    // its own.
    vd->SetVertexCount(static_cast<int32_t>(points.size()));
    Vector3* v = vd->GetVectors();
    for (const Vector3& p : points)
        *v++ = p;
    // An empty list makes no index array at all, so the block stays a plain run of vertices.
    if (indices.size() > 0) {
        uint16_t* i = vd->CreateIndices(static_cast<int32_t>(indices.size()));
        for (uint16_t index : indices)
            *i++ = index;
    }
    vd->SetGeomType(type);
    return vd;
}

// Returns a plain pointer: the callers hold no reference of their own and rely on the parent group
// to keep the geometry alive.
XoGeometry* Geometry(const char* name, XoGroup* parent, StrongPtr<XoVertexData> vd)
{
    auto* geometry = new XoGeometry(name, parent);
    geometry->Add(vd);
    return geometry;
}

// The segments of line vertex data, as pairs of points.
std::vector<std::pair<Vector3, Vector3>> Segments(const XoVertexData* vd)
{
    std::vector<std::pair<Vector3, Vector3>> segments;
    // CutGeometry gives null when nothing is cut, so null reads as zero segments and callers can
    // compare sizes without a case of their own.
    if (!vd)
        return segments;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(vd->GetGeomType(), VD_GEOM_LINES);
    const Vector3* v = vd->GetVectors();
    const uint16_t* index = vd->GetIndices();
    // Reads the block with or without indices, so the tests do not depend on which of the two
    // forms the cutter writes.
    const int32_t count = index ? vd->GetIndexCount() : vd->GetVertexCount();
    // Two entries make one segment; the bound k + 1 < count keeps an odd last entry from reading
    // past the end.
    for (int32_t k = 0; k + 1 < count; k += 2)
        segments.emplace_back(v[index ? index[k] : k], v[index ? index[k + 1] : k + 1]);
    return segments;
}

::testing::AssertionResult Near(const Vector3& got, const Vector3& want)
{
    // Each axis is compared alone. A NaN coordinate fails as well, because a comparison with NaN
    // is false.
    if (std::abs(got.x - want.x) <= kTolerance && std::abs(got.y - want.y) <= kTolerance &&
        std::abs(got.z - want.z) <= kTolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") instead of ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

// A frustum of the given planes, all enabled.
DFrustum Planes(std::initializer_list<Plane3> planes)
{
    // The number of planes is fixed here, and the loop then fills slots 0 to size - 1 in the order
    // of the list, which is also the order of clipping.
    DFrustum frustum(static_cast<int>(planes.size()));
    int i = 0;
    for (const Plane3& p : planes)
        frustum.SetPlane(i++, p);
    return frustum;
}

// The names of the target's children, in order.
std::vector<std::string> Names(const XoGroup* target)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < target->GetChildCount(); ++i) {
        // A geometry made without a name gives null here. It becomes an empty string, as a
        // std::string must not be built from a null pointer.
        const char* name = target->GetChildNo(i)->GetOwnName();
        names.emplace_back(name ? name : "");
    }
    return names;
}

// An on-demand group whose content is one triangle through the floor.
class TriangleOnDemand : public XoOnDemandGroup {
public:
    explicit TriangleOnDemand(XoGroup* parent) : XoOnDemandGroup("on demand", parent) {}
    bool OnLoad() override
    {
        // Counted so that a test can tell content loaded by the walk from content that was there
        // before it.
        ++loads;
        // The content becomes a child of this group. Its corners at y = -1 and y = 1 put the cut
        // at y = 0 halfway along two edges, from x = -0.5 to x = 0.5.
        Geometry("loaded", this, Block(VD_GEOM_TRIANGLES, {{0, -1, 0}, {1, 1, 0}, {-1, 1, 0}}));
        return true;
    }
    int loads = 0;
};

} // namespace

// Each row cuts one block and lists the expected segments with their end points in order. Since a
// point on the plane counts as inside, an edge is cut only between a corner with y <= 0 and one
// with y > 0. With corner (0,0,0) and the others at y = 1, both edges at that corner are cut
// there, which gives the same point twice; with the others at y = -1 all three are inside and
// nothing is cut.
TEST(SectionCutter, SmallPrimitivesCutByTheFloor)
{
    const std::vector<std::pair<Vector3, Vector3>> none;
    // "Below" in the row names means y > 0 and "above" y < 0. In the strip, triangle 0-1-2 is cut
    // at x = 0 and 0.5, and triangle 1-2-3 at 0.5 and 1, so neighbours share a point. In the
    // indexed row, 1, 2, 0 gives the first row's triangle again, while 3, 3, 3 lies wholly at y =
    // 5 and adds nothing.
    const struct {
        const char* name;
        StrongPtr<XoVertexData> block;
        std::vector<std::pair<Vector3, Vector3>> segments;
    } cases[] = {
        // Edges in order: the crossing of p1-p2 comes before that of p2-p0.
        {"triangle crossing",
         Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}),
         {{{0.5f, 0, 0}, {-0.5f, 0, 0}}}},
        {"corner on the plane, the others below: a point twice",
         Block(VD_GEOM_TRIANGLES, {{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}}),
         {{{0, 0, 0}, {0, 0, 0}}}},
        {"corner on the plane, the others above: nothing",
         Block(VD_GEOM_TRIANGLES, {{0, 0, 0}, {1, -1, 0}, {-1, -1, 0}}), none},
        {"edge in the plane, third corner below: the edge",
         Block(VD_GEOM_TRIANGLES, {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
         {{{1, 0, 0}, {-1, 0, 0}}}},
        {"edge in the plane, third corner above: nothing",
         Block(VD_GEOM_TRIANGLES, {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}}), none},
        {"wholly below the plane", Block(VD_GEOM_TRIANGLES, {{-1, 1, 0}, {1, 1, 0}, {0, 2, 0}}), none},
        {"wholly above the plane", Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}, {0, -2, 0}}), none},
        {"quad crossing",
         Block(VD_GEOM_QUADS, {{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}}),
         {{{1, 0, 2}, {-1, 0, 2}}}},
        {"strip: every triangle of it",
         Block(VD_GEOM_TRIANGLE_STRIP, {{0, -1, 0}, {0, 1, 0}, {1, -1, 0}, {1, 1, 0}}),
         {{{0, 0, 0}, {0.5f, 0, 0}}, {{0.5f, 0, 0}, {1, 0, 0}}}},
        {"indexed triangles, read through the indices",
         Block(VD_GEOM_TRIANGLES, {{0, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {5, 5, 5}}, {1, 2, 0, 3, 3, 3}),
         {{{0.5f, 0, 0}, {-0.5f, 0, 0}}}},
        {"an index past the vertices skips its triangle",
         Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1, 9, 0, 1, 2}),
         {{{0.5f, 0, 0}, {-0.5f, 0, 0}}}},
        {"lines are not cut", Block(VD_GEOM_LINES, {{0, -1, 0}, {0, 1, 0}}), none},
        {"a triangle short of its last corner", Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}}), none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new geometry for each row, with no parent and no move, so the block's coordinates are
        // already world coordinates.
        StrongPtr<XoGeometry> geometry = new XoGeometry("g");
        geometry->Add(c.block);
        StrongPtr<XoVertexData> cut = CutGeometry(geometry, kFloor, nullptr);
        const auto segments = Segments(cut);
        // Fatal, because the loop below uses the same index for both lists.
        ASSERT_EQ(segments.size(), c.segments.size());
        // Segments gives an empty list for null and for an empty block alike, so the null result
        // needs this check of its own.
        EXPECT_EQ(cut == nullptr, c.segments.empty()) << "no segment gives no vertex data";
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_TRUE(Near(segments[i].first, c.segments[i].first)) << "segment " << i << " start";
            EXPECT_TRUE(Near(segments[i].second, c.segments[i].second)) << "segment " << i << " end";
        }
    }
}

// The move sits on the parent group and not on the geometry, so the result is right only if the
// whole chain of transforms is applied. Both blocks of the geometry end up in one result, in the
// order they were added.
TEST(SectionCutter, CutsInWorldCoordinatesOverEveryBlock)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* moved = new XoGroup("moved", root);
    moved->MoveTo(10.0f, 0.5f, 0.0f);
    XoGeometry* geometry = Geometry("two blocks", moved, Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}));
    geometry->Add(Block(VD_GEOM_QUADS, {{-1, -1, 3}, {1, -1, 3}, {1, 1, 3}, {-1, 1, 3}}));
    // Segments copies the points out, so the vertex data may go at the end of this statement.
    const auto segments = Segments(CutGeometry(geometry, kFloor, nullptr));
    ASSERT_EQ(segments.size(), 2u);
    // Lifted by 0.5 the triangle meets y = 0 at a quarter of its height.
    EXPECT_TRUE(Near(segments[0].first, {10.75f, 0, 0}));
    // The edge from (10, 1.5) back to (9, -0.5) meets y = 0 three quarters of the way along, at x
    // = 9.25.
    EXPECT_TRUE(Near(segments[0].second, {9.25f, 0, 0}));
    // The quad's upright edges stand at x = 11 and x = 9, so the lift does not shift their
    // crossings sideways.
    EXPECT_TRUE(Near(segments[1].first, {11, 0, 3}));
    EXPECT_TRUE(Near(segments[1].second, {9, 0, 3}));
}

TEST(SectionCutter, ClipSegmentKeepsThePartInsideThePlanes)
{
    // Inside is x <= 1 and x >= -1 (normals point out of the volume).
    const DFrustum slab = Planes({Plane3(Vector3(1, 0, 0), 1.0f), Plane3(Vector3(-1, 0, 0), 1.0f)});
    // For the segment (0,0,0) to (3,3,0), x = 1 is reached at a third of its length, so b becomes
    // (1,1,0). In "across both" the first plane moves b to x = 1, then the second moves a to x =
    // -1. The last row leaves its end points empty because they are not compared.
    const struct {
        const char* name;
        Vector3 a, b;
        bool inside;
        Vector3 clipped_a, clipped_b;
    } cases[] = {
        {"inside", {-0.5f, 0, 0}, {0.5f, 2, 0}, true, {-0.5f, 0, 0}, {0.5f, 2, 0}},
        {"end b beyond the first plane", {0, 0, 0}, {3, 3, 0}, true, {0, 0, 0}, {1, 1, 0}},
        {"end a beyond the second plane", {-3, 1, 0}, {0, 1, 0}, true, {-1, 1, 0}, {0, 1, 0}},
        {"across both", {-2, 0, 4}, {2, 0, 4}, true, {-1, 0, 4}, {1, 0, 4}},
        {"on the plane counts as inside", {1, 0, 0}, {1, 5, 0}, true, {1, 0, 0}, {1, 5, 0}},
        {"wholly outside one plane", {2, 0, 0}, {3, 0, 0}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies, since ClipSegment moves the end points in place and the table is const.
        Vector3 a = c.a, b = c.b;
        ASSERT_EQ(ClipSegment(a, b, slab), c.inside);
        // The end points are compared only on success; the contract says nothing of their values
        // after false.
        if (c.inside) {
            EXPECT_TRUE(Near(a, c.clipped_a));
            EXPECT_TRUE(Near(b, c.clipped_b));
        }
    }

    // A disabled plane clips nothing.
    DFrustum half = slab;
    // Plane 0 is x <= 1. With it off, the end at x = 3 stays where it is, though x >= -1 still
    // holds. Only the copy is changed; slab is needed whole further down.
    half.EnablePlane(0, false);
    Vector3 a(0, 0, 0), b(3, 0, 0);
    EXPECT_TRUE(ClipSegment(a, b, half));
    EXPECT_TRUE(Near(b, {3, 0, 0}));

    // CutGeometry clips what it cuts; a segment wholly outside is dropped.
    StrongPtr<XoGeometry> wide = new XoGeometry("wide");
    // The floor cuts this quad from x = 4 to x = -4, and the slab shortens that to 1 and -1. The
    // next quad is cut between x = 6 and x = 5, wholly outside, and must leave no segment.
    wide->Add(Block(VD_GEOM_QUADS, {{-4, -1, 0}, {4, -1, 0}, {4, 1, 0}, {-4, 1, 0}}));
    wide->Add(Block(VD_GEOM_QUADS, {{5, -1, 0}, {6, -1, 0}, {6, 1, 0}, {5, 1, 0}}));
    const auto segments = Segments(CutGeometry(wide, kFloor, &slab));
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_TRUE(Near(segments[0].first, {1, 0, 0}));
    EXPECT_TRUE(Near(segments[0].second, {-1, 0, 0}));
}

// The sections lie flat under the target: "column" comes from a nested group but stands beside
// "wall", in the order of the walk.
TEST(SectionCutter, WalkNamesTheSectionsLikeTheirSourcesUnderTheTarget)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    StrongPtr<XoGroup> target = new XoGroup("sections");
    // Makes a new block on each call, so no two geometries share vertex data.
    const auto crossing = [] { return Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}); };
    Geometry("wall", world, crossing());
    Geometry(nullptr, world, crossing());
    // Its corners have y of -1, -1 and -2, all on the positive side, so no section and no name may
    // appear for it.
    Geometry("floor above", world, Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}, {0, -2, 0}}));
    auto* nested = new XoGroup("room", world);
    Geometry("column", nested, crossing());

    SectionWalk(world, kFloor, target, nullptr);
    EXPECT_EQ(Names(target), (std::vector<std::string>{"wall", "", "column"}));
    for (int32_t i = 0; i < target->GetChildCount(); ++i) {
        auto* section = zeph_cast<XoGeometry>(target->GetChildNo(i));
        // The cast gives null for a child of another type, so this must stop the test before the
        // pointer is used.
        ASSERT_NE(section, nullptr);
        ASSERT_EQ(section->GetVertexDataCount(), 1);
        EXPECT_EQ(Segments(section->GetVertexDataNo(0)).size(), 1u);
        EXPECT_NE(section->GetBoundingVolume(0), nullptr) << "its bounding volume made";
    }

    // Nothing happens without a target.
    SectionWalk(world, kFloor, nullptr, nullptr);
}

// Every triangle here crosses the floor between x = -0.5 and 0.5, well inside the clip planes. A
// name absent from the result was therefore left out by the walk, not by the clipping of its
// segment.
TEST(SectionCutter, WalkSkipsHiddenClippedAndBillboardSubtrees)
{
    const auto crossing = [](float x) {
        return Block(VD_GEOM_TRIANGLES, {{x - 1, -1, 0}, {x + 1, -1, 0}, {x, 1, 0}});
    };
    StrongPtr<XoGroup> world = new XoGroup("world");
    Geometry("seen", world, crossing(0));

    auto* hidden = new XoGroup("hidden group", world);
    // Hidden at the group here and at the geometry itself two lines on, as either must be enough.
    hidden->Hide();
    Geometry("under a hidden group", hidden, crossing(0));
    Geometry("hidden itself", world, crossing(0))->Hide();

    auto* billboard = new XoBillBoardGroup("billboard", world);
    Geometry("on a billboard", billboard, crossing(0));

    // Its triangle reaches into the clip, its bounding volume does not.
    XoGeometry* outside = Geometry("volume outside", world, crossing(0));
    auto* sphere = new XoSphere(0.5f);
    // The sphere spans x from 49.5 to 50.5, past the clip plane at x = 10, although the triangle
    // it stands for is near the origin.
    sphere->SetPivot(Vector3(50, 0, 0));
    outside->UseBoundingVolume(sphere, 0);

    // A group whose volume lies outside: its child is not looked at.
    auto* far_group = new XoGroup("far group", world);
    auto* far_sphere = new XoSphere(0.5f);
    far_sphere->SetPivot(Vector3(-50, 0, 0));
    far_group->UseBoundingVolume(far_sphere, 0);
    Geometry("in the far group", far_group, crossing(0));

    // One with a volume of its own that lies inside.
    XoGeometry* inside = Geometry("volume inside", world, crossing(0));
    inside->UpdateBoundingVolume(0);
    // Without a volume this geometry would not test the case of one that lies inside the clip.
    ASSERT_NE(inside->GetBoundingVolume(0), nullptr);

    const DFrustum clip = Planes({Plane3(Vector3(1, 0, 0), 10.0f), Plane3(Vector3(-1, 0, 0), 10.0f)});
    // Each walk gets a target of its own, because sections are added to whatever the target holds
    // already.
    StrongPtr<XoGroup> clipped = new XoGroup("clipped");
    SectionWalk(world, kFloor, clipped, &clip);
    EXPECT_EQ(Names(clipped), (std::vector<std::string>{"seen", "volume inside"}));

    // Without clip planes bounding volumes decide nothing.
    StrongPtr<XoGroup> all = new XoGroup("all");
    SectionWalk(world, kFloor, all, nullptr);
    // The hidden and billboard geometries are still absent: those rules do not depend on the clip.
    EXPECT_EQ(Names(all), (std::vector<std::string>{"seen", "volume outside", "in the far group", "volume inside"}));
}

// Two on-demand groups with the same content differ only in being loaded beforehand, which shows
// that the walk puts back the state it found.
TEST(SectionCutter, WalkTakesTheFinestLevelAndLoadsOnDemandContentForTheCut)
{
    const auto crossing = [] { return Block(VD_GEOM_TRIANGLES, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}); };
    StrongPtr<XoGroup> world = new XoGroup("world");
    auto* lod = new XoLODGroup("lod", world);
    // The order of adding matters, as the first child of the group is taken as its finest level.
    Geometry("finest", lod, crossing());
    Geometry("coarse", lod, crossing());

    auto* waiting = new TriangleOnDemand(world);
    auto* ready = new TriangleOnDemand(world);
    ASSERT_TRUE(ready->Load());
    // Fixes the count before the walk, so that the 1 checked after it means the walk did not load
    // this group again.
    ASSERT_EQ(ready->loads, 1);

    StrongPtr<XoGroup> target = new XoGroup("sections");
    SectionWalk(world, kFloor, target, nullptr);
    // One "loaded" comes from each on-demand group. The section of the first is still under the
    // target although its source has been unloaded.
    EXPECT_EQ(Names(target), (std::vector<std::string>{"finest", "loaded", "loaded"}));
    EXPECT_EQ(waiting->loads, 1) << "loaded for the cut";
    EXPECT_FALSE(waiting->IsLoaded()) << "and unloaded again";
    ASSERT_EQ(waiting->GetChildCount(), 1) << "its content gone";
    EXPECT_EQ(waiting->GetChildNo(0), waiting->GetPreset()) << "the stand-in back";
    EXPECT_TRUE(ready->IsLoaded()) << "one loaded before stays loaded";
    EXPECT_EQ(ready->loads, 1);
    EXPECT_EQ(ready->GetChildCount(), 1);
}
