// The default sound service: every sound wave of the program in one cache
// (a counted reference on each), the loading of wave files by name, and a
// periodic check that flushes idle waves while the cache is over its size
// limit, writing swappable ones to swap files first.
//
// The wave class for a file is chosen by its extension: the classes that
// derive from XoSoundWave and list extensions at the start of their
// description (".wav Streaming Soundwave"), in the class manager's order,
// followed by classes registered later. The classes of plug-ins (a sound
// plug-in's wave) come before the core's own readers, which only stand in
// where no plug-in reads the file, whichever was registered first.
#pragma once

#include <cstdint>
#include <vector>

#include "core/kernel/XoRenderServices.h"
#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/types/String.h"

class XoClassManager;

ZEPH_CLASS_DESC(DefSoundManager)

class ZEPH_EXPORT DefSoundManager : public XoSoundManager {
    ZEPH_DECLARE_CLASS(DefSoundManager)

    // The periodic self-message: the class id.
    static constexpr int32_t MSG_SOUND_CACHE_CHECK = static_cast<int32_t>(_ID);

    DefSoundManager();
    ~DefSoundManager() override;

    void AddToCache(XoSoundWave* wave) override;
    void RemoveFromCache(XoSoundWave* wave) override;
    void RemoveAll() override;
    void FlushIdle() override;
    void SwapOutAll() override;
    XoSoundWave* LoadWave(const char* name) override;
    XoSoundWave* LoadWaveFile(const char* file) override;
    XoSoundWave* CreateWave(const char* extension) override;
    XoSoundWave* FindWave(const char* name) override;
    void SetSoundPath(const char* path) override;
    int32_t GetWaveCount() override { return static_cast<int32_t>(waves_.size()); }
    XoSoundWave* GetWaveNo(int32_t index) override;

    const char* GetPropertyDescription(const DProperty* property) const override;
    void OnMessage(int32_t msg, void* data) override;

    const char* GetSoundPath() const { return path_.get(); }
    uint32_t GetCacheSize() const { return cache_size_; }
    // The wave classes in the order they are tried.
    const std::vector<ClassDesc*>& GetWaveClasses() const { return classes_; }

    // The cache key of a file name: an absolute name keeps only its title,
    // any other loses only its last extension; lower case, at most 255
    // characters. "Sounds\Door.WAV" gives "sounds\door".
    static zephTypes::String CacheKey(const char* name);

protected:
    void DoAddProperties() override;
    // Lists a wave class at its place (see above); others are ignored.
    void AddWaveClass(ClassDesc* cd);
    // A "SoundPath" given with "," keeps ";" in their place.
    void OnPropertyChanged(DProperty* property) override;
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    // The cached wave named exactly `key`, or null.
    XoSoundWave* FindKey(const char* key) const;
    // The first wave class that takes the file, named with the key and
    // cached; null when none does.
    XoSoundWave* LoadFrom(const char* path, const char* key);
    // Flushes the wave as the cache does; false when it was skipped.
    bool FlushWave(XoSoundWave* wave);
    void FlushWaves(bool idle_only);
    static bool IsWaveClass(ClassDesc* cd);

    std::vector<StrongPtr<XoSoundWave>> waves_;
    std::vector<ClassDesc*> classes_;
    int32_t flush_timeout_ = -1;
    uint32_t max_cache_size_ = 0x1000000;
    uint32_t cache_size_ = 0;
    uint32_t max_idle_time_ = 10;
    zephTypes::DynString path_;
    SafePtr<XoClassManager> class_manager_;
};
