#include "core/kernel/XoSpectator.h"

#include "core/kernel/ZephEngine.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSpectator, XoLogged, "Spectator", "zeph")

bool XoSpectator::DoRegisterWithService()
{
    zeph_RegisterSpectator(this);
    return true;
}

bool XoSpectator::DoUnregisterWithService()
{
    zeph_UnregisterSpectator(this);
    return true;
}
