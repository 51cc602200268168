/*
 * Finds, creates and caches sound waves, and flushes them when they take too much room. A load
 * turns the name into a cache key, looks for a wave of that name, and otherwise tries the listed
 * wave classes in order until one accepts the file. The new wave is named with the key and added
 * to the cache, whose reference keeps it alive for the caller. The class list is filled in the
 * constructor and then follows the class manager's messages. While the service runs, a periodic
 * message compares the cache size with its limit.
 */
#include "core/sound/DefSoundManager.h"

#include "core/stream/FilePath.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/kernel/XoClassManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephUpdates.h"
#include "core/sound/XoSoundWave.h"
#include "core/stream/DFileSearch.h"

ZEPH_IMPLEMENT_CLASS(DefSoundManager, XoSoundManager, "Sound manager", "zeph DefMgr")

static_assert(DefSoundManager::MSG_SOUND_CACHE_CHECK == static_cast<int32_t>(0xFDC4F295u));

namespace {

std::string Lower(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char may hold for non-ASCII
    // text; hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Offset of the last path element.
size_t LastElement(const std::string& path)
{
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? 0 : sep + 1;
}

} // namespace

DefSoundManager::DefSoundManager()
{
    // The core registers its own wave classes when it starts, so ".wav"
    // files have a reader without any plug-in.
    const int32_t count = zeph_GetClassDescCount();
    for (int32_t i = 0; i < count; ++i)
        AddWaveClass(zeph_GetClassDescNo(i));
    // Classes that come or go later are reported to OnMessage(). Without a class manager the list
    // stays as scanned above.
    if (auto* classes = zeph_cast<XoClassManager>(zeph_FindService(&XoClassManager::_CD))) {
        class_manager_ = classes;
        classes->AddSubscriber(this);
    }
}

DefSoundManager::~DefSoundManager()
{
    // The reference is weak, so it is null if the class manager has gone first.
    if (class_manager_)
        class_manager_->RemoveSubscriber(this);
}

bool DefSoundManager::IsWaveClass(ClassDesc* cd)
{
    if (!cd || !cd->IsKindOfID(XoSoundWave::_ID))
        return false;
    // Only a description with a dot can name an extension; a wave class without one is never
    // listed.
    return std::strchr(cd->GetDesc().c_str(), '.') != nullptr;
}

void DefSoundManager::AddWaveClass(ClassDesc* cd)
{
    if (!IsWaveClass(cd) || std::find(classes_.begin(), classes_.end(), cd) != classes_.end())
        return;
    if (!cd->GetPlugInLib()) {
        classes_.push_back(cd);
        return;
    }
    // After the plug-ins' classes listed before, ahead of the core's.
    const auto first_core =
        std::find_if(classes_.begin(), classes_.end(), [](ClassDesc* c) { return !c->GetPlugInLib(); });
    classes_.insert(first_core, cd);
}

void DefSoundManager::DoAddProperties()
{
    XoSoundManager::DoAddProperties();
    AddPropertyReg("SoundPath")->_Set(path_);
    AddPropertyReg("FlushTimeout")->_SetDWord(flush_timeout_);
    AddPropertyReg("MaxIdleTime")->_SetDWord(max_idle_time_);
    AddPropertyReg("MaxCacheSize")->_SetDWord(max_cache_size_);
    AddPropertyRO("CacheSize")->_SetDWord(static_cast<const uint32_t&>(cache_size_));
}

void DefSoundManager::OnPropertyChanged(DProperty* property)
{
    // The path keeps its changed mark, so that it is written to the settings.
    if (property && std::strcmp(property->_Name(), "SoundPath") == 0) {
        // SetSoundPath() assigns path_, so it is given a copy rather than a pointer into the
        // string it replaces.
        const std::string text = path_.c_str();
        SetSoundPath(text.c_str());
        return;
    }
    XoSoundManager::OnPropertyChanged(property);
}

const char* DefSoundManager::GetPropertyDescription(const DProperty* property) const
{
    if (property && property->GetType() == PT_CUSTOM)
        return "CUSTOM";
    if (property && std::strcmp(property->_Name(), "MaxCacheSize") == 0)
        return "Maximum cache size in bytes";
    return nullptr;
}

bool DefSoundManager::DoStart()
{
    // A negative timeout, the default, means no periodic check; idle waves are then flushed only
    // when FlushIdle() is called.
    if (flush_timeout_ >= 0)
        zeph_AddMsg(this, MSG_SOUND_CACHE_CHECK, nullptr, flush_timeout_, -1);
    return NoError();
}

bool DefSoundManager::DoStop(bool)
{
    RemoveAll();
    zeph_RemoveMsg(this, MSG_SOUND_CACHE_CHECK);
    return NoError();
}

void DefSoundManager::OnMessage(int32_t msg, void* data)
{
    // The data is a class description only for the two class messages. The other branches do not
    // use cd, and the base class gets the original pointer.
    auto* cd = static_cast<ClassDesc*>(data);
    if (msg == XoClassManager::kMsgClassRegistered) {
        AddWaveClass(cd);
    } else if (msg == XoClassManager::kMsgClassUnregistered) {
        for (size_t i = 0; i < classes_.size(); ++i)
            if (classes_[i] == cd) {
                // Erasing keeps the order of the rest, which decides the class that gets to read a
                // file.
                classes_.erase(classes_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    } else if (msg == MSG_SOUND_CACHE_CHECK) {
        if (cache_size_ > max_cache_size_)
            FlushIdle();
    } else {
        XoSoundManager::OnMessage(msg, data);
    }
}

// --- the cache ---

void DefSoundManager::AddToCache(XoSoundWave* wave)
{
    if (!wave)
        return;
    // A wave already listed is ignored, so its size is counted only once.
    for (const StrongPtr<XoSoundWave>& w : waves_)
        if (w.get() == wave)
            return;
    waves_.emplace_back(wave);
    if (!wave->IsRegistered())
        wave->RegisterWithService();
    cache_size_ += wave->GetSizeEstimate();
}

void DefSoundManager::RemoveFromCache(XoSoundWave* wave)
{
    for (size_t i = 0; i < waves_.size(); ++i) {
        if (waves_[i].get() != wave)
            continue;
        // The cache may hold the last reference, and the wave is still needed below after its
        // entry is gone.
        StrongPtr<XoSoundWave> hold = wave;
        // The last wave fills the gap, so an index used with GetWaveNo() may mean another wave
        // after a removal.
        waves_[i] = std::move(waves_.back());
        waves_.pop_back();
        if (wave->IsRegistered())
            wave->UnregisterWithService();
        // The estimate may have grown since the wave came: never below 0.
        const uint32_t size = wave->GetSizeEstimate();
        cache_size_ = size < cache_size_ ? cache_size_ - size : 0;
        return;
    }
}

void DefSoundManager::RemoveAll()
{
    while (!waves_.empty()) {
        // The entry leaves the list before the wave is unregistered, while this local reference
        // keeps the wave alive for the calls.
        StrongPtr<XoSoundWave> wave = std::move(waves_.back());
        waves_.pop_back();
        // A wave that someone else still holds leaves the service.
        if (wave->IsRegistered())
            wave->UnregisterWithService();
    }
    cache_size_ = 0;
}

bool DefSoundManager::FlushWave(XoSoundWave* wave)
{
    // A locked wave is never flushed, not even by SwapOutAll().
    if (!wave || wave->GetLockCount() > 0 || !wave->IsCached())
        return false;
    return wave->Flush();
}

void DefSoundManager::FlushWaves(bool idle_only)
{
    // A flush runs no code that changes the cache, but the list is walked
    // by index all the same.
    for (size_t i = 0; i < waves_.size(); ++i) {
        XoSoundWave* wave = waves_[i].get();
        // With the default limit of 10, a wave with an idle value of 10 stays and one with 11 is
        // flushed.
        if (idle_only && wave->GetIdle() <= max_idle_time_)
            continue;
        FlushWave(wave);
    }
}

void DefSoundManager::FlushIdle() { FlushWaves(true); }

void DefSoundManager::SwapOutAll() { FlushWaves(false); }

XoSoundWave* DefSoundManager::GetWaveNo(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= waves_.size())
        return nullptr;
    return waves_[static_cast<size_t>(index)].get();
}

// Compares case exactly, since CacheKey() has already lowered the keys; FindWave() takes names as
// callers write them and ignores case.
XoSoundWave* DefSoundManager::FindKey(const char* key) const
{
    for (const StrongPtr<XoSoundWave>& w : waves_) {
        const char* name = w->GetOwnName();
        if (std::strcmp(name ? name : "", key ? key : "") == 0)
            return w.get();
    }
    return nullptr;
}

XoSoundWave* DefSoundManager::FindWave(const char* name)
{
    for (const StrongPtr<XoSoundWave>& w : waves_) {
        const char* own = w->GetOwnName();
        if (strcasecmp(own ? own : "", name ? name : "") == 0)
            return w.get();
    }
    return nullptr;
}

void DefSoundManager::SetSoundPath(const char* path)
{
    if (!path || !*path) {
        path_ = nullptr;
        return;
    }
    std::string text = path;
    // "a,b" becomes "a;b", so path_ holds a single kind of separator for the file search.
    for (char& c : text)
        if (c == ',')
            c = ';';
    path_ = text.c_str();
}

// --- loading ---

zephTypes::String DefSoundManager::CacheKey(const char* name)
{
    return zephTypes::GetCacheName(name);
}

XoSoundWave* DefSoundManager::LoadFrom(const char* path, const char* key)
{
    // LoadWaveFile() comes here without a lookup of its own, so a second request for the same key
    // ends at this line.
    if (XoSoundWave* cached = FindKey(key))
        return cached;
    const std::string file = path ? path : "";
    const size_t dot = file.find_last_of('.');
    // The dot must lie inside the last path element, with text after it. "a.b/door" fails because
    // its dot at 1 comes before the element at 4; "door." has nothing after the dot.
    if (dot == std::string::npos || dot < LastElement(file) || dot == 0 || dot + 1 == file.size())
        return nullptr;
    const std::string extension = Lower(file.substr(dot));

    StrongPtr<XoSoundWave> wave;
    // A plug-in loaded by a wave's SetSource may change the list: walk a copy.
    const std::vector<ClassDesc*> classes = classes_;
    for (ClassDesc* cd : classes) {
        // The extension may stand anywhere in the description. A class that matches but refuses
        // the file in SetSource() is dropped and the next one is tried.
        if (Lower(cd->GetDesc().c_str()).find(extension) == std::string::npos)
            continue;
        StrongPtr<XoSoundWave> made = zeph_cast<XoSoundWave>(static_cast<XoBasic*>(cd->Create()));
        if (made && made->SetSource(file.c_str())) {
            wave = made;
            break;
        }
    }
    if (!wave)
        return nullptr;
    // Named before it is cached, so the wave already carries its key when AddToCache() registers
    // it.
    if (key && *key)
        wave->SetName(key);
    // Registers it too, unless it is already.
    AddToCache(wave);
    return wave.get();
}

XoSoundWave* DefSoundManager::LoadWaveFile(const char* file)
{
    const zephTypes::String key = CacheKey(file);
    return LoadFrom(file, key);
}

XoSoundWave* DefSoundManager::LoadWave(const char* name)
{
    const zephTypes::String key = CacheKey(name);
    if (XoSoundWave* cached = FindKey(key))
        return cached;
    if (name && *name) {
        DFileSearch search;
        // Each file found is loaded under the key of the requested name, not of its full path, so
        // the next request for that name hits the cache. If no class takes one, the search goes
        // on, and the bare name is tried last.
        for (bool found = search.Start(name, path_.c_str()); found; found = search.Next())
            if (XoSoundWave* wave = LoadFrom(search.name, key))
                return wave;
    }
    if (XoSoundWave* wave = LoadFrom(name, key))
        return wave;
    const std::string text = std::string("Failed to import: ") + (name ? name : "");
    ErrorMsg(text.c_str());
    return nullptr;
}

XoSoundWave* DefSoundManager::CreateWave(const char* extension)
{
    std::string text = extension ? extension : "";
    if (text.size() > static_cast<size_t>(zephTypes::String::kMax))
        text.resize(zephTypes::String::kMax);
    text = Lower(text);
    // A null or empty extension is contained in every description, so the first class that can be
    // created wins. The wave is cached without a name or source.
    for (ClassDesc* cd : classes_) {
        if (Lower(cd->GetDesc().c_str()).find(text) == std::string::npos)
            continue;
        StrongPtr<XoSoundWave> wave = zeph_cast<XoSoundWave>(static_cast<XoBasic*>(cd->Create()));
        if (!wave)
            continue;
        AddToCache(wave);
        return wave.get();
    }
    return nullptr;
}
