/*
 * Sorts process points into nested cells so that visual passes can walk those instead of the real
 * tree. AddProcessPoint puts an entity either into the direct list or, through a new HxPleh, under
 * a cell, the grid root or the reject group; RemoveProcessPoint undoes this and prunes empty
 * cells. Process runs the direct list first, then the grid. The grid's settings are read when an
 * entity is placed, so changing them does not move plehs already there.
 */
#include "plugins/utils/tree/HxTreeProcessor.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoShape.h"

using zephTypes::Vector3;

ZEPHUTILS_IMPLEMENT_LOCAL_CLASS(HxTreeProcessor, XoTreeProcessor, "HxTreeProcessor", "zephUtils")

size_t HxTreeProcessor::CellKeyHash::operator()(const CellKey& key) const
{
    // Each coordinate is mixed into the running hash with its own multiplier, so order counts:
    // 1,2,0 and 2,1,0 under one parent usually hash apart. Equal hashes do no harm, as the keys
    // are still compared.
    uint64_t h = reinterpret_cast<uintptr_t>(key.parent) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(static_cast<uint32_t>(key.i)) * 0xC2B2AE3D27D4EB4Full) + (h << 6) + (h >> 2);
    h ^= (static_cast<uint64_t>(static_cast<uint32_t>(key.j)) * 0x165667B19E3779F9ull) + (h << 6) + (h >> 2);
    h ^= (static_cast<uint64_t>(static_cast<uint32_t>(key.k)) * 0x27D4EB2F165667C5ull) + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
}

HxTreeProcessor::HxTreeProcessor() : grid_root_(new XoGroup), reject_(new XoGroup("Reject"))
{
    // The reject group hangs under the grid root, so walking the root reaches rejected entities as
    // well.
    reject_->SetParent(grid_root_.get());
}

HxTreeProcessor::~HxTreeProcessor() = default;

void HxTreeProcessor::DoAddProperties()
{
    XoTreeProcessor::DoAddProperties();
    AddPropertyRO("GridRoot")->SetConst(&grid_root_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddProperty("Levels")->_Set(levels_);
    AddProperty("SubDivs")->_Set(subdivs_);
    AddProperty("OctTree")->_Set(grid_on_);
    AddProperty("Center")->_Set(center_.x)->SetCount(3);
    AddProperty("SDSize")->_Set(cell_size_.x)->SetCount(3);
}

bool HxTreeProcessor::SetLevels(int32_t levels)
{
    // AddProcessPoint uses the level as an index into cells_, which has kMaxLevels tables, so a
    // larger value would run past its end. Zero or less is accepted: the placing loop does not run
    // and plehs go straight under the grid root.
    if (levels > kMaxLevels) {
        zeph_Error(("HxTreeProcessor: Levels " + std::to_string(levels) + " refused, at most " +
                    std::to_string(kMaxLevels))
                       .c_str(),
                   this);
        // A property write has already overwritten levels_ by now, so the old value comes from
        // accepted_levels_.
        levels_ = accepted_levels_;
        return false;
    }
    levels_ = accepted_levels_ = levels;
    return true;
}

void HxTreeProcessor::OnPropertyChanged(DProperty* property)
{
    // The property is bound to levels_ itself, so it is recognised by address and its new value
    // passed through the same check as a direct call.
    if (property && property->GetPointer() == &levels_)
        SetLevels(levels_);
    XoTreeProcessor::OnPropertyChanged(property);
}

HxPleh* HxTreeProcessor::FindPleh(XoEntity* entity) const
{
    auto found = plehs_.find(entity);
    return found == plehs_.end() ? nullptr : found->second.get();
}

void HxTreeProcessor::MarkBranching(XoGroup* group)
{
    // With fewer than two children there is nothing to gain from testing the group apart from its
    // child.
    if (!group || group->GetChildCount() < 2)
        return;
    group->SetProcessPoint(true);
    AddProcessPoint(group); // a member of the grid: ignored
    group->SetHint(XoEntity::HINT_BOUNDING_VOLUME);
}

XoGroup* HxTreeProcessor::Cell(int32_t level, XoGroup* parent, int32_t i, int32_t j, int32_t k, uint64_t number,
                               const Vector3& size)
{
    CellTable& table = cells_[level];
    const CellKey key{parent, i, j, k};
    auto found = table.find(key);
    if (found != table.end()) {
        // The table does not keep cells alive; a cell deleted elsewhere, or pruned by
        // RemoveProcessPoint, reads as null here.
        if (XoGroup* cell = found->second.get())
            return cell;
        table.erase(found); // its group was deleted: the place is made anew
    }
    auto* cell = new XoGroup;
    cell->MoveTo((static_cast<float>(i) + 0.5f) * size.x, (static_cast<float>(j) + 0.5f) * size.y,
                 (static_cast<float>(k) + 0.5f) * size.z);
    char name[96];
    std::snprintf(name, sizeof name, "%ix%i L%i  B%" PRIu64, i, k, level, number);
    cell->SetName(name);
    cell->SetParent(parent);
    cell->ClearHint(XoEntity::HINT_BOUNDING_VOLUME);
    table.emplace(key, SafePtr<XoGroup>(cell));
    MarkBranching(parent);
    return cell;
}

void HxTreeProcessor::AddProcessPoint(XoEntity* e)
{
    if (!e)
        return;
    if (e == GetTree()) {
        XoShape* volume = e->CreateBoundingVolume(KIND_VISUAL);
        if (volume && volume->GetBoundingBox())
            zeph_Debug("INIT OF HXTREEPROCESSOR");
    }
    // Cells made process points come through here too; without this test the grid would get plehs
    // for its own groups.
    if (e->GetRoot() == grid_root_.get())
        return;
    // These entities bypass the grid and run before it in Process. The search keeps a repeated
    // call from listing one twice.
    if (e->GetFlags() & PASS_BEFORE) {
        if (direct_.Find(e) < 0)
            direct_.Add(e);
        return;
    }

    e->UpdateWorldSpace();
    Vector3 p = e->GetWorldPosition();
    XoShape* volume = e->CreateBoundingVolume(KIND_VISUAL);
    if (volume && volume->GetCD()->IsKindOf(&XoBox::_CD))
        p = p + volume->GetPivot();
    const float n = static_cast<float>(subdivs_);
    // Measures the position from the grid's low corner instead of its centre. With the defaults, x
    // = 0 becomes 0 + 150 * 2.5 = 375, which is in cell 2, the middle one of five.
    Vector3 q = p - center_ + cell_size_ * (n / 2.0f);

    // Without a bounding box the extent stays larger than any ordinary cell, so the entity ends up
    // under the grid root.
    Vector3 extent(FLT_MAX, FLT_MAX, FLT_MAX);
    if (volume) {
        if (XoBox* box = volume->GetBoundingBox()) {
            const Vector3& d = box->GetDimensions();
            extent = Vector3(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z));
        }
    }

    XoGroup* parent = grid_root_.get();
    uint64_t number = 0;
    float divisor = 1.0f; // n^level
    for (int32_t level = 0; level < levels_; ++level) {
        if (level > 0)
            divisor *= n;
        const Vector3 size(cell_size_.x / divisor, cell_size_.y / divisor, cell_size_.z / divisor);
        // Size is tested before position, so an entity too big for level 0 goes under the root
        // even when it lies outside the grid. With the defaults, level 0 cells are 150 by 20 by
        // 150 and level 1 cells 30 by 4 by 30: a box 40 wide, 3 high and 10 deep stops at level 1
        // and stays in its level 0 cell.
        if (size.x < extent.x || size.y < extent.y || size.z < extent.z)
            break;
        if (q.x < 0.0f || q.y < 0.0f || q.z < 0.0f) {
            parent = reject_.get();
            break;
        }
        // In floating point first: a coordinate past the grid (or a cell
        // size of nothing) must not become an integer it does not fit.
        const double ci = std::trunc(static_cast<double>(q.x / size.x));
        const double cj = std::trunc(static_cast<double>(q.y / size.y));
        const double ck = std::trunc(static_cast<double>(q.z / size.z));
        // Written as a negation so that NaN, as from 0 / 0 with a cell size of nothing, is
        // rejected too.
        if (!(ci < subdivs_ && cj < subdivs_ && ck < subdivs_)) {
            parent = reject_.get();
            break;
        }
        const auto i = static_cast<int32_t>(ci), j = static_cast<int32_t>(cj), k = static_cast<int32_t>(ck);
        // Makes the position relative to the chosen cell's corner for the next level: 375 - 2 *
        // 150 = 75, and 75 / 30 then gives cell 2 again.
        q = q - Vector3(static_cast<float>(i) * size.x, static_cast<float>(j) * size.y,
                        static_cast<float>(k) * size.z);
        const auto un = static_cast<uint64_t>(subdivs_);
        // The parent's number times the cells per level, plus the place in this one. For n = 5 and
        // 2,2,2 that is (2 * 5 + 2) * 5 + 2 = 62, and the same place one level down is 125 * 62 +
        // 62 = 7812. It only serves the cell's name; lookup uses the key.
        number = un * un * un * number + (static_cast<uint64_t>(k) * un + static_cast<uint64_t>(j)) * un +
                 static_cast<uint64_t>(i);
        parent = Cell(level, parent, i, j, k, number, size);
    }

    auto* pleh = new HxPleh;
    // Nothing else counts the new pleh until it has a parent, and plehs_ does not own it.
    StrongPtr<HxPleh> hold(pleh);
    pleh->SetEntity(e);
    pleh->ChangeParent(parent);
    MarkBranching(parent);
    plehs_[e] = pleh;
}

void HxTreeProcessor::RemoveProcessPoint(XoEntity* e)
{
    if (!e)
        return;
    direct_.Remove(e);
    auto found = plehs_.find(e);
    if (found == plehs_.end())
        return;
    StrongPtr<HxPleh> pleh(found->second.get());
    plehs_.erase(found);
    if (!pleh)
        return;
    // Read before the removal, which takes the pleh out of its parent.
    XoGroup* group = pleh->GetParent();
    pleh->RemoveFromWorld(0);
    // Cells left empty go too, from the pleh's cell upwards; the grid root
    // and the reject group stay.
    while (group && group != grid_root_.get() && group != reject_.get() && group->GetChildCount() == 0) {
        // The parent is fetched first because removing the cell may delete it. The climb ends at
        // the first group that still has children.
        XoGroup* up = group->GetParent();
        group->RemoveFromWorld(0);
        group = up;
    }
}

void HxTreeProcessor::Process(ProcessInfo_t& pi)
{
    XoEntity* tree = GetTree();
    // Passes that are not visual, and all passes with the grid off, walk the real tree.
    if (!grid_on_ || !(pi.mask & KB_VISUAL)) {
        pi.mask &= ~PF_PROCESS_POINT;
        if (tree)
            tree->Process(pi);
        return;
    }
    for (int32_t i = 0; i < direct_.Count(); ++i) {
        XoEntity* e = direct_[i];
        if (!e || e->IsHidden())
            continue;
        // Cleared for each entity, since pi is shared and an earlier Process may have set the bit,
        // as HxPleh::Process does.
        pi.mask &= ~PF_PROCESS_POINT;
        e->Process(pi);
    }
    // The tree's own pleh is renewed on each visual pass and so follows the tree's placement and
    // bounding volume; the other plehs are not renewed here.
    if (tree)
        if (HxPleh* pleh = FindPleh(tree))
            pleh->SetEntity(tree);
    pi.mask &= ~PF_PROCESS_POINT;
    grid_root_->Process(pi);
}
