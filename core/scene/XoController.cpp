#include "core/scene/XoController.h"

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoController, XoNamed, "Abstract controller", "zeph")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoEntityController, XoController, "Entity controller", "zeph")

// ---- XoController -------------------------------------------------------------

bool XoController::Enable()
{
    if (enabled_)
        return true;
    if (!DoEnable())
        return false;
    enabled_ = true;
    return true;
}

void XoController::Disable()
{
    if (!enabled_)
        return;
    DoDisable();
    enabled_ = false;
}

void XoController::ApplyEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    if (enabled) {
        enabled_ = DoEnable();
    } else {
        DoDisable();
        enabled_ = false;
    }
}

void XoController::DoAddProperties()
{
    XoNamed::DoAddProperties();
    AddPropertyRO("Enabled")->_Set(static_cast<const bool&>(enabled_));
}

bool XoController::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoNamed::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kEnabledChunk, "Controller Enabled"))
        return false;
    stream->WriteByte(enabled_ ? 1 : 0);
    stream->EndChunk();
    return true;
}

bool XoController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kEnabledChunk)
        return XoNamed::ProcessChunk(stream, chunk_id);
    const int32_t byte = stream->ReadByte();
    if (byte >= 0)
        ApplyEnabled(byte != 0);
    return true;
}

// ---- XoEntityController --------------------------------------------------------

namespace {
// Collision actions need the collision service, which the system does not
// supply itself: without one the registration is skipped.
void Register(XoEntity* entity, bool add, bool report)
{
    XoCollisionManager* collision = nullptr;
    if (report) {
        ServicePtr<XoCollisionManager> service;
        collision = service.get();
        if (collision)
            add ? collision->Add(entity, 1, -1) : collision->Remove(entity);
        return;
    }
    collision = zeph_cast<XoCollisionManager>(zeph_GetService(&XoCollisionManager::_CD));
    if (collision)
        add ? collision->Add(entity, 1, -1) : collision->Remove(entity);
}
} // namespace

void XoEntityController::SetObject(XoEntity* e)
{
    if (e == entity_)
        return;
    StrongPtr<XoEntityController> self(this);
    StrongPtr<XoEntity> old(entity_);
    if (old) {
        if (action_ != CA_NONE)
            Register(old, false, true);
        old->SetController(nullptr);
    }
    entity_ = e;
    if (e) {
        if (action_ != CA_NONE)
            Register(e, true, true);
        e->SetController(this);
    } else if (IsEnabled()) {
        DoDisable();
        SetEnabledFlag(false);
    }
}

void XoEntityController::SetCollisionAction(CollisionAction_t action)
{
    if (action == action_)
        return;
    action_ = action;
    if (entity_)
        Register(entity_, action != CA_NONE, false);
}

void XoEntityController::OnCollision(XoEntity*, zephTypes::Vector3*, zephTypes::Vector3*)
{
    switch (action_) {
    case CA_ENABLE:
        if (!IsEnabled())
            SetEnabledFlag(DoEnable());
        break;
    case CA_DISABLE:
        if (IsEnabled()) {
            DoDisable();
            SetEnabledFlag(false);
        }
        break;
    case CA_TOGGLE:
        if (!IsEnabled()) {
            Enable();
        } else {
            DoDisable();
            SetEnabledFlag(false);
        }
        break;
    case CA_REMOVE:
        if (entity_)
            entity_->SetParent(nullptr);
        break;
    default:
        break;
    }
}

void XoEntityController::UpdateBoundingVolume(int32_t ms)
{
    if (entity_ && entity_->GetParent())
        entity_->GetParent()->UpdateBoundingVolume(entity_, static_cast<float>(ms) * 0.001f);
}

void XoEntityController::DoAddProperties()
{
    XoController::DoAddProperties();
    AddPropertyRO("Entity")->_Set(entity_);
    AddProperty("CollisionAction")->_Set(action_);
}

bool XoEntityController::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoController::WriteToStream(stream, flags);
    if (flags & 4)
        stream->WriteObject(entity_);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kInfoChunk, "EntityController Info"))
        return false;
    stream->WriteReference(entity_);
    stream->WriteInt(action_);
    stream->WriteByte(IsEnabled() ? 1 : 0);
    stream->EndChunk();
    return true;
}

bool XoEntityController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kInfoChunk)
        return XoController::ProcessChunk(stream, chunk_id);
    XoStreamed* entity = stream->ReadReference();
    const int32_t action = stream->ReadInt();
    const int32_t enabled = stream->ReadByte();
    SetObject(zeph_cast<XoEntity>(entity));
    SetCollisionAction(static_cast<CollisionAction_t>(action));
    if (enabled >= 0)
        ApplyEnabled(enabled != 0);
    return true;
}
