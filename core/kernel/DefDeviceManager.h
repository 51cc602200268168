// The default device service. It takes no lock: devices belong to the
// thread that owns the scene and the frame loop.
#pragma once

#include <cstdint>

#include "core/kernel/XoDevice.h"
#include "core/kernel/XoDeviceManager.h"
#include "core/object/StrongPtr.h"
#include "core/types/Array.h"

ZEPH_CLASS_DESC(DefDeviceManager)

class ZEPH_EXPORT DefDeviceManager : public XoDeviceManager {
    ZEPH_DECLARE_CLASS(DefDeviceManager)

    DefDeviceManager() = default;
    ~DefDeviceManager() override;

    void RegisterDevice(XoDevice* device) override;
    int32_t GetDeviceCount() override;
    XoDevice* GetDevice(int32_t index) override;
    XoDevice* ObtainDevice(uint32_t class_id, int32_t unit, bool share) override;
    XoDevice* ObtainDevice(uint32_t class_id, bool share) override;
    XoDevice* ObtainDeviceByName(const char* class_name, int32_t unit, bool share) override;
    XoDevice* ObtainDeviceByName(const char* class_name, bool share) override;
    bool ShareDevice(XoDevice* device) override;
    void ReleaseDevice(XoDevice* device) override;
    void CreateAllDevices() override;

    // The number of holders of a device the service made; -1 for others.
    int32_t GetHolderCount(const XoDevice* device) const;

protected:
    void DoAddProperties() override;
    // Stops the devices in random order; without force, held running
    // devices make it fail.
    bool DoStop(bool force) override;

private:
    struct Entry {
        int32_t holders = 0;
        // Held without sharing.
        bool exclusive = false;
        StrongPtr<XoDevice> device;
    };

    void RebuildClasses();
    int32_t FindEntry(const XoDevice* device) const;
    int32_t FindMatch(uint32_t class_id, int32_t unit, bool share) const;
    // Names, configures and (when enabled) starts a new device, then lists it.
    void AddEntry(XoDevice* device);
    XoDevice* Hold(int32_t index, bool share);

    bool stop_on_release_ = false;
    zephTypes::ArrayPtr<ClassDesc> classes_{16};
    zephTypes::ArrayVal<Entry> entries_{16};
};
