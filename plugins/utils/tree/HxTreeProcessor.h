// HxTreeProcessor: a tree processor that sorts the process points of its
// tree into a regular grid of groups, several levels deep, centred on
// "Center": level 0 has SubDivs^3 cells of "SDSize", each level below
// divides a cell by SubDivs in every axis. An entity goes into the smallest
// cell its box fits (as a pleh standing in for it), under the grid root when
// it fits no cell, and into the group "Reject" when it lies outside the
// grid. Visual passes then walk the grid instead of the tree, so a frustum
// test of a cell skips all it holds.
//
// Cells are found by their parent cell and their place in it, so that deep
// grids need no table of every possible cell.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoTreeProcessor.h"
#include "plugins/utils/ZephUtils.h"
#include "plugins/utils/tree/HxPleh.h"

ZEPHUTILS_LOCAL_CLASS_DESC(HxTreeProcessor)

class ZEPHUTILS_EXPORT HxTreeProcessor : public XoTreeProcessor {
    ZEPH_DECLARE_CLASS(HxTreeProcessor)

    // The deepest grid: one cell table per level.
    static constexpr int32_t kMaxLevels = 10;

    HxTreeProcessor();
    ~HxTreeProcessor() override;

    void AddProcessPoint(XoEntity* entity) override;
    void RemoveProcessPoint(XoEntity* entity) override;
    // Nothing: entities are placed when they become process points.
    void OnEnterTree(XoEntity*) override {}
    void Process(ProcessInfo_t& pi) override;

    XoGroup* GetGridRoot() const { return grid_root_.get(); }
    XoGroup* GetRejectGroup() const { return reject_.get(); }
    // The pleh standing in for the entity, or null.
    HxPleh* FindPleh(XoEntity* entity) const;
    int32_t GetDirectCount() const { return direct_.Count(); }

    int32_t GetLevels() const { return levels_; }
    // False, with an error and the old value kept, above kMaxLevels.
    bool SetLevels(int32_t levels);
    void SetSubDivs(int32_t n) { subdivs_ = n; }
    void SetGridOn(bool on) { grid_on_ = on; }
    void SetCenter(const zephTypes::Vector3& c) { center_ = c; }
    void SetCellSize(const zephTypes::Vector3& size) { cell_size_ = size; }

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

private:
    struct CellKey {
        const XoGroup* parent;
        int32_t i, j, k;
        bool operator==(const CellKey&) const = default;
    };
    struct CellKeyHash {
        size_t operator()(const CellKey& key) const;
    };
    using CellTable = std::unordered_map<CellKey, SafePtr<XoGroup>, CellKeyHash>;

    // Makes the group a process point when it holds two children or more.
    void MarkBranching(XoGroup* group);
    XoGroup* Cell(int32_t level, XoGroup* parent, int32_t i, int32_t j, int32_t k, uint64_t number,
                  const zephTypes::Vector3& size);

    StrongPtr<XoGroup> grid_root_;
    int32_t levels_ = 2;
    int32_t accepted_levels_ = 2;
    int32_t subdivs_ = 5;
    bool grid_on_ = true;
    zephTypes::Vector3 center_{0.0f, 0.0f, -250.0f};
    zephTypes::Vector3 cell_size_{150.0f, 20.0f, 150.0f};
    StrongPtr<XoGroup> reject_;
    CellTable cells_[kMaxLevels];
    SafeArray<XoEntity> direct_;
    std::unordered_map<const XoEntity*, SafePtr<HxPleh>> plehs_;
};
