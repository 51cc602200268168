// The plug-in functions of the global interface. Loading gets (creates) the
// plug-in manager; the counts only find one that runs. Each answers null or
// 0 when its manager cannot be obtained.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

class XoPlugInLib;

ZEPH_C_EXPORT XoPlugInLib* zeph_LoadPlugIn(const char* name);
ZEPH_C_EXPORT int32_t zeph_LoadAllPlugIns(const char* path);
ZEPH_C_EXPORT int32_t zeph_GetPlugInCount();
ZEPH_C_EXPORT XoPlugInLib* zeph_GetPlugInLib(int32_t index);
