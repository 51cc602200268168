/*
 * Keeps extra data items in a singly linked chain that can be searched by class, extended, cut and
 * streamed. Links are set through SetNext, which refuses loops, or shortened by Remove. In a
 * stream the next item is written first and the item's own chunk then refers to it; reading
 * restores the link from that reference.
 */
#include "core/object/XoExtraData.h"

#include "core/kernel/ZephErrors.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoExtraData, XoStreamed, "Extra data abstract", "zeph")

XoExtraData* XoExtraData::GetNext(ClassDesc* cd) const
{
    for (XoExtraData* item = next_.get(); item; item = item->next_.get())
        if (item->GetCD()->IsKindOf(cd))
            return item;
    return nullptr;
}

// The search starts after this item, so a caller that also wants this one must test it first.
XoExtraData* XoExtraData::GetNext(uint32_t id) const
{
    for (XoExtraData* item = next_.get(); item; item = item->next_.get())
        if (item->GetCD()->IsKindOfID(id))
            return item;
    return nullptr;
}

bool XoExtraData::Leads(const XoExtraData* item) const
{
    for (const XoExtraData* x = this; x; x = x->next_.get())
        if (x == item)
            return true;
    return false;
}

bool XoExtraData::SetNext(XoExtraData* item)
{
    // A chain that led back here would make every walk along it endless
    // and keep its items alive for ever.
    if (item && item->Leads(this))
        return false;
    next_ = item;
    return true;
}

bool XoExtraData::Append(XoExtraData* item)
{
    XoExtraData* last = this;
    while (last->next_)
        last = last->next_.get();
    // If the item is already in the chain, it leads to `last` and SetNext refuses it. A null item
    // changes nothing and gives true.
    return last->SetNext(item);
}

bool XoExtraData::Remove(XoExtraData* item)
{
    for (XoExtraData* prev = this; prev->next_; prev = prev->next_.get()) {
        if (prev->next_.get() == item) {
            // With A, B, C chained, removing B links A to C, while B keeps its own link to C.
            // Dropping this link's reference may delete the item, so a caller that still needs it
            // must hold one.
            prev->next_ = item->next_.get();
            return true;
        }
    }
    return false;
}

bool XoExtraData::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoStreamed::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (next_)
        stream->WriteObject(next_.get());
    if (!stream->StartChunk(_ID, "Extra data"))
        return false;
    stream->WriteReference(next_.get());
    return stream->EndChunk();
}

bool XoExtraData::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoStreamed::ProcessChunk(stream, chunk_id);
    XoStreamed* ref = stream->ReadReference();
    // Only extra data can follow; anything else ends the chain here.
    XoExtraData* next = (ref && ref->GetCD()->IsKindOfID(_ID)) ? static_cast<XoExtraData*>(ref) : nullptr;
    if (!SetNext(next)) {
        zeph_Error("Extra data chain leads back to itself", this);
        // A refused SetNext leaves the old link in place, so it is cleared here to end the chain.
        next_ = nullptr;
    }
    return true;
}
