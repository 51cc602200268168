// XoLightingProperty: which lights reach what is drawn below it on a
// render-state stack, as an include or an exclude list. Lights edit these
// lists themselves (XoLight::IncludeObject and friends); folding a stack
// unites, subtracts or replaces lists; the render device lights an item with
// the lights of its effective property. The list holds no references: the
// property registers with each light it lists and forgets a light that is
// being deleted.
#pragma once

#include <cstdint>

#include "core/render/XoRenderProperty.h"
#include "core/types/Array.h"

class XoLight;

ZEPH_CLASS_DESC(XoLightingProperty)

class ZEPH_EXPORT XoLightingProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoLightingProperty)

    XoLightingProperty() = default;
    // The same mode and lights, registered with each of them.
    explicit XoLightingProperty(const XoLightingProperty* other);

    XoRenderProperty* Clone() const override { return new XoLightingProperty(this); }
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    // A listed light is going: it leaves the list.
    void OnDelete(XoAggregated* object) override;

    bool IsExcludeList() const { return exclude_; }
    // The mode and the combine flag both follow: an include list set this
    // way replaces the lighting below it, an exclude list subtracts from it.
    void SetExcludeList(bool exclude);

    int32_t GetLightCount() const { return lights_.Count(); }
    XoLight* GetLightNo(int32_t i) const { return lights_.GetNo(i); }
    bool IsListed(const XoLight* light) const { return lights_.Find(const_cast<XoLight*>(light)) >= 0; }
    // False for null or a light listed already.
    bool AttachLight(XoLight* light);
    // False for a light not listed; the last entry takes its place.
    bool DetachLight(XoLight* light);
    void DetachAllLights();

protected:
    // Properties end through their reference count.
    ~XoLightingProperty() override;

private:
    bool exclude_ = false;
    zephTypes::ArrayPtr<XoLight> lights_{16};
};
