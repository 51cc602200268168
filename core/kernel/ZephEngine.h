// The engine functions of the global interface: the frame loop, the frame
// lock, spectators and environments (each forwards to the engine service,
// got and created on first use), and the module-wide frame counter.
#pragma once

#include <cstdint>

#include "core/object/Export.h"
#include "core/types/Vector3.h"

class DRenderContext;
class XoEnvironment;
class XoGroup;
class XoSpectator;

ZEPH_C_EXPORT void zeph_Loop();
ZEPH_C_EXPORT bool zeph_StopLoop();
ZEPH_C_EXPORT bool zeph_Pause();
ZEPH_C_EXPORT bool zeph_Continue();
ZEPH_C_EXPORT bool zeph_IsLooping();
ZEPH_C_EXPORT bool zeph_IsPaused();
// One frame; answers its length in ms.
ZEPH_C_EXPORT int32_t zeph_DoFrame();
ZEPH_C_EXPORT void zeph_Lock();
ZEPH_C_EXPORT void zeph_Unlock();
ZEPH_C_EXPORT bool zeph_DoRenderContext(DRenderContext* context);

ZEPH_C_EXPORT void zeph_RegisterSpectator(XoSpectator* spectator);
ZEPH_C_EXPORT void zeph_UnregisterSpectator(XoSpectator* spectator);
ZEPH_C_EXPORT void zeph_AddEnvironment(XoEnvironment* environment);
ZEPH_C_EXPORT void zeph_RemoveEnvironment(XoEnvironment* environment);
ZEPH_C_EXPORT XoEnvironment* zeph_GetDefaultEnvironment();
ZEPH_C_EXPORT XoEnvironment* zeph_FindEnvironment(const zephTypes::Vector3& point, XoGroup* root);

// Frames counted for caches: set to 0 when an engine is made, one more per
// frame. Increment answers the new value.
ZEPH_C_EXPORT uint32_t zeph_GetFrameID();
ZEPH_C_EXPORT uint32_t zeph_IncrementFrameID();
