/*
 * Deletes objects through their class descriptor, answers type queries from it, drops references
 * and links weak pointers to their pointees. When a count reaches zero, RemoveRef calls Delete,
 * which runs the descriptor's part and then frees the object. Weak pointers enter and leave the
 * pointee's aggregator list through Join and Leave.
 */
#include "core/object/XoBasic.h"

#include "core/object/XoAggregated.h"

ZEPH_IMPLEMENT_DESC(XoBasic, nullptr, "Runtime Type Identification", "zeph Core", true,
                    &CR_Brix::instance, ZEPH_CORE_BUILD, nullptr)
ZEPH_IMPLEMENT_CLASS(XoReferenced, XoBasic, "Reference Counting", "zeph Core")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoBasicPtr, XoBasic, "Basic Safe Pointer", "zeph Core")

void XoBasic::Delete()
{
    if (ClassDesc* cd = GetCD())
        cd->Delete(this);
    delete this;
}

void XoBasic::OnDelete(XoAggregated*) {}

bool XoBasic::QueryInterface(uint32_t id, void** out)
{
    const bool yes = GetCD()->IsKindOfID(id);
    if (out)
        *out = yes ? this : nullptr;
    return yes;
}

uint32_t XoBasic::GetSizeEstimate() const { return GetCD()->GetSize(); }

XoBasic* XoBasic::DynamicCast(const XoBasic* object, uint32_t id)
{
    if (!object || !object->GetCD()->IsKindOfID(id))
        return nullptr;
    return const_cast<XoBasic*>(object);
}

XoBasic* XoBasic::DynamicCast(const XoBasic* object, ClassDesc* cd)
{
    if (!object || !object->GetCD()->IsKindOf(cd))
        return nullptr;
    return const_cast<XoBasic*>(object);
}

int32_t XoReferenced::RemoveRef()
{
    if (--refs_ == 0) {
        // Below zero, an AddRef and RemoveRef pair during Delete goes -64, -63, -64 and never
        // meets zero. Afterwards `refs_` may be freed memory, hence the literal 0.
        refs_ = -64;
        Delete();
        return 0;
    }
    return refs_;
}

XoBasicPtr::XoBasicPtr(XoAggregated* pointee) { Join(pointee); }

void XoBasicPtr::Join(XoAggregated* pointee)
{
    if (pointee)
        pointee->AddAggregator(this);
}

void XoBasicPtr::Leave(XoAggregated* pointee)
{
    if (pointee)
        pointee->RemoveAggregator(this);
}

// Only the lists change here; the caller has to store the returned pointer itself.
XoAggregated* XoBasicPtr::ChangePtr(XoAggregated* before, XoAggregated* now)
{
    if (before == now)
        return now;
    Leave(before);
    Join(now);
    return now;
}
