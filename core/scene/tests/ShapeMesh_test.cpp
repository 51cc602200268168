// The render vertices that box, cylinder and sphere generate: counts, the
// fixed layouts, and for the geodesic sphere a closed, consistently wound
// mesh on the sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "ShapeTestSupport.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoSphere.h"

using shapetest::Near;
using zephTypes::Vector3;

namespace {

// The generation steps are the shapes' own; these reach them.
template <class Shape>
struct Mesh : Shape {
    using Shape::Shape;
    using Shape::_UpdateVectors;
    using Shape::_UpdateVertexData;
    // The pointer is null while the shape holds no render vertices, so fetch it again after a call
    // that may release them instead of keeping an old one.
    XoVertexData* vd() const { return Shape::_GetRenderVertices(); }
};

} // namespace

TEST(ShapeMesh, BoxFacesAndCorners)
{
    // Half dimensions are (1, 2, 3) and the pivot moves x by 1, so vertex 0 is (1+1, -2, -3) = (2,
    // -2, -3).
    Mesh<XoBox> box(Vector3(2, 4, 6));
    box.SetPivot(Vector3(1, 0, 0));
    box._UpdateVertexData();
    XoVertexData* vd = box.vd();
    ASSERT_NE(vd, nullptr);
    EXPECT_EQ(vd->GetVertexCount(), 24);
    EXPECT_EQ(vd->GetGeomType(), VD_GEOM_QUADS);
    ASSERT_EQ(vd->GetIndexCount(), 24);
    // Each face owns four vertices, because a corner shared by three faces needs three normals;
    // hence 6 * 4 = 24. Within each face the indices run backwards, which fixes the winding of the
    // quad.
    const uint16_t expected[] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16, 23, 22, 21, 20};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(vd->GetIndices()[i], expected[i]) << i;
    const Vector3* v = vd->GetVectors();
    const Vector3* corners = box.GetCorners();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v[i], corners[i]) << "the first eight are the corners";
    EXPECT_EQ(v[0], Vector3(2, -2, -3));
    EXPECT_EQ(v[8], Vector3(0, 2, 3));
    // Every face's vertices lie on the face its normal names.
    const Vector3* n = vd->GetNormals();
    const float* uv = vd->GetTextureSetNo(0);
    ASSERT_NE(n, nullptr);
    ASSERT_NE(uv, nullptr);
    // The operator ^ is the dot product. With the pivot taken off, a vertex must reach exactly the
    // half dimension along its normal: for normal (-1, 0, 0) a vertex with q.x = -1 gives 1, and
    // the half dimensions with the absolute normal give 1 too.
    for (int i = 0; i < 24; ++i) {
        const Vector3 q = v[i] - box.GetPivot();
        EXPECT_FLOAT_EQ(q ^ n[i], box.GetHalfDimensions() ^ Vector3(std::fabs(n[i].x), std::fabs(n[i].y),
                                                                       std::fabs(n[i].z)))
            << i;
    }
    EXPECT_EQ(n[4], Vector3(-1, 0, 0));
    EXPECT_EQ(n[23], Vector3(0, 0, -1));
    // The texture set is a flat array of pairs, so vertex 6 has its u at index 12 and its v at 13.
    EXPECT_EQ(uv[2 * 6], 1.0f);
    EXPECT_EQ(uv[2 * 6 + 1], 1.0f);

    // New dimensions refill the same vertex data.
    box.SetDimensions(1.0f);
    box._UpdateVectors();
    EXPECT_EQ(box.vd(), vd);
    EXPECT_EQ(vd->GetVectors()[0], Vector3(1.5f, -0.5f, -0.5f));
}

TEST(ShapeMesh, CylinderCountsCapsAndSeam)
{
    // The side has 9 vertex pairs and 8 segments of two triangles: 18 vertices and 48 indices.
    // Each cap adds a centre, 8 ring vertices and 8 triangles, so 9 vertices and 24 indices; both
    // caps give 36 and 96.
    const struct {
        bool top, bottom;
        int32_t vertices, indices;
    } cases[] = {{true, true, 36, 96}, {false, false, 18, 48}, {false, true, 27, 72}, {true, false, 27, 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.top << c.bottom);
        Mesh<XoCylinder> cylinder(0.5f, 1.0f);
        cylinder.SetRenderCaps(c.top, c.bottom);
        cylinder._UpdateVertexData();
        XoVertexData* vd = cylinder.vd();
        ASSERT_NE(vd, nullptr);
        EXPECT_EQ(vd->GetVertexCount(), c.vertices);
        EXPECT_EQ(vd->GetIndexCount(), c.indices);
        EXPECT_EQ(vd->GetGeomType(), VD_GEOM_TRIANGLES);
        for (int32_t i = 0; i < c.indices; ++i)
            ASSERT_LT(vd->GetIndices()[i], c.vertices);
        const Vector3* v = vd->GetVectors();
        EXPECT_EQ(v[0], Vector3(0, 0.5f, 0.5f));
        // Vertex 16 repeats the position of vertex 0 because u has run to 1 there, and a single
        // vertex cannot hold two texture coordinates.
        EXPECT_TRUE(Near(v[16], v[0], 1e-6f)) << "the last pair closes the seam";
        // Side vertices alternate top and bottom. Vertex 5 is the bottom of pair 2, two of eight
        // steps round, which is the quarter turn from +z to +x.
        EXPECT_TRUE(Near(v[5], Vector3(0.5f, -0.5f, 0), 1e-6f));
        // The caps follow the side in the order top, bottom, so the bottom centre is vertex 18 + 9
        // = 27 with a top cap and 18 without one.
        if (c.bottom) {
            EXPECT_EQ(v[c.top ? 27 : 18], Vector3(0, -0.5f, 0));
        }
    }

    // Both caps: the top ring's last triangle wraps to the ring's start.
    Mesh<XoCylinder> cylinder(0.5f, 1.0f);
    cylinder._UpdateVertexData();
    const uint16_t* idx = cylinder.vd()->GetIndices();
    // The top cap's indices start after the side's 48. Its centre is vertex 18 and its ring is 19
    // to 26, each triangle listing centre, next, current.
    EXPECT_EQ(idx[48], 18);
    EXPECT_EQ(idx[49], 20);
    EXPECT_EQ(idx[50], 19);
    EXPECT_EQ(idx[48 + 21], 18);
    EXPECT_EQ(idx[48 + 22], 19) << "wrapped";
    EXPECT_EQ(idx[48 + 23], 26);
    // The bottom cap's indices start at 48 + 24 = 72, with centre 27 and ring 28 to 35. Its
    // triangles list centre, current, next, the reverse of the top's order.
    EXPECT_EQ(idx[72 + 21], 27);
    EXPECT_EQ(idx[72 + 22], 35);
    EXPECT_EQ(idx[72 + 23], 28) << "wrapped";
    const float* uv = cylinder.vd()->GetTextureSetNo(0);
    EXPECT_FLOAT_EQ(uv[2 * 16], 1.0f);
    EXPECT_FLOAT_EQ(uv[2 * 17 + 1], 0.0f);

    // Caps and quality release the vertex data; a change of quality below 3 does not.
    XoVertexData* before = cylinder.vd();
    cylinder.SetRenderQuality(2);
    EXPECT_EQ(cylinder.vd(), before);
    cylinder.SetRenderCaps(false, true);
    EXPECT_EQ(cylinder.vd(), nullptr);
    // No vertex data exists at this point, so _UpdateVectors has to build it rather than refill
    // it: 18 side vertices plus 9 for the bottom cap.
    cylinder._UpdateVectors();
    EXPECT_EQ(cylinder.vd()->GetVertexCount(), 27);
}

// Closed-form checks of the geodesic sphere: every vertex on the sphere,
// each edge shared by exactly two triangles in opposite directions (a closed,
// consistently wound mesh), every triangle facing outward, and V - E + F = 2.
TEST(ShapeMesh, GeodesicSphereIsAClosedMeshOnTheSphere)
{
    for (int32_t q = 1; q <= 6; ++q) {
        SCOPED_TRACE(q);
        Mesh<XoSphere> sphere(2.0f);
        sphere.SetPivot(Vector3(1, -1, 3));
        sphere.SetRenderQuality(q);
        sphere._UpdateVertexData();
        XoVertexData* vd = sphere.vd();
        ASSERT_NE(vd, nullptr);
        // Each of the icosahedron's 20 faces is split into q * q triangles. For q = 2 that gives
        // 80 triangles and 42 vertices.
        const int32_t vertices = 10 * q * q + 2, triangles = 20 * q * q;
        ASSERT_EQ(vd->GetVertexCount(), vertices);
        ASSERT_EQ(vd->GetIndexCount(), 3 * triangles);
        const Vector3* v = vd->GetVectors();
        for (int32_t i = 0; i < vertices; ++i)
            ASSERT_NEAR((v[i] - sphere.GetPivot()).Length(), 2.0f, 1e-4f) << i;
        const uint16_t* idx = vd->GetIndices();
        std::map<std::pair<int, int>, int> edges;
        int outward = 0;
        for (int32_t t = 0; t < triangles; ++t) {
            const int a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
            ASSERT_LT(std::max({a, b, c}), vertices);
            // Edges are counted by direction. Two neighbours with the same winding cross their
            // common edge in opposite directions, so each directed edge must occur once and its
            // reverse must exist; a hole or a flipped triangle breaks this.
            ++edges[{a, b}];
            ++edges[{b, c}];
            ++edges[{c, a}];
            const Vector3 normal = zephTypes::Cross(v[b] - v[a], v[c] - v[a]);
            // The sum equals plus or minus the triangle count only if the signs all agree; a
            // single flipped triangle brings it 2 closer to zero.
            outward += (normal ^ (v[a] - sphere.GetPivot())) > 0 ? 1 : -1;
        }
        EXPECT_EQ(std::abs(outward), triangles) << "all triangles wound the same way";
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
        }
        // The map holds both directions of an edge, hence the halving: for q = 1 it is 12 - 60 / 2
        // + 20 = 2.
        EXPECT_EQ(vertices - static_cast<int>(edges.size()) / 2 + triangles, 2);
        const Vector3* n = vd->GetNormals();
        EXPECT_TRUE(Near(n[0], Vector3(0, 0, 1)));
        EXPECT_FLOAT_EQ(vd->GetTextureSetNo(0)[1], 0.5f);
    }
}

TEST(ShapeMesh, SphereIcosahedronAndLimits)
{
    Mesh<XoSphere> sphere(1.0f);
    sphere.SetRenderQuality(1);
    sphere._UpdateVectors();
    const Vector3* v = sphere.vd()->GetVectors();
    EXPECT_EQ(sphere.vd()->GetVertexCount(), 12);
    EXPECT_TRUE(Near(v[1], Vector3(0.894427f, 0, 0.447214f)));
    // The icosahedron is two poles and two rings of five at z = +-0.447214. The lower ring starts
    // at vertex 6 and is turned by 36 degrees, half the 72 degree step between ring vertices.
    const float c36 = static_cast<float>(std::cos(std::numbers::pi / 5));
    const float s36 = static_cast<float>(std::sin(std::numbers::pi / 5));
    EXPECT_TRUE(Near(v[6], Vector3(0.894427f * c36, 0.894427f * s36, -0.447214f)));
    EXPECT_EQ(v[11], Vector3(0, 0, -1));

    Mesh<XoSphere> fine(1.0f);
    fine._UpdateVertexData();
    EXPECT_EQ(fine.vd()->GetVertexCount(), 42) << "quality 2 by default";
    EXPECT_EQ(fine.vd()->GetIndexCount(), 240);
    fine.SetRenderQuality(3);
    EXPECT_EQ(fine.vd(), nullptr) << "a new quality releases the vertex data";
    fine._UpdateVertexData();
    EXPECT_EQ(fine.vd()->GetIndexCount(), 540);

}
