// The default scene service: loads models into groups through the scene
// importers, looks them up along the model path, and keeps each imported
// file's tree as a cached root named by the file's cache name, so that
// placing the same model again copies the tree instead of importing it. A
// root lives while a copy made from it lives: each copy carries an extra-data
// record (XoAutoFlush) that holds the root. A file whose import failed is
// remembered until the cache is flushed. Its settings live in the INI
// section "DefSceneCacheManager". Runs on the 3D thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/kernel/XoRenderServices.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoExtraData.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoSceneIO.h"
#include "core/types/Array.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(DefSceneCacheManager)

class ZEPH_EXPORT DefSceneCacheManager : public XoSceneCacheManager {
    ZEPH_DECLARE_CLASS(DefSceneCacheManager)

    // Holds a cached root for the copy it is attached to. It has no class of
    // its own: a saved copy stores it as plain extra data, which reads back
    // anywhere and holds nothing.
    class XoAutoFlush : public XoExtraData {
    public:
        explicit XoAutoFlush(XoGroup* root = nullptr) : root_(root) {}
        XoGroup* GetRoot() const { return root_.get(); }

    private:
        StrongPtr<XoGroup> root_;
    };

    DefSceneCacheManager() = default;
    ~DefSceneCacheManager() override;

    void FlushSceneCache() override;
    void FlushEntireSceneCache() override;
    bool LoadScene(XoGroup* target, const char* url, float scale, bool use_cache) override;
    bool LoadSceneFile(XoGroup* target, const char* file, float scale, bool use_cache) override;
    void SetScenePath(const char* path) override;
    XoGroup* FindCachedScene(const char* file) override;

    // A cached root leaves the cache when it is deleted.
    void OnDelete(XoAggregated* object) override;

    uint32_t GetHits() const { return hits_; }
    int32_t GetCacheSize() const { return cache_size_; }
    int32_t GetItems() const { return items_; }
    const char* GetScenePath() const { return model_path_.get(); }
    // How many copies were made from the root; -1 for a failed import.
    int32_t GetUseCount(const XoGroup* root);
    // An entity's size estimate plus, for a group, its children's.
    static uint32_t TreeSize(const XoEntity* entity);

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;
    bool DoStart() override;
    bool DoStop(bool force) override;

private:
    struct Entry {
        XoGroup* root;
        int32_t uses;
    };

    // The usable cached root named `key` copied into the target.
    bool TryCache(const char* key, XoGroup* target, float scale, const char* sub);
    // One candidate file: cached, or straight into the target.
    bool Import(const char* path, const char* key, XoGroup* target, float scale, bool use_cache, const char* sub);
    // The importer's own step: the file into the group.
    bool ImportInto(const char* path, XoGroup* group, float scale);
    bool CopyRoot(XoGroup* root, XoGroup* target, const char* sub);
    // The cache statistics from the roots themselves; `leaving` is left out.
    void RecomputeSizes(const XoGroup* leaving);
    int32_t IndexOf(const XoGroup* root) const;
    void Failed(const char* what);

    std::recursive_mutex lock_;
    zephTypes::ArrayVal<Entry> roots_{16};
    ArrayStrong<XoGroup> failed_{16};
    uint32_t hits_ = 0;
    int32_t cache_size_ = 0;
    int32_t items_ = 0;
    zephTypes::DynString model_path_;
    StrongPtr<XoSceneIO> importer_;
    bool enabled_ = true;
};
