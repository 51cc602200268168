// HxTopViewer: the scene from straight above through an orthographic camera
// ("$$TOPVIEWCAM"). An output handler: while it owns the user's view it
// shows a toolbar of thirteen on-screen buttons (pan, zoom, distance, depth,
// the view switches and back), three dimension labels at the right edge,
// lets the right mouse button drag the view and follows "GOTO XZ" moves.
//
// Views: 1 "ISO", the world as it is seen from above; 2 "SECT", the lines
// where a horizontal plane below the camera cuts the visible geometry (the
// section cutter), shown under a root of their own ("$$TOPVIEWSECT") with
// the camera; 3 "LAYOUT", the world with a width label. Commands:
//   TOPVIEW ON | ISO | SECT | LAYOUT | LAYOUTLINE | OFF
//   TOPVIEW POS x y z | DIR x y z | FAR f | SIZE f
// (the word without regard to case; a missing number keeps the value). The
// layout view tells the user's chain "HXTOPVIEW LAYOUT ON|OFF" and
// "HXTOPVIEW OUTLINE ON|OFF". 3D thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/types/Vector3.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

class Hx2DInterFace;
class XoCamera;
class XoGroup;
class Xo3DText;

namespace hxfeatures {

// A length as the labels show it: millimetres ("1500mm"), or feet and
// inches ("   3'  3\"", "-  1'  0\"", "0\"") when `imperial`. Lengths are
// rounded to the nearest unit, halves to the even one.
HXFEATURES_EXPORT std::string FormatLength(float metres, bool imperial);

// The request for the layout view's menu items; its data is the context
// menu's record, as for the context menu.
inline constexpr int32_t HXMSG_LAYOUTMENU = static_cast<int32_t>(0x52F06CDFu);

} // namespace hxfeatures

ZEPH_CLASS_DESC(HxTopViewer)

class HXFEATURES_EXPORT HxTopViewer : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(HxTopViewer)

    enum view_t : int32_t { VIEW_OFF = 0, VIEW_ISO = 1, VIEW_SECT = 2, VIEW_LAYOUT = 3 };
    // The toolbar's buttons, in the order they are made.
    enum button_t : int32_t {
        PAN_RIGHT,
        PAN_LEFT,
        PAN_UP,
        PAN_DOWN,
        INCREASE_DISTANCE,
        DECREASE_DISTANCE,
        ZOOM_IN,
        ZOOM_OUT,
        INCREASE_DEPTH,
        DECREASE_DEPTH,
        BACK,
        SHOW_VOLUME,
        SHOW_SECTION,
        BUTTON_COUNT
    };

    HxTopViewer() = default;
    HxTopViewer(const HxTopViewer&) = delete;
    HxTopViewer& operator=(const HxTopViewer&) = delete;
    // The camera, buttons, labels and section groups go.
    ~HxTopViewer() override;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    // The camera under the scene's world, the toolbar and the labels (made
    // anew each time).
    void Generate() override;
    XoCamera* GetCamera() override { return camera_.get(); }
    XoMicrophone* GetMicrophone() override { return nullptr; }

    int32_t GetViewMode() const { return view_mode_; }
    float GetSectionPosition() const { return section_position_; }
    XoGroup* GetSectionGroup() const { return section_group_.get(); }
    XoGroup* GetSectionRoot() const { return section_root_.get(); }
    Hx2DInterFace* GetButton(button_t which) const { return buttons_[which].get(); }
    // Max, Depth and Min (view 2: the section; view 3: Width).
    Xo3DText* GetMaxLabel() const { return max_label_.get(); }
    Xo3DText* GetMidLabel() const { return mid_label_.get(); }
    Xo3DText* GetMinLabel() const { return min_label_.get(); }
    bool IsDragging() const { return dragging_; }

private:
    void OnCommand(std::string word);
    void OnLayoutCommand(std::string word);
    void SetViewMode(int32_t mode);
    // The text to the user's own chain (the layout and outline notices).
    void Feed(const char* text);
    void AttachButtons(bool attach);
    void EnableButton(button_t which, bool enable);
    void TakeCamera();
    // The camera under the scene's world group or the section root; its
    // pose relative to its group stays.
    void PutCameraUnder(XoGroup* group);
    void EndDrag();
    void DragView();
    void ApplyHeldButtons(float dt);
    void StepSection(float dt);
    void BuildSection();
    void UpdateLabels();
    void ReleaseAll();

    StrongPtr<XoCamera> camera_;
    bool dragging_ = false;
    bool drag_waiting_ = false;
    zephTypes::Vector3 drag_point_{0.0f, 0.0f, 0.0f};
    std::array<StrongPtr<Hx2DInterFace>, BUTTON_COUNT> buttons_;
    int32_t view_mode_ = VIEW_OFF;
    StrongPtr<Xo3DText> min_label_;
    StrongPtr<Xo3DText> mid_label_;
    StrongPtr<Xo3DText> max_label_;
    StrongPtr<XoGroup> section_group_;
    StrongPtr<XoGroup> section_root_;
    // The depth button held in the section view (one of buttons_).
    Hx2DInterFace* held_depth_button_ = nullptr;
    float repeat_delay_ = 0.5f;
    float repeat_timer_ = 0.0f;
    float section_position_ = 0.0f;
};
