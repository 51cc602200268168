/*
 * Creates devices by class on demand, lists them and counts their holders. A request first looks
 * for a usable listed device and creates one only when there is none; the entry owns the device,
 * and the caller gets a plain pointer to give back with ReleaseDevice. A released device stays
 * listed, running or stopped, for the next request. Starting or stopping a device can run code
 * that changes the list, so entries are looked up again by device afterwards instead of by an old
 * index.
 */
#include "core/kernel/DefDeviceManager.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "core/kernel/ZephClasses.h"
#include "platform/DebugOutput.h"

ZEPH_IMPLEMENT_CLASS(DefDeviceManager, XoDeviceManager, "Device manager", "zeph DefMgr")

namespace {
// Bounds the attempts in DoStop, not the devices: one that refuses to stop may be picked again and
// again, and the loop still ends.
constexpr int32_t kMaxStopRounds = 999;
} // namespace

DefDeviceManager::~DefDeviceManager() = default;

void DefDeviceManager::DoAddProperties()
{
    XoDeviceManager::DoAddProperties();
    AddPropertyReg("StopOnRelease")->_Set(stop_on_release_);
}

void DefDeviceManager::RegisterDevice(XoDevice*) {}

int32_t DefDeviceManager::GetDeviceCount() { return entries_.Count(); }

XoDevice* DefDeviceManager::GetDevice(int32_t index)
{
    return index >= 0 && index < entries_.Count() ? entries_[index].device.get() : nullptr;
}

int32_t DefDeviceManager::GetHolderCount(const XoDevice* device) const
{
    const int32_t i = FindEntry(device);
    return i >= 0 ? entries_[i].holders : -1;
}

void DefDeviceManager::RebuildClasses()
{
    classes_.SetCount(0);
    const int32_t n = zeph_GetClassDescCount();
    for (int32_t i = 0; i < n; ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        if (cd && !cd->IsAbstract() && cd->IsKindOf(&XoDevice::_CD))
            classes_.Add(cd);
    }
}

int32_t DefDeviceManager::FindEntry(const XoDevice* device) const
{
    if (!device)
        return -1;
    for (int32_t i = 0; i < entries_.Count(); ++i)
        if (entries_[i].device.get() == device)
            return i;
    return -1;
}

// The first usable entry with an enabled device; else the last usable one,
// whose disabled device then answers the request (with nothing).
int32_t DefDeviceManager::FindMatch(uint32_t class_id, int32_t unit, bool share) const
{
    int32_t last = -1;
    for (int32_t i = 0; i < entries_.Count(); ++i) {
        const Entry& e = entries_[i];
        XoDevice* d = e.device.get();
        // An exclusively held entry matches no request, not even a shared one. The class test also
        // accepts devices of derived classes.
        if (!d || e.exclusive || !d->GetCD()->IsKindOfID(class_id))
            continue;
        // A device in use needs both sides to agree: the request must ask for sharing and the
        // device must allow it. With no holders neither matters.
        if (e.holders != 0 && !(share && d->IsShareable()))
            continue;
        if (unit != -1 && unit != d->GetDeviceID())
            continue;
        if (d->IsEnabled())
            return i;
        last = i;
    }
    return last;
}

void DefDeviceManager::AddEntry(XoDevice* device)
{
    zephTypes::String desc = device->GetCD()->GetDesc();
    device->SetName(desc.IsEmpty() ? nullptr : desc.c_str());
    // Read before the enabled test and the start, so both see the configured values. The entry is
    // added even when the device is disabled or fails to start.
    device->ReadProperties();
    if (device->IsEnabled())
        device->Start();
    Entry entry;
    entry.device = device;
    entries_.Add(entry);
}

XoDevice* DefDeviceManager::Hold(int32_t index, bool share)
{
    Entry& e = entries_[index];
    ++e.holders;
    // FindMatch offers an unshared request only entries without holders, so an exclusive hold
    // begins with a count of 1.
    e.exclusive = !share;
    return e.device.get();
}

XoDevice* DefDeviceManager::ObtainDevice(uint32_t class_id, int32_t unit, bool share)
{
    const int32_t found = FindMatch(class_id, unit, share);
    if (found >= 0) {
        XoDevice* d = entries_[found].device.get();
        if (d->IsEnabled() && (d->IsStarted() || d->Start()))
            return Hold(FindEntry(d), share);
        // A listed match settles the request: if it is disabled or will not start, the answer is
        // null and no second device is created.
        return nullptr;
    }

    RebuildClasses();
    // A copy: creating and starting a device may register further classes.
    const zephTypes::ArrayPtr<ClassDesc> classes = classes_;
    for (ClassDesc* cd : classes) {
        if (!cd->IsKindOfID(class_id))
            continue;
        XoDevice* device = zeph_create<XoDevice>(cd);
        if (!device)
            continue;
        // Holds a reference while AddEntry configures and starts the device, because the list owns
        // it only at the end of that call.
        StrongPtr<XoDevice> keep = device;
        if (!device->IsStarted() && device->GetDeviceID() != unit)
            device->SetDeviceID(unit);
        AddEntry(device);
        // A device that did not start stays listed without a holder, and the next matching class
        // is tried.
        if (device->IsStarted())
            return Hold(FindEntry(device), share);
    }
    return nullptr;
}

XoDevice* DefDeviceManager::ObtainDevice(uint32_t class_id, bool share) { return ObtainDevice(class_id, -1, share); }

XoDevice* DefDeviceManager::ObtainDeviceByName(const char* class_name, int32_t unit, bool share)
{
    ClassDesc* cd = zeph_FindClassDescByNameIC(class_name);
    return cd ? ObtainDevice(cd->GetID(), unit, share) : nullptr;
}

XoDevice* DefDeviceManager::ObtainDeviceByName(const char* class_name, bool share)
{
    return ObtainDeviceByName(class_name, -1, share);
}

bool DefDeviceManager::ShareDevice(XoDevice* device)
{
    const int32_t i = FindEntry(device);
    if (i < 0)
        return ErrorMsg("Unable to share an unregistered device");
    if (!device->IsStarted() && !device->Start())
        return ErrorMsg("Unable to share a disabled device");
    // The exclusive flag is left alone: a device held exclusively gains a holder here but stays
    // closed to ObtainDevice until the last holder releases it.
    ++entries_[FindEntry(device)].holders;
    return true;
}

void DefDeviceManager::ReleaseDevice(XoDevice* device)
{
    const int32_t i = FindEntry(device);
    if (i < 0)
        return;
    Entry& e = entries_[i];
    if (e.holders > 0)
        --e.holders;
    // With two holders the first release ends here; the second clears the exclusive flag and may
    // stop the device.
    if (e.holders != 0)
        return;
    e.exclusive = false;
    // Stopping comes last because it may move the entries, after which the reference to this one
    // could no longer be used.
    if (stop_on_release_ || device->StopOnRelease())
        device->Stop();
}

void DefDeviceManager::CreateAllDevices()
{
    RebuildClasses();
    const zephTypes::ArrayPtr<ClassDesc> classes = classes_;
    for (ClassDesc* cd : classes) {
        // A usable device of a derived class counts as well, so its base class gets no device of
        // its own. New devices are listed without holders.
        if (FindMatch(cd->GetID(), -1, true) >= 0)
            continue;
        XoDevice* device = zeph_create<XoDevice>(cd);
        if (!device)
            continue;
        StrongPtr<XoDevice> keep = device;
        AddEntry(device);
    }
}

bool DefDeviceManager::DoStop(bool force)
{
    for (int32_t round = 0; round < kMaxStopRounds && entries_.Count() > 0; ++round) {
        const int32_t pick = std::rand() % entries_.Count();
        StrongPtr<XoDevice> device = entries_[pick].device;
        if (device && device->IsStarted()) {
            // A held running device is passed over but uses up a round. One that is not running is
            // dropped whatever its holder count.
            if (entries_[pick].holders > 0 && !force)
                continue;
            if (!device->Stop() || device->IsStarted())
                continue;
        }
        // Stopping may have moved the entries.
        const int32_t at = device ? FindEntry(device) : pick;
        if (at < 0)
            continue;
        // Taken out of the entry first, so the device is not deleted while the array is removing
        // it; the references of this round go after the entry has left the list.
        StrongPtr<XoDevice> dropped = std::move(entries_[at].device);
        entries_.RemoveAt(at);
    }

    if (entries_.Count() == 0) {
        entries_.RemoveAll();
        classes_.RemoveAll();
        return NoError();
    }
    // Without force the devices that remain stay listed and the stop can be tried again; those
    // already dropped are gone. With force the stop succeeds anyway, and devices still running are
    // named in the debug output.
    if (!force)
        return false;
    for (const Entry& e : entries_) {
        if (e.device && e.device->IsStarted()) {
            const std::string line =
                std::string("Device ") + e.device->GetName() + " could not be stopped\n";
            zeph::platform::DebugOutput(line.c_str());
        }
    }
    return true;
}
