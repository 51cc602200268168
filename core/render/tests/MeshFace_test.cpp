/*
 * Checks single triangle faces against hand-worked values: record layout, normals, areas, volumes,
 * plane and line tests, number lookups and the face pool. A face holds only numbers, and the
 * DBases passed to each geometric call resolves them to positions, normals and vertices. DBases
 * views arrays owned by the test, so UpdateNormal's result appears in the test's own vector. The
 * geometry tests build a OneFace, which has its normal ready once constructed, and most run a
 * table of named cases. The pool is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/render/DFace.h"

using zephTypes::DColor;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace {

// A direct mesh (corner numbers are position numbers) with one face whose
// normal lives in slot 0.
struct OneFace {
    std::vector<Vector3> vectors;
    // The start value (9, 9, 9) is no unit normal, so a normal that was never stored shows up in
    // the checks.
    std::vector<Vector3> normals{Vector3(9, 9, 9)};
    DBases bases;
    DFace face;

    // Order matters: UpdateNormal needs the corners, the views and a normal slot to store into.
    // The views point at this object's own vectors, so a copied OneFace would still refer to the
    // arrays of its source.
    OneFace(const Vector3& a, const Vector3& b, const Vector3& c) : vectors{a, b, c}
    {
        bases.direct = true;
        bases.vectors = vectors;
        bases.normals = normals;
        face.SetVertices(0, 1, 2);
        face.SetNormal(0);
        face.UpdateNormal(bases);
    }
};

// Compares each component with an absolute tolerance. A NaN fails EXPECT_NEAR, so the zero-area
// cases also prove that no NaN comes out.
void ExpectVec(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-6) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6) << what;
}

const Vector3 kO(0, 0, 0), kX(1, 0, 0), kY(0, 1, 0);

} // namespace

TEST(MeshFace, RecordLayoutAndReset)
{
    EXPECT_EQ(sizeof(DFace), 28u);
    EXPECT_EQ(sizeof(DVertex), 28u);
    DFace f;
    EXPECT_EQ(f.GetFlags(), 0u);
    EXPECT_EQ(f.GetNormalNo(), 0xFFFF);
    EXPECT_EQ(f.GetNumVertices(), 0);
    EXPECT_EQ(f.GetSmoothingGroup(), 0xFFFFFFFFu); // smooths with every face until set
    EXPECT_EQ(f.GetMaterial(), 0u);

    EXPECT_TRUE(f.AddVertex(4));
    EXPECT_TRUE(f.AddVertex(5));
    // Two corners are not yet a triangle; the third one completes it.
    EXPECT_FALSE(f.IsTriangle());
    EXPECT_TRUE(f.AddVertex(6));
    EXPECT_FALSE(f.AddVertex(7)); // a fourth corner changes nothing
    EXPECT_EQ(f.GetNumVertices(), 3);
    EXPECT_EQ(f.GetIndexData()[0], 4);
    EXPECT_EQ(f.GetIndexData()[2], 6);
    EXPECT_TRUE(f.ContainsVertex(5));
    EXPECT_FALSE(f.ContainsVertex(7));

    // Flip swaps the first two corners and leaves the third, so 4, 5, 6 becomes 5, 4, 6 and the
    // winding is reversed.
    f.Flip();
    EXPECT_EQ(f.GetVertexNo(0), 5);
    EXPECT_EQ(f.GetVertexNo(1), 4);

    f.SetNormal(3);
    f.SetSmoothingGroup(0x4);
    f.SetMaterial(7);
    // Two bits are set here, 0x20 and 0x40, although three setters have just run.
    EXPECT_EQ(f.GetFlags(), 0x60u);
    DFace g;
    g = f;
    EXPECT_EQ(g.GetNormalNo(), 3);
    EXPECT_EQ(g.GetSmoothingGroup(), 0x4u);
    EXPECT_EQ(g.GetVertexNo(2), 6);

    f.Clear();
    EXPECT_EQ(f.GetFlags(), 0u);
    EXPECT_EQ(f.GetNormalNo(), 0xFFFF);
    EXPECT_EQ(f.GetNumVertices(), 0);
    EXPECT_EQ(f.GetSmoothingGroup(), 0xFFFFFFFFu);
    EXPECT_EQ(f.GetVertexNo(2), 6); // corner slots keep what they held
}

TEST(MeshFace, GeometryWorkedValues)
{
    const float r3 = 1.0f / std::sqrt(3.0f);
    // Distance and volume are signed and turn over with the winding. Volume is -a·(b×c)/6: for
    // "lifted", b×c is (-4, -4, 4), its product with a = (0, 0, 2) is 8, and -8/6 gives -4/3. For
    // "slanted" the plane is x + y + z = 1, which lies 1/√3 from the origin.
    const struct {
        const char* name;
        Vector3 a, b, c;
        Vector3 normal;
        double dist, area, volume;
    } cases[] = {
        {"unit xy", kO, kX, kY, Vector3(0, 0, 1), 0.0, 0.5, 0.0},
        {"lifted", Vector3(0, 0, 2), Vector3(2, 0, 2), Vector3(0, 2, 2), Vector3(0, 0, 1), 2.0, 2.0, -4.0 / 3},
        {"slanted", kX, kY, Vector3(0, 0, 1), Vector3(r3, r3, r3), r3, std::sqrt(3.0) / 2, -1.0 / 6},
        {"slanted flipped", kY, kX, Vector3(0, 0, 1), Vector3(-r3, -r3, -r3), -r3, std::sqrt(3.0) / 2, 1.0 / 6},
        // zero area: a zero normal, never NaN
        {"degenerate line", kO, Vector3(1, 1, 1), Vector3(2, 2, 2), kO, 0.0, 0.0, 0.0},
        {"degenerate point", kX, kX, kX, kO, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        OneFace m(c.a, c.b, c.c);
        ExpectVec(m.normals[0], c.normal, c.name);
        ExpectVec(m.face.GetNormal(m.bases), c.normal, c.name);
        EXPECT_NEAR(m.face.GetPlaneDist(m.bases), c.dist, 1e-6) << c.name;
        const Plane3 p = m.face.GetPlane(m.bases);
        ExpectVec(p.normal, c.normal, c.name);
        EXPECT_NEAR(p.d, c.dist, 1e-6) << c.name;
        EXPECT_NEAR(m.face.CalcArea(m.bases), c.area, 1e-6) << c.name;
        EXPECT_NEAR(m.face.CalcVolume(m.bases), c.volume, 1e-6) << c.name;
        ExpectVec(m.face.MidPoint(m.bases), (c.a + c.b + c.c) / 3.0f, c.name);
        Vector3 hit;
        if (c.area == 0.0) {
            // This line passes through (0.5, 0.5, 0.5), a point of the "degenerate line" case, and
            // must still miss, since a face without area gives no usable determinant.
            EXPECT_FALSE(m.face.Intersect(m.bases, Line3(Vector3(0.5f, 0.5f, 1), Vector3(0, 0, -1)), hit, false))
                << c.name;
        }
    }
}

TEST(MeshFace, VolumeSharesOfAClosedMeshSumToItsVolume)
{
    // Unit tetrahedron, faces wound outward; the shares add up to -1/6 with this sign.
    const Vector3 z(0, 0, 1);
    const Vector3 tris[4][3] = {{kO, kY, kX}, {kO, kX, z}, {kO, z, kY}, {kX, kY, z}};
    double sum = 0;
    for (const auto& t : tris) {
        const OneFace m(t[0], t[1], t[2]);
        // A face with the origin as a corner contributes 0, so the first three add nothing and the
        // slanted fourth brings the whole -1/6.
        sum += m.face.CalcVolume(m.bases);
    }
    EXPECT_NEAR(sum, -1.0 / 6, 1e-6);
}

TEST(MeshFace, PlaneSideTests)
{
    OneFace m(kO, kX, kY);
    // A corner is inside when normal·p <= d. The count is the number of inside corners; In asks
    // whether all are inside, Out whether at least one is. "Straddling" keeps x <= 0.5, which
    // holds for kO and kY but not kX: count 2, In false, Out true.
    const struct {
        const char* name;
        Plane3 plane;
        int count;
        bool in, out;
    } cases[] = {
        {"all on the plane count as inside", Plane3(Vector3(0, 0, 1), 0), 3, true, true},
        {"all inside", Plane3(Vector3(0, 0, 1), 1), 3, true, true},
        {"all outside", Plane3(Vector3(0, 0, 1), -1), 0, false, false},
        {"straddling", Plane3(Vector3(1, 0, 0), 0.5f), 2, false, true},
        {"one corner exactly on", Plane3(Vector3(-1, 0, 0), -1), 1, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.face.CheckAgainstPlane(m.bases, c.plane), c.count) << c.name;
        EXPECT_EQ(m.face.CheckAgainstPlaneIn(m.bases, c.plane), c.in) << c.name;
        EXPECT_EQ(m.face.CheckAgainstPlaneOut(m.bases, c.plane), c.out) << c.name;
    }

    // Without corners, "all inside" and IsUnder hold trivially, while "at least one inside"
    // cannot. Callers must not take true as proof that the face has corners.
    DFace empty;
    EXPECT_EQ(empty.CheckAgainstPlane(m.bases, cases[0].plane), 0);
    EXPECT_TRUE(empty.CheckAgainstPlaneIn(m.bases, cases[0].plane));
    EXPECT_FALSE(empty.CheckAgainstPlaneOut(m.bases, cases[0].plane));
    EXPECT_TRUE(empty.IsUnder(m.bases, Vector3(5, 5, 5)));
}

TEST(MeshFace, IsUnderMeansInsideThePrism)
{
    OneFace m(kO, kX, kY);
    // Height along the normal is ignored, so z = 5 and z = -5 both pass, and the border belongs to
    // the face: (0.5, 0.5) lies on the long side and counts.
    const struct {
        Vector3 p;
        bool under;
    } cases[] = {
        {Vector3(0.25f, 0.25f, 5), true}, {Vector3(0.25f, 0.25f, -5), true}, {Vector3(0, 0, 0), true},
        {Vector3(0.5f, 0.5f, 1), true},   {Vector3(2, 2, 0), false},          {Vector3(-0.1f, 0.5f, 0), false},
        {Vector3(0.5f, -0.1f, 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.face.IsUnder(m.bases, c.p), c.under) << c.p.x << "," << c.p.y << "," << c.p.z;
}

TEST(MeshFace, IntersectLine)
{
    OneFace m(kO, kX, kY); // normal +z
    // The result is (u, v, t), not a point: the hit lies at a + u(b - a) + v(c - a), which equals
    // pos + t·dir. From z = 4 with dir z = -2, t is 2. A negative t is accepted, so callers
    // wanting a ray must check it. With backOnly, just lines running along the normal count. The
    // determinant here is -dir.z, and sizes under 1e-10 count as parallel, so a very short dir can
    // miss.
    const struct {
        const char* name;
        Vector3 pos, dir;
        bool backOnly, hit;
        Vector3 result;
    } cases[] = {
        {"down through the middle", Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -1), false, true, Vector3(0.25f, 0.25f, 1)},
        {"down, back faces only", Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -1), true, false, kO},
        {"up through the middle", Vector3(0.25f, 0.25f, -1), Vector3(0, 0, 1), false, true, Vector3(0.25f, 0.25f, 1)},
        {"up, back faces only", Vector3(0.25f, 0.25f, -1), Vector3(0, 0, 1), true, true, Vector3(0.25f, 0.25f, 1)},
        {"t counts in units of Dir", Vector3(0.25f, 0.25f, 4), Vector3(0, 0, -2), false, true, Vector3(0.25f, 0.25f, 2)},
        {"behind the start still hits", Vector3(0.25f, 0.5f, -3), Vector3(0, 0, -1), false, true, Vector3(0.25f, 0.5f, -3)},
        {"on the long side", Vector3(0.5f, 0.5f, 1), Vector3(0, 0, -1), false, true, Vector3(0.5f, 0.5f, 1)},
        {"on a corner", Vector3(0, 1, 1), Vector3(0, 0, -1), false, true, Vector3(0, 1, 1)},
        {"outside the long side", Vector3(0.6f, 0.6f, 1), Vector3(0, 0, -1), false, false, kO},
        {"outside u < 0", Vector3(-0.1f, 0.5f, 1), Vector3(0, 0, -1), false, false, kO},
        {"outside v < 0 from behind", Vector3(0.5f, -0.1f, -1), Vector3(0, 0, 1), false, false, kO},
        {"parallel above", Vector3(0, 0, 1), Vector3(1, 0, 0), false, false, kO},
        {"parallel in the plane", Vector3(0.25f, 0.25f, 0), Vector3(0, 1, 0), true, false, kO},
        {"det just below +1e-10", Vector3(0.25f, 0.25f, 1), Vector3(1, 0, -5e-11f), false, false, kO},
        {"det just above -1e-10", Vector3(0.25f, 0.25f, -1), Vector3(1, 0, 5e-11f), false, false, kO},
        {"det 1e-9 is a hit", Vector3(0.25f, 0.25f, 1e-9f), Vector3(1e-9f, 0, -1e-9f), false, true,
         Vector3(0.25f, 0.25f, 1)},
    };
    for (const auto& c : cases) {
        Vector3 result(7, 7, 7);
        EXPECT_EQ(m.face.Intersect(m.bases, Line3(c.pos, c.dir), result, c.backOnly), c.hit) << c.name;
        if (c.hit)
            ExpectVec(result, c.result, c.name);
        else
            ExpectVec(result, Vector3(7, 7, 7), c.name); // untouched on a miss
    }
}

TEST(MeshFace, CornersThroughVertices)
{
    std::vector<Vector3> vectors{kY, kO, kX};
    std::vector<Vector3> normals{Vector3(0, 0, 5), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    // Each corner goes through its vertex to a position: vertex 0 names vector 1 (kO), vertex 1
    // vector 2 (kX), vertex 2 vector 0 (kY). The face is therefore kO, kX, kY again, facing +z,
    // although the positions are stored in another order.
    std::vector<DVertex> vertices(3);
    // vertex i -> vector (i + 1) % 3, normal i + 1
    for (int i = 0; i < 3; ++i) {
        vertices[i].vectorNo = static_cast<uint16_t>((i + 1) % 3);
        vertices[i].normalNo = static_cast<uint16_t>(i + 1);
    }
    DBases b;
    b.vectors = vectors;
    b.normals = normals;
    b.vertices = vertices;

    DFace f;
    f.SetVertices(0, 1, 2);
    f.SetNormal(0);
    EXPECT_EQ(f.GetVectorNo(b, 0), 1);
    // Comparing addresses shows that GetVertex returns the array element itself, not a copy.
    EXPECT_EQ(&f.GetVertex(b, 2), &vertices[2]);
    ExpectVec(f.GetVector(b, 0), kO, "corner 0");
    ExpectVec(f.GetVector(b, 1), kX, "corner 1");
    ExpectVec(f.GetVector(b, 2), kY, "corner 2");
    EXPECT_TRUE(f.ContainsVector(b, 0));
    EXPECT_FALSE(f.ContainsVector(b, 3));

    // The stored length of 5 comes back unchanged: reading does not normalise. This has to run
    // before UpdateNormal overwrites slot 0.
    ExpectVec(f.GetVertexNormal(b, 1), Vector3(0, 0, 5), "face normal without own corner normals");
    f.SetFlags(DFace::FLAG_SMOOTHED | DFace::FLAG_VERTEX_NORMALS);
    ExpectVec(f.GetVertexNormal(b, 1), normals[2], "corner's own normal");
    // Corner 1 has position number 2 and normal number 2, so a lookup by either reaches slot 2.
    ExpectVec(f.GetVertexNormal2(b, 1), normals[2], "normal per position");

    ExpectVec(f.UpdateNormal(b), Vector3(0, 0, 1), "updated");
    ExpectVec(normals[0], Vector3(0, 0, 1), "stored in the face's slot");

    // Alpha is set before colour and is still 0.5 afterwards, so setting a colour leaves alpha
    // alone. Both writes reach the test's own vertices through the view.
    f.SetVertexAlpha(b, 0.5f);
    f.SetVertexColor(b, DColor(0.1f, 0.2f, 0.3f));
    for (const DVertex& v : vertices) {
        EXPECT_EQ(v.alpha, 0.5f);
        EXPECT_EQ(v.g, 0.2f);
    }

    // Direct mode reads positions by corner number, even for vector numbers.
    b.direct = true;
    ExpectVec(f.GetVector(b, 0), kY, "direct corner 0");
    EXPECT_EQ(f.GetVectorNo(b, 0), 1);
}

TEST(MeshFace, BadNumbersReadZerosInsteadOfForeignMemory)
{
    std::vector<Vector3> vectors{kO, kX, kY};
    DBases b;
    b.direct = true;
    b.vectors = vectors;
    DFace f;
    // Corner 2 reads as the origin, which coincides with corner 0. The triangle is degenerate, yet
    // its normal and volume must stay finite.
    f.SetVertices(0, 1, 900); // corner beyond the positions, no normal slot
    ExpectVec(f.GetVector(b, 2), kO, "missing position");
    ExpectVec(f.GetNormal(b), kO, "no normal");
    const Vector3 n = f.UpdateNormal(b); // no slot to store into: answered only
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    EXPECT_EQ(f.GetVertex(b, 0).vectorNo, 0); // no vertex array
    // With no vertex array the write must be dropped; were it to land in the zero vertex handed
    // out for bad numbers, later reads would no longer give zeros.
    f.SetVertexAlpha(b, 1.0f);
    EXPECT_EQ(f.GetVertex(b, 0).alpha, 0.0f);
    EXPECT_TRUE(std::isfinite(f.CalcVolume(b)));
}

TEST(MeshFace, PoolReusesAndIsBounded)
{
    DFace* a = DFace::New();
    a->SetVertices(1, 2, 3);
    a->SetSmoothingGroup(2);
    DFace::Delete(a);
    DFace* b = DFace::New();
    // Comparing with a is valid because Delete kept the face in the pool instead of freeing it.
    EXPECT_EQ(a, b); // the most recently pooled face, reset
    EXPECT_EQ(b->GetNumVertices(), 0);
    EXPECT_EQ(b->GetSmoothingGroup(), 0xFFFFFFFFu);
    DFace::Delete(b);
    DFace::Delete(nullptr);

    std::vector<DFace*> many;
    // The pool holds at most POOL_LIMIT faces, so taking 100 more empties it whatever earlier
    // tests left there. Giving them all back fills it to the limit, and it stays full for tests
    // that follow in the same process.
    for (int i = 0; i < DFace::POOL_LIMIT + 100; ++i)
        many.push_back(DFace::New());
    EXPECT_EQ(DFace::PoolCount(), 0);
    for (DFace* f : many)
        DFace::Delete(f); // the surplus is freed (ASan reports a leak otherwise)
    EXPECT_EQ(DFace::PoolCount(), DFace::POOL_LIMIT);
}
