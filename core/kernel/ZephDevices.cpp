/*
 * Forwards device requests to the device service along two paths. Obtaining goes through a pointer
 * that may create the service, while sharing and releasing use a lookup that cannot, so giving a
 * device back never brings up a new service. The overloads without a unit pass on -1.
 */
#include "core/kernel/ZephDevices.h"

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoDeviceManager.h"

namespace {
// Obtaining creates the device service; sharing and releasing only find it.
ServicePtr<XoDeviceManager> g_devices{zeph::kCoreCache};
FindServicePtr<XoDeviceManager> g_found_devices{zeph::kCoreCache};

// Peek hands out the pointer only after Acquire has succeeded; otherwise the answer is null.
XoDeviceManager* Devices() { return g_devices.Acquire() ? g_devices.Peek() : nullptr; }

XoDeviceManager* FoundDevices()
{
    // The pointer held from obtaining is tried first and spares a lookup; if its service is not
    // started, the lookup decides.
    XoDeviceManager* held = g_devices.Peek();
    if (held && held->IsStarted())
        return held;
    return g_found_devices.Acquire() ? g_found_devices.Peek() : nullptr;
}
} // namespace

XoDevice* zeph_ObtainDevice(uint32_t class_id, bool share) { return zeph_ObtainDevice(class_id, -1, share); }

XoDevice* zeph_ObtainDevice(uint32_t class_id, int32_t unit, bool share)
{
    XoDeviceManager* devices = Devices();
    return devices ? devices->ObtainDevice(class_id, unit, share) : nullptr;
}

XoDevice* zeph_ObtainDeviceByName(const char* class_name, bool share)
{
    return zeph_ObtainDeviceByName(class_name, -1, share);
}

XoDevice* zeph_ObtainDeviceByName(const char* class_name, int32_t unit, bool share)
{
    XoDeviceManager* devices = Devices();
    return devices ? devices->ObtainDeviceByName(class_name, unit, share) : nullptr;
}

bool zeph_ShareDevice(XoDevice* device)
{
    XoDeviceManager* devices = FoundDevices();
    return devices ? devices->ShareDevice(device) : false;
}

void zeph_ReleaseDevice(XoDevice* device)
{
    if (XoDeviceManager* devices = FoundDevices())
        devices->ReleaseDevice(device);
}
