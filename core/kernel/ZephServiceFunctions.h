// The property-page and memory functions of the global interface. Both
// services have interfaces only: the functions work when a plug-in supplies
// an implementation.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

class XoBasic;

// False without a property-page service.
ZEPH_C_EXPORT bool zeph_ShowPropertyPage(XoBasic* object, bool show);
ZEPH_C_EXPORT void* zeph_Alloc(uint32_t size);
ZEPH_C_EXPORT void zeph_Free(void* block);
