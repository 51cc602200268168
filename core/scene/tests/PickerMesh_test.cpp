// The ray test over vertex data that mesh nodes pick with: triangle lists,
// polygons, strips and counted strips, single- and double-sided tests, the
// strict lower bound, data without triangles, and a ray carried into the
// data's space by a scaling transform.
#include <gtest/gtest.h>

#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DTreePicker.h"
#include "core/types/DTransform.h"

namespace {

using zephTypes::Line3;
using zephTypes::Vector3;

// Vertex data with the positions, the indices (none for an empty list) and
// the geometry type.
StrongPtr<XoVertexData> Mesh(const std::vector<Vector3>& points, const std::vector<uint16_t>& indices, int32_t type)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(static_cast<int32_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        vd->GetVectors()[i] = points[i];
    if (!indices.empty()) {
        uint16_t* out = vd->CreateIndices(static_cast<int32_t>(indices.size()));
        for (size_t i = 0; i < indices.size(); ++i)
            out[i] = indices[i];
    }
    vd->SetGeomType(type);
    return vd;
}

// Down the z axis onto the plane z = 0 from z = 10; a triangle whose normal
// is -z is met along its normal.
const Line3 kDown(Vector3(0.3f, 0.1f, 10), Vector3(0, 0, -1));

// A square of the plane z = 0 around the ray, as four corners.
const std::vector<Vector3> kSquare = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};

class CullingSwitch {
public:
    explicit CullingSwitch(bool on) : saved_(DTreePicker::Culling) { DTreePicker::Culling = on; }
    ~CullingSwitch() { DTreePicker::Culling = saved_; }

private:
    bool saved_;
};

TEST(PickerMesh, TrianglesByGeometryType)
{
    CullingSwitch off(false);
    const struct {
        const char* what;
        std::vector<Vector3> points;
        std::vector<uint16_t> indices;
        int32_t type;
        int32_t result;
        float t;
        int32_t triangle[3];
    } cases[] = {
        {"two stacked triangles: the nearer", {{-1, -1, 0}, {1, -1, 0}, {0, 2, 0}, {-1, -1, 3}, {1, -1, 3}, {0, 2, 3}},
         {}, VD_GEOM_TRIANGLES, 3, 7, {3, 4, 5}},
        {"indexed list", kSquare, {0, 1, 2, 0, 2, 3}, VD_GEOM_TRIANGLES, 3, 10, {0, 1, 2}},
        {"a quad as a fan", kSquare, {}, VD_GEOM_QUADS, 3, 10, {0, 1, 2}},
        {"the quad's second triangle", kSquare, {2, 3, 0, 1}, VD_GEOM_QUADS, 3, 10, {2, 0, 1}},
        {"strip: second position swapped", kSquare, {0, 1, 3, 2}, VD_GEOM_TRIANGLE_STRIP, 3, 10, {1, 2, 3}},
        {"counted strips", kSquare, {4, 1, 2, 0, 3, 0}, VD_GEOM_STRIP_LIST, 3, 10, {1, 2, 0}},
        {"lines carry no triangles", kSquare, {}, VD_GEOM_LINES, 0, 42, {0, 0, 0}},
        {"points neither", kSquare, {}, VD_GEOM_POINTS, 0, 42, {0, 0, 0}},
        {"an index past the vertices is no triangle", kSquare, {0, 1, 9}, VD_GEOM_TRIANGLES, 1, 3.4028235e38f,
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoVertexData> vd = Mesh(c.points, c.indices, c.type);
        float t = c.result == 0 ? 42.0f : 0.0f;
        int32_t triangle[3] = {0, 0, 0};
        EXPECT_EQ(DTreePicker::CheckWithRay(vd, kDown, t, nullptr, triangle), c.result);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_EQ(std::vector<int32_t>(triangle, triangle + 3), std::vector<int32_t>(c.triangle, c.triangle + 3));
    }
    StrongPtr<XoVertexData> empty = new XoVertexData;
    float t = 0;
    EXPECT_EQ(DTreePicker::CheckWithRay(empty, kDown, t, nullptr, nullptr), 1) << "no positions";
}

TEST(PickerMesh, SidesBoundsAndTransforms)
{
    // Normal -z: the ray runs along it.
    StrongPtr<XoVertexData> along = Mesh({{-1, -1, 0}, {0, 2, 0}, {1, -1, 0}}, {}, VD_GEOM_TRIANGLES);
    // Normal +z: the ray runs against it.
    StrongPtr<XoVertexData> against = Mesh({{-1, -1, 0}, {1, -1, 0}, {0, 2, 0}}, {}, VD_GEOM_TRIANGLES);
    float t = 0;
    {
        CullingSwitch on(true);
        EXPECT_EQ(DTreePicker::CheckWithRay(along, kDown, t, nullptr, nullptr), 3);
        t = 0;
        EXPECT_EQ(DTreePicker::CheckWithRay(against, kDown, t, nullptr, nullptr), 1);
        // A strip's second triangle is tested the other way round.
        StrongPtr<XoVertexData> strip = Mesh({{-3, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {3, 1, 0}}, {}, VD_GEOM_TRIANGLE_STRIP);
        t = 0;
        int32_t triangle[3];
        EXPECT_EQ(DTreePicker::CheckWithRay(strip, Line3(Vector3(0.5f, 0.4f, 10), Vector3(0, 0, -1)), t, nullptr,
                                            triangle),
                  3);
        EXPECT_EQ(std::vector<int32_t>(triangle, triangle + 3), (std::vector<int32_t>{1, 3, 2}));
    }
    CullingSwitch off(false);
    t = 0;
    EXPECT_EQ(DTreePicker::CheckWithRay(against, kDown, t, nullptr, nullptr), 3);

    // Parallel to the plane: a miss.
    t = 0;
    EXPECT_EQ(DTreePicker::CheckWithRay(against, Line3(Vector3(-5, 0, 0), Vector3(1, 0, 0)), t, nullptr, nullptr), 1);
    // The lower bound is strict: a hit at 0 is not taken, nor one before t.
    t = 0;
    EXPECT_EQ(DTreePicker::CheckWithRay(against, Line3(Vector3(0, 0, 0), Vector3(0, 0, -1)), t, nullptr, nullptr), 1);
    t = 10.5f;
    EXPECT_EQ(DTreePicker::CheckWithRay(against, kDown, t, nullptr, nullptr), 1);

    // Scaled by 2 and moved up by 4: the hit at world z = 4 is 6 along the ray.
    zephTypes::DTransform placed;
    placed.SetScale(2);
    placed.SetPosition(Vector3(0, 0, 4));
    t = 0;
    EXPECT_EQ(DTreePicker::CheckWithRay(against, kDown, t, &placed, nullptr), 3);
    EXPECT_FLOAT_EQ(t, 6.0f);
}

} // namespace
