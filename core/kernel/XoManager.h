// The base of every service: started once, stopped with its dependencies
// first, and deleted only after a forced stop.
#pragma once

#include "core/object/StrongPtr.h"
#include "core/object/XoLogged.h"

// Error word of the "<service> started" and "<service> stopped" messages.
inline constexpr int32_t ZEPH_SERVICE_STATE_WORD = 0x12000001;

ZEPH_CLASS_DESC(XoManager)

class ZEPH_EXPORT XoManager : public XoLogged {
    ZEPH_DECLARE_CLASS(XoManager)

    XoManager() = default;
    ~XoManager() override;

    // A started service is stopped with force before it goes.
    void Delete() override;

    bool Start();
    bool Stop(bool force);
    bool IsStarted() const { return started_; }

protected:
    void DoAddProperties() override;
    virtual bool DoStart();
    virtual bool DoStop(bool force);

    // This service stops `other` before itself.
    void AddDependency(XoManager* other);

private:
    void LogState(const char* what);

    bool started_ = false;
    ArrayStrong<XoManager> dependencies_{16};
};
