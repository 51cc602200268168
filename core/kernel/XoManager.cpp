/*
 * Keeps the started state of a service and wraps the DoStart and DoStop hooks that subclasses
 * override. Start and Stop change the state only after the hook succeeds, so a failed call can be
 * repeated.
 */
#include "core/kernel/XoManager.h"

#include <string>

#include "core/kernel/ZephErrors.h"

ZEPH_IMPLEMENT_CLASS(XoManager, XoLogged, "Manager-base", "zeph Managers")

XoManager::~XoManager() = default;

void XoManager::Delete()
{
    // Done here because in the base destructor DoStop would no longer reach the subclass.
    if (started_)
        Stop(true);
    XoLogged::Delete();
}

void XoManager::DoAddProperties()
{
    XoLogged::DoAddProperties();
    AddPropertyRO("Started")->_Set(static_cast<const bool&>(started_));
}

bool XoManager::DoStart() { return NoError(); }

bool XoManager::DoStop(bool) { return NoError(); }

void XoManager::LogState(const char* what)
{
    if (GetVerboseLevel() < 2)
        return;
    std::string text = std::string(GetName()) + what;
    zeph::zeph_ErrorCode(ZEPH_SERVICE_STATE_WORD, this, text.c_str());
}

bool XoManager::Start()
{
    if (started_)
        return true;
    if (!DoStart())
        return false;
    started_ = true;
    LogState(" started");
    NoError();
    return true;
}

bool XoManager::Stop(bool force)
{
    if (!started_)
        return true;
    // The first refusal ends the stop: this service stays started and keeps its list, but
    // dependencies already stopped stay stopped.
    for (int32_t i = 0; i < dependencies_.Count(); ++i) {
        XoManager* dep = dependencies_[i];
        if (dep && !dep->Stop(force))
            return false;
    }
    if (!DoStop(force))
        return false;
    started_ = false;
    // The list does not survive a stop, so dependencies have to be added again after a restart.
    dependencies_.RemoveAll();
    if (!force)
        LogState(" stopped");
    NoError();
    return true;
}

void XoManager::AddDependency(XoManager* other)
{
    if (!other)
        return;
    for (int32_t i = 0; i < dependencies_.Count(); ++i)
        if (dependencies_[i] == other)
            return;
    dependencies_.Add(other);
}
