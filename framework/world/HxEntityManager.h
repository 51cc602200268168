// HxEntityManager: the framework's entity service. It keeps the root groups
// of the scenes (the scene adds its world), subscribed to each so that a
// deleted root leaves the list; it gives every named entity a path from its
// root, finds entities again from paths and wildcard patterns, and passes
// notices about the roots on to its own subscribers. Paths let the
// application, scripts and other users name an entity without holding it.
// 3D thread only.
#pragma once

#include <cstdint>

#include "core/kernel/XoServiceInterfaces.h"
#include "core/types/Array.h"
#include "framework/HxCore.h"

ZEPH_CLASS_DESC(HxEntityManager)

class HXCORE_EXPORT HxEntityManager : public XoEntityManager {
    ZEPH_DECLARE_CLASS(HxEntityManager)

    // Paths whose ancestors' part would reach this length are none; longer
    // search texts are refused.
    static constexpr int32_t kMaxPathLength = 10240;

    HxEntityManager() = default;
    ~HxEntityManager() override;

    void OnDelete(XoAggregated* object) override;
    void OnMessage(int32_t msg, void* data) override;

    void AddRoot(XoGroup* group) override;
    void RemoveRoot(XoGroup* group) override;
    XoEntity* FindEntity(const char* path, bool load) override;
    XoEntity* FindRelativeEntity(XoEntity* base, const char* path, bool load) override;
    zephTypes::DynString GetPath(XoEntity* entity) override;
    zephTypes::DynString GetRelativePath(XoEntity* entity, XoEntity* base) override;
    bool HasUniquePath(XoEntity* entity) override;
    bool IsPathLike(XoEntity* entity, const char* pattern) override;
    bool IsPathLike(const char* path, const char* patterns) override;
    int32_t FindEntities_SLOW(const char* pattern, zephTypes::ArrayPtr<XoEntity>& found, bool load) override;

    int32_t GetRootCount() const { return roots_.Count(); }
    XoGroup* GetRootNo(int32_t i) const { return roots_.GetNo(i); }
    bool IsRoot(const XoGroup* group) const { return roots_.Find(const_cast<XoGroup*>(group)) >= 0; }

private:
    zephTypes::ArrayPtr<XoGroup> roots_{16};
};
