// Large meshes are picked through a triangle index: the same triangle at the
// same distance as testing every triangle, for listed, stripped and unindexed
// triangles, one- and double-sided, with duplicates that tie; a mesh changed
// in place without a change mark is picked as it is now; threads picking one
// mesh at once agree.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DTreePicker.h"

namespace {

using zephTypes::Line3;
using zephTypes::Vector3;

constexpr int kSide = 48; // vertices along each side of the grid

float Height(int i, int j) { return 0.5f * std::sin(0.3f * static_cast<float>(i)) * std::cos(0.2f * static_cast<float>(j)); }

// A bumpy grid of kSide x kSide vertices over [-10, 10]^2 in x and z.
std::vector<Vector3> Grid(float lift = 0.0f)
{
    std::vector<Vector3> points;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            points.emplace_back(-10.0f + 20.0f * static_cast<float>(i) / (kSide - 1), Height(i, j) + lift,
                                -10.0f + 20.0f * static_cast<float>(j) / (kSide - 1));
    return points;
}

uint16_t At(int i, int j) { return static_cast<uint16_t>(j * kSide + i); }

// Two triangles a cell; the first rows again, both ways round,
// so that hits tie.
std::vector<uint16_t> Listed()
{
    std::vector<uint16_t> list;
    for (int j = 0; j + 1 < kSide; ++j)
        for (int i = 0; i + 1 < kSide; ++i)
            list.insert(list.end(), {At(i, j), At(i, j + 1), At(i + 1, j), At(i + 1, j), At(i, j + 1), At(i + 1, j + 1)});
    const size_t rows = 6 * (kSide - 1) * 4;
    for (size_t k = 0; k < rows; k += 3) {
        list.insert(list.end(), {list[k], list[k + 1], list[k + 2]});
        list.insert(list.end(), {list[k], list[k + 2], list[k + 1]});
    }
    return list;
}

// The rows as one strip, joined by pairs of repeated indices.
std::vector<uint16_t> Strip()
{
    std::vector<uint16_t> list;
    for (int j = 0; j + 1 < kSide; ++j) {
        if (j > 0)
            list.insert(list.end(), {list.back(), At(0, j)});
        for (int i = 0; i < kSide; ++i)
            list.insert(list.end(), {At(i, j), At(i, j + 1)});
        if (j % 2 == 0 && j + 2 < kSide)
            list.push_back(At(kSide - 1, j + 1)); // keeps the next row's winding
    }
    return list;
}

// Vertex data with one spare vertex at the end that no triangle uses.
StrongPtr<XoVertexData> Mesh(std::vector<Vector3> points, const std::vector<uint16_t>& indices, int32_t type)
{
    points.emplace_back(0.0f, 100.0f, 0.0f);
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(static_cast<int32_t>(points.size()));
    std::copy(points.begin(), points.end(), vd->GetVectors());
    if (!indices.empty())
        std::copy(indices.begin(), indices.end(), vd->CreateIndices(static_cast<int32_t>(indices.size())));
    vd->SetGeomType(type);
    return vd;
}

// The same triangles without indices: three positions a triangle.
StrongPtr<XoVertexData> Unindexed()
{
    const std::vector<Vector3> grid = Grid();
    std::vector<Vector3> points;
    for (uint16_t k : Listed())
        points.push_back(grid[k]);
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(static_cast<int32_t>(points.size()));
    std::copy(points.begin(), points.end(), vd->GetVectors());
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

struct Result {
    zephTypes::intersect_t code;
    float t;
    int32_t triangle[3];
    bool operator==(const Result& o) const
    {
        return code == o.code && t == o.t && std::equal(triangle, triangle + 3, o.triangle);
    }
};

Result Pick(const XoVertexData* data, const Line3& ray, float lower)
{
    Result r{0, lower, {-1, -1, -1}};
    r.code = DTreePicker::CheckWithRay(data, ray, r.t, nullptr, r.triangle);
    return r;
}

// Rays from above and below the grid, slanted, straight down (two direction
// components 0), from inside the bumps, with a lower bound now and then.
std::vector<std::pair<Line3, float>> Rays(int count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-12.0f, 12.0f), slant(-0.7f, 0.7f), lower(0.0f, 6.0f);
    std::vector<std::pair<Line3, float>> rays;
    for (int k = 0; k < count; ++k) {
        const float y = (k % 5 == 0) ? -4.0f : (k % 7 == 0 ? 0.1f : 6.0f);
        const Vector3 dir = (k % 3 == 0) ? Vector3(0, y > 0 ? -1.0f : 1.0f, 0)
                                         : Vector3(slant(random), y > 0 ? -1.0f : 1.0f, slant(random)) * 2.0f;
        rays.push_back({Line3(Vector3(across(random), y, across(random)), dir), k % 4 == 0 ? lower(random) : 0.0f});
    }
    return rays;
}

class Culling {
public:
    explicit Culling(bool on) : saved_(DTreePicker::Culling) { DTreePicker::Culling = on; }
    ~Culling() { DTreePicker::Culling = saved_; }

private:
    bool saved_;
};

TEST(PickerIndex, FindsWhatTestingEveryTriangleFinds)
{
    const struct {
        const char* what;
        StrongPtr<XoVertexData> indexed, reference;
    } meshes[] = {
        {"listed", Mesh(Grid(), Listed(), VD_GEOM_TRIANGLES), Mesh(Grid(), Listed(), VD_GEOM_TRIANGLES)},
        {"strip", Mesh(Grid(), Strip(), VD_GEOM_TRIANGLE_STRIP), Mesh(Grid(), Strip(), VD_GEOM_TRIANGLE_STRIP)},
        {"unindexed", Unindexed(), Unindexed()},
    };
    const auto rays = Rays(3000);
    for (const auto& mesh : meshes) {
        for (bool culling : {true, false}) {
            Culling scope(culling);
            int hits = 0;
            for (const auto& [ray, lower] : rays) {
                // The reference changes between picks (its last position
                // moves), so it is never indexed; the other stays as it is.
                Vector3& spare = mesh.reference->GetVectors()[mesh.reference->GetVertexCount() - 1];
                spare.y = spare.y == 100.0f ? 101.0f : 100.0f;
                const Result expected = Pick(mesh.reference, ray, lower);
                const Result got = Pick(mesh.indexed, ray, lower);
                ASSERT_EQ(got, expected) << mesh.what << (culling ? " one-sided" : " double-sided") << " ray from "
                                         << ray.Pos.x << " " << ray.Pos.y << " " << ray.Pos.z << " t " << expected.t
                                         << " triangle " << expected.triangle[0] << " got " << got.t << " "
                                         << got.triangle[0];
                hits += expected.code == 3;
            }
            EXPECT_GT(hits, 400) << mesh.what;
        }
    }
}

TEST(PickerIndex, AMeshChangedInPlaceIsPickedAsItIsNow)
{
    Culling both_sides(false);
    StrongPtr<XoVertexData> mesh = Mesh(Grid(), Listed(), VD_GEOM_TRIANGLES);
    const Line3 down(Vector3(0.3f, 6.0f, 0.2f), Vector3(0, -1, 0));
    const Result before = Pick(mesh, down, 0.0f);
    ASSERT_EQ(before.code, 3);
    EXPECT_EQ(Pick(mesh, down, 0.0f), before); // now through its index
    // Lifted by 2 without a change mark.
    for (int32_t k = 0; k < mesh->GetVertexCount(); ++k)
        mesh->GetVectors()[k].y += 2.0f;
    const Result after = Pick(mesh, down, 0.0f);
    EXPECT_NEAR(after.t, before.t - 2.0f, 1e-4f);
    EXPECT_TRUE(std::equal(after.triangle, after.triangle + 3, before.triangle));
}

TEST(PickerIndex, ThreadsPickingOneMeshAgree)
{
    StrongPtr<XoVertexData> reference = Mesh(Grid(), Listed(), VD_GEOM_TRIANGLES);
    const auto rays = Rays(400);
    std::vector<Result> expected;
    for (const auto& [ray, lower] : rays) {
        reference->GetVectors()[reference->GetVertexCount() - 1].y += 1.0f; // never indexed
        expected.push_back(Pick(reference, ray, lower));
    }
    StrongPtr<XoVertexData> mesh = Mesh(Grid(), Listed(), VD_GEOM_TRIANGLES);
    Pick(mesh, rays[0].first, 0.0f); // copied: the threads race to index it
    std::vector<std::thread> threads;
    std::vector<int> differing(4, 0);
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&, n] {
            for (size_t k = 0; k < rays.size(); ++k)
                differing[n] += !(Pick(mesh, rays[k].first, rays[k].second) == expected[k]);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(differing, std::vector<int>(4, 0));
}

} // namespace
