// XoAbstractMaterial: lets an entity switch between its own look and a plain
// single-colour look (the "abstract" view). It is extra data on the entity
// that keeps both render states; every instance is listed, so the whole
// scene switches in one call. The framework's abstract-materials handler
// makes them from the colour marks of the model and switches them.
// 3D thread only.
#pragma once

#include <vector>

#include "core/object/StrongPtr.h"
#include "core/object/XoExtraData.h"
#include "core/render/XoRenderState.h"
#include "core/types/Color.h"
#include "plugins/utils/ZephUtils.h"

class XoEntity;

ZEPH_CLASS_DESC(XoAbstractMaterial)

class ZEPHUTILS_EXPORT XoAbstractMaterial : public XoExtraData {
    ZEPH_DECLARE_CLASS(XoAbstractMaterial)

    XoAbstractMaterial();
    XoAbstractMaterial(const XoAbstractMaterial&) = delete;
    XoAbstractMaterial& operator=(const XoAbstractMaterial&) = delete;
    ~XoAbstractMaterial() override;

    // The entity's abstract material: the one it has (the colour is then
    // ignored), or a new one in the colour that keeps the entity's current
    // render state as its own look. The entity holds it; the caller gets no
    // reference. Null for no entity.
    static XoAbstractMaterial* CreateFor(XoEntity* entity, const zephTypes::DColor& colour);

    // The entity shows the abstract look / its own look / the look that
    // the last AbstractAll or OrigAll chose. Nothing without an entity.
    void Abstract();
    void Orig();
    void Default();
    // The same on the entity's abstract material; nothing when it has none.
    static void Abstract(XoEntity* entity);
    static void Orig(XoEntity* entity);

    // Every instance: abstract (and new ones default to it), own look (the
    // default again), or each its default.
    static void AbstractAll();
    static void OrigAll();
    static void DefaultAll();
    static bool IsDefaultAbstract() { return default_is_abstract_; }
    // Every live instance, in the order they were made (a removed one's
    // place taken by the last).
    static const std::vector<XoAbstractMaterial*>& GetInstances() { return all_; }

    XoEntity* GetEntity() const { return entity_; }
    XoRenderState* GetOwnState() const { return own_.get(); }
    XoRenderState* GetAbstractState() const { return abstract_.get(); }

private:
    static XoAbstractMaterial* Of(XoEntity* entity);

    StrongPtr<XoRenderState> own_;
    StrongPtr<XoRenderState> abstract_;
    // The carrier, which holds this extra data and so outlives it.
    XoEntity* entity_ = nullptr;

    static std::vector<XoAbstractMaterial*> all_;
    static bool default_is_abstract_;
};
