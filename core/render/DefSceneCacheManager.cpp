/*
 * Places model files under target groups, importing a file when no usable cached tree exists and
 * copying the tree otherwise. A load turns the file name into a cache key, tries the cached roots,
 * then imports candidates found along the model path and at last the file as named. Each cached
 * import adds a root to the list, and the copy placed from it carries a record that keeps that
 * root alive. When a root is deleted, OnDelete takes its entry and its size out of the statistics.
 * The lock guards the list and is not held while files are imported or trees copied.
 */
#include "core/render/DefSceneCacheManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/ZephFrontEnds.h"
#include "core/stream/DFileSearch.h"
#include "core/stream/FilePath.h"

using zephTypes::String;

ZEPH_IMPLEMENT_CLASS(DefSceneCacheManager, XoSceneCacheManager, "Scene cache", "zeph DefMgr")

namespace {

constexpr size_t kMaxText = 255;
constexpr const char* kSizeProperty = "size_of_tree";

void CommasToSemicolons(zephTypes::DynString& text)
{
    if (text.IsEmpty())
        return;
    std::string value = text.c_str();
    std::replace(value.begin(), value.end(), ',', ';');
    text = value.c_str();
}

void ScaleTarget(XoGroup* target, float scale)
{
    // A factor within about 0.0000076 of 1 is treated as 1: 1.000001 leaves the target alone,
    // 1.00001 scales it.
    if (std::fabs(scale - 1.0f) >= 1.0f / 131072.0f)
        target->ScaleBy(scale);
}

// The file search gives names with "\", the caller may have used "/": both
// name one file, which is tried once.
std::string SeparatorKey(const std::string& name)
{
    std::string key = name;
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

const char* OwnName(const XoGroup* group)
{
    // The result goes to strcmp, which must not be given null.
    const char* name = group->GetOwnName();
    return name ? name : "";
}

} // namespace

DefSceneCacheManager::~DefSceneCacheManager() = default;

uint32_t DefSceneCacheManager::TreeSize(const XoEntity* entity)
{
    if (!entity)
        return 0;
    uint32_t size = entity->GetSizeEstimate();
    if (const auto* group = zeph_cast<XoGroup>(entity)) {
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            size += TreeSize(group->GetChildNo(i));
    }
    return size;
}

int32_t DefSceneCacheManager::IndexOf(const XoGroup* root) const
{
    // Takes no lock itself: callers hold lock_, and the index is good only until they release it.
    for (int32_t i = 0; i < roots_.Count(); ++i)
        if (roots_[i].root == root)
            return i;
    return -1;
}

int32_t DefSceneCacheManager::GetUseCount(const XoGroup* root)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int32_t i = IndexOf(root);
    return i >= 0 ? roots_[i].uses : 0;
}

// --- lookup ---

XoGroup* DefSceneCacheManager::FindCachedScene(const char* file)
{
    if (!file)
        return nullptr;
    const String key = zephTypes::GetCacheName(file);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Remembered as a fallback: a failed root is returned only when no usable one has the name,
    // and GetUseCount gives -1 for it.
    XoGroup* failed = nullptr;
    for (const Entry& entry : roots_) {
        if (std::strcmp(OwnName(entry.root), key.c_str()) != 0)
            continue;
        // A later import of the same file may have worked.
        if (entry.uses >= 0)
            return entry.root;
        if (!failed)
            failed = entry.root;
    }
    return failed;
}

bool DefSceneCacheManager::TryCache(const char* key, XoGroup* target, float scale, const char* sub)
{
    if (!enabled_)
        return false;
    // A strong reference, because the copy is made after the lock is released and the list itself
    // does not keep the root alive.
    StrongPtr<XoGroup> root;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const Entry& entry : roots_)
            if (entry.uses >= 0 && std::strcmp(OwnName(entry.root), key) == 0) {
                root = entry.root;
                break;
            }
        if (!root)
            return false;
        ++hits_;
    }
    if (!CopyRoot(root, target, sub))
        return false;
    ScaleTarget(target, scale);
    return true;
}

bool DefSceneCacheManager::CopyRoot(XoGroup* root, XoGroup* target, const char* sub)
{
    if (!root || !target || root->GetChildCount() == 0)
        return false;
    if (sub && *sub) {
        XoEntity* part = root->FindChildByName(sub);
        if (!part || part == root) {
            ErrorMsg((std::string("Sub-group not found: ") + sub).c_str());
            return false;
        }
        part->CreateBoundingVolume(0);
        // The root must outlive the part's copy, so the record added below holds the whole root
        // and not just the part.
        StrongPtr<XoEntity> copy = part->Copy();
        part->CopyPropertiesTo(target, true);
        copy->SetParent(target);
        copy->AddExtraData(new XoAutoFlush(root));
    } else {
        root->CopyPropertiesTo(target, true);
        // Copies are placed beside their source first: count the originals.
        const int32_t n = root->GetChildCount();
        std::vector<XoEntity*> originals;
        for (int32_t i = 0; i < n; ++i)
            originals.push_back(root->GetChildNo(i));
        StrongPtr<XoEntity> copy;
        for (XoEntity* child : originals) {
            copy = child->Copy();
            copy->SetParent(target);
        }
        // One record serves the whole placement and sits on the last child's copy. The check for a
        // childless root at the top guarantees that the loop ran and copy is set.
        copy->AddExtraData(new XoAutoFlush(root));
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int32_t i = IndexOf(root);
    // Counts copies made, not copies still alive: nothing lowers it. The root may have been
    // flushed from the list since it was looked up, and then there is nothing to count.
    if (i >= 0)
        ++roots_[i].uses;
    return true;
}

// --- loading ---

void DefSceneCacheManager::Failed(const char* what)
{
    ErrorMsg((std::string("Failed to import: ") + (what ? what : "")).c_str());
}

bool DefSceneCacheManager::ImportInto(const char* path, XoGroup* group, float scale)
{
    // A model that loads models while it is imported gets an importer of
    // its own; the service keeps the first one back.
    StrongPtr<XoSceneIO> io = std::move(importer_);
    if (!io) {
        io = new XoSceneIO;
        // Failures are reported here, once, not by the importer.
        io->ChangeVerbose(-100);
    }
    io->SetRoot(group);
    io->SetScaling(scale);
    const bool ok = io->Import(path);
    // The importer may be kept for the next load, so it is detached from this group and its
    // imported objects first.
    io->SetRoot(nullptr);
    io->ReleaseImportedObjects();
    if (!importer_)
        importer_ = std::move(io);
    if (ok)
        NotifySubscribers(static_cast<int32_t>(XoSceneCacheManager::_ID), group);
    return ok;
}

bool DefSceneCacheManager::Import(const char* path, const char* key, XoGroup* target, float scale, bool use_cache,
                                  const char* sub)
{
    if (enabled_ && use_cache) {
        // The cached tree is imported at scale 1 and only the target is scaled, so one root serves
        // every size: placed at 2 and later at 0.5, the tree stays the same and the two targets
        // are scaled by 2 and 0.5.
        StrongPtr<XoGroup> group = new XoGroup(key);
        const bool ok = ImportInto(path, group, 1.0f);
        // Lookups compare the root's own name with the key, so the name is set again in case the
        // import changed it.
        group->SetName(key);
        group->CreateBoundingVolume(0);
        const uint32_t size = TreeSize(group);
        group->SetProperty(kSizeProperty, static_cast<int32_t>(size));
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            roots_.Add(Entry{group.get(), ok ? 0 : -1});
            ++items_;
            cache_size_ += static_cast<int32_t>(size);
            // No copy will hold a failed root, so this list does until the next flush. It does not
            // block a retry: TryCache skips entries with negative uses, and a later load imports
            // the file again.
            if (!ok)
                failed_.Add(group.get());
        }
        // The entry in roots_ is a plain pointer, so it has to go when the root is deleted, which
        // OnDelete sees to. FlushEntireSceneCache undoes this call with BreakRef.
        MakeRef(group);
        if (!ok || !CopyRoot(group, target, sub))
            return false;
        ScaleTarget(target, scale);
        return true;
    }
    if (sub && *sub) {
        StrongPtr<XoGroup> loaded = new XoGroup;
        if (!ImportInto(path, loaded, scale))
            return false;
        XoEntity* part = loaded->FindChildByName(sub);
        if (!part || part == loaded.get())
            return false;
        // The part is moved, not copied, since the rest of the loaded tree is thrown away here.
        part->SetParent(target);
        return true;
    }
    return ImportInto(path, target, scale);
}

bool DefSceneCacheManager::LoadScene(XoGroup* target, const char* url, float scale, bool use_cache)
{
    if (!url || !*url || !target) {
        Failed(url);
        return false;
    }
    const std::string text(url, strnlen(url, kMaxText));
    std::string sub;
    std::string file = text;
    // The first '@' splits sub-group from file: "Wheel@cars/truck" gives sub "Wheel" and file
    // "cars/truck", and "a@b@c" gives "a" and "b@c". Without one, sub stays empty and the whole
    // model is placed.
    if (const size_t at = text.find('@'); at != std::string::npos) {
        sub = text.substr(0, std::min(at, kMaxText));
        file = text.substr(at + 1);
    }
    // The key comes from the file as asked for, not from the path where it is found, so the next
    // request hits the cache without a search. It leaves out the sub-group: all parts of a file
    // share one root.
    const String key = zephTypes::GetCacheName(file.c_str());
    if (use_cache && TryCache(key.c_str(), target, scale, sub.c_str()))
        return true;

    // Both separators and names in any case are found by the file layer.
    std::unordered_set<std::string> tried;
    if (!model_path_.IsEmpty()) {
        DFileSearch search;
        for (bool more = search.Start(file.c_str(), model_path_.c_str()); more; more = search.Next()) {
            const std::string found = search.name.c_str();
            if (!tried.insert(SeparatorKey(found)).second)
                continue;
            if (Import(found.c_str(), key.c_str(), target, scale, use_cache, sub.c_str()))
                return true;
        }
    }
    // Then the file as named (without the sub-group, which the import applies).
    if (tried.count(SeparatorKey(file)) == 0 && Import(file.c_str(), key.c_str(), target, scale, use_cache, sub.c_str()))
        return true;
    Failed(text.c_str());
    return false;
}

// Unlike LoadScene, takes the name literally: no sub-group is split off at '@' and the model path
// is not searched.
bool DefSceneCacheManager::LoadSceneFile(XoGroup* target, const char* file, float scale, bool use_cache)
{
    if (!file || !*file || !target) {
        Failed(file);
        return false;
    }
    const String key = zephTypes::GetCacheName(file);
    if (use_cache && TryCache(key.c_str(), target, scale, nullptr))
        return true;
    if (Import(file, key.c_str(), target, scale, use_cache, nullptr))
        return true;
    Failed(file);
    return false;
}

void DefSceneCacheManager::SetScenePath(const char* path)
{
    // An empty path clears the setting. Lists may use either separator: "models,shared" is stored
    // as "models;shared".
    model_path_ = path && *path ? path : nullptr;
    CommasToSemicolons(model_path_);
}

// --- flushing ---

void DefSceneCacheManager::FlushSceneCache()
{
    std::vector<StrongPtr<XoGroup>> failed;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // The local references keep RemoveAll from deleting a root under the lock. Usable roots
        // are not touched.
        for (int32_t i = 0; i < failed_.Count(); ++i)
            failed.emplace_back(failed_[i]);
        failed_.RemoveAll();
    }
    // Released outside the lock: a failed root goes with its last reference.
}

void DefSceneCacheManager::FlushEntireSceneCache()
{
    std::vector<StrongPtr<XoGroup>> held;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Every root is held before the list is cleared, since the plain pointers would be lost
        // and a root could go during the loop below.
        for (const Entry& entry : roots_)
            held.emplace_back(entry.root);
        roots_.RemoveAll();
        cache_size_ = 0;
        items_ = 0;
    }
    for (const StrongPtr<XoGroup>& root : held) {
        BreakRef(root);
        // Copies still in a scene hold their root through XoAutoFlush, so the root itself may live
        // on; removing its children gives up the cached tree now.
        root->DeleteChildren();
    }
    // Failed roots were in the list too, but failed_ still has its own references to them.
    FlushSceneCache();
}

void DefSceneCacheManager::RecomputeSizes(const XoGroup* leaving)
{
    int32_t size = 0;
    int32_t items = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const Entry& entry : roots_) {
            if (entry.root == leaving)
                continue;
            const uint32_t tree = TreeSize(entry.root);
            // Stored again so that OnDelete later subtracts the same figure that was added to the
            // total here.
            entry.root->SetProperty(kSizeProperty, static_cast<int32_t>(tree));
            size += static_cast<int32_t>(tree);
        }
        cache_size_ = size;
        items = items_;
    }
    zeph_Debug("The scene cache contains %i bytes, %i file(s).", size, items);
}

void DefSceneCacheManager::OnDelete(XoAggregated* object)
{
    if (object && object->QueryInterface(XoGroup::_ID, nullptr)) {
        auto* root = static_cast<XoGroup*>(object);
        bool recompute = false;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            const int32_t i = IndexOf(root);
            if (i >= 0) {
                roots_.RemoveAt(i);
                --items_;
                // The size recorded at import is preferred because the tree may have changed
                // since. With roots of 1000 and 400 in a total of 1400, deleting the second leaves
                // 1000 even if its tree now measures 300.
                const DProperty* stored = root->_GetPropertyByName(kSizeProperty);
                const int32_t size = stored ? stored->ToInt() : static_cast<int32_t>(TreeSize(root));
                cache_size_ -= size;
                // A negative total shows that the recorded sizes no longer add up, so it is built
                // again from the remaining roots, outside this block.
                recompute = cache_size_ < 0;
            }
        }
        if (recompute)
            RecomputeSizes(root);
    }
    XoSceneCacheManager::OnDelete(object);
}

// --- service ---

void DefSceneCacheManager::DoAddProperties()
{
    XoSceneCacheManager::DoAddProperties();
    AddPropertyRO("Number of hits")->_SetDWord(static_cast<const uint32_t&>(hits_));
    AddPropertyRO("Size of cache")->_SetDWord(static_cast<const int32_t&>(cache_size_));
    AddPropertyRO("Items in cache")->_SetDWord(static_cast<const int32_t&>(items_));
    // Both names are bound to the same member, so setting either changes the one model path.
    // OnPropertyChanged recognises a property by the address of its member.
    AddPropertyReg("ModelPath")->_Set(model_path_);
    AddPropertyReg("Path")->_Set(model_path_);
    AddPropertyReg("EnableCache")->_Set(enabled_);
}

void DefSceneCacheManager::OnPropertyChanged(DProperty* property)
{
    if (!property)
        return;
    if (property->GetPointer() == &enabled_) {
        if (!enabled_) {
            // Reports the cache's contents while they still exist; the flush that follows sets the
            // totals to zero.
            RecomputeSizes(nullptr);
            FlushEntireSceneCache();
        }
        return;
    }
    if (property->GetPointer() == &model_path_)
        CommasToSemicolons(model_path_);
    property->SetChanged(false);
}

bool DefSceneCacheManager::DoStart()
{
    hits_ = 0;
    cache_size_ = 0;
    items_ = 0;
    return NoError();
}

bool DefSceneCacheManager::DoStop(bool)
{
    // A later import makes a new importer when it finds none here.
    importer_ = nullptr;
    FlushEntireSceneCache();
    return NoError();
}
