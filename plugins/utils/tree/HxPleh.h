// HxPleh: an entity that stands in for another entity (its target) at
// another place of a tree: it copies the target's placement, kinds, bounding
// volume and name, and when it is processed it processes the target with
// the render states of the target's real ancestors. The scene tree
// processor fills its grid with them. It leaves the world when its target
// is deleted.
#pragma once

#include "core/scene/XoEntity.h"
#include "plugins/utils/ZephUtils.h"

ZEPH_CLASS_DESC(HxPleh)

class ZEPHUTILS_EXPORT HxPleh : public XoEntity {
    ZEPH_DECLARE_CLASS(HxPleh)

    HxPleh() = default;
    HxPleh(const HxPleh&) = delete;
    HxPleh& operator=(const HxPleh&) = delete;
    ~HxPleh() override;

    // Takes (or, for the same target, renews) the target's world placement,
    // kinds, kind-0 bounding volume and name; a different target than the
    // one it has leaves the pleh unchanged.
    void SetEntity(XoEntity* target);
    XoEntity* GetEntity() const { return target_; }

    void Process(ProcessInfo_t& pi) override;
    void OnDelete(XoAggregated* object) override;

private:
    // Not counted: the pleh is one of the target's aggregators.
    XoEntity* target_ = nullptr;
};
