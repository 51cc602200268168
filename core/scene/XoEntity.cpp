/*
 * Implements a node of the scene tree: its place under a parent, its local and cached world
 * transform, its bounding volumes, its attachments and its stored form. SetParent moves the entity
 * and UpdateRoot then refreshes root, depth and process point registration. World transforms are
 * pulled, not pushed: UpdateWorldSpace refreshes the chain from the top down, while
 * GetWorldTransform just reads what is cached, so an update must come first. The lock bits in
 * hints_ decide for position, rotation and deformation separately whether transform_ holds a value
 * relative to the parent or a world value, and the lock methods convert between the two. Most
 * changes call _Touch, so that the parent's record of this child and the watch stamp do not go
 * stale.
 */
#include "core/scene/XoEntity.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephUpdates.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoController.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoMotionSensor.h"
#include "core/scene/XoShape.h"
#include "core/scene/XoTreeProcessor.h"
#include "core/stream/XoStream.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Matrix33;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoEntity, XoProcess, "3D World Entity", "zeph 3D")

namespace {

// A missing name counts as the empty text.
const char* NameOrEmpty(const char* name) { return name ? name : ""; }

// The collision service, found only: the system has none of its own.
XoCollisionManager* FoundCollisionService()
{
    // The result can be null, so callers test it before use.
    return zeph_cast<XoCollisionManager>(zeph_FindService(&XoCollisionManager::_CD));
}

const Matrix33& RotationOf(const DTransform& t)
{
    // An absent part stands for the identity, so the matrix formulas below need no special cases.
    // The result can refer into the given transform and must not outlive it.
    return t.HasRotation() ? t.GetRotationMatrix() : Matrix33::I;
}

const Matrix33& DeformationOf(const DTransform& t)
{
    return t.HasDeformation() ? t.GetDeformationMatrix() : Matrix33::I;
}

// Slots of the kept leaves: handed out from 0 up, freed ones first.
struct KeptSlots {
    std::vector<int32_t> free;
    int32_t next = 0;
};

KeptSlots& Slots()
{
    // Built at the first call, so it does not depend on the order in which static objects are
    // initialised.
    static KeptSlots slots;
    return slots;
}

} // namespace

XoEntity::XoEntity(const char* name, XoGroup* parent) : XoProcess(name)
{
    if (parent)
        SetParent(parent);
}

// The copy becomes a sibling under the same parent. Shapes are shared with the source, but a
// controller serves one object, so it is copied. The cached world transform, the motion sensor and
// the kept slot are not taken over.
XoEntity::XoEntity(const XoEntity& src)
    : XoProcess(src), hints_(src.hints_), transform_(src.transform_), collision_mask_(src.collision_mask_)
{
    SetParent(src.parent_);
    for (int k = 0; k < KIND_COUNT; ++k)
        bounding_[k] = src.bounding_[k];
    SetCollisionVolume(src.collision_volume_.get());
    if (src.controller_)
        SetController(src.controller_->Copy());
}

XoEntity::~XoEntity()
{
    // Hands the slot back for the next entity that asks; a negative value means none was ever
    // taken.
    if (kept_slot_ >= 0)
        Slots().free.push_back(kept_slot_);
    // Also takes the entity out of the collision service, which would otherwise go on listing a
    // dead object.
    SetCollisionVolume(nullptr);
    if (controller_) {
        controller_->Disable();
        // A controller that outlives the entity must not point at it.
        SetController(nullptr);
    }
    world_.reset();
}

XoEntity* XoEntity::Copy() const { return new XoEntity(*this); }

uint32_t XoEntity::GetSizeEstimate() const
{
    uint32_t size = XoProcess::GetSizeEstimate();
    if (world_)
        size += static_cast<uint32_t>(sizeof(DTransform));
    if (XoMotionSensor* sensor = sensor_.get())
        size += sensor->GetSizeEstimate();
    if (controller_)
        size += controller_->GetSizeEstimate();
    return size;
}

// Collision volume and controller are registered by the address of the member, parent and root by
// the pointer's present value.
void XoEntity::DoAddProperties()
{
    XoProcess::DoAddProperties();
    AddPropertyRO("CollisionVolume", &XoEntity::_CD)->SetConst(&collision_volume_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("Controller", &XoEntity::_CD)->SetConst(&controller_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("Parent", &XoEntity::_CD)->_Set(parent_);
    AddPropertyRO("Root", &XoEntity::_CD)->_Set(root_);
}

void XoEntity::Process(ProcessInfo_t&) {}

// Reports a change both ways: to the global watch stamp and to the parent's record of its
// children.
void XoEntity::_Touch()
{
    _WatchedChanged();
    _TouchRecord();
}

// The parent finds the entry by child_index_ and also receives the current flags, so the flags
// must be changed before this call.
void XoEntity::_TouchRecord()
{
    if (parent_)
        parent_->_ChildTouched(child_index_, flags_);
}

// The stamp is shared by all, so it moves just for entities that are being watched.
void XoEntity::_WatchedChanged()
{
    if (watched_)
        zeph::MoveWatchStamp();
}

// The slot is taken at the first request and kept until the destructor. If slots 0, 1 and 2 are
// out and the holder of 1 dies, the next request gets 1 and not 3.
int32_t XoEntity::_KeptSlot()
{
    if (kept_slot_ < 0) {
        KeptSlots& slots = Slots();
        if (slots.free.empty()) {
            kept_slot_ = slots.next++;
        } else {
            kept_slot_ = slots.free.back();
            slots.free.pop_back();
        }
    }
    return kept_slot_;
}

// The delayed removal posted by RemoveFromWorld arrives here, with the class id as its message
// number.
void XoEntity::OnMessage(int32_t msg, void*)
{
    if (msg == static_cast<int32_t>(_ID))
        SetParent(nullptr);
}

// ---- tree -----------------------------------------------------------------

void XoEntity::SetParent(XoGroup* g)
{
    // An unchanged parent causes no notices at all. A group with another root cannot lie below
    // this entity, so the walk up from the new parent is made just within the same tree.
    if (g == parent_)
        return;
    if (!g) {
        // Runs before anything is unlinked, so the hook still sees the old parent and root.
        OnRemoveFromWorld();
    } else if (g->GetRoot() == GetRoot()) {
        // Refuse a place inside the entity's own subtree.
        for (XoEntity* e = g; e; e = e->parent_)
            if (e == this)
                return;
    }
    // Leaving the old parent may drop the last other reference, so the entity is held until the
    // move is complete.
    StrongPtr<XoEntity> hold(this);
    if (parent_)
        parent_->RemoveChild(this);
    // Parent and depth are set before AddChild, so the new parent receives a child that already
    // points back to it.
    parent_ = g;
    depth_ = g ? g->depth_ + 1 : 0;
    if (g)
        g->AddChild(this);
    // Remembered because UpdateRoot overwrites the field; the comparison below needs both values.
    XoGroup* old_root = root_;
    UpdateRoot();
    OnParentChanged();
    // A move within one tree stays silent here. The processor is looked up on the new root, or on
    // the entity itself when it has none.
    if (root_ != old_root) {
        const XoAggregated* holder = root_ ? static_cast<XoAggregated*>(root_) : this;
        if (XoTreeProcessor* processor = zeph_FindTreeProcessorOn(holder))
            processor->OnEnterTree(this);
        if (root_)
            root_->NotifySubscribers(MSG_ENTERED_TREE, this);
    }
}

// The root is the parent's root, or the entity itself if it is a group without a parent. A lone
// entity that is not a group has no root.
void XoEntity::UpdateRoot()
{
    XoGroup* root = nullptr;
    if (parent_)
        root = parent_->root_;
    else if (QueryInterface(XoGroup::_ID, nullptr))
        root = static_cast<XoGroup*>(this);
    // The level follows the parent's, also for the children of a moved group.
    depth_ = parent_ ? parent_->depth_ + 1 : 0;
    // The cached value was computed against the former place in the tree.
    world_.reset();
    _Touch();
    if (root == root_)
        return;
    // The processor is found through root_, so the entity has to be removed before the field
    // changes and added after it. Otherwise the old tree's processor would keep the entry.
    const bool point = IsProcessPoint();
    if (point) {
        const XoAggregated* holder = root_ ? static_cast<XoAggregated*>(root_) : this;
        if (XoTreeProcessor* processor = zeph_FindTreeProcessorOn(holder))
            processor->RemoveProcessPoint(this);
    }
    root_ = root;
    if (point) {
        const XoAggregated* holder = root_ ? static_cast<XoAggregated*>(root_) : this;
        if (XoTreeProcessor* processor = zeph_FindTreeProcessorOn(holder))
            processor->AddProcessPoint(this);
    }
}

// Moves the entity without changing its world pose: all parts are turned into world values, the
// parent is exchanged, and the parts are turned back relative to the new one. A child at x = 2
// under a parent at 10 is at 12 in the world; under a new parent at 5 it ends with x = 7.
void XoEntity::ChangeParent(XoGroup* g)
{
    if (g == parent_)
        return;
    // SetParent makes the same test, but a refusal there would come after the locks had already
    // been changed.
    if (g && g->GetRoot() == GetRoot())
        for (XoEntity* e = g; e; e = e->parent_)
            if (e == this)
                return;
    StrongPtr<XoEntity> hold(this);
    const uint32_t locks = GetTransformLock();
    if (locks != HINT_LOCKS)
        SetTransformLock(HINT_LOCKS);
    SetParent(g);
    // With no lock before, the whole pose is converted in one step instead of part by part.
    if (locks == 0) {
        SetTransformLock(0);
        return;
    }
    // Parts that were locked before the move stay world values.
    if (!(locks & HINT_LOCK_ROTATION))
        UnlockRotation();
    if (!(locks & HINT_LOCK_POSITION))
        UnlockPosition();
    if (!(locks & HINT_LOCK_DEFORM))
        UnlockDeform();
}

// A delay below 1 acts at once; otherwise the removal waits for the message handled in OnMessage.
void XoEntity::RemoveFromWorld(int32_t delay)
{
    if (delay < 1)
        SetParent(nullptr);
    else
        zeph_AddMsg(this, static_cast<int32_t>(_ID), nullptr, delay, 1);
}

// Puts a group in the entity's place: it takes over name, properties, pose, locks, mask bits,
// process point and controller, and the entity becomes its child with a reset transform. A null
// argument makes a new group; if that fails, the null pointer is returned and nothing has changed.
StrongPtr<XoGroup> XoEntity::InsertGroupAbove(XoGroup* group)
{
    StrongPtr<XoGroup> g(group ? group : zeph_create<XoGroup>(&XoGroup::_CD));
    if (!g)
        return g;
    g->SetName(GetOwnName());
    CopyPropertiesTo(g.get(), true);
    RemoveProperties();

    // Locks come before the pose, because changing a lock can convert the transform already
    // present. In this order the copied values arrive untouched.
    g->SetTransformLock(GetTransformLock());
    g->GetTransformRef() = transform_;
    // Here too the lock goes first, so that the reset transform is the final one.
    SetTransformLock(0);
    GetTransformRef().Reset();

    StrongPtr<XoEntity> hold(this);
    // The group enters the tree first, so the entity then moves to a parent that is already in
    // place.
    g->SetParent(parent_);
    SetParent(g.get());

    // The mask bits are added to those of the group and then cleared on the entity, so they are
    // not held twice.
    g->_SetMask(g->flags_ | (flags_ & PF_MASK_BITS));
    _SetMask(flags_ & ~PF_MASK_BITS);

    if (IsProcessPoint()) {
        SetProcessPoint(false);
        g->SetProcessPoint(true);
    }
    if (controller_) {
        // Held locally, and its enabled state noted, because SetController detaches and attaches
        // objects on the way.
        StrongPtr<XoEntityController> controller(controller_.get());
        const bool enabled = controller->IsEnabled();
        g->SetController(controller.get());
        if (enabled)
            controller->Enable();
    }
    // With the hint set but no shape present, CheckVisibility asks for a volume at the first test.
    g->SetHint(HINT_BOUNDING_VOLUME);
    return g;
}

// The flag changes even when no processor is found; UpdateRoot registers or removes the entity
// later if its root changes.
void XoEntity::SetProcessPoint(bool on)
{
    if (on == IsProcessPoint())
        return;
    if (on)
        flags_ |= PF_PROCESS_POINT;
    else
        flags_ &= ~PF_PROCESS_POINT;
    _Touch();
    const XoAggregated* holder = root_ ? static_cast<XoAggregated*>(root_) : this;
    XoTreeProcessor* processor = zeph_FindTreeProcessorOn(holder);
    if (!processor)
        return;
    if (on)
        processor->AddProcessPoint(this);
    else
        processor->RemoveProcessPoint(this);
}

// The entity itself is no candidate: the question goes to the parent, and without one the answer
// is null.
XoGroup* XoEntity::FindParent(XoGroup* group) { return parent_ ? parent_->FindParent(group) : nullptr; }

XoGroup* XoEntity::FindParentByName(const char* name) { return parent_ ? parent_->FindParentByName(name) : nullptr; }

// A plain entity has no children to search, so it can find just itself. As a null name counts as
// empty, asking for null finds an unnamed entity.
XoEntity* XoEntity::FindChildByName(const char* name)
{
    return std::strcmp(NameOrEmpty(GetOwnName()), NameOrEmpty(name)) == 0 ? this : nullptr;
}

XoEntity* XoEntity::FindChildByNameIC(const char* name)
{
    return strcasecmp(NameOrEmpty(GetOwnName()), NameOrEmpty(name)) == 0 ? this : nullptr;
}

XoEntity* XoEntity::FindChild(XoEntity* entity) { return entity == this ? this : nullptr; }

// Gives the other entity this one's locks, pose and parent, and adds the mask bits to those it
// already has.
void XoEntity::MakeOtherTwin(XoEntity* other) const
{
    if (!other)
        return;
    // The locks are set before the pose, or the copied values would be converted.
    other->SetTransformLock(GetTransformLock());
    other->GetTransformRef() = transform_;
    other->_SetMask(other->flags_ | (flags_ & PF_MASK_BITS));
    // Under the same parent SetParent would return at once, so the parent is asked directly to fit
    // its volume to the new pose.
    if (other->parent_ == parent_) {
        if (parent_)
            parent_->UpdateBoundingVolume(other, 0.0f);
    } else {
        other->SetParent(parent_);
    }
}

void XoEntity::MakeTwin(const XoEntity* src)
{
    if (src)
        src->MakeOtherTwin(this);
}

void XoEntity::OnCollision(XoEntity* other, Vector3* a, Vector3* b)
{
    if (controller_)
        controller_->OnCollision(other, a, b);
}

// ---- world transform --------------------------------------------------------

const DTransform& XoEntity::GetWorldTransform() const
{
    // An entity without a cached value either has no parent, so its local pose is the world pose,
    // or adds nothing to its parent, so the nearest cached ancestor answers for it. The reference
    // lasts only until that cache is rewritten or dropped.
    const XoEntity* e = this;
    for (;;) {
        if (e->world_)
            return *e->world_;
        if (!e->parent_)
            return e->transform_;
        e = e->parent_;
    }
}

// Recurses to the top first, so each level combines with a parent that is already up to date.
bool XoEntity::UpdateWorldSpace()
{
    if (parent_)
        parent_->UpdateWorldSpace();
    return UpdateMyWorldSpace();
}

void XoEntity::UpdateTreeWorldSpace() { UpdateMyWorldSpace(); }

// Refreshes this level alone and takes the parent's world transform as it stands. The result tells
// whether the cache was written or dropped.
bool XoEntity::UpdateMyWorldSpace()
{
    // A world transform computed or dropped anew is one the parent's record
    // may not vouch for.
    const bool changed = UpdateWorldCache();
    if (changed)
        _TouchRecord();
    return changed;
}

bool XoEntity::UpdateWorldCache()
{
    // The cached value was made with a parent transform handed in from outside, so it does not fit
    // the tree and is thrown away.
    if (hints_ & HINT_EXPLICIT_PARENT) {
        world_.reset();
        hints_ &= ~HINT_EXPLICIT_PARENT;
    }
    // While the parent still carries such a value, this result depends on it too and must be
    // dropped at the next update.
    if (parent_ && (parent_->hints_ & HINT_EXPLICIT_PARENT))
        hints_ |= HINT_EXPLICIT_PARENT;
    // Change stamps are compared by the sign of their difference, which still works after the
    // counter wraps: a world stamp of 1 against a local stamp of 0xFFFFFFFF gives 2, so the world
    // value is the newer one.
    const bool stale = world_ && static_cast<int32_t>(world_->LastChange() - transform_.LastChange()) < 0;
    if (!parent_) {
        world_.reset();
        return true;
    }
    const uint32_t locks = hints_ & HINT_LOCKS;
    // With every part locked the local values are world values. They are still copied into the
    // cache, since without one GetWorldTransform would climb to the parent.
    if (locks == HINT_LOCKS) {
        if (!world_)
            world_ = std::make_unique<DTransform>(transform_);
        else
            *world_ = transform_;
        return true;
    }
    const DTransform& p = parent_->GetWorldTransform();
    // The cache is kept when it is no older than both the local transform and the parent's world
    // transform.
    if (world_ && !stale && static_cast<int32_t>(world_->LastChange() - p.LastChange()) >= 0)
        return false;
    if (locks == 0) {
        // An identity needs no cache of its own, because GetWorldTransform then returns the
        // ancestor's.
        if (transform_.IsIdentity()) {
            world_.reset();
            return true;
        }
        // CombineOptimized is used just on a transform that already holds an earlier result; a
        // fresh one gets the full Combine.
        if (!world_) {
            world_ = std::make_unique<DTransform>();
            world_->Combine(transform_, p);
        } else {
            world_->CombineOptimized(transform_, p);
        }
        return true;
    }
    CombineLocked(p);
    return true;
}

// Computes the world transform against a parent pose chosen by the caller instead of the one in
// the tree. A null pose means the ordinary update.
bool XoEntity::UpdateMyWorldSpace(const DTransform* parent_world)
{
    if (!parent_world)
        return UpdateMyWorldSpace();
    // Marks the result as foreign, so the next ordinary update discards it however new its stamp
    // is.
    hints_ |= HINT_EXPLICIT_PARENT;
    _TouchRecord();
    if ((hints_ & HINT_LOCKS) == 0) {
        if (!world_)
            world_ = std::make_unique<DTransform>();
        world_->Combine(transform_, *parent_world);
    } else {
        CombineLocked(*parent_world);
    }
    return true;
}

// Builds the world transform part by part: a locked part is copied from the local transform, a
// free one is combined with the parent.
void XoEntity::CombineLocked(const DTransform& p)
{
    if (!world_)
        world_ = std::make_unique<DTransform>();
    DTransform& w = *world_;
    const uint32_t locks = hints_ & HINT_LOCKS;
    // A locked part that is absent must be reset explicitly, or the reused cache would keep its
    // earlier value.
    if (!(locks & HINT_LOCK_POSITION))
        w.CombinePosition(transform_, p);
    else if (transform_.HasPosition())
        w.SetPosition(transform_.GetPosition());
    else
        w.ResetPosition();
    // Rotation has to be finished before deformation, which reads the new world rotation.
    if (!(locks & HINT_LOCK_ROTATION))
        w.CombineRotation(transform_, p);
    else if (transform_.HasRotation())
        w.SetRotationMatrix(transform_.GetRotationMatrix());
    else
        w.ResetRotation();
    if (locks & HINT_LOCK_DEFORM) {
        if (transform_.HasDeformation())
            w.SetDeformationMatrix(transform_.GetDeformationMatrix());
        else
            w.ResetDeformation();
    } else if ((locks & HINT_LOCK_ROTATION) && p.HasDeformation()) {
        // The parent's deformation turned into the frame of the locked rotation.
        const Matrix33 m = MulTransposed(RotationOf(w), RotationOf(p));
        // Here m is the entity's rotation relative to the parent. The parent's deformation is
        // placed between m and its transpose, which expresses it in the entity's own axes.
        w.SetDeformationMatrix(DeformationOf(transform_) * m * DeformationOf(p) * m.Transposed());
    } else {
        w.CombineDeformation(transform_, p);
    }
}

// Like the three methods that follow, it refreshes the whole chain above first, so the result is
// current but each call costs a walk to the top.
Vector3 XoEntity::TransformToWorld(const Vector3& p)
{
    UpdateWorldSpace();
    return GetWorldTransform().TransformPoint(p);
}

Vector3 XoEntity::RotateToWorld(const Vector3& d)
{
    UpdateWorldSpace();
    return GetWorldTransform().TransformNormal(d);
}

Vector3 XoEntity::TransformToLocal(const Vector3& p)
{
    // The reverse of TransformToWorld; _UnlockPosition calls it on the parent to make a world
    // position relative.
    UpdateWorldSpace();
    return GetWorldTransform().BackTransformPoint(p);
}

Vector3 XoEntity::RotateToLocal(const Vector3& d)
{
    UpdateWorldSpace();
    return GetWorldTransform().BackTransformNormal(d);
}

// ---- locks --------------------------------------------------------------------

const DTransform* XoEntity::UpdatedParentWorld()
{
    // Null tells the callers that there is nothing to convert, because without a parent local and
    // world values are the same. The pointer refers to a live transform, which a later update of
    // the parent can change.
    if (!parent_)
        return nullptr;
    parent_->UpdateWorldSpace();
    return &parent_->GetWorldTransform();
}

// Turns the position into a world value and then sets the bit: with the parent at x = 10, a local
// 2 becomes 12. The result says whether the lock was already on.
bool XoEntity::LockPosition()
{
    _Touch();
    if (hints_ & HINT_LOCK_POSITION)
        return true;
    if (UpdatedParentWorld()) {
        // The world position has to be computed while the bit is still clear; afterwards the local
        // number would be taken as a world value.
        UpdateMyWorldSpace();
        const DTransform& w = GetWorldTransform();
        if (w.HasPosition())
            transform_.SetPosition(w.GetPosition());
        else
            transform_.ResetPosition();
    }
    hints_ |= HINT_LOCK_POSITION;
    return false;
}

bool XoEntity::LockRotation()
{
    _Touch();
    if (hints_ & HINT_LOCK_ROTATION)
        return true;
    // Multiplying by the parent's rotation gives the world rotation; without one the local value
    // is already right.
    if (const DTransform* p = UpdatedParentWorld(); p && p->HasRotation())
        transform_.SetRotationMatrix(RotationOf(transform_) * p->GetRotationMatrix());
    hints_ |= HINT_LOCK_ROTATION;
    return false;
}

// Works the parent's deformation into the local one, expressed in the entity's own axes through
// its rotation relative to the parent.
bool XoEntity::LockDeform()
{
    _Touch();
    if (hints_ & HINT_LOCK_DEFORM)
        return true;
    if (const DTransform* p = UpdatedParentWorld(); p && p->HasDeformation()) {
        Matrix33 m = RotationOf(transform_);
        // With the rotation locked, transform_ holds the world rotation, so the parent's share is
        // taken out to get the relative one.
        if (hints_ & HINT_LOCK_ROTATION)
            m = MulTransposed(m, RotationOf(*p));
        transform_.SetDeformationMatrix(DeformationOf(transform_) * m * p->GetDeformationMatrix() * m.Transposed());
    }
    hints_ |= HINT_LOCK_DEFORM;
    return false;
}

// Undoes the product made by LockRotation. The caller clears the lock bit.
void XoEntity::_UnlockRotation(const DTransform& p)
{
    if (p.HasRotation())
        transform_.SetRotationMatrix(MulTransposed(RotationOf(transform_), p.GetRotationMatrix()));
}

// Needs a parent. The conversion goes through the parent's TransformToLocal and so updates the
// parent chain once more. An absent position is the world origin, which need not be the parent's
// origin.
void XoEntity::_UnlockPosition()
{
    const Vector3 position = transform_.HasPosition() ? transform_.GetPosition() : Vector3(0, 0, 0);
    transform_.SetPosition(parent_->TransformToLocal(position));
}

// The counterpart of LockDeform, with the inverse of the parent's deformation, which must
// therefore be invertible. The flag says whether transform_ still holds a world rotation.
void XoEntity::_UnlockDeform(const DTransform& p, bool rotation_locked)
{
    if (!p.HasDeformation())
        return;
    Matrix33 m = RotationOf(transform_);
    if (rotation_locked)
        m = MulTransposed(m, RotationOf(p));
    transform_.SetDeformationMatrix(DeformationOf(transform_) * m * p.GetDeformationMatrix().Inverse() *
                                    m.Transposed());
}

// Converts first, then clears the bit, then has the parent fit its volume. Unlike the lock
// methods, it returns true when the lock was on and has been removed.
bool XoEntity::UnlockRotation()
{
    _Touch();
    if (!(hints_ & HINT_LOCK_ROTATION))
        return false;
    if (const DTransform* p = UpdatedParentWorld())
        _UnlockRotation(*p);
    hints_ &= ~HINT_LOCK_ROTATION;
    if (parent_)
        parent_->UpdateBoundingVolume(this, 0.0f);
    return true;
}

bool XoEntity::UnlockPosition()
{
    _Touch();
    if (!(hints_ & HINT_LOCK_POSITION))
        return false;
    // Called for its null test and for its update of the parent; the pointer itself is not needed.
    if (UpdatedParentWorld())
        _UnlockPosition();
    hints_ &= ~HINT_LOCK_POSITION;
    if (parent_)
        parent_->UpdateBoundingVolume(this, 0.0f);
    return true;
}

bool XoEntity::UnlockDeform()
{
    _Touch();
    if (!(hints_ & HINT_LOCK_DEFORM))
        return false;
    // The rotation lock is read as it stands now, so it is correct whether UnlockRotation ran
    // before or not.
    if (const DTransform* p = UpdatedParentWorld())
        _UnlockDeform(*p, (hints_ & HINT_LOCK_ROTATION) != 0);
    hints_ &= ~HINT_LOCK_DEFORM;
    if (parent_)
        parent_->UpdateBoundingVolume(this, 0.0f);
    return true;
}

// Changes all three locks together and returns the former ones. Equal sets, no parent, everything
// locked, removing, adding and mixed changes are handled in turn.
uint32_t XoEntity::SetTransformLock(uint32_t locks)
{
    _Touch();
    const uint32_t now = locks & HINT_LOCKS;
    const uint32_t old = hints_ & HINT_LOCKS;
    if (now == old)
        return old;
    // Without a parent every value already is a world value, so changing the bits is enough.
    if (!parent_) {
        hints_ = (hints_ & ~HINT_LOCKS) | now;
        return old;
    }
    if (now == HINT_LOCKS) {
        // The world transform is brought up to date under the old locks, then taken over whole as
        // the local one.
        parent_->UpdateWorldSpace();
        UpdateMyWorldSpace();
        transform_ = GetWorldTransform();
        hints_ |= HINT_LOCKS;
        return old;
    }
    // True when the new set is part of the old one, for example from position and rotation down to
    // rotation.
    if ((now & old) == now) {
        // Only removing. A copy: converting a position updates the parent
        // again.
        const DTransform p = *UpdatedParentWorld();
        if (old == HINT_LOCKS && now == 0) {
            // Every part is a world value: the local pose is the world pose
            // seen from the parent.
            if (!world_)
                world_ = std::make_unique<DTransform>();
            *world_ = transform_;
            // The world pose is kept in world_ because transform_ is the target of the combination
            // and cannot be its source as well.
            DTransform inverse(p);
            inverse.Invert();
            transform_.Combine(*world_, inverse);
        } else {
            const uint32_t removed = old & ~now;
            if (removed & HINT_LOCK_ROTATION)
                _UnlockRotation(p);
            if (removed & HINT_LOCK_POSITION)
                _UnlockPosition();
            if ((removed & HINT_LOCK_DEFORM) && p.HasDeformation()) {
                const Matrix33& r = RotationOf(transform_);
                transform_.SetDeformationMatrix(DeformationOf(transform_) * r *
                                                p.GetDeformationMatrix().Inverse() * r.Transposed());
            }
        }
        // The bits change after the values, once every conversion has finished.
        hints_ = (hints_ & ~HINT_LOCKS) | now;
        return old;
    }
    // The old set is part of the new one. Each lock method converts its own part and sets its own
    // bit.
    if ((now & old) == old) {
        // Only adding.
        const uint32_t added = now & ~old;
        if (added & HINT_LOCK_ROTATION)
            LockRotation();
        if (added & HINT_LOCK_POSITION)
            LockPosition();
        if (added & HINT_LOCK_DEFORM)
            LockDeform();
        return old;
    }
    // A mixed change, such as from position to rotation, first makes everything relative and then
    // locks what is wanted. The inner call ends in the removing branch, so it goes no deeper.
    SetTransformLock(0);
    if (now & HINT_LOCK_ROTATION)
        LockRotation();
    if (now & HINT_LOCK_POSITION)
        LockPosition();
    if (now & HINT_LOCK_DEFORM)
        LockDeform();
    return old;
}

// ---- bounding volumes -------------------------------------------------------

XoShape* XoEntity::GetBoundingVolume(int32_t kind) const
{
    // Never builds a volume: a kind out of range and an empty slot both give null.
    return kind >= 0 && kind < KIND_COUNT ? bounding_[kind].get() : nullptr;
}

// Builds just what is missing; an existing shape is returned without a new fit.
XoShape* XoEntity::CreateBoundingVolume(int32_t kind)
{
    if (kind < 0 || kind >= KIND_COUNT)
        return nullptr;
    if (bounding_[kind])
        return bounding_[kind].get();
    return UpdateBoundingVolume(kind);
}

// A plain entity computes no shape here. It has the parent fit its own volume, unless propagation
// is off, and returns what the slot holds, which can be null.
XoShape* XoEntity::UpdateBoundingVolume(int32_t kind)
{
    if (!(hints_ & HINT_NO_PROPAGATE) && parent_)
        parent_->UpdateBoundingVolume(this, 0.0f);
    return GetBoundingVolume(kind);
}

// A given shape is stored, the hint set and the parent's volume fitted. Null empties the slot
// without telling the parent.
void XoEntity::UseBoundingVolume(XoShape* shape, int32_t kind)
{
    _Touch();
    if (kind < 0 || kind >= KIND_COUNT)
        return;
    if (shape) {
        bounding_[kind] = shape;
        hints_ |= HINT_BOUNDING_VOLUME;
        if (parent_)
            parent_->UpdateBoundingVolume(this, 0.0f);
        return;
    }
    bounding_[kind] = nullptr;
    // The hint covers all kinds together, so it stays as long as one slot is still filled.
    for (const StrongPtr<XoShape>& slot : bounding_)
        if (slot)
            return;
    hints_ &= ~HINT_BOUNDING_VOLUME;
}

bool XoEntity::_HasBoundingVolume(int32_t kind)
{
    _TouchRecord();
    if (!(hints_ & HINT_BOUNDING_VOLUME) || kind < 0 || kind >= KIND_COUNT)
        return false;
    if (bounding_[kind] || UpdateBoundingVolume(kind))
        return true;
    // Dropping the hint stops further attempts to build a volume until something sets it again.
    hints_ &= ~HINT_BOUNDING_VOLUME;
    return false;
}

// Expects an up-to-date world transform. The tests run in the order occlusion, frustum, attached
// checker; without a volume the entity counts as visible.
bool XoEntity::CheckVisibility(RenderInfo_t& ri)
{
    const DTransform& world = GetWorldTransform();
    ri.world = &world;
    if (!(hints_ & HINT_BOUNDING_VOLUME))
        return true;
    XoShape* volume = bounding_[KIND_VISUAL] ? bounding_[KIND_VISUAL].get() : UpdateBoundingVolume(KIND_VISUAL);
    // No volume could be had, so the hint goes and later calls take the short way out above.
    if (!volume) {
        hints_ &= ~HINT_BOUNDING_VOLUME;
        return true;
    }
    DRenderContext* context = ri.context;
    if ((hints_ & HINT_OCCLUSION_QUERY) && context && context->target) {
        XoRenderTarget* target = context->target;
        // -1 stands for no answer, as on the first frame, when the decision falls through to the
        // frustum test.
        int32_t samples = -1;
        if (occlusion_query_ != -1) {
            samples = target->EndOcclusionTest(occlusion_query_);
            // Forgetting the id ensures that a query is ended just once, even if no new one is
            // started below.
            occlusion_query_ = -1;
        }
        Vector3 min, max;
        if (volume->GetAABB(min, max, &world)) {
            const int32_t id = target->StartOcclusionTest(min, max);
            // The target started no query, so the hint is dropped and no more are requested.
            if (id == -1)
                hints_ &= ~HINT_OCCLUSION_QUERY;
            else
                occlusion_query_ = id;
        }
        // The answer lags one frame behind its query.
        if (samples != -1)
            return samples > 0;
    }
    if (context && !(ri.planeMask & RenderInfo_t::kInside)) {
        // Just the result 1 hides the entity; an undetermined test leaves it visible.
        if (volume->CheckAgainstFrustum(context->frustum, &world, &ri.planeMask) == 1)
            return false;
        ri.planeMask |= RenderInfo_t::kInside;
    }
    if (auto* checker = static_cast<XoVisibilityChecker*>(FindExtraData(XoVisibilityChecker::_ID)))
        if (!checker->IsVisible(this, ri))
            return false;
    if (hints_ & HINT_DRAW_BOUNDING_VOLUME)
        volume->Render(ri);
    return true;
}

// True means that the entity stays a candidate for the pick, not that it was hit.
bool XoEntity::CheckWithRay(DTreePicker& picker, const Line3& line)
{
    if (!(flags_ & KB_VISUAL))
        return false;
    if ((flags_ & MB_HIDDEN) && !picker.includeHidden)
        return false;
    if (hints_ & HINT_NO_PICK)
        return false;
    // Refreshes this level alone, so the picker must already have updated the parents.
    if (picker.updateWorldSpace)
        UpdateMyWorldSpace();
    if (!picker.testBoundingVolumes || !(hints_ & HINT_BOUNDING_VOLUME) || !bounding_[KIND_VISUAL])
        return true;
    float t = 0.0f;
    const intersect_t r = bounding_[KIND_VISUAL]->CheckWithRay(line, t, &GetWorldTransform());
    // 1 is a clear miss. 3 comes with a usable distance, and any other result keeps the candidate.
    if (r == 1)
        return false;
    if (r != 3)
        return true;
    // Drops volumes behind the start of the ray or beyond the best hit so far: with a best
    // distance of 10, t = 12 is out.
    return t >= 0.0f && t <= picker.bestDistance;
}

// ---- attachments --------------------------------------------------------------

void XoEntity::SetController(XoEntityController* controller)
{
    _Touch();
    if (controller == controller_.get())
        return;
    // The old controller is held while it is detached, since clearing the member may release the
    // last reference to it.
    StrongPtr<XoEntityController> old(controller_.get());
    controller_ = nullptr;
    if (old)
        old->SetObject(nullptr);
    // The member is set before SetObject, so a controller that looks back at the entity finds
    // itself attached.
    controller_ = controller;
    if (controller)
        controller->SetObject(this);
}

XoMotionSensor* XoEntity::RequestMotionSensor()
{
    // Made at the first request, and again if the stored reference has become empty.
    if (!sensor_.get())
        sensor_ = new XoMotionSensor(this);
    return sensor_.get();
}

// The service must see the entity leave with its old shape and enter with its new one, so Remove
// runs before the assignment and Add after it. Without a service just the member changes.
void XoEntity::SetCollisionVolume(XoShape* shape)
{
    if (shape == collision_volume_.get())
        return;
    _WatchedChanged();
    XoCollisionManager* collision = FoundCollisionService();
    if (collision && collision_volume_)
        collision->Remove(this);
    collision_volume_ = shape;
    if (collision && shape)
        collision->Add(this, 0, -1);
}

// ---- stored form --------------------------------------------------------------

bool XoEntity::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoProcess::WriteToStream(stream, flags);
    // The flags choose the content: 8 writes the parent object, 4 the attached objects, and 2 the
    // entity's own chunks, which name other objects by reference.
    if (flags & 8)
        stream->WriteObject(parent_);
    if (flags & 4) {
        stream->WriteObject(render_state_.get());
        stream->WriteObject(controller_.get());
        stream->WriteObject(collision_volume_.get());
    }
    if (flags & WRITE_BOUNDING_VOLUMES)
        for (const StrongPtr<XoShape>& slot : bounding_)
            stream->WriteObject(slot.get());
    if (flags & 2) {
        if (!stream->StartChunk(kEntityInfo4Chunk, "Entity Info4"))
            return false;
        stream->WriteInt(occlusion_query_);
        stream->WriteReference(collision_volume_.get());
        for (const StrongPtr<XoShape>& slot : bounding_)
            stream->WriteReference(slot.get());
        stream->EndChunk();
    }
    if (flags & (2 | WRITE_TRANSFORM_POSITION | WRITE_TRANSFORM_ROTATION | WRITE_TRANSFORM_DEFORM)) {
        // The low bits carry the locks, and 0x10, 0x20 and 0x40 select position, rotation and
        // deformation. Flag 2 selects all three; the single flags allow a chunk with, say, just
        // the position.
        uint32_t mask = hints_ & HINT_LOCKS;
        if (flags & WRITE_TRANSFORM_POSITION)
            mask |= 0x10;
        if (flags & WRITE_TRANSFORM_ROTATION)
            mask |= 0x20;
        if (flags & WRITE_TRANSFORM_DEFORM)
            mask |= 0x40;
        if (flags & 2)
            mask |= 0x70;
        if (!stream->StartChunk(kEntityTransformChunk, "Entity Transform"))
            return false;
        stream->WriteTransform(transform_, mask);
        stream->EndChunk();
    }
    if (flags & 2) {
        if (!stream->StartChunk(kEntityInfoChunk, "Entity Info"))
            return false;
        stream->WriteReference(parent_);
        stream->WriteReference(controller_.get());
        uint32_t word = hints_ & ~HINT_PROTECTED;
        // These two bits record that a controller and a parent existed, so a reader can tell none
        // from one that could not be resolved.
        if (controller_)
            word |= 0x200;
        if (parent_)
            word |= 0x100;
        stream->WriteInt(static_cast<int32_t>(word));
        stream->EndChunk();
    }
    return true;
}

// Fills the first n slots and leaves the rest as they are; n must not exceed KIND_COUNT.
void XoEntity::ReadBoundingVolumes(XoStream* stream, int n)
{
    _Touch();
    for (int k = 0; k < n; ++k)
        bounding_[k] = zeph_cast<XoShape>(stream->ReadReference());
}

// The older form detaches the entity when the parent bit is clear; otherwise a missing parent
// leaves it where it is. A controller is removed when its bit is clear, but kept when the bit is
// set and the reference gave nothing.
void XoEntity::ApplyParentAndController(XoStreamed* parent, XoStreamed* controller, uint32_t word, bool legacy)
{
    if (legacy && !(word & 0x100))
        SetParent(nullptr);
    else if (auto* group = zeph_cast<XoGroup>(parent))
        SetParent(group);
    if (auto* c = zeph_cast<XoEntityController>(controller))
        SetController(c);
    else if (!(word & 0x200))
        SetController(nullptr);
}

// A chunk that is too short is reported as handled, and its values are not read.
bool XoEntity::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    _Touch();
    switch (chunk_id) {
    case kEntityInfoChunk: {
        if (!_ChunkHolds(stream, 12))
            return true;
        XoStreamed* parent = stream->ReadReference();
        XoStreamed* controller = stream->ReadReference();
        const auto word = static_cast<uint32_t>(stream->ReadInt());
        // The locks come from the transform chunk, so those already set are kept and the ones in
        // this word ignored.
        hints_ = (word & ~HINT_LOCKS) | (hints_ & HINT_LOCKS);
        ApplyParentAndController(parent, controller, word, false);
        return true;
    }
    case kLegacyInfo9Chunk:
    case kEntityInfo4Chunk:
    case kLegacyInfo11Chunk: {
        // The sizes follow from 4 bytes per entry: 40 is the current form, the oldest adds a
        // render state in front for 44, and the one without the query id has 36.
        const int64_t size = chunk_id == kLegacyInfo11Chunk ? 36 : 40;
        if (!_ChunkHolds(stream, chunk_id == kLegacyInfo9Chunk ? 44 : size))
            return true;
        if (chunk_id == kLegacyInfo9Chunk)
            render_state_ = zeph_cast<XoRenderState>(stream->ReadReference());
        if (chunk_id != kLegacyInfo11Chunk)
            occlusion_query_ = stream->ReadInt();
        SetCollisionVolume(zeph_cast<XoShape>(stream->ReadReference()));
        ReadBoundingVolumes(stream, KIND_COUNT);
        return true;
    }
    case kLegacyInfo12Chunk:
        if (!_ChunkHolds(stream, 8))
            return true;
        SetCollisionVolume(zeph_cast<XoShape>(stream->ReadReference()));
        // This form stored a single bounding volume, so the other slots keep what they have.
        ReadBoundingVolumes(stream, 1);
        return true;
    case kEntityTransformChunk: {
        if (!_ChunkHolds(stream, 4))
            return true;
        const uint32_t mask = stream->ReadTransform(transform_);
        // The bits are set directly and not through SetTransformLock, because the stored values
        // already match these locks and must not be converted.
        hints_ = (hints_ & ~HINT_LOCKS) | (mask & HINT_LOCKS);
        return true;
    }
    case kLegacyInfo14Chunk: {
        if (!_ChunkHolds(stream, 12))
            return true;
        XoStreamed* parent = stream->ReadReference();
        XoStreamed* controller = stream->ReadReference();
        const auto word = static_cast<uint32_t>(stream->ReadInt());
        // One word holds hints and flags here: 0x00050103 gives the hint byte 0x03, the upper flag
        // half 0x0005, a parent (0x100) and no controller (0x200 clear).
        hints_ = (hints_ & ~0xFFu) | (word & 0xFFu);
        _ReplaceFlagsWord((word & 0xFFFF0000u) | (flags_ & 0xFFFFu));
        if ((hints_ & HINT_COLLISION) && collision_volume_) {
            if (XoCollisionManager* collision = FoundCollisionService()) {
                // Registers the entity afresh, so that the service takes it in under the hints and
                // flags just read.
                collision->Remove(this);
                collision->Add(this, 0, -1);
            }
        }
        ApplyParentAndController(parent, controller, word, true);
        return true;
    }
    default:
        return XoProcess::ProcessChunk(stream, chunk_id);
    }
}
