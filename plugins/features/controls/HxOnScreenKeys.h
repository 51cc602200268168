// HxOnScreenKeys: a strip of ten navigation keys at the bottom centre of the
// 3D view. A left press on a key feeds the user's input chain the key's
// modifier and the key itself as if they were held on the keyboard, until
// the button is released. Switched on by "OSK_ACTIVE", and shown only while
// the camera's owner (the top of the user's output stack) is steered with the
// keys. The strip is "osk_image.tga", else bitmap 101 of this plug-in.
// 3D thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "core/types/Color.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"
#include "plugins/features/controls/OskImage.h"

ZEPH_CLASS_DESC(HxOnScreenKeys)

class HXFEATURES_EXPORT HxOnScreenKeys : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxOnScreenKeys)

    struct KeyPair {
        int32_t vkey;
        int32_t modifier;
    };

    HxOnScreenKeys() = default;
    HxOnScreenKeys(const HxOnScreenKeys&) = delete;
    HxOnScreenKeys& operator=(const HxOnScreenKeys&) = delete;
    ~HxOnScreenKeys() override;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    void Generate() override;
    // No lines; whether the strip is shown.
    bool GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>& lines) override;

    // The key under the user's mouse, or -1.
    int32_t HitKey() const;

    bool IsShown() const { return shown_; }
    bool IsActive() const { return active_; }
    XoGroup* GetKeyRoot() const { return keyRoot_.get(); }
    Hx2DPickZone* GetPickZone() const { return pickZone_.get(); }
    float GetStripScale() const { return stripScale_; }
    int32_t GetKeyCount() const { return keyCount_; }
    // For tests: the strip taken as this size (pixels).
    void _SetStripSize(int32_t width, int32_t height)
    {
        stripWidth_ = width;
        stripHeight_ = height;
        lastWidth_ = lastHeight_ = -1;
    }

private:
    bool LoadKeyStrip(const char* file, int32_t count);
    void SetShown(bool shown);
    void Layout();
    void RemoveRoot();

    zephTypes::DColorA faceColor_{1.0f, 1.0f, 1.0f, 1.0f};
    StrongPtr<XoTexture> keyTexture_;
    StrongPtr<XoGroup> keyRoot_;
    int32_t columns_ = 0, rows_ = 0;
    int32_t keyCount_ = 0;
    int32_t lastWidth_ = -1, lastHeight_ = -1;
    int32_t stripWidth_ = 0, stripHeight_ = 0;
    float stripScale_ = -1.0f;
    bool shown_ = false;
    bool active_ = false;
    std::vector<KeyPair> keys_;
    int32_t pressedKey_ = -1;
    StrongPtr<Hx2DPickZone> pickZone_;
    hxfeatures::ViewOverlay overlay_;
};
