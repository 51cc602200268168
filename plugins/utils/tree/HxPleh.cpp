/*
 * Lets an entity be processed from a second place in a tree. SetEntity copies what the tree needs
 * to place and cull the pleh and registers it as the target's aggregator; Process then forwards to
 * the target itself. The target pointer is uncounted, so OnDelete has to clear it before the pleh
 * goes.
 */
#include "plugins/utils/tree/HxPleh.h"

#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoGroup.h"

ZEPHUTILS_IMPLEMENT_CLASS(HxPleh, XoEntity, "Pleh", "zephUtils")

HxPleh::~HxPleh()
{
    if (target_)
        target_->RemoveAggregator(this);
}

void HxPleh::SetEntity(XoEntity* target)
{
    if (!target || (target_ && target_ != target))
        return;
    // Read before target_ is set, so that renewing the same target does not register the pleh
    // twice.
    const bool fresh = target_ == nullptr;
    target_ = target;

    // Detaching may drop the last counted reference to the pleh or its parent; both are held until
    // it is attached again.
    StrongPtr<XoEntity> hold(this);
    XoGroup* parent = GetParent();
    StrongPtr<XoGroup> keep_parent(parent);
    SetParent(nullptr);
    target->UpdateWorldSpace();
    GetTransformRef() = target->GetWorldTransform();
    _SetKind(target->GetFlags() & PF_KIND_BITS);
    UseBoundingVolume(target->GetBoundingVolume(KIND_VISUAL), KIND_VISUAL);
    ChangeParent(parent);
    const char* name = target->GetOwnName();
    SetName(name && *name ? name : nullptr);
    if (fresh)
        target->AddAggregator(this);
}

void HxPleh::Process(ProcessInfo_t& pi)
{
    XoEntity* target = target_;
    if (!target || target->IsHidden())
        return;
    if (!(target->GetHints() & HINT_COLLISION))
        if (XoGroup* parent = target->GetParent())
            parent->UpdateWorldSpace();

    // The target's real ancestors' own render states, from the root down.
    std::vector<XoRenderState*> states;
    // Collected from the nearest ancestor up, then pushed in reverse, so the nearest one's state
    // goes on last.
    for (XoGroup* g = target->GetParent(); g; g = g->GetParent())
        if (XoRenderState* state = g->GetRenderState())
            states.push_back(state);
    int32_t pushed = 0;
    XoRenderState* accumulator = pi.renderState;
    if (accumulator) {
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            pushed += accumulator->Push(*it);
        if (pushed > 0)
            accumulator->Invalidate();
    }

    pi.mask |= PF_PROCESS_POINT;
    target->Process(pi);
    // Exactly as many states are popped as Push reported, which leaves the caller's accumulator as
    // it was.
    if (accumulator && pushed > 0) {
        accumulator->Pop(pushed);
        accumulator->Invalidate();
    }
}

void HxPleh::OnDelete(XoAggregated* object)
{
    XoEntity::OnDelete(object);
    if (object != target_)
        return;
    // Cleared first, so that the destructor does not call back into the target being deleted.
    target_ = nullptr;
    // May delete this pleh: nothing of it is touched afterwards.
    RemoveFromWorld(0);
}
