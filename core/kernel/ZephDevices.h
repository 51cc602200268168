// The device functions of the global interface. Obtaining gets (creates) the
// device service; sharing and releasing only reach one that exists. Each
// does nothing and answers null or false without a device service.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

class XoDevice;

ZEPH_EXPORT XoDevice* zeph_ObtainDevice(uint32_t class_id, bool share);
ZEPH_EXPORT XoDevice* zeph_ObtainDevice(uint32_t class_id, int32_t unit, bool share);
ZEPH_EXPORT XoDevice* zeph_ObtainDeviceByName(const char* class_name, bool share);
ZEPH_EXPORT XoDevice* zeph_ObtainDeviceByName(const char* class_name, int32_t unit, bool share);
ZEPH_C_EXPORT bool zeph_ShareDevice(XoDevice* device);
ZEPH_C_EXPORT void zeph_ReleaseDevice(XoDevice* device);
