// The version functions of the global interface: each forwards to the
// version manager (got, and created with the service manager, on first use).
#pragma once

#include <cstdint>

#include "core/kernel/XoVersionManager.h"

ZEPH_C_EXPORT bool zeph_CheckVersionInfo(const VersionInfo_t& info);
ZEPH_C_EXPORT bool zeph_CheckVersionInfos(const VersionInfo_t* infos, int32_t count);
// An empty record when the index is outside the table or no version
// manager can be obtained.
ZEPH_C_EXPORT const VersionInfo_t& zeph_GetVersionInfoNo(int32_t index);
