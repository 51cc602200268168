// The COM service. There is no COM here, so it has nothing to initialise; it
// stays a service because the host stores its main window on it as the
// custom property "MainHWND", which plug-ins read to parent their dialogs.
// Like the original it refuses unforced stops, so it goes with the service
// manager's final forced stops.
#pragma once

#include "core/kernel/XoManager.h"

ZEPH_CLASS_DESC(XoCOMService)

class ZEPH_EXPORT XoCOMService : public XoManager {
    ZEPH_DECLARE_CLASS(XoCOMService)

    bool IsCOMStarted() const { return com_started_; }

protected:
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    bool com_started_ = false;
};
