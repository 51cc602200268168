// The service interfaces of the render resources and sound: textures, render
// states, the scene cache and sound waves. Their default implementations
// come with the render resources.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"

class XoGroup;
class XoRenderState;
class XoSoundWave;
class XoTexture;

ZEPH_CLASS_DESC(XoTextureManager)

// The list of registered textures (no references held) and the loading of
// image files into textures. Returned textures carry no reference for the
// caller.
class ZEPH_EXPORT XoTextureManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoTextureManager)

    // Called by a texture's registration and unregistration.
    virtual void AddTexture(XoTexture* texture) = 0;
    virtual void RemoveTexture(XoTexture* texture) = 0;
    virtual void RemoveAllTextures() = 0;
    // Flushes idle textures while the cache is over its budget.
    virtual void FlushIdle() = 0;
    // Flushes every unlocked cached texture.
    virtual void SwapOutAll() = 0;
    virtual XoTexture* CreateTexture(const char* name) = 0;
    virtual XoTexture* LoadTexture(const char* file) = 0;
    virtual bool LoadTexture(XoTexture* texture, const char* file) = 0;
    virtual XoTexture* FindTexture(const char* name) = 0;
    virtual void SetTexturePath(const char* path) = 0;
    virtual int32_t GetTextureCount() = 0;
    virtual XoTexture* GetTextureNo(int32_t index) = 0;
};

ZEPH_CLASS_DESC(XoSoundManager)

// The cache of every sound wave of the program (it holds a reference on each)
// and the loading of wave files by name. Returned waves carry no reference
// for the caller.
class ZEPH_EXPORT XoSoundManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoSoundManager)

    // Called by a wave's registration and unregistration.
    virtual void AddToCache(XoSoundWave* wave) = 0;
    virtual void RemoveFromCache(XoSoundWave* wave) = 0;
    virtual void RemoveAll() = 0;
    // Flushes the waves unused for more than "MaxIdleTime" frames.
    virtual void FlushIdle() = 0;
    // Flushes every unlocked wave whose data is present.
    virtual void SwapOutAll() = 0;
    // Searches "SoundPath", then the name itself; reports a failure.
    virtual XoSoundWave* LoadWave(const char* name) = 0;
    // The file as named, silently.
    virtual XoSoundWave* LoadWaveFile(const char* file) = 0;
    // A new empty wave of the first wave class whose description holds the
    // text (an extension such as ".wav").
    virtual XoSoundWave* CreateWave(const char* extension) = 0;
    // By object name, ignoring case.
    virtual XoSoundWave* FindWave(const char* name) = 0;
    virtual void SetSoundPath(const char* path) = 0;
    virtual int32_t GetWaveCount() = 0;
    virtual XoSoundWave* GetWaveNo(int32_t index) = 0;
};

ZEPH_CLASS_DESC(XoSceneCacheManager)

// Loads models into groups, keeping each imported file's tree while copies
// made from it exist, so that placing a model again copies instead of
// importing. A URL may name a sub-group: "sub@file".
class ZEPH_EXPORT XoSceneCacheManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoSceneCacheManager)

    virtual void FlushSceneCache() = 0;
    virtual void FlushEntireSceneCache() = 0;
    // Loads the scene file into the group (from the cached tree when
    // use_cache is set and the file is cached).
    virtual bool LoadScene(XoGroup* target, const char* file, float scale, bool use_cache) = 0;
    virtual bool LoadSceneFile(XoGroup* target, const char* file, float scale, bool use_cache) = 0;
    virtual void SetScenePath(const char* path) = 0;
    // The cached tree of the file (by its cache name), or null.
    virtual XoGroup* FindCachedScene(const char* file) = 0;
};

ZEPH_CLASS_DESC(XoRenderStateManager)

class ZEPH_EXPORT XoRenderStateManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoRenderStateManager)

    // The list holds no references: a state leaves it when deleted.
    virtual void RegisterRenderState(XoRenderState* state) = 0;
    virtual void UnregisterRenderState(XoRenderState* state) = 0;
    // Unregisters every state; only the default state stays listed.
    virtual void RemoveRenderStates() = 0;
    // The registered state of that name (*existed = true), else a new empty
    // one registered under it (*existed = false). `existed` may be null.
    virtual XoRenderState* CreateRenderState(const char* name, bool* existed) = 0;
    virtual XoRenderState* FindRenderState(const char* name) = 0;
    virtual XoRenderState* GetDefaultRenderState() = 0;
    virtual int32_t GetRenderStateCount() = 0;
    virtual XoRenderState* GetRenderStateNo(int32_t index) = 0;
};
