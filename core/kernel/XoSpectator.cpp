#include "core/kernel/XoSpectator.h"

#include "core/kernel/XoEngineManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/object/StrongPtr.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSpectator, XoLogged, "Spectator", "zeph")

bool XoSpectator::DoRegisterWithService()
{
    zeph_RegisterSpectator(this);
    return true;
}

bool XoSpectator::DoUnregisterWithService()
{
    // Only a running engine can list this spectator; finding it (rather than
    // getting it) keeps a spectator that outlives the core's stop from
    // starting every service again on its way out.
    StrongPtr<XoEngineManager> engine = zeph_cast<XoEngineManager>(zeph_FindService(&XoEngineManager::_CD));
    if (engine)
        engine->UnregisterSpectator(this);
    return true;
}
