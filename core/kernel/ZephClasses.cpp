/*
 * Offers the class manager's registration, lookup and creation operations as free functions. Each
 * call converts one shared service pointer to a plain pointer, which gets the manager and creates
 * it if need be, then passes its arguments on unchanged. The pointer is tested before use, so
 * without a manager the caller sees null, 0 or a call without effect.
 */
#include "core/kernel/ZephClasses.h"

#include <type_traits>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoClassManager.h"

namespace {
ServicePtr<XoClassManager> g_classes{zeph::kCoreCache};
} // namespace

// Without a class manager each answers nothing (after the debugger line).

void zeph_RegisterClass(ClassDesc* cd)
{
    // Nothing is returned, so a registration dropped for want of a manager goes unreported to the
    // caller.
    if (XoClassManager* cm = g_classes)
        cm->RegisterClass(cd);
}

void zeph_UnregisterClass(ClassDesc* cd)
{
    if (XoClassManager* cm = g_classes)
        cm->UnregisterClass(cd);
}

ClassDesc* zeph_FindClassDesc(uint32_t class_id)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->FindClassDesc(class_id) : nullptr;
}

ClassDesc* zeph_FindClassDescByName(const char* name)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->FindClassDescByName(name) : nullptr;
}

ClassDesc* zeph_FindClassDescByNameIC(const char* name)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->FindClassDescByNameIC(name) : nullptr;
}

XoBasic* zeph_CreateClass(uint32_t class_id)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->CreateClass(class_id) : nullptr;
}

XoBasic* zeph_CreateClassByName(const char* name)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->CreateClassByName(name) : nullptr;
}

XoBasic* zeph_CreateClassByNameIC(const char* name)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->CreateClassByNameIC(name) : nullptr;
}

int32_t zeph_GetClassDescCount()
{
    XoClassManager* cm = g_classes;
    // With 0, a loop over the indices does not run when there is no manager.
    return cm ? cm->GetClassDescCount() : 0;
}

ClassDesc* zeph_GetClassDescNo(int32_t index)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->GetClassDescNo(index) : nullptr;
}

// Returned through C linkage: the string must stay a plain buffer.
static_assert(std::is_trivially_copyable_v<zephTypes::String>);

zephTypes::String zeph_GetClassName(uint32_t class_id)
{
    if (XoClassManager* cm = g_classes)
        return cm->GetClassName(class_id);
    // The id itself stands in for the name, padded to eight hex digits: 0x1A2B gives "0x00001A2B".
    return zephTypes::String::Format("0x%08X", class_id);
}

uint32_t zeph_GetClassID(const char* name)
{
    XoClassManager* cm = g_classes;
    return cm ? cm->GetClassID(name) : 0;
}
