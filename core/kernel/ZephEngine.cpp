/*
 * Forwards the global frame loop, lock, spectator and environment calls to the engine service.
 * Each function takes the engine anew from one shared pointer, which may create it, and tests the
 * result before the call. The pointer is the only state kept here, so a call has its effect
 * through the engine alone.
 */
#include "core/kernel/ZephEngine.h"

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoEngineManager.h"

// Without an engine each writes the failed acquisition to the debugger
// output and answers nothing. (The frame counter lives with the engine.)

namespace {
ServicePtr<XoEngineManager> g_engine{zeph::kCoreCache};
} // namespace

void zeph_Loop()
{
    if (XoEngineManager* engine = g_engine)
        engine->Loop();
}

bool zeph_StopLoop()
{
    XoEngineManager* engine = g_engine;
    // False can come from the engine or from its absence; the caller cannot tell which.
    return engine ? engine->StopLoop() : false;
}

bool zeph_Pause()
{
    XoEngineManager* engine = g_engine;
    return engine ? engine->Pause() : false;
}

bool zeph_Continue()
{
    XoEngineManager* engine = g_engine;
    return engine ? engine->Continue() : false;
}

bool zeph_IsLooping()
{
    XoEngineManager* engine = g_engine;
    return engine ? engine->IsLooping() : false;
}

bool zeph_IsPaused()
{
    XoEngineManager* engine = g_engine;
    return engine ? engine->IsPaused() : false;
}

int32_t zeph_DoFrame()
{
    XoEngineManager* engine = g_engine;
    // Without an engine the frame counts as 0 ms long, so a caller adding up frame times gains
    // nothing.
    return engine ? engine->DoFrame() : 0;
}

void zeph_Lock()
{
    if (XoEngineManager* engine = g_engine)
        engine->Lock();
}

void zeph_Unlock()
{
    if (XoEngineManager* engine = g_engine)
        engine->Unlock();
}

bool zeph_DoRenderContext(DRenderContext* context)
{
    XoEngineManager* engine = g_engine;
    return engine ? engine->DoRenderContext(context) : false;
}

void zeph_RegisterSpectator(XoSpectator* spectator)
{
    // A dropped registration is not reported: XoSpectator::DoRegisterWithService answers true
    // either way.
    if (XoEngineManager* engine = g_engine)
        engine->RegisterSpectator(spectator);
}

void zeph_UnregisterSpectator(XoSpectator* spectator)
{
    // Reaching the engine this way can create it, which is why
    // XoSpectator::DoUnregisterWithService uses zeph_FindService instead.
    if (XoEngineManager* engine = g_engine)
        engine->UnregisterSpectator(spectator);
}

void zeph_AddEnvironment(XoEnvironment* environment)
{
    if (XoEngineManager* engine = g_engine)
        engine->AddEnvironment(environment);
}

void zeph_RemoveEnvironment(XoEnvironment* environment)
{
    if (XoEngineManager* engine = g_engine)
        engine->RemoveEnvironment(environment);
}

XoEnvironment* zeph_GetDefaultEnvironment()
{
    XoEngineManager* engine = g_engine;
    return engine ? engine->GetDefaultEnvironment() : nullptr;
}

XoEnvironment* zeph_FindEnvironment(const zephTypes::Vector3& point, XoGroup* root)
{
    XoEngineManager* engine = g_engine;
    // The root goes on as given, so what a null root means is up to the engine.
    return engine ? engine->FindEnvironment(point, root) : nullptr;
}
