/*
 * Keeps the list of objects that point at this one, and tells them when it goes away or has a
 * message for them. Delete marks the object, empties the list through the entries' OnDelete, and
 * leaves the service if registered, all before destruction. MakeRef enters two objects in each
 * other's lists, so that when one is deleted the other forgets it.
 */
#include "core/object/XoAggregated.h"

#include "core/kernel/ZephNetwork.h"

ZEPH_IMPLEMENT_CLASS(XoAggregated, XoStreamed, "Native aggregation", "zeph Core")

void XoAggregated::RemoveAllOf(const XoBasic* object)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < aggregators_.Count(); ++i)
        if (aggregators_[i] != object)
            aggregators_[kept++] = aggregators_[i];
    aggregators_.SetCount(kept);
}

XoAggregated::~XoAggregated()
{
    // An object destroyed without Delete (a member or a local) still tells
    // the objects that point at it.
    if (aggregators_.Count() > 0) {
        // Destructors of derived classes have already run, so a handler can recognise the object
        // by its address but not use its derived parts.
        MarkDeleting();
        TellAggregators();
    }
}

void XoAggregated::Delete()
{
    MarkDeleting();
    TellAggregators();
    if (registered_) {
        // Held so that a reference dropped inside the hook is not the last one.
        AddRef();
        registered_ = !DoUnregisterWithService();
        RemoveRef();
    }
    if (ClassDesc* cd = GetCD())
        cd->Delete(this);
    delete this;
}

void XoAggregated::TellAggregators()
{
    while (aggregators_.Count() > 0) {
        XoBasic* first = aggregators_[0];
        if (first) {
            try {
                first->OnDelete(this);
            } catch (...) {
                // A failing handler must not stop the deletion.
            }
        }
        // Takes out every entry of first, even if its handler did nothing or threw, so the loop
        // moves on: with A, B, A in the list, A is told once, then B. Only the address is
        // compared; first may itself be gone by now.
        RemoveAllOf(first);
    }
}

void XoAggregated::OnDelete(XoAggregated* object) { RemoveAllOf(object); }

uint32_t XoAggregated::GetSizeEstimate() const
{
    return XoStreamed::GetSizeEstimate() + 4u * static_cast<uint32_t>(aggregators_.Capacity());
}

XoBrowseInfo* XoAggregated::CreateBrowseInfo(XoBrowseInfo*, int32_t) { return nullptr; }
void XoAggregated::OnMessage(int32_t, void*) {}
bool XoAggregated::DoRegisterWithService() { return false; }
bool XoAggregated::DoUnregisterWithService() { return false; }

XoBasic* XoAggregated::FindAggregator(ClassDesc* cd) const
{
    for (XoBasic* entry : aggregators_)
        if (entry && entry->GetCD()->IsKindOf(cd))
            return entry;
    return nullptr;
}

void XoAggregated::MakeRef(XoAggregated* other)
{
    if (!other)
        return;
    AddAggregator(other);
    other->AddAggregator(this);
}

void XoAggregated::BreakRef(XoAggregated* other)
{
    if (!other)
        return;
    RemoveAggregator(other);
    other->RemoveAggregator(this);
}

void XoAggregated::NotifySubscribers(int32_t msg, void* data)
{
    // By index: a handler may append subscribers while we walk.
    for (int32_t i = 0; i < aggregators_.Count(); ++i) {
        XoBasic* entry = aggregators_[i];
        // Entries of other classes have no OnMessage; a SafeArray, for one, reports XoBasic's
        // class and is passed over.
        if (entry && entry->GetCD()->IsKindOfID(XoAggregated::_ID))
            static_cast<XoAggregated*>(entry)->OnMessage(msg, data);
    }
}

void XoAggregated::BroadcastMessage(int32_t msg, int32_t value)
{
    if (HasNetID())
        zeph_SendNetworkMessage(GetNetID(), msg, value);
}

void XoAggregated::BroadcastData(int32_t msg, const void* data, int32_t size)
{
    if (HasNetID())
        zeph_SendNetworkData(GetNetID(), msg, data, size);
}

bool XoAggregated::RegisterWithService()
{
    // An object already registered also gives false, so false does not mean that it is
    // unregistered.
    if (registered_)
        return false;
    registered_ = DoRegisterWithService();
    return registered_;
}

bool XoAggregated::UnregisterWithService()
{
    if (!registered_)
        return false;
    AddRef();
    // Kept in a local because the RemoveRef below may delete the object, after which no member can
    // be read.
    const bool done = DoUnregisterWithService();
    registered_ = !done;
    RemoveRef();
    return done;
}
