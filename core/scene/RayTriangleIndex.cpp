/*
 * Builds a binary tree of boxes over a mesh's triangles and tests one box against a ray. The
 * constructor measures the triangles, sets aside those with a position that is not finite, and has
 * Build partition the rest within one array, so that a leaf is just a range of it. Walk in the
 * header descends the tree and asks Meets at each node it takes up. Boxes and test both lean
 * towards yes, because a needless yes costs only time while a wrong no loses a hit.
 */
#include "core/scene/RayTriangleIndex.h"

#include <algorithm>
#include <cmath>
#include <utility>

using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

constexpr int32_t kLeafSize = 4;

float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

} // namespace

RayTriangleIndex::RayTriangleIndex(const Vector3* positions, std::vector<int32_t> triangles)
    : triangles_(std::move(triangles))
{
    const int32_t count = TriangleCount();
    // Per triangle: its box (min x y z, max x y z) and its centre.
    std::vector<float> boxes(static_cast<size_t>(count) * 6);
    std::vector<float> centres(static_cast<size_t>(count) * 3);
    std::vector<int32_t> order;
    order.reserve(count);
    for (int32_t k = 0; k < count; ++k) {
        const Vector3* corner[3] = {&positions[triangles_[3 * k]], &positions[triangles_[3 * k + 1]],
                                    &positions[triangles_[3 * k + 2]]};
        bool finite = true;
        for (int axis = 0; axis < 3; ++axis) {
            float lo = Axis(*corner[0], axis), hi = lo;
            for (const Vector3* c : corner) {
                const float v = Axis(*c, axis);
                finite = finite && std::isfinite(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            boxes[6 * k + axis] = lo;
            boxes[6 * k + 3 + axis] = hi;
            centres[3 * k + axis] = 0.5f * (lo + hi);
        }
        // A box of a position that is not finite would spoil its node's.
        if (finite)
            order.push_back(k);
        else
            unbounded_.push_back(k);
    }
    // Without nodes, Walk stops after offering the unbounded triangles.
    if (order.empty())
        return;
    // Only an estimate: ten triangles reserve 6 nodes but make 7 (5 and 5, then 2 and 3 twice), so
    // Build stores nodes by index and holds no reference across a push.
    nodes_.reserve(2 * (order.size() / kLeafSize + 1));
    nodes_.push_back({});
    // Must run before the move below, since it reorders `order` and the leaves refer to places in
    // the reordered array.
    Build(0, order, 0, static_cast<int32_t>(order.size()), centres, boxes);
    entries_ = std::move(order);
}

// Fills node `self` with entries [first, first + count) of `order`, split
// at the median of their centres along the longest side of the centres' box.
void RayTriangleIndex::Build(int32_t self, std::vector<int32_t>& order, int32_t first, int32_t count,
                             const std::vector<float>& centres, const std::vector<float>& boxes)
{
    Node node{};
    float lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        node.min[axis] = lo[axis] = INFINITY;
        node.max[axis] = hi[axis] = -INFINITY;
    }
    for (int32_t e = first; e < first + count; ++e) {
        const int32_t k = order[e];
        for (int axis = 0; axis < 3; ++axis) {
            node.min[axis] = std::min(node.min[axis], boxes[6 * k + axis]);
            node.max[axis] = std::max(node.max[axis], boxes[6 * k + 3 + axis]);
            lo[axis] = std::min(lo[axis], centres[3 * k + axis]);
            hi[axis] = std::max(hi[axis], centres[3 * k + axis]);
        }
    }
    // Widened a little, so that the rounding of the exact triangle test can
    // never find a hit that the box test ruled out.
    for (int axis = 0; axis < 3; ++axis) {
        // A side from 0 to 10 grows by about 0.001 at each end; the other two terms give even a
        // flat side some thickness.
        const float pad = 1e-4f * (node.max[axis] - node.min[axis]) +
                          1e-6f * std::max(std::fabs(node.min[axis]), std::fabs(node.max[axis])) + 1e-30f;
        node.min[axis] -= pad;
        node.max[axis] += pad;
    }
    if (count <= kLeafSize) {
        node.first = first;
        node.count = count;
        nodes_[self] = node;
        return;
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > hi[axis] - lo[axis])
            axis = a;
    // Splitting by count ends the recursion even when all centres coincide, and keeps the tree
    // shallow enough for Walk's fixed stack of 64.
    const int32_t half = count / 2;
    std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                     [&](int32_t a, int32_t b) { return centres[3 * a + axis] < centres[3 * b + axis]; });
    node.first = static_cast<int32_t>(nodes_.size());
    node.count = 0;
    nodes_[self] = node;
    // Both children are added before either is built, so that the second sits at first + 1, where
    // Walk looks for it.
    nodes_.push_back({});
    nodes_.push_back({});
    const int32_t left = node.first;
    Build(left, order, first, half, centres, boxes);
    Build(left + 1, order, first + half, count - half, centres, boxes);
}

bool RayTriangleIndex::Meets(const Node& node, const Line3& ray, const float* inverse, float lower, float best) const
{
    float near = -INFINITY;
    float far = INFINITY;
    const float pos[3] = {ray.Pos.x, ray.Pos.y, ray.Pos.z};
    const float dir[3] = {ray.Dir.x, ray.Dir.y, ray.Dir.z};
    for (int axis = 0; axis < 3; ++axis) {
        // A zero component has an infinite inverse, and zero times that is NaN, so here only the
        // position between the two sides counts.
        if (dir[axis] == 0.0f) {
            if (pos[axis] < node.min[axis] || pos[axis] > node.max[axis])
                return false;
            continue;
        }
        float t0 = (node.min[axis] - pos[axis]) * inverse[axis];
        float t1 = (node.max[axis] - pos[axis]) * inverse[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    // Some room at both ends for the rounding of the distances themselves.
    const float slack = 1e-5f * std::max(std::fabs(near), std::fabs(far) == INFINITY ? 0.0f : std::fabs(far));
    // The ray must be inside all three slabs at once, leave no earlier than `lower` and enter no
    // later than `best`. Equality passes, so that an equally near triangle can still win by its
    // place in the list.
    return near <= far + slack && far >= lower - slack - std::fabs(lower) * 1e-5f &&
           near <= best + slack + std::fabs(best) * 1e-5f;
}
