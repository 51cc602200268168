#include "core/kernel/XoCOMService.h"

ZEPH_IMPLEMENT_CLASS(XoCOMService, XoManager, "COM Service", "zeph DefMgr")

bool XoCOMService::DoStart()
{
    com_started_ = true;
    return NoError();
}

bool XoCOMService::DoStop(bool force)
{
    if (!com_started_)
        return NoError();
    // Kept until the service manager's final forced stops.
    if (!force)
        return false;
    com_started_ = false;
    return NoError();
}
