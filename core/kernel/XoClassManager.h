// The class manager: the registry of class descriptors. It resolves class
// ids and names to descriptors, creates objects by id or name, lists derived
// classes and settles conflicts between descriptors with the same id. A
// name "plugin.Class" that is not registered makes it load that plug-in.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"
#include "core/types/Array.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(XoClassManager)

class ZEPH_EXPORT XoClassManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoClassManager)

    // Messages to the class manager's subscribers, the descriptor as data:
    // a descriptor became, or stopped being, the active class of its id.
    static constexpr int32_t kMsgClassRegistered = static_cast<int32_t>(_ID);
    static constexpr int32_t kMsgClassUnregistered = static_cast<int32_t>(_ID + 1);

    // Register or unregister the descriptor and each of its bases in turn.
    virtual void RegisterClass(ClassDesc* cd) = 0;
    virtual void UnregisterClass(ClassDesc* cd) = 0;
    virtual ClassDesc* FindClassDesc(uint32_t class_id) = 0;
    // Exact name, or "plugin.Class" (loads the plug-in when needed).
    virtual ClassDesc* FindClassDescByName(const char* name) = 0;
    // Without case; also "Xo" + name and the class description.
    virtual ClassDesc* FindClassDescByNameIC(const char* name) = 0;
    // Appends every active class that derives from the id's class (not the
    // class itself) to `out`; returns the number appended.
    virtual int32_t GetDerivedClasses(uint32_t class_id, zephTypes::ArrayPtr<ClassDesc>& out) = 0;
    // A new object, or null for unknown or abstract classes.
    virtual XoBasic* CreateClass(uint32_t class_id) = 0;
    virtual XoBasic* CreateClassByName(const char* name) = 0;
    virtual XoBasic* CreateClassByNameIC(const char* name) = 0;
    // The active descriptors.
    virtual int32_t GetClassDescCount() = 0;
    virtual ClassDesc* GetClassDescNo(int32_t index) = 0;
    // The class name, or the id as "0x%08X" when it is not registered.
    virtual zephTypes::String GetClassName(uint32_t class_id) = 0;
    // 0 when the name is not registered.
    virtual uint32_t GetClassID(const char* name) = 0;
};
