/*
 * Keeps a list of counted child references and carries work down the tree: processing, world
 * space, ray picks, name searches and storing. A child's place is recorded in the child and
 * mirrored in kept_, so adding, removing and swapping must change the list, the index and the
 * records together. Facts also flow upwards: a parent hears of a kind when it first appears in a
 * group or vanishes from it, and a child that outgrows its group's box can make the boxes above
 * grow too.
 */
#include "core/scene/XoGroup.h"

#include <cstring>
#include <strings.h>

#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/stream/FileStream.h"
#include "core/stream/XoSceneIO.h"
#include "core/stream/XoStream.h"
#include "core/types/Prefetch.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoGroup, XoEntity, "3D World Group", "zeph 3D")

namespace {

// A box volume of 1e8 or more (or none at all) does not make the group's
// bounding volumes count for culling.
constexpr double kMaxUsefulVolume = 1e8;
// Padding that keeps tiny movements from regrowing a box.
constexpr float kBoxPadding = 0.01f;
// Most child slots that a stored child count reserves ahead.
constexpr int32_t kMaxChildReservation = 4096;

const char* NameOrEmpty(const char* name) { return name ? name : ""; }

// Walks over a large group's children are bound by memory: the child a few
// places ahead is fetched into the cache while the current one is handled.
void FetchAhead(const zephTypes::ArrayPtr<XoEntity>& children, int32_t at)
{
    constexpr int32_t kAhead = 8;
    // The last eight places have nothing to fetch: among 10 children just the steps at 0 and 1
    // fetch ahead.
    if (at + kAhead >= children.Count())
        return;
    zephTypes::PrefetchBytes(children[at + kAhead], sizeof(XoEntity));
}

} // namespace

XoGroup::XoGroup(const char* name, XoGroup* parent) : XoEntity(name, parent)
{
    // Without a parent the group is the root of its own tree.
    if (!parent_)
        root_ = this;
}

XoGroup::XoGroup(const XoGroup& src) : XoEntity(src)
{
    // Must come before the children are copied: attaching each copy counts its kinds afresh, and
    // bits left over from the source would have no count behind them.
    ClearCopiedKinds();
    const int32_t count = src.children_.Count();
    children_.Reserve(count);
    for (int32_t i = 0; i < count; ++i)
        if (XoEntity* copy = src.children_[i]->Copy())
            copy->SetParent(this);
    // The slot gets a shape of its own, because the group resizes its box in place and must not
    // resize one that something else refers to.
    if (XoShape* volume = bounding_[KIND_VISUAL].get())
        bounding_[KIND_VISUAL] = volume->Copy();
}

// Takes over the entity part alone; even when the source is a group, its children stay with it.
XoGroup::XoGroup(const XoEntity* src) : XoEntity(*src) { ClearCopiedKinds(); }

void XoGroup::ClearCopiedKinds()
{
    // The entity part copied the source's kind bits, and the parent counted
    // them; a group's kinds are those of its children, which come later.
    const uint32_t copied = GetKindBits();
    flags_ &= ~PF_KIND_BITS;
    _Changed();
    if (parent_)
        parent_->DecreaseKindCount(copied);
    else
        root_ = this;
}

// A child that is referenced elsewhere outlives the group, so it must lose its parent pointer
// before the group is gone.
XoGroup::~XoGroup() { DeleteChildren(); }

XoEntity* XoGroup::Copy() const { return new XoGroup(*this); }

uint32_t XoGroup::GetSizeEstimate() const
{
    return XoEntity::GetSizeEstimate() + 4u * static_cast<uint32_t>(children_.Capacity());
}

// ---- children -------------------------------------------------------------------

void XoGroup::AddChild(XoEntity* entity)
{
    if (!entity)
        return;
    // The steps below expect parent_ to name this group already, so a child that belongs elsewhere
    // goes through SetParent instead.
    if (entity->parent_ != this) {
        entity->SetParent(this);
        return;
    }
    _WatchedChanged();
    children_.Add(entity);
    entity->child_index_ = children_.Count() - 1;
    kept_.Add(entity->GetFlags());
    // The group holds one reference for each entry in the list; RemoveChild gives it back.
    entity->AddRef();
    IncreaseKindCount(entity->GetKindBits());
    UpdateBoundingVolume(entity, 0.0f);
}

void XoGroup::RemoveChild(XoEntity* entity)
{
    // The child knows its place; a search only where that record is stale.
    int32_t i = entity ? entity->child_index_ : -1;
    if (i < 0 || i >= children_.Count() || children_[i] != entity)
        i = children_.Find(entity);
    if (i < 0)
        return;
    _WatchedChanged();
    // The last child (and its record) takes the freed place.
    children_.RemoveAt(i);
    kept_.RemoveAt(i);
    // Removing B from A, B, C, D leaves A, D, C, and D's index becomes 1. When the last child
    // itself was removed, i equals the new count and no index needs mending. The order of the
    // children is therefore not kept.
    if (i < children_.Count())
        children_[i]->child_index_ = i;
    entity->child_index_ = -1;
    DecreaseKindCount(entity->GetKindBits());
    // Comes last, since it may destroy the entity that the lines above still use.
    entity->RemoveRef();
}

void XoGroup::AddChildren(XoGroup* group)
{
    if (!group || group == this)
        return;
    // A separate list, because each SetParent takes a child out of the group's own list while this
    // loop runs.
    const zephTypes::ArrayPtr<XoEntity> moving(group->children_);
    children_.Reserve(children_.Count() + moving.Count());
    // Going backwards frees the last place each time, so no child has to be moved. The children
    // arrive in reverse: A, B, C are added as C, B, A.
    for (int32_t i = moving.Count(); i-- > 0;)
        moving[i]->SetParent(this);
}

void XoGroup::DeleteChildren()
{
    for (StrongPtr<XoShape>& slot : bounding_)
        slot = nullptr;
    // Relies on SetParent to take the child out of this list; the count falls with each step,
    // which ends the loop. A child held by nobody else is destroyed by it.
    while (children_.Count() > 0)
        children_[0]->SetParent(nullptr);
}

void XoGroup::SwapChildren(int32_t i, int32_t j)
{
    const int32_t n = children_.Count();
    if (i == j || i < 0 || j < 0 || i >= n || j >= n)
        return;
    // Places outside the list are ignored. The list, both indices and the kept records change
    // together, or a later RemoveChild or draw would look at the wrong slot.
    _WatchedChanged();
    XoEntity* a = children_[i];
    children_[i] = children_[j];
    children_[j] = a;
    children_[i]->child_index_ = i;
    children_[j]->child_index_ = j;
    kept_.Swap(i, j);
}

void XoGroup::_ChildTouched(int32_t i, uint32_t flags) { kept_.Touch(i, flags); }

// ---- kind counters ------------------------------------------------------------

void XoGroup::IncreaseKindCount(uint32_t kinds)
{
    kinds &= PF_KIND_BITS;
    if (!kinds)
        return;
    // The bits from before the change show afterwards which kinds are new to the group.
    const uint32_t before = GetKindBits();
    for (int k = 0; k < KIND_COUNT; ++k) {
        const uint32_t bit = 0x10000u << k;
        if (kinds & bit) {
            ++kind_counts_[k];
            flags_ |= bit;
        }
    }
    _Changed();
    // The parent counts a group once per kind, however many children have it. With two visual
    // children the counter here is 2, but the parent was told just at the first.
    const uint32_t newly = GetKindBits() & ~before;
    if (!newly)
        return;
    if (parent_)
        parent_->IncreaseKindCount(newly);
    NotifySubscribers(MSG_KINDS_CHANGED, this);
}

void XoGroup::DecreaseKindCount(uint32_t kinds)
{
    kinds &= PF_KIND_BITS;
    if (!kinds)
        return;
    const uint32_t before = GetKindBits();
    for (int k = 0; k < KIND_COUNT; ++k) {
        const uint32_t bit = 0x10000u << k;
        if (kinds & bit) {
            // The bit stays while another child still has the kind: from 2 to 1 nothing is
            // reported, from 1 to 0 the bit goes and the parent counts one less.
            if (--kind_counts_[k] < 1)
                flags_ &= ~bit;
        }
    }
    _Changed();
    const uint32_t lost = before & ~GetKindBits();
    if (!lost)
        return;
    if (parent_)
        parent_->DecreaseKindCount(lost);
    NotifySubscribers(MSG_KINDS_CHANGED, this);
}

// ---- searching ------------------------------------------------------------------

XoEntity* XoGroup::FindChild(XoEntity* entity)
{
    if (!entity || entity->GetRoot() != GetRoot())
        return nullptr;
    for (XoEntity* e = entity; e; e = e->parent_)
        if (e == this)
            return this;
    return nullptr;
}

XoEntity* XoGroup::FindChildByName(const char* name)
{
    const char* text = NameOrEmpty(name);
    // A null name is treated as an empty one, so it finds the first entity without a name. The
    // group itself is tested first.
    if (std::strcmp(NameOrEmpty(GetOwnName()), text) == 0)
        return this;
    // All direct children are compared before any subtree is entered, so a near match wins over a
    // deeper one that sits earlier in the list.
    for (int32_t i = 0; i < children_.Count(); ++i)
        if (std::strcmp(NameOrEmpty(children_[i]->GetOwnName()), text) == 0)
            return children_[i];
    for (int32_t i = 0; i < children_.Count(); ++i)
        if (XoEntity* found = children_[i]->FindChildByName(name))
            return found;
    return nullptr;
}

XoEntity* XoGroup::FindChildByNameIC(const char* name)
{
    // Searches in the same order as FindChildByName, but without regard to case, and stays so in
    // the levels below.
    const char* text = NameOrEmpty(name);
    if (strcasecmp(NameOrEmpty(GetOwnName()), text) == 0)
        return this;
    for (int32_t i = 0; i < children_.Count(); ++i)
        if (strcasecmp(NameOrEmpty(children_[i]->GetOwnName()), text) == 0)
            return children_[i];
    for (int32_t i = 0; i < children_.Count(); ++i)
        if (XoEntity* found = children_[i]->FindChildByNameIC(name))
            return found;
    return nullptr;
}

XoGroup* XoGroup::FindParent(XoGroup* group)
{
    // The search starts with the group itself, so a group counts as its own parent here. A null
    // argument runs up to the root and gives null.
    if (group == this)
        return this;
    return parent_ ? parent_->FindParent(group) : nullptr;
}

XoGroup* XoGroup::FindParentByName(const char* name)
{
    // Starts with this group's own name and ignores case, unlike FindChildByName.
    if (strcasecmp(NameOrEmpty(GetOwnName()), NameOrEmpty(name)) == 0)
        return this;
    return parent_ ? parent_->FindParentByName(name) : nullptr;
}

void XoGroup::UpdateRoot()
{
    XoEntity::UpdateRoot();
    for (int32_t i = 0; i < children_.Count(); ++i)
        children_[i]->UpdateRoot();
}

void XoGroup::UpdateTreeWorldSpace()
{
    // The group's own world space comes first, because the children's are built on it.
    UpdateMyWorldSpace();
    for (int32_t i = 0; i < children_.Count(); ++i) {
        FetchAhead(children_, i);
        children_[i]->UpdateTreeWorldSpace();
    }
}

// ---- the process pass ---------------------------------------------------------

void XoGroup::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    // The parent transform handed in was meant for this group; the children must not take it for
    // theirs.
    pi.parentWorld = nullptr;
    // The frustum test applies to visual passes; a pass for other kinds reaches the children even
    // when the group is out of view.
    if ((pi.mask & KB_VISUAL) && !CheckVisibility(pi.renderInfo))
        return;
    _ProcessChildren(pi);
}

void XoGroup::_ProcessChildren(ProcessInfo_t& pi)
{
    // Children may change the fields of pi, so the starting values are kept here and set again for
    // each child.
    const uint32_t mask = pi.mask;
    const DTransform* parent_world = pi.parentWorld;
    uint32_t planes = pi.renderInfo.planeMask;

    int32_t pushed = 0;
    XoRenderState* accumulator = pi.renderState;
    if (accumulator && render_state_ && render_state_->GetCount() > 0) {
        pushed = accumulator->Push(render_state_.get());
        accumulator->Invalidate();
    }
    // Several children are tested against the frustum again, each with the
    // planes still open; a single child inherits its group's result.
    if (children_.Count() > 1 && planes != RenderInfo_t::kInside)
        planes &= ~RenderInfo_t::kInside;

    // The children's flags come from the records; leaves are drawn from
    // theirs while they are current (see DKeptChildren).
    const bool records = DKeptChildren::Enabled();
    // Drawing from records is ruled out when a parent transform is passed explicitly, since the
    // records are checked against the group's own world transform.
    const bool draw_kept = records && !parent_world && !(hints_ & HINT_EXPLICIT_PARENT) &&
                           DKeptChildren::IsVisualPass(pi);
    if (draw_kept)
        kept_.CheckParentWorld(&GetWorldTransform());
    for (int32_t i = 0; i < children_.Count(); ++i) {
        XoEntity* child = children_[i];
        const uint32_t child_flags = records ? kept_.Flags(i) : child->GetFlags();
        if ((child_flags & PF_PROCESS_POINT) && (mask & PF_PROCESS_POINT))
            continue;
        // The low 16 bits pass through, while the kinds are narrowed to those of the child. With
        // kinds 0x30000 asked for and a child that has 0x10000, the child is processed with
        // 0x10000; one with none of them is skipped.
        pi.mask = mask & (0xFFFFu | EffectiveKinds(child_flags));
        if (!(pi.mask & PF_KIND_BITS))
            continue;
        // Set again for each child, because a group's Process clears it.
        pi.parentWorld = parent_world;
        pi.renderInfo.planeMask = planes;
        // True means that the record has drawn the child, so its own Process is not called.
        if (draw_kept && kept_.Draw(i, pi))
            continue;
        child->Process(pi);
        // The step may have changed the child list.
        if (draw_kept && i < children_.Count() && children_[i] == child)
            kept_.Keep(i, child, pi);
    }

    if (pushed > 0) {
        accumulator->Pop(pushed);
        accumulator->Invalidate();
    }
    // The caller gets back its own mask instead of the one narrowed for the last child.
    pi.mask = mask;
}

// ---- bounding volumes -----------------------------------------------------------

bool XoGroup::_GetLocalAABB(XoEntity* child, int32_t kind, Vector3& min, Vector3& max, bool create)
{
    if (kind < 0 || kind >= KIND_COUNT)
        return false;
    XoShape* shape = child->bounding_[kind].get();
    if (!shape && create)
        shape = child->UpdateBoundingVolume(kind);
    if (!shape)
        return false;
    const uint32_t locks = child->GetTransformLock();
    // Without locks the child's transform is already relative to this group, so it gives the box
    // in the group's frame directly.
    if (locks == 0)
        return shape->GetAABB(min, max, &child->transform_);
    // With just the position locked, the box is made from the child's own transform, and the
    // group's world position is then taken off.
    if (locks == HINT_LOCK_POSITION) {
        if (!shape->GetAABB(min, max, &child->transform_))
            return false;
        UpdateWorldSpace();
        const DTransform& world = GetWorldTransform();
        if (world.HasPosition()) {
            min -= world.GetPosition();
            max -= world.GetPosition();
        }
        return true;
    }
    UpdateWorldSpace();
    child->UpdateMyWorldSpace();
    // For other locks the child's place is worked out from both world transforms: the child's
    // world followed by the inverse of the group's.
    DTransform inverse(GetWorldTransform());
    inverse.Invert();
    DTransform local;
    local.Combine(child->GetWorldTransform(), inverse);
    return shape->GetAABB(min, max, &local);
}

XoShape* XoGroup::UpdateBoundingVolume(int32_t kind)
{
    if (kind < 0 || kind >= KIND_COUNT)
        return nullptr;
    // An empty group has no volume, so an old one must not remain.
    if (children_.Count() == 0) {
        bounding_[kind] = nullptr;
        return nullptr;
    }
    bool found = false;
    Vector3 min(0.0f, 0.0f, 0.0f), max(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < children_.Count(); ++i) {
        FetchAhead(children_, i);
        Vector3 cmin, cmax;
        if (!_GetLocalAABB(children_[i], kind, cmin, cmax, true))
            continue;
        // The first box found starts the union. Starting from the zero vectors instead would pull
        // the origin into every group box.
        if (!found) {
            min = cmin;
            max = cmax;
            found = true;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            if (cmin[a] < min[a])
                min[a] = cmin[a];
            if (cmax[a] > max[a])
                max[a] = cmax[a];
        }
    }
    if (!found) {
        bounding_[kind] = nullptr;
        return nullptr;
    }
    // An existing box is resized in place; a missing volume or a shape of another class gives way
    // to a new box.
    auto* box = zeph_cast<XoBox>(bounding_[kind].get());
    if (!box) {
        box = new XoBox(1.0f);
        bounding_[kind] = box;
    }
    // Children spanning -1 to 2 and 0 to 5 on an axis unite to -1 to 5, which gives dimension 6
    // and pivot 2.
    box->SetDimensions(max - min);
    box->SetPivot((min + max) * 0.5f);
    if (box->CalcVolume() < kMaxUsefulVolume)
        hints_ |= HINT_BOUNDING_VOLUME;
    return box;
}

void XoGroup::UpdateBoundingVolume(XoEntity* child, float tolerance)
{
    // This overload adjusts for one child and can just enlarge a box; the overload that takes a
    // kind measures all children anew and can shrink it.
    if (!child || (hints_ & HINT_NO_PROPAGATE))
        return;
    bool changed = false;
    for (int32_t k = 0; k < KIND_COUNT; ++k) {
        if (!(child->GetFlags() & (0x10000u << k)))
            continue;
        Vector3 cmin, cmax;
        if (!_GetLocalAABB(child, k, cmin, cmax, false))
            continue;
        XoShape* slot = bounding_[k].get();
        // With no volume yet there is nothing to enlarge, so the box is built from all children.
        if (!slot) {
            if (UpdateBoundingVolume(k))
                changed = true;
            continue;
        }
        auto* box = zeph_cast<XoBox>(slot);
        if (!box)
            continue;
        const Vector3 pad(kBoxPadding, kBoxPadding, kBoxPadding);
        // For a side at 5 the limit is 5.01. A child reaching 5.005 changes nothing; one reaching
        // 6 moves the side to 6 plus the tolerance. Once any side moves, the others keep their
        // padding too.
        Vector3 lo = box->GetPivot() - box->GetHalfDimensions() - pad;
        Vector3 hi = box->GetPivot() + box->GetHalfDimensions() + pad;
        bool moved = false;
        for (int a = 0; a < 3; ++a) {
            if (cmax[a] > hi[a]) {
                hi[a] = cmax[a] + tolerance;
                moved = true;
            }
            if (cmin[a] < lo[a]) {
                lo[a] = cmin[a] - tolerance;
                moved = true;
            }
        }
        if (moved) {
            box->SetPivot((lo + hi) * 0.5f);
            box->SetDimensions(hi - lo);
            changed = true;
        }
    }
    // Goes up one level after another and stops at the first group whose boxes already have room.
    if (changed && parent_)
        parent_->UpdateBoundingVolume(this, 0.0f);
}

// ---- picking --------------------------------------------------------------------

bool XoGroup::_IsDoubleSided() const
{
    if (!render_state_)
        return false;
    StrongPtr<XoRenderProperty> flags(render_state_->MakeRenderProperty(&XoRenderFlagsProperty::_CD));
    return flags && (static_cast<XoRenderFlagsProperty*>(flags.get())->GetFlags() & (1u << RF_DOUBLE_SIDED));
}

bool XoGroup::CheckWithRay(DTreePicker& picker, const Line3& line)
{
    if (!XoEntity::CheckWithRay(picker, line))
        return false;
    // Culling is shared by all pickers, so its value is saved here and put back after the loop.
    // Double-sided groups switch it off for everything below them.
    const bool culling = DTreePicker::Culling;
    if (culling && _IsDoubleSided())
        DTreePicker::Culling = false;
    bool hit = false;
    for (int32_t i = 0; i < children_.Count(); ++i) {
        if (children_[i]->CheckWithRay(picker, line))
            hit = true;
        // Leaves the loop rather than the method, so that the culling value is still restored.
        if (hit && picker.stopAtFirstHit)
            break;
    }
    DTreePicker::Culling = culling;
    return hit;
}

// ---- stored form ----------------------------------------------------------------

bool XoGroup::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEntity::WriteToStream(stream, flags);
    // Bit 1 asks for the sub-objects; without it the entity part is all that is written.
    if (!(flags & 1))
        return true;
    // The count is the group's own data. The flat layout's pass for
    // sub-objects runs without own data, and a count chunk there would stand
    // outside any object, where a stream that cannot seek has no size to skip it.
    if (flags & 2) {
        if (!stream->StartChunk(kChildCountChunk, "Group Child Count"))
            return false;
        stream->WriteInt(children_.Count());
        stream->EndChunk();
    }
    for (int32_t i = 0; i < children_.Count(); ++i)
        stream->WriteObject(children_[i]);
    return true;
}

bool XoGroup::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kChildCountChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    // Without four bytes to read, the chunk counts as handled and nothing is reserved.
    if (!_ChunkHolds(stream, 4))
        return true;
    int32_t count = stream->ReadInt();
    // Only a reservation, and the count comes from the file: a damaged or
    // hostile one must not claim memory that no child will use. Children
    // beyond the bound grow the array as they are read.
    if (count < 0)
        count = 0;
    if (count > kMaxChildReservation)
        count = kMaxChildReservation;
    // Room that is already there is never reduced: a stored count of 3 leaves a larger array
    // alone.
    if (count > children_.Capacity())
        children_.Reserve(count);
    return true;
}

// ---- files ----------------------------------------------------------------------

bool XoGroup::SaveTree(const char* url, uint32_t write_mask)
{
    FileStream stream;
    stream.SetLevelOfDetail(write_mask);
    if (!stream.CreateStream(url))
        return false;
    stream.WriteObject(this);
    // False when a write or the closing failed: the file is not whole.
    return stream.CloseStream();
}

bool XoGroup::LoadTree(const char* url)
{
    StrongPtr<XoSceneIO> importer(zeph_create<XoSceneIO>(&XoSceneIO::_CD));
    if (!importer)
        return false;
    // The root has to be set before the import, so that what is read ends up in this group.
    importer->SetRoot(this);
    // Import resets the importer, strips a leading "file://" and clears the
    // error code on success.
    return importer->Import(url);
}
