// The device service: devices are obtained from it by class (a given unit or
// any, shared or exclusive), shared and returned. It creates a device only
// when no suitable one exists, keeps every device it made for its own life,
// counts the holders of each and stops them all when it stops.
// DefDeviceManager is the default implementation.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"
#include "core/types/Array.h"

class XoDevice;

ZEPH_CLASS_DESC(XoDeviceManager)

class ZEPH_EXPORT XoDeviceManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoDeviceManager)

    // Told of every device that registers with its service.
    virtual void RegisterDevice(XoDevice* device) = 0;
    virtual int32_t GetDeviceCount() = 0;
    // Null outside the list.
    virtual XoDevice* GetDevice(int32_t index) = 0;
    // A started device of the class (or a derived one): unit -1 takes any;
    // share false asks for exclusive use. Null when none can be started.
    virtual XoDevice* ObtainDevice(uint32_t class_id, int32_t unit, bool share) = 0;
    virtual XoDevice* ObtainDevice(uint32_t class_id, bool share) = 0;
    // The class looked up by name without case.
    virtual XoDevice* ObtainDeviceByName(const char* class_name, int32_t unit, bool share) = 0;
    virtual XoDevice* ObtainDeviceByName(const char* class_name, bool share) = 0;
    // Adds a holder to a device the service handed out.
    virtual bool ShareDevice(XoDevice* device) = 0;
    // Removes a holder.
    virtual void ReleaseDevice(XoDevice* device) = 0;
    // One device of every device class that has none yet.
    virtual void CreateAllDevices() = 0;
};
