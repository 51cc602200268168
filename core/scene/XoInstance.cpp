/*
 * Runs another entity's process pass under the instance's own world transform and keeps the
 * instance's kinds in step with that entity's. SetTarget is the one place that changes target_, so
 * the held reference and the aggregator subscription go together; the copy constructor and
 * ProcessChunk go through it too. While subscribed, the instance learns of kind changes in
 * OnMessage.
 */
#include "core/scene/XoInstance.h"

#include "core/kernel/ZephErrors.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_CLASS(XoInstance, XoEntity, "Instance", "zeph 3D")

XoInstance::XoInstance(const char* name, XoGroup* parent) : XoEntity(name, parent) {}

XoInstance::XoInstance(const XoInstance& src) : XoEntity(src) { SetTarget(src.target_.get()); }

XoInstance::~XoInstance()
{
    // The target may outlive the instance, so the subscription must end here.
    if (target_)
        target_->RemoveAggregator(this);
}

void XoInstance::SetTarget(XoEntity* target)
{
    if (target == target_.get())
        return;
    // Only the parent chain is searched; loops through other instances' targets are caught by
    // processing_ in Process. A refusal keeps the old target.
    for (const XoEntity* e = this; e && target; e = e->GetParent()) {
        if (e == target) {
            zeph_Error("Instance target holds the instance itself: target refused", this);
            return;
        }
    }
    // Unsubscribing comes first, because the assignment drops a reference that may be the last one
    // on the old target.
    if (target_)
        target_->RemoveAggregator(this);
    target_ = target;
    if (target) {
        target->AddAggregator(this);
        _SetKind(target->GetKindBits());
    }
}

void XoInstance::Process(ProcessInfo_t& pi)
{
    if (!_ProcessWhat(pi.mask) || !target_)
        return;
    if (processing_) {
        // Instances that reach each other through their targets.
        if (!reported_) {
            reported_ = true;
            zeph_Error("Instance reached again through its own target: not drawn there", this);
        }
        return;
    }
    UpdateMyWorldSpace(pi.parentWorld);
    pi.parentWorld = &GetWorldTransform();
    // The target may lose its last other holder while it is processed.
    StrongPtr<XoEntity> target(target_);
    processing_ = true;
    target->Process(pi);
    processing_ = false;
}

void XoInstance::OnMessage(int32_t msg, void* data)
{
    if (msg == MSG_KINDS_CHANGED) {
        if (data && data == static_cast<void*>(target_.get()))
            _SetKind(target_->GetKindBits());
        return;
    }
    XoEntity::OnMessage(msg, data);
}

void XoInstance::DoAddProperties()
{
    XoEntity::DoAddProperties();
    AddPropertyRO("Target", &XoInstance::_CD)->SetConst(&target_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoInstance::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEntity::WriteToStream(stream, flags);
    if (flags & 1)
        stream->WriteObject(target_.get());
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kTargetChunk, "Instance Target"))
        return false;
    stream->WriteReference(target_.get());
    stream->EndChunk();
    return true;
}

bool XoInstance::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kTargetChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    // When _ChunkHolds says no, the target stays and the chunk still counts as handled.
    if (_ChunkHolds(stream, 4))
        SetTarget(zeph_cast<XoEntity>(stream->ReadReference()));
    return true;
}
