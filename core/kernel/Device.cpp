// The device base: start and stop with their subscriber messages, the device
// tree (parent first on start, sub-devices first on stop), enabling,
// the configuration section per device id, and the device pointer's work.
#include <cstring>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/XoDeviceManager.h"
#include "core/kernel/ZephDevices.h"
#include "core/kernel/ZephErrors.h"
#include "platform/DebugOutput.h"

namespace {
// Trace word of the device's own operations (shown from verbose level 4).
constexpr int32_t kTraceWord = 0x14000001;

ServicePtr<XoDeviceManager> g_device_service{zeph::kCoreCache};
} // namespace

XoDevice::~XoDevice()
{
    // Delete stops the device first; only a device destroyed some other way
    // gets here still started. Its own StopDevice is gone by now: the base
    // stop runs (sub-devices first, subscribers told).
    if (started_) {
        ErrorMsg("Device was not correctly stopped!");
        if (!Stop())
            started_ = false;
    }
    if (parent_)
        parent_->RemoveSubDevice(this);
    // The sub-devices let go now, while this is still a device.
    for (XoDevice* child : sub_devices_) {
        if (child->parent_ == this)
            child->parent_ = nullptr;
        BreakRef(child);
    }
    sub_devices_.RemoveAll();
}

void XoDevice::Delete()
{
    if (started_)
        Stop();
    XoLogged::Delete();
}

void XoDevice::OnDelete(XoAggregated* object)
{
    if (object && object == parent_)
        parent_ = nullptr;
    DropSubDevice(object);
    XoLogged::OnDelete(object);
}

// --- the device tree ---------------------------------------------------------

bool XoDevice::DropSubDevice(const XoAggregated* child)
{
    for (int32_t i = 0; child && i < sub_devices_.Count(); ++i) {
        if (static_cast<XoAggregated*>(sub_devices_[i]) == child) {
            sub_devices_.RemoveAt(i);
            return true;
        }
    }
    return false;
}

XoDevice* XoDevice::SetParent(XoDevice* parent)
{
    // A parent below (or at) this device would make a ring that Start and
    // Stop follow for ever.
    for (XoDevice* up = parent; up; up = up->parent_) {
        if (up == this) {
            ErrorMsg("Device.SetParent: a device cannot be its own parent or ancestor");
            return parent_;
        }
    }
    if (parent_)
        parent_->RemoveSubDevice(this);
    parent_ = parent;
    if (parent_) {
        if (parent_->sub_devices_.Find(this) < 0)
            parent_->sub_devices_.Add(this);
        MakeRef(parent_);
    }
    return parent_;
}

void XoDevice::AddSubDevice(XoDevice* child)
{
    if (!child || child->parent_ != this || sub_devices_.Find(child) >= 0)
        return;
    sub_devices_.Add(child);
    MakeRef(child);
}

void XoDevice::RemoveSubDevice(XoDevice* child)
{
    if (!child)
        return;
    DropSubDevice(child);
    OnDelete(child);
    BreakRef(child);
    // Unlinked, the child would not hear of this device's deletion: it must
    // not keep pointing here.
    if (child->parent_ == this)
        child->parent_ = nullptr;
}

zephTypes::String XoDevice::NumberedName(const char* base) const
{
    zephTypes::String name(base);
    if (device_id_ != -1)
        name += zephTypes::String::Format(" (%d)", static_cast<int>(device_id_)).c_str();
    return name;
}

bool XoDevice::Start()
{
    if (GetVerboseLevel() >= 4)
        zeph::zeph_ErrorCode(kTraceWord, this, "XoDevice::Start()");
    if (started_)
        return WarningMsg("Device.Start: Already started", 3);
    if (!enabled_)
        return ErrorMsg("Cannot start: Device disabled");
    if (parent_ && !parent_->IsStarted() && !parent_->Start()) {
        const zephTypes::String text = zephTypes::String("Device.Start: Unable to start ") + parent_->GetName();
        return ErrorMsg(text.c_str());
    }

    ClassDesc* cd = GetCD();
    SetName(NumberedName(cd->GetNameText()).c_str());
    NotifySubscribers(MSG_DEVICE_STARTING, this);
    ApplyChanges();
    if (!StartDevice())
        return false;
    // A device may have renamed itself to its description while starting.
    const zephTypes::String desc = cd->GetDesc();
    if (device_id_ != -1 && GetOwnName() && std::strcmp(desc.c_str(), GetOwnName()) == 0)
        SetName(NumberedName(desc.c_str()).c_str());
    ApplyChanges();
    NotifySubscribers(MSG_DEVICE_STARTED, this);
    started_ = true;
    InfoMsg("Device started", 1);
    return true;
}

bool XoDevice::Stop()
{
    if (GetVerboseLevel() >= 4)
        zeph::zeph_ErrorCode(kTraceWord, this, "XoDevice::Stop()");
    if (!started_)
        return WarningMsg("Device.Stop: Not started", 3);
    // By index: a sub-device may leave the list while it stops.
    for (int32_t i = 0; i < sub_devices_.Count(); ++i) {
        if (!sub_devices_[i]->Stop())
            return ErrorMsg("Device.Stop: Child Device.Stop failed");
    }
    NotifySubscribers(MSG_DEVICE_STOPPING, this);
    if (!StopDevice())
        return false;
    NotifySubscribers(MSG_DEVICE_STOPPED, this);
    InfoMsg("Device stopped", 1);
    started_ = false;
    SetName(GetCD()->GetNameText());
    return true;
}

bool XoDevice::Restart()
{
    if (GetVerboseLevel() >= 4)
        zeph::zeph_ErrorCode(kTraceWord, this, "XoDevice::Restart()");
    if (!Stop())
        return ErrorMsg("Device.Restart: Device.Stop failed");
    return Start();
}

bool XoDevice::Enable()
{
    if (enabled_)
        return true;
    if (GetVerboseLevel() >= 4)
        zeph::zeph_ErrorCode(kTraceWord, this, "XoDevice::Enable()");
    if (parent_ && !parent_->IsEnabled() && !parent_->Enable())
        return ErrorMsg("Could not enable parent device");
    enabled_ = true;
    return true;
}

bool XoDevice::Disable()
{
    if (!enabled_)
        return true;
    if (GetVerboseLevel() >= 4)
        zeph::zeph_ErrorCode(kTraceWord, this, "XoDevice::Disable()");
    for (int32_t i = 0; i < sub_devices_.Count(); ++i) {
        if (!sub_devices_[i]->Disable())
            return ErrorMsg("Could not disable child device");
    }
    enabled_ = false;
    if (started_)
        return Stop();
    return NoError();
}

void XoDevice::SetDeviceID(int32_t id)
{
    if (started_ || id == device_id_)
        return;
    device_id_ = id;
    ReadProperties();
}

zephTypes::String XoDevice::GetConfigName() const
{
    if (device_id_ < 0)
        return {};
    return zephTypes::String::Format("Config%d", static_cast<int>(device_id_));
}

bool XoDevice::DoRegisterWithService()
{
    if (XoDeviceManager* devices = g_device_service)
        devices->RegisterDevice(this);
    return true;
}

bool XoDevice::DoUnregisterWithService() { return false; }

bool XoDevice::StartDevice() { return NoError(); }

bool XoDevice::StopDevice() { return NoError(); }

void XoDevice::DoAddProperties()
{
    XoLogged::DoAddProperties();
    AddPropertyRO("DeviceID")->_Set(static_cast<const int&>(device_id_));
    AddPropertyRO("Started")->_Set(static_cast<const bool&>(started_));
    AddPropertyReg("Enabled")->_Set(enabled_);
}

void XoDevice::OnPropertyChanged(DProperty* property)
{
    // The flag has its new value already. The full transition runs from the
    // old value, so that switching on enables the parent first and switching
    // off disables the sub-devices and stops a running device; a refused
    // transition leaves the old value.
    if (property && property->GetPointer() == &enabled_) {
        const bool wanted = enabled_;
        enabled_ = !wanted;
        if (wanted)
            Enable();
        else
            Disable();
    }
    XoLogged::OnPropertyChanged(property);
}

bool XoTimer::Reset()
{
    SetTime(0);
    return true;
}

// --- DevicePtr ---------------------------------------------------------------

XoDevice* DevicePtrStuff::_ObtainDevice(XoDevice* held, uint32_t class_id, int32_t index, bool shared)
{
    _Release(held);
    XoDevice* device = zeph_ObtainDevice(class_id, index, shared);
    if (device)
        device->AddRef();
    return device;
}

XoDevice* DevicePtrStuff::_ObtainDeviceByName(XoDevice* held, const char* name, int32_t index, bool shared)
{
    _Release(held);
    XoDevice* device = zeph_ObtainDeviceByName(name, index, shared);
    if (device)
        device->AddRef();
    return device;
}

XoDevice* DevicePtrStuff::_ShareDevice(XoDevice* held, XoDevice* other)
{
    if (held == other)
        return held;
    _Release(held);
    if (!other || !zeph_ShareDevice(other))
        return nullptr;
    other->AddRef();
    return other;
}

void DevicePtrStuff::_Release(XoDevice* device)
{
    if (!device)
        return;
    zeph_ReleaseDevice(device);
    device->RemoveRef();
}

XoDevice* DevicePtrStuff::_SafetyCheck(XoDevice* device, uint32_t class_id)
{
    if (!device || device->QueryInterface(class_id, nullptr))
        return device;
    _Release(device);
    zeph::platform::DebugOutput("Device ID does not match template class\n");
    return nullptr;
}
