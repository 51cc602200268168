// Root of the object model: XoBasic (type information, deletion) and
// XoReferenced (the reference count that owns almost every toolkit object),
// plus XoBasicPtr, the base of the weak pointers.
#pragma once

#include <cstdint>

#include "core/object/ClassDesc.h"

class XoAggregated;

ZEPH_CLASS_DESC(XoBasic)

class ZEPH_EXPORT XoBasic {
public:
    static constexpr uint32_t _ID = zeph::ClassId("XoBasic");
    static CD_XoBasic _CD;

    XoBasic() = default;
    // References, aggregators and registrations are never copied.
    XoBasic(const XoBasic&) {}
    XoBasic& operator=(const XoBasic&) { return *this; }

    virtual ClassDesc* GetCD() const { return &_CD; }
    virtual ~XoBasic() = default;
    // Tells the descriptor, then destroys and frees the object.
    virtual void Delete();
    // Called when an object whose aggregator list holds this one is deleted.
    virtual void OnDelete(XoAggregated* object);
    // Whether the class or an ancestor has the id; `out` gets the object or null.
    virtual bool QueryInterface(uint32_t id, void** out);
    virtual uint32_t GetSizeEstimate() const;

    // The object when its class is (or derives from) the given one, else null.
    // Null-safe: a null object gives null.
    static XoBasic* DynamicCast(const XoBasic* object, uint32_t id);
    static XoBasic* DynamicCast(const XoBasic* object, ClassDesc* cd);
};

// Typed form of DynamicCast for classes declared with ZEPH_DECLARE_CLASS.
template <class T>
T* zeph_cast(const XoBasic* object)
{
    return static_cast<T*>(XoBasic::DynamicCast(object, &T::_CD));
}

// A new object of the class as a T: an object of another kind is deleted
// again, and a class that creates nothing (or none) gives null.
template <class T>
T* zeph_create(ClassDesc* cd)
{
    auto* object = cd ? static_cast<XoBasic*>(cd->Create()) : nullptr;
    T* typed = zeph_cast<T>(object);
    if (object && !typed)
        object->Delete();
    return typed;
}

ZEPH_CLASS_DESC(XoReferenced)

class ZEPH_EXPORT XoReferenced : public XoBasic {
    ZEPH_DECLARE_CLASS(XoReferenced)

    XoReferenced() = default;
    XoReferenced(const XoReferenced&) : XoBasic() {}
    XoReferenced& operator=(const XoReferenced&) { return *this; }

    // Returns the new count.
    int32_t AddRef() { return ++refs_; }
    // Returns the new count, or 0 when the object was deleted. At zero the
    // count becomes -64 for the deletion, so references taken and dropped
    // while it runs never start a second one.
    int32_t RemoveRef();
    bool _IsDeleting() const { return refs_ < 0; }
    int32_t GetRefCount() const { return refs_; }

protected:
    // Marks an object that is deleted without its count reaching zero.
    void MarkDeleting()
    {
        if (refs_ >= 0)
            refs_ = -64;
    }

private:
    int32_t refs_ = 0;
};

ZEPH_CLASS_DESC(XoBasicPtr)

// Base of the weak pointers: an object that sits in its pointee's
// aggregator list and is told (OnDelete) when the pointee goes.
class ZEPH_EXPORT XoBasicPtr : public XoBasic {
    ZEPH_DECLARE_CLASS(XoBasicPtr)

    XoBasicPtr() = default;
    explicit XoBasicPtr(XoAggregated* pointee);
    XoBasicPtr(const XoBasicPtr&) : XoBasic() {}
    XoBasicPtr& operator=(const XoBasicPtr&) { return *this; }

    virtual XoBasic* GetPtr() const = 0;

protected:
    // Leaves the old pointee's list and joins the new one's; returns `now`.
    XoAggregated* ChangePtr(XoAggregated* before, XoAggregated* now);
    void Join(XoAggregated* pointee);
    void Leave(XoAggregated* pointee);
};
