// HxFrontEnd: the framework's front-end base. It links one front end with
// one user (both ways, neither holding a reference) and turns the
// framework's notification ids into one virtual operation per event, so that
// a concrete front end (the console, the host's windows, the HUD) overrides
// only the events it shows. Every other id goes on to the core's front-end
// handling (log lines, progress, debug strings).
//
// Two roads reach a front end: the user's Notify and NotifyFrontEnd call the
// user's debug front end and front end directly; zeph_Notify reaches every
// front end registered with the front-end service.
#pragma once

#include <cstdint>

#include "core/kernel/XoFrontEnd.h"
#include "framework/HxExport.h"

class HxPuppet;
class HxUser;

ZEPH_CLASS_DESC(HxFrontEnd)

class HXCORE_EXPORT HxFrontEnd : public XoFrontEnd {
    ZEPH_DECLARE_CLASS(HxFrontEnd)

    HxFrontEnd() = default;
    // Unlinks itself from its user.
    ~HxFrontEnd() override;

    void OnNotify(XoBasic* sender, int32_t id, const void* data) override;

    HxUser* GetUser() const { return user_; }
    // Links the front end and the user both ways: the user's previous front
    // end and this front end's previous user are left without a partner.
    // Null unlinks.
    void AssignToUser(HxUser* user);

    // The events, in the order of their ids' table; each does nothing here.
    virtual void HxAppInited() {}
    virtual void HxAppQuits() {}
    virtual void HxUserAdded(const char* /*name*/) {}
    virtual void HxUserRemoved(const char* /*name*/) {}
    virtual void HxNewPuppet(HxPuppet* /*puppet*/) {}
    virtual void HxExitPuppet(HxPuppet* /*puppet*/) {}
    virtual void HxLoggedOn() {}
    virtual void HxLoggingOff() {}
    virtual void HxUserStarted(HxUser* /*user*/) {}
    virtual void HxUserStops(HxUser* /*user*/) {}
    virtual void HxText(const char* /*text*/) {}
    virtual void HxPuppetNameChanged(HxPuppet* /*puppet*/) {}
    virtual void HxPuppetLocationChanged(HxPuppet* /*puppet*/) {}
    virtual void HxPrivacyChanged(HxPuppet* /*puppet*/) {}
    // `retry` is the sender's flag to set for another try, or null.
    virtual void HxAppFailed(bool* /*retry*/) {}

private:
    HxUser* user_ = nullptr;
};
