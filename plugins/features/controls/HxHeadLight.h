// HxHeadLight: a light that travels one unit behind the user's eye and
// softens the scene's fill light ("DefaultFillLight") while the handler
// lives; "HEADLIGHT ON" and "HEADLIGHT OFF" switch the head light alone.
// The fill light's colours are saved once, when it is first softened, and
// each is put back when the handler goes. 3D thread only.
#pragma once

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoLight.h"
#include "core/types/Color.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

ZEPH_CLASS_DESC(HxHeadLight)

class HXFEATURES_EXPORT HxHeadLight : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxHeadLight)

    HxHeadLight() = default;
    HxHeadLight(const HxHeadLight&) = delete;
    HxHeadLight& operator=(const HxHeadLight&) = delete;
    ~HxHeadLight() override;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    void Generate() override;

    XoLight* GetLight() const { return headLight_.get(); }

private:
    zephTypes::DColor savedDiffuse_{};
    zephTypes::DColor savedSpecular_{};
    bool saved_ = false;
    StrongPtr<XoLight> headLight_;
    SafePtr<XoLight> fillLight_;
};
