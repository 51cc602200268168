// The update and message functions of the global interface: each forwards
// to the update service (got, and created with the service manager, on first
// use). Scheduling does nothing without an update service.
#pragma once

#include <cstdint>

#include "core/kernel/XoUpdateManager.h"

ZEPH_C_EXPORT void zeph_AddUpdate(XoAggregated* object, UpdateCallback callback, int32_t interval, int32_t count);
ZEPH_C_EXPORT void zeph_RemoveUpdate(XoAggregated* object, UpdateCallback callback);
ZEPH_C_EXPORT void zeph_ChangeUpdateTime(XoAggregated* object, UpdateCallback callback, int32_t interval);
ZEPH_C_EXPORT void zeph_AddMsg(XoAggregated* object, int32_t msg, const void* data, int32_t delay, int32_t count);
ZEPH_C_EXPORT void zeph_RemoveMsg(XoAggregated* object, int32_t msg);
