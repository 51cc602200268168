/*
 * Keeps a list of raw texture pointers, each with the bytes it adds to a running sum, and changes
 * both under one lock. Work that calls into many textures (flushing, swapping out, recounting,
 * unregistering) first copies the list into strong references under the lock and then runs without
 * it. A load goes through the importer, falls back to the default texture, applies the size and
 * quality limits and ends in a recount, so that the sum follows. Started with a non-negative
 * period, the service posts itself a message that recounts the list and flushes while the sum
 * exceeds the budget.
 */
#include "core/render/DefTextureManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/kernel/ZephUpdates.h"
#include "core/stream/DFileSearch.h"
#include "core/stream/FilePath.h"

using zephTypes::DBitmap;
using zephTypes::String;

ZEPH_IMPLEMENT_CLASS(DefTextureManager, XoTextureManager, "Texture Manager", "zeph DefMgr")

namespace {

// Importers are given names as found; "file://" leads nowhere on disk.
const char* SkipFileScheme(const char* name)
{
    return std::strncmp(name, "file://", 7) == 0 ? name + 7 : name;
}

void CommasToSemicolons(zephTypes::DynString& text)
{
    if (text.IsEmpty())
        return;
    std::string value = text.c_str();
    std::replace(value.begin(), value.end(), ',', ';');
    text = value.c_str();
}

} // namespace

DefTextureManager::~DefTextureManager() = default;

// --- list ---

int32_t DefTextureManager::IndexOf(const XoTexture* texture) const
{
    // A linear search without a lock of its own; callers hold lock_ and use the index before they
    // release it, since a removal moves entries.
    for (int32_t i = 0; i < textures_.Count(); ++i)
        if (textures_[i].texture == texture)
            return i;
    return -1;
}

// The list takes no reference, so a texture has to leave it before it is destroyed. Adding a
// listed texture again changes nothing, which keeps it from being counted twice.
void DefTextureManager::AddTexture(XoTexture* texture)
{
    if (!texture)
        return;
    const uint32_t size = texture->GetSizeEstimate();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (IndexOf(texture) >= 0)
        return;
    textures_.Add(Entry{texture, size});
    cache_size_ += static_cast<int32_t>(size);
}

void DefTextureManager::RemoveTexture(XoTexture* texture)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int32_t i = IndexOf(texture);
    if (i < 0)
        return;
    cache_size_ -= static_cast<int32_t>(textures_[i].counted);
    textures_.RemoveAt(i); // the last entry takes its place
}

void DefTextureManager::Recount(XoTexture* texture, uint32_t size)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int32_t i = IndexOf(texture);
    if (i < 0)
        return;
    // The unsigned difference wraps and the cast turns it into a signed step: from 100 to 40
    // bytes, 40 - 100 wraps to 4294967236, which is added as -60. A texture that is not listed has
    // already been ignored above.
    cache_size_ += static_cast<int32_t>(size - textures_[i].counted);
    textures_[i].counted = size;
}

void DefTextureManager::RemoveAllTextures()
{
    // The textures are held while they leave, and unregister outside the
    // lock: a texture that nobody else holds goes with its last reference.
    std::vector<StrongPtr<XoTexture>> held;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        held.reserve(static_cast<size_t>(textures_.Count()));
        for (const Entry& entry : textures_)
            held.emplace_back(entry.texture);
        // The list is emptied before any texture unregisters, so a RemoveTexture() call made on
        // the way out finds no entry and subtracts nothing from the zeroed sum.
        textures_.RemoveAll();
        cache_size_ = 0;
    }
    while (!held.empty()) {
        if (held.back()->IsRegistered())
            held.back()->UnregisterWithService();
        held.pop_back();
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cache_size_ = 0;
}

int32_t DefTextureManager::GetTextureCount()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return textures_.Count();
}

// An index holds only until the next removal, which may put the last texture in its place. Out of
// range gives null, and the pointer comes without a reference.
XoTexture* DefTextureManager::GetTextureNo(int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return index >= 0 && index < textures_.Count() ? textures_[index].texture : nullptr;
}

XoTexture* DefTextureManager::FindTexture(const char* name)
{
    if (!name || !*name)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // An exact name anywhere in the list wins over a match by cache name, hence two full passes. A
    // texture without a name compares as "", which cannot match because empty names were turned
    // away above.
    for (const Entry& entry : textures_) {
        const char* own = entry.texture->GetOwnName();
        if (std::strcmp(own ? own : "", name) == 0)
            return entry.texture;
    }
    const String cache = zephTypes::GetCacheName(name);
    for (const Entry& entry : textures_) {
        const char* own = entry.texture->GetOwnName();
        if (std::strcmp(own ? own : "", cache.c_str()) == 0)
            return entry.texture;
    }
    return nullptr;
}

// --- flushing ---

void DefTextureManager::FlushIdle()
{
    std::vector<StrongPtr<XoTexture>> listed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const Entry& entry : textures_)
            listed.emplace_back(entry.texture);
    }
    // Both sides are compared unsigned, so a negative budget turns into a huge one and nothing is
    // flushed: -1 becomes 4294967295.
    const uint32_t budget = static_cast<uint32_t>(max_cache_size_);
    for (const StrongPtr<XoTexture>& texture : listed) {
        // Tested before each texture, so the walk stops as soon as the sum fits. With a budget of
        // 32 MB and three idle textures of 16 MB, flushing one to zero is enough. The walk follows
        // list order, not idle time.
        if (static_cast<uint32_t>(cache_size_) <= budget)
            break;
        // Idle time has to exceed the limit: with a limit of 10, a texture idle for 10 stays and
        // one idle for 11 may go.
        if (texture->GetSizeEstimate() == 0 || texture->GetIdle() <= max_idle_)
            continue;
        // A texture that refuses (it is locked) keeps its count: the walk
        // goes on to the next idle one.
        texture->Flush();
        Recount(texture.get(), texture->GetSizeEstimate());
    }
}

// Unlike FlushIdle(), this looks at neither the budget nor the idle time; lock count and
// IsCached() alone decide. Every texture is recounted, flushed or not.
void DefTextureManager::SwapOutAll()
{
    std::vector<StrongPtr<XoTexture>> listed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const Entry& entry : textures_)
            listed.emplace_back(entry.texture);
    }
    for (const StrongPtr<XoTexture>& texture : listed) {
        if (texture->IsCached() && texture->GetLockCount() == 0)
            texture->Flush();
        Recount(texture.get(), texture->GetSizeEstimate());
    }
}

void DefTextureManager::OnMessage(int32_t msg, void* data)
{
    if (msg != static_cast<int32_t>(_ID)) {
        XoTextureManager::OnMessage(msg, data);
        return;
    }
    std::vector<StrongPtr<XoTexture>> listed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const Entry& entry : textures_)
            listed.emplace_back(entry.texture);
    }
    // The true sum, whatever changed the textures behind the service's back.
    for (const StrongPtr<XoTexture>& texture : listed)
        Recount(texture.get(), texture->GetSizeEstimate());
    // The same unsigned comparison as in FlushIdle(), so a negative budget switches the periodic
    // flush off as well.
    if (static_cast<uint32_t>(cache_size_) > static_cast<uint32_t>(max_cache_size_))
        FlushIdle();
}

// --- creating and loading ---

XoTexture* DefTextureManager::CreateTexture(const char* name)
{
    // Without a name there is nothing to share: each call makes a new texture that is not
    // registered here.
    if (!name || !*name)
        return new XoTexture;
    // Names that lead to the same cache name share one texture; the new one is stored under that
    // name so that the next call finds it.
    const String cache = zephTypes::GetCacheName(name);
    if (XoTexture* found = FindTexture(cache.c_str()))
        return found;
    auto* texture = new XoTexture(cache.c_str());
    texture->RegisterWithService();
    return texture;
}

XoTexture* DefTextureManager::LoadTexture(const char* file)
{
    if (!file || !*file)
        return nullptr;
    XoTexture* texture = FindTexture(file);
    const bool created = texture == nullptr;
    if (created) {
        texture = new XoTexture(zephTypes::GetCacheName(file).c_str());
        texture->RegisterWithService();
    }
    // A texture that already existed is loaded again and returned even when that fails, since
    // others may be using it. Only one made in this call is given up for the default texture,
    // which may be null.
    if (texture->Load(file) || !created)
        return texture;
    // Nobody holds the texture made here: it goes.
    StrongPtr<XoTexture> discard = texture;
    // The strong reference above keeps the texture alive through this call and releases it on
    // return.
    texture->UnregisterWithService();
    return default_texture_.get();
}

bool DefTextureManager::ImportOne(const char* candidate)
{
    // The result stays inside the importer; Import() fetches it after the first candidate that
    // succeeds.
    return importer_->Import(SkipFileScheme(candidate));
}

StrongPtr<XoTexture> DefTextureManager::Import(const char* file)
{
    if (!file || !*file)
        return nullptr;
    // Made on first use and dropped by DoStop(), so an import after a restart makes a new one.
    if (!importer_) {
        importer_ = new XoBitmapIO;
        // Failures are reported here, once, not by the importer.
        importer_->ChangeVerbose(-100);
    }
    std::string found;
    if (!texture_path_.IsEmpty()) {
        DFileSearch search;
        for (bool more = search.Start(file, texture_path_.c_str()); more; more = search.Next()) {
            if (ImportOne(search.name.c_str())) {
                found = search.name.c_str();
                break;
            }
        }
    }
    // The name as given is tried only after no candidate along the texture path could be imported.
    if (found.empty() && ImportOne(file))
        found = file;
    if (found.empty())
        return nullptr;
    StrongPtr<XoTexture> texture = importer_->GetTexture();
    // Named after the path that worked, not the one asked for, in the cache form that
    // FindTexture() compares with.
    if (texture)
        texture->SetName(zephTypes::GetCacheName(SkipFileScheme(found.c_str())).c_str());
    return texture;
}

// Fills an existing texture from a file. A true result can also mean that the default image went
// in because the file failed to import.
bool DefTextureManager::LoadTexture(XoTexture* texture, const char* file)
{
    if (!texture || !file || !*file)
        return false;
    StrongPtr<XoTexture> source = Import(file);
    const bool imported = source && source->GetData();
    if (!imported) {
        const std::string text = std::string("Failed to import: ") + file;
        WarningMsg(text.c_str(), 0);
        source = default_texture_;
        if (!source || !source->GetData())
            return false;
    }
    // Nothing of the target changes while someone has it locked.
    if (texture->GetLockCount() > 0)
        return false;

    int32_t color_limit = max_color_quality_;
    int32_t alpha_limit = max_alpha_quality_;
    int32_t mip_floor = force_mipmaps_;
    // Existing pixels mean a reload, and the old image's settings do not limit the new one.
    // Without pixels, a quality already set narrows the limits: 4 on the texture against 8 here
    // gives 4.
    if (texture->GetData()) {
        texture->RemoveData();
    } else if (texture->GetColorQuality() > 0) {
        // Settings the texture brought from its object file are limits too.
        color_limit = std::min(color_limit, texture->GetColorQuality());
        alpha_limit = std::min(alpha_limit, texture->GetAlphaQuality());
        mip_floor = std::max(mip_floor, texture->GetMipMaps());
    }

    // A freshly imported source gives up its bitmap without a copy. The default texture serves
    // many loads and must keep its pixels, so it is copied.
    std::unique_ptr<DBitmap> bitmap;
    if (imported)
        bitmap = source->DetachData();
    else
        bitmap = std::make_unique<DBitmap>(*source->GetData());
    // Zero or less turns the limit off. One side is enough to exceed it: 8192 x 1024 is resized
    // under a limit of 4096.
    const int32_t largest = max_texture_size_;
    if (bitmap && bitmap->HasPixels() && largest > 0 &&
        (bitmap->GetWidth() > largest || bitmap->GetHeight() > largest))
        bitmap->ResizeToFit(largest, largest);

    const bool loaded = bitmap && bitmap->HasPixels() && texture->_SetData(std::move(bitmap), true);
    if (loaded) {
        // Qualities are capped and mip-maps raised: alpha 8 under a limit of 4 gives 4, while 0
        // mip-maps with a floor of 3 give 3.
        texture->SetACG(std::min(source->GetAlphaQuality(), alpha_limit),
                        std::min(source->GetColorQuality(), color_limit), source->IsGrayscale());
        texture->SetMipMaps(std::max(source->GetMipMaps(), mip_floor));
        texture->RemoveRestorePoint();
    }
    // Needed after a failure too, because the old pixels may already have been removed above.
    Recount(texture, texture->GetSizeEstimate());
    return loaded;
}

void DefTextureManager::SetTexturePath(const char* path)
{
    texture_path_ = path && *path ? path : nullptr;
    CommasToSemicolons(texture_path_);
}

// An empty name clears the default texture, but a failed import leaves the previous one in use.
void DefTextureManager::LoadDefaultTexture()
{
    if (default_texture_name_.IsEmpty()) {
        default_texture_ = nullptr;
        return;
    }
    StrongPtr<XoTexture> texture = Import(default_texture_name_.c_str());
    if (!texture)
        return;
    texture->SetFiltered(false);
    default_texture_ = texture;
}

// --- service ---

void DefTextureManager::DoAddProperties()
{
    XoTextureManager::DoAddProperties();
    AddPropertyReg("FlushTimeout")->_SetDWord(flush_period_);
    AddPropertyReg("MaxCacheSize")->_Set(max_cache_size_);
    AddPropertyRO("CacheSize")->_Set(static_cast<const int&>(cache_size_));
    AddPropertyReg("MaxIdleTime")->_SetDWord(max_idle_);
    AddPropertyReg("MaxTextureSize")->_Set(max_texture_size_);
    AddPropertyReg("ForceMipMaps")->_Set(force_mipmaps_);
    AddPropertyReg("MaxColorQuality")->_Set(max_color_quality_);
    AddPropertyReg("MaxAlphaQuality")->_Set(max_alpha_quality_);
    AddPropertyReg("TexturePath")->_Set(texture_path_);
    // A second name for the same field; OnPropertyChanged() compares field addresses, so both
    // names reach the same branch.
    AddPropertyReg("Path")->_Set(texture_path_);
    AddPropertyReg("DefaultTexture")->_Set(default_texture_name_);
}

void DefTextureManager::OnPropertyChanged(DProperty* property)
{
    if (!property)
        return;
    if (property->GetPointer() == &default_texture_name_) {
        LoadDefaultTexture();
        return;
    }
    if (property->GetPointer() == &texture_path_) {
        CommasToSemicolons(texture_path_);
        return;
    }
    property->SetChanged(false);
}

bool DefTextureManager::DoStart()
{
    // Read as signed, the initial 0xFFFFFFFF is -1 and posts no message, so the periodic check is
    // off until a period is set.
    if (static_cast<int32_t>(flush_period_) >= 0)
        zeph_AddMsg(this, static_cast<int32_t>(_ID), nullptr, static_cast<int32_t>(flush_period_), -1);
    return NoError();
}

bool DefTextureManager::DoStop(bool)
{
    // The default texture is not released here and is still set after a restart.
    RemoveAllTextures();
    importer_ = nullptr;
    zeph_RemoveMsg(this, static_cast<int32_t>(_ID));
    return NoError();
}
