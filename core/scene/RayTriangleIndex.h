// A bounding-box hierarchy over the triangles of one mesh, so that a ray
// meets only the few triangles near it instead of every one. It answers which
// triangles a ray may hit; the caller tests them exactly as it would test all
// of them, so a pick through the index finds the same triangle at the same
// distance (ties go to the triangle that comes first in the list).
#pragma once

#include <cstdint>
#include <vector>

#include "core/types/Line3.h"
#include "core/types/Vector3.h"

class RayTriangleIndex {
public:
    // `triangles` holds three vertex numbers a triangle, in the order the
    // mesh lists them; every number names one of `positions`.
    RayTriangleIndex(const zephTypes::Vector3* positions, std::vector<int32_t> triangles);

    int32_t TriangleCount() const { return static_cast<int32_t>(triangles_.size() / 3); }

    // Calls test(a, b, c, order) for every triangle whose box the ray meets
    // at a distance above `lower` and not beyond `best` (read again after
    // each call, so that a nearer hit prunes the rest); `order` is the
    // triangle's place in the list. Triangles with a position that is not
    // finite are always offered.
    template <class Test>
    void Walk(const zephTypes::Line3& ray, float lower, const float& best, Test&& test) const;

private:
    struct Node {
        float min[3];
        float max[3];
        int32_t first; // interior: the first of two children; leaf: the first entry
        int32_t count; // 0 for an interior node
    };

    void Build(int32_t self, std::vector<int32_t>& order, int32_t first, int32_t count,
               const std::vector<float>& centres, const std::vector<float>& boxes);
    bool Meets(const Node& node, const zephTypes::Line3& ray, const float* inverse, float lower, float best) const;

    std::vector<int32_t> triangles_; // three numbers a triangle
    std::vector<int32_t> entries_;   // triangle numbers, grouped by leaf
    std::vector<int32_t> unbounded_; // triangles with a position that is not finite
    std::vector<Node> nodes_;
};

template <class Test>
void RayTriangleIndex::Walk(const zephTypes::Line3& ray, float lower, const float& best, Test&& test) const
{
    const auto offer = [&](int32_t k) {
        test(triangles_[3 * k], triangles_[3 * k + 1], triangles_[3 * k + 2], k);
    };
    for (int32_t k : unbounded_)
        offer(k);
    if (nodes_.empty())
        return;
    const float inverse[3] = {1.0f / ray.Dir.x, 1.0f / ray.Dir.y, 1.0f / ray.Dir.z};
    int32_t stack[64];
    int32_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node& node = nodes_[stack[--depth]];
        if (!Meets(node, ray, inverse, lower, best))
            continue;
        if (node.count > 0) {
            for (int32_t e = node.first; e < node.first + node.count; ++e)
                offer(entries_[e]);
        } else {
            stack[depth++] = node.first + 1;
            stack[depth++] = node.first;
        }
    }
}
