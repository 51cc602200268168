// HxBGColorPicker: a column of nine small colour buttons at the top right of
// the view, each sending "BGCOLOR r g b" for its colour. They show only when
// the view is not the ordinary perspective view of the scene (an
// orthographic camera, or a camera under another root). 3D thread only.
#pragma once

#include <vector>

#include "core/object/StrongPtr.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

ZEPH_CLASS_DESC(HxBGColorPicker)

class HXFEATURES_EXPORT HxBGColorPicker : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxBGColorPicker)

    HxBGColorPicker() = default;
    HxBGColorPicker(const HxBGColorPicker&) = delete;
    HxBGColorPicker& operator=(const HxBGColorPicker&) = delete;
    ~HxBGColorPicker() override;

    void OnFrame(float seconds) override;
    void Generate() override;

    bool IsShown() const { return shown_; }
    const std::vector<StrongPtr<Hx2DInterFace>>& GetButtons() const { return buttons_; }

private:
    bool shown_ = false;
    std::vector<StrongPtr<Hx2DInterFace>> buttons_;
};
