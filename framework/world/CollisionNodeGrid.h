// A uniform grid in x and z over the collision nodes' world boxes, so that
// a ray straight down meets only the nodes whose box holds its x and z
// instead of every node. It answers which nodes may be hit; the caller tests
// them exactly as it would test all of them, in the same order (ascending
// node number), so the nearest floor and its tie rule come out the same.
// Nodes without a usable box, and those spanning many cells (a ground), are
// offered to every ray.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

class CollisionNodeGrid {
public:
    // A node's box in x and z; `bounded` false: offered to every ray.
    struct Extent {
        float min_x = 0.0f;
        float min_z = 0.0f;
        float max_x = 0.0f;
        float max_z = 0.0f;
        bool bounded = false;
    };

    // Node i has extents[i]; kept until the next build (the vectors keep
    // their room, so a rebuild of the same size allocates nothing).
    void Build(const std::vector<Extent>& extents);

    int32_t Count() const { return count_; }

    // Calls visit(i) in ascending order for every node whose box holds
    // (x, z) and every node offered to every ray; every node when x or z
    // is not finite.
    template <class Visit>
    void Walk(float x, float z, Visit&& visit) const;

private:
    // The cell column or row of a coordinate inside the grid (in double and
    // clamped before the cast: far-apart finite boxes overflow a float).
    static int32_t Cell(float v, float origin, float inverse, int32_t cells)
    {
        const double c = std::floor((static_cast<double>(v) - origin) * inverse);
        return c < 0.0 ? 0 : (c >= cells ? cells - 1 : static_cast<int32_t>(c));
    }

    int32_t count_ = 0;
    int32_t nx_ = 0;
    int32_t nz_ = 0;
    float min_x_ = 0.0f;
    float min_z_ = 0.0f;
    float max_x_ = 0.0f;
    float max_z_ = 0.0f;
    float inverse_x_ = 0.0f;
    float inverse_z_ = 0.0f;
    std::vector<int32_t> start_;   // nx * nz + 1 offsets into entries_
    std::vector<int32_t> entries_; // node numbers, by cell, ascending in a cell
    std::vector<int32_t> always_;  // ascending
};

template <class Visit>
void CollisionNodeGrid::Walk(float x, float z, Visit&& visit) const
{
    if (!std::isfinite(x) || !std::isfinite(z)) {
        for (int32_t i = 0; i < count_; ++i)
            visit(i);
        return;
    }
    const int32_t* cell = nullptr;
    const int32_t* cell_end = nullptr;
    if (nx_ > 0 && x >= min_x_ && x <= max_x_ && z >= min_z_ && z <= max_z_) {
        const int32_t c = Cell(z, min_z_, inverse_z_, nz_) * nx_ + Cell(x, min_x_, inverse_x_, nx_);
        cell = entries_.data() + start_[static_cast<size_t>(c)];
        cell_end = entries_.data() + start_[static_cast<size_t>(c) + 1];
    }
    const int32_t* all = always_.data();
    const int32_t* all_end = all + always_.size();
    while (cell != cell_end || all != all_end) {
        if (all == all_end || (cell != cell_end && *cell < *all))
            visit(*cell++);
        else
            visit(*all++);
    }
}
