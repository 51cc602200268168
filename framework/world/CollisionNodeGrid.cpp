#include "framework/world/CollisionNodeGrid.h"

#include <algorithm>

namespace {

// A node over more cells than this is offered to every ray: a ground or a
// sky plane would otherwise sit in every cell.
constexpr int64_t kMostCells = 64;
// Cells a side at most.
constexpr int32_t kMostSide = 1024;

} // namespace

void CollisionNodeGrid::Build(const std::vector<Extent>& extents)
{
    count_ = static_cast<int32_t>(extents.size());
    always_.clear();
    entries_.clear();
    start_.clear();
    nx_ = nz_ = 0;
    int32_t bounded = 0;
    for (const Extent& e : extents) {
        if (!e.bounded)
            continue;
        if (bounded == 0) {
            min_x_ = e.min_x;
            min_z_ = e.min_z;
            max_x_ = e.max_x;
            max_z_ = e.max_z;
        } else {
            min_x_ = std::min(min_x_, e.min_x);
            min_z_ = std::min(min_z_, e.min_z);
            max_x_ = std::max(max_x_, e.max_x);
            max_z_ = std::max(max_z_, e.max_z);
        }
        ++bounded;
    }
    if (bounded > 0) {
        // About one node a cell, the cells as square as the area allows.
        const double w = std::max(static_cast<double>(max_x_) - min_x_, 1e-6);
        const double h = std::max(static_cast<double>(max_z_) - min_z_, 1e-6);
        const double side = std::sqrt(w * h / bounded);
        nx_ = static_cast<int32_t>(std::clamp(std::ceil(w / side), 1.0, static_cast<double>(kMostSide)));
        nz_ = static_cast<int32_t>(std::clamp(std::ceil(h / side), 1.0, static_cast<double>(kMostSide)));
        inverse_x_ = static_cast<float>(nx_ / w);
        inverse_z_ = static_cast<float>(nz_ / h);
        start_.assign(static_cast<size_t>(nx_) * static_cast<size_t>(nz_) + 1, 0);
    }
    // Two passes: the cells' counts, then their entries in node order.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < count_; ++i) {
            const Extent& e = extents[static_cast<size_t>(i)];
            if (!e.bounded) {
                if (pass == 1)
                    always_.push_back(i);
                continue;
            }
            const int32_t x0 = Cell(e.min_x, min_x_, inverse_x_, nx_);
            const int32_t x1 = Cell(e.max_x, min_x_, inverse_x_, nx_);
            const int32_t z0 = Cell(e.min_z, min_z_, inverse_z_, nz_);
            const int32_t z1 = Cell(e.max_z, min_z_, inverse_z_, nz_);
            if (static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1) > kMostCells) {
                if (pass == 1)
                    always_.push_back(i);
                continue;
            }
            for (int32_t z = z0; z <= z1; ++z) {
                for (int32_t x = x0; x <= x1; ++x) {
                    const size_t c = static_cast<size_t>(z) * static_cast<size_t>(nx_) + static_cast<size_t>(x);
                    if (pass == 0)
                        ++start_[c + 1];
                    else
                        entries_[static_cast<size_t>(start_[c]++)] = i;
                }
            }
        }
        if (pass == 0 && !start_.empty()) {
            for (size_t c = 1; c < start_.size(); ++c)
                start_[c] += start_[c - 1];
            entries_.resize(static_cast<size_t>(start_.back()));
        }
    }
    // The fill moved every start to the next cell's: shift back.
    for (size_t c = start_.size(); c-- > 1;)
        start_[c] = start_[c - 1];
    if (!start_.empty())
        start_[0] = 0;
}
