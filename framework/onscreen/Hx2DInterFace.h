// Hx2DInterFace: an on-screen button of the application. A HUD face that
// belongs to one user: drawn in the user's viewport, listed by the user's
// Hx2DInterFaceHandler, and, while enabled and drawn, keeping a pick zone
// equal to its rectangle registered with the user, so that picks there do
// not reach the scene. Its per-frame state check (started by the owner)
// shows the normal, down and disabled atlas frames or fades between four
// state colours, and shows a tool tip once the mouse has rested on it. A
// left click inside sends its click message into the user's input chain,
// with the origin that was in force when the message was set.
//
// The features plug-ins and the solo viewer build their buttons from it.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/types/Color.h"
#include "framework/HxExport.h"
#include "framework/user/HxOrigin.h"
#include "plugins/utils/hud/Xo2DFace.h"
#include "plugins/utils/hud/XoToolTip.h"

class Hx2DPickZone;
class HxUser;

ZEPH_CLASS_DESC(Hx2DInterFace)

class HXCORE_EXPORT Hx2DInterFace : public Xo2DFace {
    ZEPH_DECLARE_CLASS(Hx2DInterFace)

    // The states whose colours SetColors takes, in its order.
    enum state_t : int32_t { STATE_NORMAL = 0, STATE_OVER = 1, STATE_DOWN = 2, STATE_DISABLED = 3 };

    // Enabled, a tool-tip delay of 1 s, no user, texture or messages.
    Hx2DInterFace();
    // The source's settings, texts, user, colours and frames, and its state
    // check when it had one; not its texture, tool tip, mouse state or zone.
    Hx2DInterFace(const Hx2DInterFace& src);
    // Unlinked from its user; the state check it registered is removed.
    ~Hx2DInterFace() override;

    XoEntity* Copy() const override { return new Hx2DInterFace(*this); }
    // Placed and drawn as a face; then keeps its pick zone (enabled) or
    // lets go of it (disabled).
    void Process(ProcessInfo_t& pi) override;
    // The user's deletion leaves the face without user, tip and zone.
    void OnDelete(XoAggregated* object) override;

    void Enable() { enabled_ = true; }
    // Drops the pick zone and the tool tip at once.
    void Disable();
    bool IsEnabled() const { return enabled_; }
    HxUser* GetUser() const { return user_; }
    bool IsMouseOver() const { return mouse_over_; }
    bool IsMouseDown() const { return mouse_down_; }
    Hx2DPickZone* GetPickZone() const { return pick_zone_.get(); }
    XoToolTip* GetToolTip() const { return tool_tip_.get(); }

    // A copy of the text (null or empty: none); a click sends it with the
    // origin of the command being dispatched now (local for program code).
    void SetClickMessage(const char* text);
    const char* GetClickMessage() const { return click_message_.c_str(); }
    HxOrigin GetClickOrigin() const { return click_origin_; }

    // The texture as an atlas of columns x rows cells, sized in pixels to
    // one cell, showing the normal frame; the three frames are the states'
    // (negative: left as it is). False, and the face left untextured, when
    // the file cannot be loaded.
    bool LoadTexture(const char* file, int32_t columns, int32_t rows, int32_t normal_frame, int32_t down_frame,
                     int32_t disabled_frame);
    XoTexture* GetTexture() const { return texture_.get(); }
    // Colours for normal, mouse over, mouse down and disabled; the face's
    // colour follows its state from now on.
    void SetColors(const zephTypes::DColorA& normal, const zephTypes::DColorA& over, const zephTypes::DColorA& down,
                   const zephTypes::DColorA& disabled);

    // Shown in that user's viewport and listed by its handler (null: none).
    void SetUser(HxUser* user);

    // The per-frame state check as an update callback, registered once.
    void StartAutoStateCheck();
    void StopAutoStateCheck();
    bool IsAutoStateCheckOn() const { return state_check_; }
    void UpdateState(int32_t elapsed_ms);
    // Sends the click message when the mouse is inside an active face.
    void OnClick();

    // Shown after the mouse has rested on the face for longer than the
    // delay; written by the owner.
    std::string toolTipText;

protected:
    // A frame of 0 or more other than the current one is shown.
    void _SetFrame(int32_t frame);

private:
    // Has a user, is enabled, has a zone and is not hidden.
    bool IsActive() const;
    void DropToolTip();

    StrongPtr<XoTexture> texture_;
    StrongPtr<XoTextureProperty> texture_property_;
    float tool_tip_delay_ = 1.0f;
    StrongPtr<XoToolTip> tool_tip_;
    float hover_time_ = 0.0f;
    bool enabled_ = true;
    // Subscribed to, not counted.
    HxUser* user_ = nullptr;
    bool mouse_over_ = false;
    bool mouse_down_ = false;
    std::string click_message_;
    HxOrigin click_origin_ = HxOrigin::Local;
    bool state_check_ = false;
    StrongPtr<Hx2DPickZone> pick_zone_;
    bool colour_mode_ = false;
    zephTypes::DColorA state_colours_[4] = {
        {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    // Normal, down and disabled.
    int32_t state_frames_[3] = {-1, -1, -1};
};
