// Data attached to a configurable object as a singly linked chain: items of
// different classes hang off one object, are found by class and travel with
// it in object streams. Each link holds one reference to the next item.
#pragma once

#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"

ZEPH_CLASS_DESC(XoExtraData)

class ZEPH_EXPORT XoExtraData : public XoStreamed {
    ZEPH_DECLARE_CLASS(XoExtraData)

    XoExtraData* GetNext() const { return next_.get(); }
    XoExtraData* GetNext(ClassDesc* cd) const;
    XoExtraData* GetNext(uint32_t id) const;
    // Hangs the item (and the items after it) after the last one of the
    // chain. False, and nothing changed, when that would close a loop (the
    // item is in the chain already).
    bool Append(XoExtraData* item);
    // Unlinks the item from the part of the chain after this one.
    bool Remove(XoExtraData* item);
    // Replaces the link to the next item; refused (false) when the item's
    // chain leads back to this one.
    bool SetNext(XoExtraData* item);
    // Whether `item` is this one or one of the items after it.
    bool Leads(const XoExtraData* item) const;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

private:
    StrongPtr<XoExtraData> next_;
};
