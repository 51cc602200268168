// The class functions of the global interface: each forwards to the class
// manager (got, and created with the service manager, on first use).
#pragma once

#include <cstdint>

#include "core/object/Export.h"
#include "core/types/String.h"

class ClassDesc;
class XoBasic;

ZEPH_C_EXPORT void zeph_RegisterClass(ClassDesc* cd);
ZEPH_C_EXPORT void zeph_UnregisterClass(ClassDesc* cd);
ZEPH_C_EXPORT ClassDesc* zeph_FindClassDesc(uint32_t class_id);
ZEPH_C_EXPORT ClassDesc* zeph_FindClassDescByName(const char* name);
ZEPH_C_EXPORT ClassDesc* zeph_FindClassDescByNameIC(const char* name);
ZEPH_C_EXPORT XoBasic* zeph_CreateClass(uint32_t class_id);
ZEPH_C_EXPORT XoBasic* zeph_CreateClassByName(const char* name);
ZEPH_C_EXPORT XoBasic* zeph_CreateClassByNameIC(const char* name);
ZEPH_C_EXPORT int32_t zeph_GetClassDescCount();
ZEPH_C_EXPORT ClassDesc* zeph_GetClassDescNo(int32_t index);
// String is a plain fixed buffer, returned like any C struct.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
ZEPH_C_EXPORT zephTypes::String zeph_GetClassName(uint32_t class_id);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
ZEPH_C_EXPORT uint32_t zeph_GetClassID(const char* name);
