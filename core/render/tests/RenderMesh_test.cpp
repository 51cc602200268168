// Render meshes: welding with the 2^-16 test, faces sorted by material, face
// and corner normals with smoothing groups, the edge table, versions, and
// the 16-bit limits of corner, position and normal numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "RenderTestSupport.h"
#include "core/render/DFace.h"
#include "core/render/DRenderShape.h"
#include "core/types/DTransform.h"

using zephTypes::Vector3;

namespace {

// A triangle of three new corners.
DFace* Triangle(DRenderShape& mesh, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const int32_t i = mesh.AddVertex(a), j = mesh.AddVertex(b), k = mesh.AddVertex(c);
    return mesh.AddFace(i, j, k);
}

// The three faces of a cube corner at the origin, facing outwards.
void CubeCorner(DRenderShape& mesh)
{
    Triangle(mesh, Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0));  // -z
    Triangle(mesh, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0));  // -x
    Triangle(mesh, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1));  // -y
}

TEST(RenderMesh, WeldingUsesTheTwoToTheMinusSixteenTest)
{
    const struct {
        float apart;
        int32_t positions;
    } cases[] = {{1e-5f, 1}, {1e-4f, 2}, {0.0f, 1}};
    for (const auto& c : cases) {
        DRenderShape mesh;
        mesh.AddVertex(Vector3(1, 2, 3));
        mesh.AddVertex(Vector3(1, 2 + c.apart, 3));
        mesh.Optimize();
        EXPECT_EQ(mesh.GetVectorCount(), c.positions) << c.apart;
        // Their corners differ in nothing else, so they weld with them.
        ASSERT_EQ(mesh.GetVertexCount(), c.positions);
        EXPECT_EQ(mesh.GetVertices()[c.positions - 1].vectorNo, c.positions - 1);
        EXPECT_TRUE(mesh.GetShapeFlags() & DRenderShape::SF_OPTIMIZED);
        EXPECT_EQ(mesh.GetVectorCapacity(), c.positions) << "capacity cut to the count";
    }

    // Corners: same position and normal; mapping values decide, colour not.
    DRenderShape mesh;
    for (int i = 0; i < 3; ++i)
        mesh.AddVertex(Vector3(0, 0, 0));
    mesh.GetVertices()[1].u = 0.01f;
    mesh.GetVertices()[2].r = 0.5f;
    mesh.AddFace(0, 1, 2);
    mesh.Optimize();
    EXPECT_EQ(mesh.GetVertexCount(), 2);
    EXPECT_EQ(mesh.GetFace(0)->GetVertexNo(0), 0);
    EXPECT_EQ(mesh.GetFace(0)->GetVertexNo(1), 1);
    EXPECT_EQ(mesh.GetFace(0)->GetVertexNo(2), 0) << "welded into corner 0";
}

// The grid that finds weld candidates gives the same answer as comparing
// every pair in order, also for values on cell borders.
TEST(RenderMesh, WeldingMatchesTheOneByOneComparison)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 40);
    std::uniform_real_distribution<float> jitter(-3e-5f, 3e-5f);
    std::vector<Vector3> points;
    for (int i = 0; i < 600; ++i) {
        const float base = static_cast<float>(pick(random)) / 65536.0f * 3.0f;
        points.emplace_back(base + jitter(random), 1.0f - base, base * 2 + jitter(random));
    }
    DRenderShape mesh;
    for (const Vector3& p : points)
        mesh.AddVertex(p);
    mesh.Optimize();

    const auto same = [](float a, float b) { return zephTypes::_feqz(a - b); };
    std::vector<Vector3> kept;
    for (const Vector3& p : points) {
        int match = -1;
        for (size_t k = 0; k < kept.size() && match < 0; ++k)
            if (same(kept[k].x, p.x) && same(kept[k].y, p.y) && same(kept[k].z, p.z))
                match = static_cast<int>(k);
        if (match < 0) {
            match = static_cast<int>(kept.size());
            kept.push_back(p);
        }
    }
    ASSERT_EQ(mesh.GetVectorCount(), static_cast<int32_t>(kept.size()));
    for (size_t k = 0; k < kept.size(); ++k)
        ASSERT_EQ(mesh.GetVectors()[k], kept[k]) << k;
    EXPECT_LT(kept.size(), points.size() / 2) << "the points do weld";
}

TEST(RenderMesh, FacesSortedByMaterial)
{
    DRenderShape mesh;
    for (uint32_t m : {5u, 2u, 9u, 2u}) {
        DFace* f = Triangle(mesh, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
        f->SetMaterial(m);
    }
    mesh.Optimize();
    std::vector<uint32_t> order;
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
        order.push_back(mesh.GetFace(i)->GetMaterial());
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 2, 5, 9}));
    EXPECT_EQ(mesh.GetMaterial(), 0u);
    EXPECT_TRUE(mesh.GetShapeFlags() & DRenderShape::SF_SORTED);

    DRenderShape seven;
    for (int i = 0; i < 3; ++i)
        Triangle(seven, Vector3(float(i), 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0))->SetMaterial(7);
    seven.OptimizeMaterials();
    EXPECT_EQ(seven.GetMaterial(), 7u);
}

TEST(RenderMesh, FaceAndCornerNormals)
{
    DRenderShape mesh;
    CubeCorner(mesh);
    mesh.Optimize(); // the three corners at the origin weld into one
    ASSERT_EQ(mesh.GetVertexCount(), 4);
    ASSERT_TRUE(mesh.RecalcVertexNormals());
    EXPECT_EQ(mesh.GetFaceNormal(0), Vector3(0, 0, -1));
    EXPECT_EQ(mesh.GetFaceNormal(1), Vector3(-1, 0, 0));
    const Vector3 corner = mesh.GetVertexNormal(0);
    EXPECT_NEAR(corner.x, -1.0f / 3, 1e-6);
    EXPECT_NEAR(corner.Length(), std::sqrt(3.0f) / 3, 1e-6) << "the mean of unit normals, not normalised";
    EXPECT_TRUE(mesh.GetContent() & DRenderShape::CF_NORMALS_VALID);
    EXPECT_TRUE(mesh.GetContent() & DRenderShape::CF_VERTEX_NORMALS);

    // Face normals are recomputed in place once they exist.
    const int32_t normals = mesh.GetNormalCount();
    mesh.FlipFaces();
    ASSERT_TRUE(mesh.RecalcFaceNormals());
    EXPECT_EQ(mesh.GetNormalCount(), normals);
    EXPECT_EQ(mesh.GetFaceNormal(0), Vector3(0, 0, 1));
}

TEST(RenderMesh, SmoothingGroups)
{
    // Two faces of group 1 folded along the x axis, a third of group 2
    // sharing their corner at the origin.
    DRenderShape mesh;
    Triangle(mesh, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, -1))->SetSmoothingGroup(1); // up
    Triangle(mesh, Vector3(0, 0, 0), Vector3(0, -1, 0), Vector3(1, 0, 0))->SetSmoothingGroup(1); // towards +z
    Triangle(mesh, Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(-1, 0, 0))->SetSmoothingGroup(2); // up
    mesh.Optimize();
    ASSERT_TRUE(mesh.ApplySmoothingGroups());
    const DBases& b = mesh.GetBases();

    const DFace& first = *mesh.GetFace(0);
    const DFace& second = *mesh.GetFace(1);
    const DFace& third = *mesh.GetFace(2);
    EXPECT_TRUE(first.GetFlags() & DFace::FLAG_VERTEX_NORMALS);
    const float h = std::sqrt(0.5f);
    // Corner 0 of faces 1 and 2 (the shared origin): one normalised common normal.
    EXPECT_EQ(first.GetVertexNo(0), second.GetVertexNo(0)) << "equal corners welded again";
    const Vector3 shared = first.GetVertexNormal(b, 0);
    EXPECT_NEAR(shared.y, h, 1e-6);
    EXPECT_NEAR(shared.z, h, 1e-6);
    EXPECT_NEAR(shared.Length(), 1.0f, 1e-6);
    // The face of group 2 keeps its flat normal at the same position.
    EXPECT_EQ(third.GetVertexNormal(b, 0), Vector3(0, 1, 0));
    EXPECT_NE(third.GetVertexNo(0), first.GetVertexNo(0));
    // A corner only face 1 has keeps face 1's normal.
    EXPECT_EQ(first.GetVertexNormal(b, 2), Vector3(0, 1, 0));
    EXPECT_TRUE(mesh.GetContent() & DRenderShape::CF_NORMALS_VALID);
}

TEST(RenderMesh, EdgeTable)
{
    DRenderShape mesh;
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)})
        mesh.AddVertex(p);
    mesh.AddFace(0, 1, 2);
    mesh.AddFace(2, 1, 3);
    ASSERT_TRUE(mesh.BuildEdges());
    ASSERT_EQ(mesh.GetEdgeCount(), 5);
    int shared = 0;
    for (int32_t e = 0; e < 5; ++e) {
        const DEdge& edge = mesh.GetEdges()[e];
        if (edge.face2 != DEdge::NO_FACE) {
            ++shared;
            EXPECT_EQ(edge.face1, 0);
            EXPECT_EQ(edge.face2, 1);
            EXPECT_EQ(edge.a, 1);
            EXPECT_EQ(edge.b, 2);
        }
    }
    EXPECT_EQ(shared, 1);
    // Each corner's slot names the side from the corner before it.
    const DFace& second = *mesh.GetFace(1);
    const DEdge& side = mesh.GetEdges()[second.GetEdgeNo(1)];
    EXPECT_EQ(side.face2, 1);
    EXPECT_TRUE(mesh.GetContent() & DRenderShape::CF_EDGES_VERTICES);

    // Over positions, corners on one position share their edges: six corners,
    // the second triangle's first two on the first one's last two positions.
    DRenderShape split;
    Triangle(split, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    Triangle(split, Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(1, 1, 0));
    split.GetVertices()[3].vectorNo = split.GetVertices()[2].vectorNo;
    split.GetVertices()[4].vectorNo = split.GetVertices()[1].vectorNo;
    ASSERT_TRUE(split.BuildEdges());
    EXPECT_EQ(split.GetEdgeCount(), 6);
    ASSERT_TRUE(split.BuildVectorEdges());
    EXPECT_EQ(split.GetEdgeCount(), 5);
    EXPECT_TRUE(split.GetContent() & DRenderShape::CF_EDGES_VECTORS);
    EXPECT_FALSE(split.GetContent() & DRenderShape::CF_EDGES_VERTICES);
}

TEST(RenderMesh, FirstLastVersionsAndCounts)
{
    DRenderShape mesh;
    const struct {
        int32_t first, last;
        bool set;
    } cases[] = {{-1, -1, false}, {0, -1, false}, {-1, 0, true}, {2, 5, true}};
    for (const auto& c : cases) {
        mesh.SetFirstLast(c.first, c.last);
        EXPECT_EQ((mesh.GetContent() & DRenderShape::CF_FIRST_LAST) != 0, c.set) << c.first << " " << c.last;
    }

    uint32_t version = mesh.GetVersionID();
    mesh.AddVertex(Vector3(1, 1, 1));
    EXPECT_NE(mesh.GetVersionID(), version);
    mesh.Optimize();
    EXPECT_TRUE(mesh.GetShapeFlags() & DRenderShape::SF_OPTIMIZED);
    version = mesh.GetVersionID();
    mesh.SetVertexAlpha(0.5f);
    EXPECT_NE(mesh.GetVersionID(), version);
    EXPECT_FALSE(mesh.GetShapeFlags() & DRenderShape::SF_OPTIMIZED);
    DRenderShape other;
    EXPECT_NE(other.GetVersionID(), mesh.GetVersionID()) << "one counter for every mesh";

    // New storage for normals is all ones; storage kept keeps its values.
    mesh.SetNormalCount(2);
    mesh.GetNormals()[1] = Vector3(4, 5, 6);
    uint32_t bits;
    std::memcpy(&bits, &mesh.GetNormals()[0].x, 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    mesh.SetNormalCount(1);
    mesh.SetNormalCount(2);
    EXPECT_EQ(mesh.GetNormals()[1], Vector3(4, 5, 6));
    mesh.SetNormalCount(0);
    EXPECT_FALSE(mesh.GetContent() & DRenderShape::CF_NORMALS);
    mesh.SetVertexCount(3);
    EXPECT_EQ(mesh.GetVertices()[2].vectorNo, 0) << "new corners are zero";

    // Ids come from the broker and go back.
    EXPECT_EQ(mesh.GetID(), -1);
    const int32_t id = mesh.RequestID();
    EXPECT_GE(id, 0);
    EXPECT_EQ(mesh.RequestID(), id);
}

TEST(RenderMesh, CopyClearEmptyAndSimple)
{
    DRenderShape mesh;
    CubeCorner(mesh);
    mesh.GetFace(1)->SetMaterial(4);
    mesh.SetMaterial(3);
    DRenderShape copy;
    copy.CopyFrom(mesh);
    EXPECT_EQ(copy.GetFaceCount(), 3);
    EXPECT_NE(copy.GetFace(1), mesh.GetFace(1));
    EXPECT_EQ(copy.GetFace(1)->GetMaterial(), 4u);
    EXPECT_EQ(copy.GetVectorCount(), 9);
    EXPECT_EQ(copy.GetMaterial(), 3u);
    DBases bases;
    bases.SetRenderShape(&copy);
    EXPECT_EQ(bases.vectors.data(), copy.GetVectors());
    EXPECT_EQ(bases.vertices.size(), 9u);

    copy.Optimize();
    copy.MakeSimple();
    EXPECT_EQ(copy.GetVectorCount(), copy.GetVertexCount());
    EXPECT_TRUE(copy.GetShapeFlags() & DRenderShape::SF_DIRECT);
    EXPECT_TRUE(copy.GetBases().direct);
    for (int32_t i = 0; i < copy.GetVertexCount(); ++i)
        EXPECT_EQ(copy.GetVertices()[i].vectorNo, i);
    // Material 4 sorted last: the -x face.
    ASSERT_EQ(copy.GetFace(2)->GetMaterial(), 4u);
    EXPECT_EQ(copy.GetFace(2)->GetVector(copy.GetBases(), 1), Vector3(0, 0, 1));

    const int pooled = DFace::PoolCount();
    copy.Empty();
    EXPECT_EQ(copy.GetFaceCount(), 0);
    EXPECT_EQ(DFace::PoolCount(), pooled + 3);
    EXPECT_GT(copy.GetVertexCapacity(), 0) << "Empty keeps the storage";
    copy.Clear();
    EXPECT_EQ(copy.GetVertexCapacity(), 0);
    EXPECT_EQ(copy.GetMaterial(), 0u);
    EXPECT_EQ(copy.GetContent(), 0u);
}

TEST(RenderMesh, NumbersBeyondSixteenBitsAreRefused)
{
    DRenderShape mesh;
    rendertest::Log().clear();
    EXPECT_FALSE(mesh.SetVertexCount(65537));
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_TRUE(rendertest::Logged("Render mesh: 65537 corners refused"));
    EXPECT_TRUE(mesh.SetVertexCount(65536));
    EXPECT_FALSE(mesh.SetNormalCount(70000));
    EXPECT_FALSE(mesh.SetVectorCount(65537));

    // Corner 65,536 is the last one; the next is refused, not wrapped to 0.
    DRenderShape built;
    for (int32_t i = 0; i < 65536; ++i)
        ASSERT_EQ(built.AddVertex(Vector3(float(i), 0, 0)), i);
    rendertest::Log().clear();
    EXPECT_EQ(built.AddVertex(Vector3(-1, 0, 0)), -1);
    EXPECT_EQ(built.GetVertexCount(), 65536);
    EXPECT_EQ(built.GetVertices()[65535].vectorNo, 65535);
    EXPECT_TRUE(rendertest::Logged("Render mesh: 65537 corners refused"));

    // One normal per face past 0xFFFE, or one per corner past 65,536.
    DRenderShape faces;
    faces.SetVertexCount(3);
    faces.SetFaceCount(30000);
    for (int32_t i = 0; i < 30000; ++i)
        faces.GetFace(i)->SetVertices(0, 1, 2);
    EXPECT_TRUE(faces.RecalcFaceNormals());
    EXPECT_FALSE(faces.RecalcFaceNormals() && faces.ApplySmoothingGroups());
    EXPECT_TRUE(rendertest::Logged("Render mesh: "));
    DRenderShape more;
    more.SetVertexCount(3);
    more.SetFaceCount(70000);
    for (int32_t i = 0; i < 70000; ++i)
        more.GetFace(i)->SetVertices(0, 1, 2);
    EXPECT_FALSE(more.RecalcFaceNormals());
    EXPECT_EQ(more.GetNormalCount(), 0);
    EXPECT_FALSE(more.BuildEdges()) << "face numbers of edges end below 0xFFFF";
}

} // namespace
