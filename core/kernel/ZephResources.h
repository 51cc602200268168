// The resource functions of the global interface: render states, textures,
// the scene cache and sound waves, each forwarded to its service (got, and
// created on first use; the wave lookup only finds a running sound service).
#pragma once

#include "core/object/Export.h"

class XoGroup;
class XoRenderState;
class XoSoundWave;
class XoTexture;

// `existed` (may be null) tells whether a state of that name was there.
ZEPH_C_EXPORT XoRenderState* zeph_CreateRenderState(const char* name, bool* existed);
ZEPH_C_EXPORT XoRenderState* zeph_FindRenderState(const char* name);
ZEPH_C_EXPORT XoRenderState* zeph_GetDefaultRenderState();

ZEPH_C_EXPORT XoTexture* zeph_CreateTexture(const char* name);
ZEPH_EXPORT bool zeph_LoadTexture(XoTexture* texture, const char* file);
ZEPH_EXPORT XoTexture* zeph_LoadTexture(const char* file);
ZEPH_C_EXPORT XoTexture* zeph_FindTexture(const char* name);

ZEPH_C_EXPORT void zeph_FlushSceneCache();
ZEPH_C_EXPORT void zeph_FlushEntireSceneCache();
ZEPH_C_EXPORT bool zeph_LoadScene(XoGroup* target, const char* file, float scale, bool use_cache);
ZEPH_C_EXPORT bool zeph_LoadSceneFile(XoGroup* target, const char* file, float scale, bool use_cache);
ZEPH_C_EXPORT void zeph_SetScenePath(const char* path);

// The wave functions do nothing without a sound service.
ZEPH_C_EXPORT XoSoundWave* zeph_LoadWave(const char* name);
ZEPH_C_EXPORT XoSoundWave* zeph_LoadWaveFile(const char* file);
ZEPH_C_EXPORT XoSoundWave* zeph_FindWave(const char* name);
