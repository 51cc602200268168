// Mesh volumes: the unit cube closed, open and with separate faces, every
// form, wrong kinds and bad indices; and the closed volume of random meshes
// against the rule computed the slow way, step by step as it is written.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "plugins/utils/tests/UtilsTestSupport.h"
#include "plugins/utils/tools/CalcVolume.h"

using zephTypes::Vector3;

namespace {

using Triangle = std::array<uint16_t, 3>;

// Builds a triangle list in one of two forms: shared corners with an index array, or, with
// `indexed` false, the three corners of each triangle written out in turn, which makes 36 vertices
// of the cube's twelve triangles.
StrongPtr<XoVertexData> Mesh(const std::vector<Vector3>& positions, const std::vector<Triangle>& triangles,
                             bool indexed = true)
{
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetGeomType(VD_GEOM_TRIANGLES);
    if (indexed) {
        data->SetVertexCount(static_cast<int32_t>(positions.size()));
        std::copy(positions.begin(), positions.end(), data->GetVectors());
        uint16_t* indices = data->CreateIndices(static_cast<int32_t>(3 * triangles.size()));
        for (size_t t = 0; t < triangles.size(); ++t)
            for (int c = 0; c < 3; ++c)
                indices[3 * t + c] = triangles[t][c];
    } else {
        data->SetVertexCount(static_cast<int32_t>(3 * triangles.size()));
        for (size_t t = 0; t < triangles.size(); ++t)
            for (int c = 0; c < 3; ++c)
                data->GetVectors()[3 * t + c] = positions[triangles[t][c]];
    }
    return data;
}

// The unit cube's corners (x + 2y + 4z) and its twelve triangles with their
// normals inward; `without_top` leaves out the two of the face y = 1.
struct Cube {
    std::vector<Vector3> corners;
    std::vector<Triangle> triangles;
    explicit Cube(bool without_top = false)
    {
        // Bit 0 of i is x, bit 1 is y and bit 2 is z: corner 6 (binary 110) is (0, 1, 1).
        for (int i = 0; i < 8; ++i)
            corners.emplace_back(static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                 static_cast<float>((i >> 2) & 1));
        // Each face as four corners around it; both triangles turned inward.
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        for (int f = 0; f < 6; ++f) {
            // Face 3 has the corners 2, 3, 7 and 6, the four with bit 1 set, which is the face y =
            // 1.
            if (without_top && f == 3)
                continue;
            const int* q = faces[f];
            for (Triangle t : {Triangle{uint16_t(q[0]), uint16_t(q[1]), uint16_t(q[2])},
                               Triangle{uint16_t(q[0]), uint16_t(q[2]), uint16_t(q[3])}}) {
                // `%` is the cross product and `^` the dot product. `out` points from the cube's
                // centre to a corner of the face, so a positive dot means the normal points
                // outward, and swapping two corners turns it. The first triangle (0, 1, 3) has the
                // normal (0, 0, 1) and `out` (-0.5, -0.5, -0.5); the dot is -0.5 and it stays as
                // it is.
                const Vector3 n = (corners[t[1]] - corners[t[0]]) % (corners[t[2]] - corners[t[0]]);
                const Vector3 out = corners[t[0]] - Vector3(0.5f, 0.5f, 0.5f);
                if ((n ^ out) > 0)
                    std::swap(t[1], t[2]);
                triangles.push_back(t);
            }
        }
    }
    // Every triangle with corners of its own (24 vertices for the cube).
    StrongPtr<XoVertexData> SeparateFaces() const
    {
        std::vector<Vector3> positions;
        std::vector<Triangle> tris;
        // The new index of each cube corner within the current face, -1 while it has none. The two
        // triangles of a face follow each other in the list, so clearing at each even t gives
        // every face four vertices of its own.
        std::vector<int> slot(8, -1);
        for (size_t t = 0; t < triangles.size(); ++t) {
            // One set of four corners per face: two triangles share it.
            if (t % 2 == 0)
                std::fill(slot.begin(), slot.end(), -1);
            Triangle tri;
            for (int c = 0; c < 3; ++c) {
                int& s = slot[triangles[t][c]];
                if (s < 0) {
                    s = static_cast<int>(positions.size());
                    positions.push_back(corners[triangles[t][c]]);
                }
                tri[c] = static_cast<uint16_t>(s);
            }
            tris.push_back(tri);
        }
        return Mesh(positions, tris);
    }
};

// The closed volume as the rule is written: the weld searching every lower
// vertex, each edge's orientation counted over every triangle, duplicates
// removed and loops grown by searching the list, caps as fans.
float SlowClosedVolume(const XoVertexData* data)
{
    const Vector3* p = data->GetVectors();
    // A working copy: the weld rewrites these indices, while the mesh keeps its own for the sum
    // further down.
    std::vector<int> idx(data->GetIndices(), data->GetIndices() + data->GetIndexCount());
    const float h = 1.0f / 65536.0f;
    // Each index becomes the lowest vertex closer than h on all three axes. The first match is
    // final and chains are not followed: if 2 is near 1 and 1 is near 0, but 2 is not near 0, then
    // 2 becomes 1 while 1 becomes 0.
    for (int& i : idx)
        for (int j = 0; j < i; ++j)
            if (std::fabs(p[i].x - p[j].x) < h && std::fabs(p[i].y - p[j].y) < h && std::fabs(p[i].z - p[j].z) < h) {
                i = j;
                break;
            }
    // The signed volume between a triangle and the origin: a third of the area times the plane's
    // distance, negated so that inward normals count as positive. A triangle without area answers
    // before the division by its length. The order of the float operations matters, since the
    // random test compares the results exactly.
    auto tri_volume = [&](int a, int b, int c) {
        const Vector3 cr = (p[b] - p[a]) % (p[c] - p[a]);
        const float len = cr.Length();
        if (len == 0.0f)
            return 0.0f;
        return -0.33333334f * (len * 0.5f) * (cr * (1.0f / len) ^ p[a]);
    };
    const size_t n = idx.size() / 3;
    struct E {
        int x, y;
    };
    std::vector<E> list;
    for (size_t t = 0; t < n; ++t)
        for (int e = 0; e < 3; ++e) {
            // f counts the triangles that run from x to y less those that run from y to x. Where
            // two neighbours are turned the same way they cancel to 0; an edge with one triangle
            // gives 1 or -1, and a flipped neighbour gives 2 or -2. An edge whose ends were welded
            // together matches both ways and cancels itself.
            const int x = idx[3 * t + e], y = idx[3 * t + (e + 1) % 3];
            int f = 0;
            for (size_t u = 0; u < n; ++u) {
                const int* c = &idx[3 * u];
                auto has = [&](int a, int b) {
                    return (c[0] == a && c[1] == b) || (c[1] == a && c[2] == b) || (c[2] == a && c[0] == b);
                };
                f += has(x, y) ? 1 : 0;
                f -= has(y, x) ? 1 : 0;
            }
            // Edges are listed in the direction that prevails. Each triangle on an edge lists it
            // again, so an edge with f = 2 and two triangles enters four times; the duplicates go
            // below.
            for (int k = 0; k < std::abs(f); ++k)
                list.push_back(f > 0 ? E{x, y} : E{y, x});
        }
    // The triangles are summed with their own corners. The weld decides which edges are open, and
    // its indices are used for the caps alone.
    const std::vector<uint16_t> raw(data->GetIndices(), data->GetIndices() + data->GetIndexCount());
    float volume = 0.0f;
    for (size_t t = 0; t < n; ++t)
        volume += tri_volume(raw[3 * t], raw[3 * t + 1], raw[3 * t + 2]);
    if (list.empty())
        return volume;
    // Keeps the first entry of each edge, whichever way the others run. The last entry fills the
    // gap, so j stays where it is to check the moved one. This also changes the list's order, on
    // which the start and course of the loops below depend.
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size();) {
            const bool same = (list[j].x == list[i].x && list[j].y == list[i].y) ||
                              (list[j].x == list[i].y && list[j].y == list[i].x);
            if (same) {
                list[j] = list.back();
                list.pop_back();
            } else {
                ++j;
            }
        }
    // Each chain starts with the last edge in the list and takes the first edge that begins where
    // it ends, until it comes back to its start. A chain that finds no follower is dropped and
    // gets no cap; its edges have already left the list.
    while (!list.empty()) {
        std::vector<E> chain{list.back()};
        list.pop_back();
        bool closed = false;
        for (;;) {
            if (chain.back().y == chain.front().x) {
                closed = true;
                break;
            }
            // Comes after the closing test, because the edge that closes the last loop also
            // empties the list.
            if (list.empty())
                break;
            size_t k = 0;
            while (k < list.size() && list[k].x != chain.back().y)
                ++k;
            if (k == list.size())
                break;
            chain.push_back(list[k]);
            list[k] = list.back();
            list.pop_back();
        }
        if (!closed)
            continue;
        // The loop's corners, each once, in the order met: the edges 0-1, 1-2 and 2-0 give 0, 1,
        // 2.
        std::vector<int> poly;
        for (const E& e : chain)
            for (int v : {e.x, e.y})
                if (std::find(poly.begin(), poly.end(), v) == poly.end())
                    poly.push_back(v);
        const size_t k = poly.size();
        // The cap is a fan around the last corner, run against the loop's direction as the missing
        // triangles would run, so its normals agree with the mesh. Four corners give the triangles
        // (3, 1, 0) and (3, 2, 1) by their places in poly; a loop of fewer than three gives none.
        for (size_t i = 0; k >= 3 && i + 2 < k; ++i)
            volume += tri_volume(poly[k - 1], poly[i + 1], poly[i]);
    }
    return volume;
}

} // namespace

TEST(CalcVolume, TheUnitCubeByEveryForm)
{
    const Cube closed;
    const Cube open(true);
    StrongPtr<XoVertexData> whole = Mesh(closed.corners, closed.triangles);
    StrongPtr<XoVertexData> lidless = Mesh(open.corners, open.triangles);
    StrongPtr<XoVertexData> faces = closed.SeparateFaces();
    ASSERT_EQ(faces->GetVertexCount(), 24);

    // The plain sum takes the triangles as they are: the faces x = 1, y = 1 and z = 1 add 1/3
    // each, and the three faces through the origin add nothing. Without the top that leaves 2/3,
    // and the closed forms get the missing 1/3 back from the cap.
    const struct {
        const char* name;
        XoVertexData* data;
        float mesh;   // the vertex-data form
        float closed; // the geometry, group and entity forms
    } cases[] = {
        {"closed", whole.get(), 1.0f, 1.0f},
        {"top open: the hole is capped", lidless.get(), 2.0f / 3.0f, 1.0f},
        {"24 vertices: welded, nothing capped", faces.get(), 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(CalcVolume(c.data), c.mesh, 1e-6);
        StrongPtr<XoGroup> root = new XoGroup("root");
        auto* geometry = new XoGeometry("cube", root);
        geometry->Add(c.data);
        EXPECT_NEAR(CalcVolume(geometry), c.closed, 1e-6);
        EXPECT_NEAR(CalcVolume(root.get()), c.closed, 1e-6);
        EXPECT_NEAR(CalcVolume(static_cast<XoEntity*>(geometry)), c.closed, 1e-6);
        EXPECT_NEAR(CalcVolume(static_cast<XoEntity*>(root.get())), c.closed, 1e-6);
    }

    // Normals turned outward give the negative volume.
    std::vector<Triangle> outward = closed.triangles;
    for (Triangle& t : outward)
        std::swap(t[1], t[2]);
    EXPECT_NEAR(CalcVolume(Mesh(closed.corners, outward).get()), -1.0f, 1e-6);
    // Without indices the vertices' triples count.
    EXPECT_NEAR(CalcVolume(Mesh(closed.corners, closed.triangles, false).get()), 1.0f, 1e-6);
}

TEST(CalcVolume, GroupsSumTheirSubtreeAndOtherKindsGiveNothing)
{
    const Cube cube;
    StrongPtr<XoVertexData> data = Mesh(cube.corners, cube.triangles);
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* a = new XoGeometry("a", root);
    a->Add(data);
    a->Add(data);
    auto* inner = new XoGroup("inner", root);
    (new XoGeometry("b", inner))->Add(data);
    new XoEntity("plain", inner);
    // The mesh counts twice in "a" and once in "b", a group further down: three unit cubes.
    EXPECT_NEAR(CalcVolume(root.get()), 3.0f, 1e-5);
    // Child 1 is "plain", made after "b" under the same group.
    EXPECT_EQ(CalcVolume(inner->GetChildNo(1)), 0.0f) << "an entity that is no geometry";
    // The casts pick the overload, since a bare nullptr would fit more than one.
    EXPECT_EQ(CalcVolume(static_cast<XoEntity*>(nullptr)), 0.0f);
    EXPECT_EQ(CalcVolume(static_cast<XoVertexData*>(nullptr)), 0.0f);

    // Only triangle lists count, and the closed forms need indices.
    StrongPtr<XoVertexData> lines = Mesh(cube.corners, cube.triangles);
    lines->SetGeomType(VD_GEOM_LINES);
    EXPECT_EQ(CalcVolume(lines.get()), 0.0f);
    // The vertex-data form gives 1 for this mesh without indices, as the test above shows; inside
    // a geometry the same mesh gives 0.
    StrongPtr<XoVertexData> plain = Mesh(cube.corners, cube.triangles, false);
    StrongPtr<XoGeometry> g = new XoGeometry("g");
    g->Add(plain);
    EXPECT_EQ(CalcVolume(g.get()), 0.0f);
}

TEST(CalcVolume, IndicesPastTheVerticesAreRefused)
{
    const Cube cube;
    StrongPtr<XoVertexData> data = Mesh(cube.corners, cube.triangles);
    // The cube's vertices are 0 to 7. One index past them makes the whole mesh give 0, not just
    // its own triangle.
    data->GetIndices()[5] = 200;
    // Cleared first, so that the message looked for at the end comes from the calls below.
    utilstest::ClearLogs();
    EXPECT_EQ(CalcVolume(data.get()), 0.0f);
    StrongPtr<XoGeometry> g = new XoGeometry("g");
    g->Add(data);
    EXPECT_EQ(CalcVolume(g.get()), 0.0f);
    EXPECT_TRUE(utilstest::LogHas("vertex indices beyond the vertices"));
}

// Random meshes with holes, flipped and repeated triangles, shared and
// coincident corners: the fast closed volume gives the slow rule's result,
// bit for bit.
TEST(CalcVolume, TheClosedVolumeIsTheRulesResult)
{
    // The fixed seed repeats the same draws on each run, so a round that fails can be run again.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // 2 to 6 cells a side, which makes 9 to 49 grid corners before the copies.
        const int side = 2 + static_cast<int>(random() % 5);
        std::vector<Vector3> positions;
        auto height = [&] { return static_cast<float>(random() % 1000) / 250.0f; };
        // Half the rounds put the corners on the edges of the weld's cells
        // (1/4096 wide, shifted by half a cell).
        const float shift = (round % 2) ? 1.0f / 8192.0f : 0.0f;
        for (int z = 0; z <= side; ++z)
            for (int x = 0; x <= side; ++x)
                positions.emplace_back(static_cast<float>(x) + shift, height(), static_cast<float>(z) + shift);
        // Copies of some corners (welded back), some nudged by less than the
        // weld distance to either side.
        const int copies = static_cast<int>(random() % 6);
        std::vector<uint16_t> copy_of;
        // From -3 to 3 steps of 1/262144. Four steps make 1/65536, the weld distance, so a corner
        // nudged once stays within reach of its source.
        auto nudge = [&] { return static_cast<float>(static_cast<int>(random() % 7) - 3) / 262144.0f; };
        for (int c = 0; c < copies; ++c) {
            // The source may itself be an earlier copy. Two nudges can add up to 6 steps from the
            // grid corner, beyond the weld distance, which brings in the chains that the weld must
            // not follow.
            const auto from = static_cast<uint16_t>(random() % positions.size());
            Vector3 p = positions[from];
            if (random() % 2)
                p = p + Vector3(nudge(), nudge(), nudge());
            copy_of.push_back(from);
            positions.push_back(p);
        }
        std::vector<Triangle> tris;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x) {
                // The cell's corners: b is the next along x, c the next along z and d the one
                // across. The two triangles run their shared edge in opposite directions, so it
                // cancels unless one is left out, flipped or doubled.
                const auto a = static_cast<uint16_t>(z * (side + 1) + x);
                const auto b = static_cast<uint16_t>(a + 1);
                const auto c = static_cast<uint16_t>(a + side + 1);
                const auto d = static_cast<uint16_t>(c + 1);
                for (Triangle t : {Triangle{a, c, b}, Triangle{b, c, d}}) {
                    // Each of the three defects strikes about one triangle in twenty. A doubled
                    // triangle is pushed here and again by the common line at the end.
                    const unsigned roll = random() % 20;
                    if (roll == 0)
                        continue; // a hole
                    if (roll == 1)
                        std::swap(t[1], t[2]); // flipped
                    if (roll == 2)
                        tris.push_back(t); // twice
                    tris.push_back(t);
                }
            }
        // Some triangles use the copies instead of their corners.
        for (Triangle& t : tris)
            for (uint16_t& v : t)
                for (size_t c = 0; c < copy_of.size(); ++c)
                    if (copy_of[c] == v && random() % 2)
                        v = static_cast<uint16_t>((side + 1) * (side + 1) + c);
        // Mixes the order in which triangles are summed and edges listed, so loops start in places
        // that the grid's regular order would not give.
        std::shuffle(tris.begin(), tris.end(), random);
        StrongPtr<XoVertexData> data = Mesh(positions, tris);
        const float slow = SlowClosedVolume(data.get());
        // Compared exactly, not within a tolerance. Float sums depend on their order, so the fast
        // form must keep the slow rule's order of triangles, loops and caps, and a change to
        // either must be matched in the other.
        EXPECT_EQ(zephutils::CalcClosedVolume(data.get()), slow);
    }
}
