/*
 * Passes render state, texture, scene and sound calls on to four services through cached pointers
 * that live as long as the program. Most functions convert the pointer to a local, test it and
 * forward the arguments unchanged; a missing service gives null, false or no effect. The wave
 * functions use Acquire and then Peek instead, and the wave lookup goes through a second,
 * find-only pointer.
 */
#include "core/kernel/ZephResources.h"

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoRenderServices.h"

// Without its service each function but the wave functions writes the failed
// acquisition to the debugger output and answers nothing.

namespace {
ServicePtr<XoRenderStateManager> g_render_states{zeph::kCoreCache};
ServicePtr<XoTextureManager> g_textures{zeph::kCoreCache};
ServicePtr<XoSceneCacheManager> g_scene_cache{zeph::kCoreCache};
ServicePtr<XoSoundManager> g_sounds{zeph::kCoreCache};
// A second pointer to the same service type, used by zeph_FindWave alone: a lookup through
// g_sounds.Acquire() could create the sound service just to learn that no wave is there.
FindServicePtr<XoSoundManager> g_found_sounds{zeph::kCoreCache};
} // namespace

XoRenderState* zeph_CreateRenderState(const char* name, bool* existed)
{
    XoRenderStateManager* states = g_render_states;
    return states ? states->CreateRenderState(name, existed) : nullptr;
}

XoRenderState* zeph_FindRenderState(const char* name)
{
    XoRenderStateManager* states = g_render_states;
    return states ? states->FindRenderState(name) : nullptr;
}

XoRenderState* zeph_GetDefaultRenderState()
{
    XoRenderStateManager* states = g_render_states;
    return states ? states->GetDefaultRenderState() : nullptr;
}

XoTexture* zeph_CreateTexture(const char* name)
{
    XoTextureManager* textures = g_textures;
    return textures ? textures->CreateTexture(name) : nullptr;
}

bool zeph_LoadTexture(XoTexture* texture, const char* file)
{
    XoTextureManager* textures = g_textures;
    // False stands both for a missing service and for a false result from the manager; the caller
    // cannot tell them apart.
    return textures ? textures->LoadTexture(texture, file) : false;
}

XoTexture* zeph_LoadTexture(const char* file)
{
    XoTextureManager* textures = g_textures;
    return textures ? textures->LoadTexture(file) : nullptr;
}

XoTexture* zeph_FindTexture(const char* name)
{
    XoTextureManager* textures = g_textures;
    return textures ? textures->FindTexture(name) : nullptr;
}

void zeph_FlushSceneCache()
{
    if (XoSceneCacheManager* cache = g_scene_cache)
        cache->FlushSceneCache();
}

void zeph_FlushEntireSceneCache()
{
    if (XoSceneCacheManager* cache = g_scene_cache)
        cache->FlushEntireSceneCache();
}

bool zeph_LoadScene(XoGroup* target, const char* file, float scale, bool use_cache)
{
    XoSceneCacheManager* cache = g_scene_cache;
    return cache ? cache->LoadScene(target, file, scale, use_cache) : false;
}

bool zeph_LoadSceneFile(XoGroup* target, const char* file, float scale, bool use_cache)
{
    XoSceneCacheManager* cache = g_scene_cache;
    return cache ? cache->LoadSceneFile(target, file, scale, use_cache) : false;
}

void zeph_SetScenePath(const char* path)
{
    if (XoSceneCacheManager* cache = g_scene_cache)
        cache->SetScenePath(path);
}

XoSoundWave* zeph_LoadWave(const char* name)
{
    // Peek is called only after Acquire succeeded, so the pointer it returns is not null here.
    return g_sounds.Acquire() ? g_sounds.Peek()->LoadWave(name) : nullptr;
}

XoSoundWave* zeph_LoadWaveFile(const char* file)
{
    return g_sounds.Acquire() ? g_sounds.Peek()->LoadWaveFile(file) : nullptr;
}

XoSoundWave* zeph_FindWave(const char* name)
{
    // Peek only reads what an earlier load left in g_sounds and acquires nothing. It may be null,
    // or a service that is not started, hence both tests.
    XoSoundManager* held = g_sounds.Peek();
    if (held && held->IsStarted())
        return held->FindWave(name);
    // Reached when g_sounds holds nothing or holds a service that is not started; the answer is
    // null if no service is found.
    return g_found_sounds.Acquire() ? g_found_sounds.Peek()->FindWave(name) : nullptr;
}
