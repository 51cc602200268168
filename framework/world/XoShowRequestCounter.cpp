/*
 * Keeps a list of requesters without duplicates and subscribes to each non-null one as it is
 * added, so that its deletion arrives in OnDelete. The destructor ends the subscriptions still
 * open.
 */
#include "framework/world/XoShowRequestCounter.h"

#include "core/scene/XoEntity.h"
#include "framework/HxCore.h"

HXCORE_IMPLEMENT_CLASS_EX(XoShowRequestCounter, XoExtraData, "Show request counter", "Skylume", true, world)

XoShowRequestCounter::~XoShowRequestCounter()
{
    for (XoEntity* requester : requesters_)
        if (requester)
            requester->RemoveSubscriber(this);
}

bool XoShowRequestCounter::AddRequest(XoEntity* requester)
{
    if (requesters_.Find(requester) >= 0)
        return false;
    requesters_.Add(requester);
    if (requester)
        requester->AddSubscriber(this);
    return true;
}

void XoShowRequestCounter::Withdraw(XoEntity* requester)
{
    const int32_t i = requesters_.Find(requester);
    if (i >= 0) {
        requesters_.RemoveAt(i);
        if (requester)
            requester->RemoveSubscriber(this);
    }
    // This is tested even when the requester was not listed, so a withdrawal on an empty list also
    // hides.
    if (requesters_.Count() == 0 && entity_)
        entity_->Hide();
}

void XoShowRequestCounter::OnDelete(XoAggregated* object)
{
    const int32_t i = requesters_.Find(static_cast<XoEntity*>(object));
    if (i >= 0) {
        // The requester drops its own list entry as it goes.
        requesters_.RemoveAt(i);
        // Hide is left out when the entity is itself the object being deleted.
        if (requesters_.Count() == 0 && entity_ && static_cast<XoAggregated*>(entity_) != object)
            entity_->Hide();
    }
    XoExtraData::OnDelete(object);
}
