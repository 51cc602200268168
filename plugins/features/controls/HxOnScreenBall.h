// HxOnScreenBall: a navigation ball at the bottom centre of the 3D view, a
// show/hide toggle and up to ten two-state buttons stacked at the bottom
// right. A left press on the ball's rim emulates an arrow key (with Shift or
// Ctrl) for as long as the button is held; a press on its centre emulates the
// right button, so the avatar's own mouse steering takes over. The host sets
// it up with text commands ("OSK_IMG_FOLDER", "SET_OSK_PROPS",
// "OSBALL_WINDOW", "SET_EXT_BTN_*") and switches it with "OSK_ACTIVE 1|0".
//
// The window it lays itself out in must be one of this process's own
// (platform/WindowInput.h); the key presses of a Shift zone are posted into
// that window's queue and come back as its key events. 3D thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "core/types/Color.h"
#include "framework/user/HxOrigin.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"
#include "plugins/features/controls/OskImage.h"

ZEPH_CLASS_DESC(HxOnScreenBall)

class HXFEATURES_EXPORT HxOnScreenBall : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS_ID(HxOnScreenBall, 0xFEF826FEu)

    // One of the six rim zones: the modifier, the arrow, and the closed
    // range of angles (degrees, clockwise from the right, y down).
    struct OskZone {
        int32_t key1;
        int32_t key2;
        float startAngle;
        float endAngle;
    };
    enum Zone : int32_t { Left, Right, Up, Down, LookUp, LookDown, ZoneCount };

    // Longest texts the fields hold (without the terminating zero).
    static constexpr size_t kFolderMax = 2047;
    static constexpr size_t kTextMax = 127;
    static constexpr size_t kNameMax = 130;

    struct OskExtHalf {
        StrongPtr<XoTexture> texture;
        StrongPtr<XoGroup> face;
        int32_t width = 0, height = 0;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        std::string command;
        // Who stored the command: it runs with that origin.
        HxOrigin origin = HxOrigin::Local;
        std::string file;
    };
    struct OskExtButton {
        OskExtHalf state[2];
        bool status = false; // true: state 1 is showing
        std::string name;
    };

    HxOnScreenBall();
    HxOnScreenBall(const HxOnScreenBall&) = delete;
    HxOnScreenBall& operator=(const HxOnScreenBall&) = delete;
    ~HxOnScreenBall() override;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    // Nothing: the images are made on the first activation.
    void Generate() override {}

    // What tests look at.
    bool IsGenerated() const { return generated_; }
    bool IsActive() const { return active_; }
    bool IsCollapsed() const { return collapsed_; }
    int32_t CenterX() const { return centerX_; }
    int32_t CenterY() const { return centerY_; }
    const OskZone& GetZone(int32_t zone) const { return zones_[zone]; }
    int32_t GetRadius(int32_t n) const { return n == 1 ? radius01_ : n == 2 ? radius02_ : radius03_; }
    uint32_t GetWindow() const { return window_; }
    const std::string& GetImageFolder() const { return imageFolder_; }
    const OskExtButton& GetExtButton(int32_t i) const { return extButtons_[i]; }
    XoGroup* GetBallFace() const { return ballFace_.get(); }
    XoGroup* GetShowFace() const { return showFace_.get(); }
    XoGroup* GetHideFace() const { return hideFace_.get(); }

private:
    bool OnText(const char* text);
    void SetOskProps(const char* text);
    void Activate(bool on);
    void CreateImages();
    bool LoadImageFace(const std::string& file, StrongPtr<XoTexture>& texture, StrongPtr<XoGroup>& face);
    void UpdateLayout();
    // 2 a button was handled, 1 a zone pressed, 0 the centre, -1 nothing.
    int32_t HitTest();
    bool OnLeftDown();
    bool OnLeftUp();
    void EndMouseNavigation();
    void SendText(const char* text);
    void SendButton(int32_t id, intptr_t button);
    void SendKeysDown(int32_t key1, int32_t key2);
    void SendKeysUp(int32_t key1, int32_t key2);
    void RemoveFace(StrongPtr<XoGroup>& face);

    zephTypes::DColorA faceColor_{1.0f, 1.0f, 1.0f, 1.0f};
    StrongPtr<XoTexture> ballTexture_;
    StrongPtr<XoGroup> ballFace_;
    StrongPtr<XoTexture> showTexture_, hideTexture_;
    StrongPtr<XoGroup> showFace_, hideFace_;
    int32_t ballWidth_ = 0, ballHeight_ = 0;
    int32_t showWidth_ = 0, showHeight_ = 0;
    int32_t hideWidth_ = 0, hideHeight_ = 0;
    bool generated_ = false;
    bool active_ = false;
    bool collapsed_ = false;
    int32_t frameCounter_ = 0;
    std::string imageFolder_;
    bool holdingNavigation_ = false;
    int32_t lastWidth_ = -1, lastHeight_ = -1;
    bool leftButtonNavigation_ = true;
    uint32_t window_ = 0;
    int32_t centerX_ = 0, centerY_ = 0;
    // No ball until "SET_OSK_PROPS" gives the radii: every press misses.
    int32_t radius01_ = 0, radius02_ = 0, radius03_ = 0;
    std::array<OskZone, ZoneCount> zones_;
    int32_t pressedZone_ = -1;
    std::array<OskExtButton, 10> extButtons_;
    hxfeatures::ViewOverlay overlay_;
};
