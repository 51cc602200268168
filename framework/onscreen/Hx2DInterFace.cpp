/*
 * Runs an on-screen button through two recurring calls and one event. Process draws the face and
 * refits its pick zone to the rectangle; UpdateState tests the mouse against that zone and sets
 * frame, tool tip and colour; OnClick, reached through the user's handler, tests it again and
 * sends the message. A face therefore reacts to nothing until Process has made a zone. SetUser
 * keeps the viewport, the subscription and the handler's list in step, and the destructor undoes
 * the same three links.
 */
#include "framework/onscreen/Hx2DInterFace.h"

#include <algorithm>
#include <iterator>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephResources.h"
#include "core/kernel/ZephUpdates.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoRenderState.h"
#include "core/types/DBitmap.h"
#include "framework/HxCore.h"
#include "framework/app/HxApplication.h"
#include "framework/onscreen/Hx2DInterFaceHandler.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(Hx2DInterFace, Xo2DFace, "2D Interface Button", "HxCore", true, framework)

using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

// Drawn after the scene's second flush, over everything.
constexpr uint32_t kOverlayPass = 0x8000;
// Hover time of a face pressed: no tool tip until the mouse has left it.
constexpr float kPressedHover = -100000.0f;
// The user's key bit of the left mouse button.
constexpr hxkey_t kLeftButton = 1;

// Adding and removing the update both pass this one constant, so the removal names the same
// callback that was registered.
const UpdateCallback kStateCheck = static_cast<UpdateCallback>(&Hx2DInterFace::UpdateState);

// Null for no user and for a user without a spectator; callers then skip the viewport step and
// carry on with the rest.
DViewport* ViewportOf(HxUser* user)
{
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    return spectator ? &spectator->GetViewport() : nullptr;
}

// The user whose dispatch is running: the face's own, else the running
// application's (found, never made).
HxUser* DispatchingUser(HxUser* own)
{
    if (own)
        return own;
    auto* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
    return app ? app->GetUser() : nullptr;
}

} // namespace

Hx2DInterFace::Hx2DInterFace() = default;

// The links are not copied but made anew: user_ and state_check_ start at their defaults, so
// SetUser and StartAutoStateCheck register the copy in its own right. The click origin is taken
// from the source, not from the command that makes the copy.
Hx2DInterFace::Hx2DInterFace(const Hx2DInterFace& src)
    : Xo2DFace(src), toolTipText(src.toolTipText), tool_tip_delay_(src.tool_tip_delay_), enabled_(src.enabled_),
      click_message_(src.click_message_), click_origin_(src.click_origin_), colour_mode_(src.colour_mode_)
{
    std::copy(std::begin(src.state_colours_), std::end(src.state_colours_), state_colours_);
    std::copy(std::begin(src.state_frames_), std::end(src.state_frames_), state_frames_);
    SetUser(src.user_);
    if (src.state_check_)
        StartAutoStateCheck();
}

Hx2DInterFace::~Hx2DInterFace()
{
    // The update service would otherwise go on calling a destroyed face.
    StopAutoStateCheck();
    // Must run while user_ is still set, since the tip's viewport is found through it.
    DropToolTip();
    if (HxUser* user = user_) {
        user_ = nullptr;
        if (DViewport* viewport = ViewportOf(user))
            viewport->RemoveDrawable(this);
        user->RemoveSubscriber(this);
        Hx2DInterFaceHandler::RemoveFromUser(user, this);
    }
    pick_zone_ = nullptr;
    texture_property_ = nullptr;
    texture_ = nullptr;
}

// The zone is part of the test because Process makes it: a new or re-enabled face stays inactive
// until it has next been processed.
bool Hx2DInterFace::IsActive() const { return user_ && enabled_ && pick_zone_ && !IsHidden(); }

void Hx2DInterFace::Disable()
{
    enabled_ = false;
    pick_zone_ = nullptr;
    DropToolTip();
}

void Hx2DInterFace::DropToolTip()
{
    if (!tool_tip_)
        return;
    if (DViewport* viewport = ViewportOf(user_))
        viewport->RemoveDrawable(tool_tip_.get());
    tool_tip_ = nullptr;
}

void Hx2DInterFace::SetClickMessage(const char* text)
{
    click_message_ = text ? text : "";
    // The origin is fixed here and not at the click, so a message set by a command of another
    // origin still runs with that origin when the local user presses the button.
    HxUser* user = DispatchingUser(user_);
    click_origin_ = user ? user->GetOrigin() : HxOrigin::Local;
}

bool Hx2DInterFace::LoadTexture(const char* file, int32_t columns, int32_t rows, int32_t normal_frame,
                                int32_t down_frame, int32_t disabled_frame)
{
    texture_ = file ? zeph_LoadTexture(file) : nullptr;
    // A null file, a failed load and a failed lock end alike: a texture from an earlier call is
    // taken off the render state too, so the face does not go on showing the old picture.
    if (!texture_ || !texture_->Lock()) {
        if (texture_property_) {
            if (XoRenderState* state = GetRenderState())
                state->RemoveRenderProperty(&XoTextureProperty::_CD);
            texture_property_ = nullptr;
        }
        texture_ = nullptr;
        StopAutoSize();
        return false;
    }
    // Cells are shown pixel for pixel: no filtering into the neighbours.
    texture_->SetFiltered(false);
    // A 256 x 64 bitmap in 4 columns and 1 row gives a face of 64 x 64 pixels. Counts below 1 are
    // taken as 1, which avoids a division by zero.
    if (const zephTypes::DBitmap* bitmap = texture_->GetData())
        SetAutoSize(bitmap->GetWidth() / std::max(columns, 1), bitmap->GetHeight() / std::max(rows, 1));
    texture_->Unlock();
    // The property is made on the first successful load and reused later, when only its map
    // changes.
    if (!texture_property_) {
        texture_property_ = new XoTextureProperty;
        CreateRenderState()->SetRenderProperty(texture_property_.get());
    }
    texture_property_->SetMap(0, texture_.get());
    SetAtlas(columns, rows);
    state_frames_[0] = normal_frame;
    state_frames_[1] = down_frame;
    state_frames_[2] = disabled_frame;
    SetFrame(normal_frame);
    return true;
}

void Hx2DInterFace::SetColors(const DColorA& normal, const DColorA& over, const DColorA& down, const DColorA& disabled)
{
    state_colours_[STATE_NORMAL] = normal;
    state_colours_[STATE_OVER] = over;
    state_colours_[STATE_DOWN] = down;
    state_colours_[STATE_DISABLED] = disabled;
    colour_mode_ = true;
}

void Hx2DInterFace::SetUser(HxUser* user)
{
    // Without this return, setting the same user again would take the face out of the viewport and
    // the handler's list and append it anew, changing its place there.
    if (user == user_)
        return;
    if (HxUser* old = user_) {
        // What the face showed and took in the old user's view goes with it.
        DropToolTip();
        pick_zone_ = nullptr;
        if (DViewport* viewport = ViewportOf(old))
            viewport->RemoveDrawable(this);
        old->RemoveSubscriber(this);
        Hx2DInterFaceHandler::RemoveFromUser(old, this);
    }
    user_ = user;
    if (!user)
        return;
    user->AddSubscriber(this);
    if (DViewport* viewport = ViewportOf(user))
        viewport->AddDrawable(this, kOverlayPass);
    Hx2DInterFaceHandler::AddForUser(user, this);
}

void Hx2DInterFace::OnDelete(XoAggregated* object)
{
    // The subscription made in SetUser brings the user's deletion here. Clearing user_ also keeps
    // the destructor and later state checks from reaching the dead user.
    if (object && object == static_cast<XoAggregated*>(user_)) {
        // The user is going: nothing of it is touched any more.
        user_ = nullptr;
        tool_tip_ = nullptr;
        pick_zone_ = nullptr;
    }
    Xo2DFace::OnDelete(object);
}

void Hx2DInterFace::StartAutoStateCheck()
{
    // The flag keeps the registration single, so one StopAutoStateCheck is enough however often
    // the check was started.
    if (state_check_)
        return;
    zeph_AddUpdate(this, kStateCheck, 0, -1);
    state_check_ = true;
}

void Hx2DInterFace::StopAutoStateCheck()
{
    if (!state_check_)
        return;
    zeph_RemoveUpdate(this, kStateCheck);
    state_check_ = false;
}

void Hx2DInterFace::_SetFrame(int32_t frame)
{
    // State frames start at -1, so a button that only uses colours keeps whatever frame it has.
    if (frame >= 0 && frame != frame_)
        SetFrame(frame);
}

void Hx2DInterFace::UpdateState(int32_t elapsed_ms)
{
    const float dt = static_cast<float>(elapsed_ms) * 0.001f;
    if (IsActive()) {
        const HxUserInput& input = user_->GetInput();
        const float x = input.GetMouseX();
        const float y = input.GetMouseY();
        mouse_over_ = pick_zone_->Contains(x, y);
        if (mouse_over_) {
            hover_time_ += dt;
            mouse_down_ = input.GetKeyState(kLeftButton);
            if (mouse_down_) {
                // Each check while pressed sets the time back to -100000 s. After the release it
                // would take over 27 hours to climb past the delay, so in practice only leaving
                // the face, which resets it to 0, brings the tip back.
                hover_time_ = kPressedHover;
                DropToolTip();
            }
            _SetFrame(state_frames_[mouse_down_ ? 1 : 0]);
            if (!toolTipText.empty() && hover_time_ > tool_tip_delay_) {
                if (!tool_tip_) {
                    tool_tip_ = new XoToolTip;
                    if (DViewport* viewport = ViewportOf(user_))
                        viewport->AddDrawable(tool_tip_.get(), kOverlayPass);
                    tool_tip_->SetKeepOnScreen(true);
                    // Placed once, where the mouse was when the tip appeared; the text below is
                    // set on every check, so a change of toolTipText shows while the tip is up.
                    tool_tip_->MoveTo(Vector3(x, y, 0.0f));
                }
                tool_tip_->SetText(toolTipText.c_str());
            } else {
                DropToolTip();
            }
        } else {
            mouse_down_ = false;
            _SetFrame(state_frames_[0]);
            DropToolTip();
            hover_time_ = 0.0f;
        }
    } else {
        // Also taken by a hidden face, which thereby gives up its zone and stops catching picks;
        // Process makes a new one later.
        DropToolTip();
        hover_time_ = 0.0f;
        mouse_over_ = mouse_down_ = false;
        _SetFrame(state_frames_[2]);
        pick_zone_ = nullptr;
    }
    if (!colour_mode_)
        return;

    // The colour covers a share of the remaining distance that grows with the time passed: 20 ms
    // gives k = 0.2, taking a red of 1.0 towards 0.5 to 0.9. From 100 ms on, k is capped at 1 and
    // the target is reached without overshooting.
    const float k = std::min(dt * 10.0f, 1.0f);
    state_t state = STATE_NORMAL;
    // Narrower than IsActive: an enabled face with a user but no zone yet fades towards the normal
    // colour, not the disabled one.
    if (!enabled_ || !user_)
        state = STATE_DISABLED;
    else if (mouse_down_)
        state = STATE_DOWN;
    else if (mouse_over_)
        state = STATE_OVER;
    const DColorA& target = state_colours_[state];
    DColorA colour = GetColor();
    colour.r = colour.r * (1.0f - k) + target.r * k;
    colour.g = colour.g * (1.0f - k) + target.g * k;
    colour.b = colour.b * (1.0f - k) + target.b * k;
    colour.a = colour.a * (1.0f - k) + target.a * k;
    SetColor(colour);
}

void Hx2DInterFace::OnClick()
{
    // The handler calls this on every listed face for a click anywhere, so the face itself decides
    // whether it was hit, using the zone from its last Process.
    if (!IsActive() || click_message_.empty())
        return;
    const HxUserInput& input = user_->GetInput();
    if (!pick_zone_->Contains(input.GetMouseX(), input.GetMouseY()))
        return;
    // The command may delete this face: nothing of it is used afterwards.
    HxUser* user = user_;
    // A copy, because the text must outlive the face if the command deletes it.
    const std::string message = click_message_;
    user->OnText(message.c_str(), click_origin_);
}

void Hx2DInterFace::Process(ProcessInfo_t& pi)
{
    Xo2DFace::Process(pi);
    if (!enabled_) {
        pick_zone_ = nullptr;
        return;
    }
    if (!pick_zone_) {
        if (!user_)
            return;
        pick_zone_ = new Hx2DPickZone;
        user_->AddPickZone(pick_zone_.get());
    }
    const Vector3& position = GetPosition();
    const zephTypes::Matrix33& deform = GetTransform().GetDeformationMatrix();
    const float half_width = deform[0][0] * 0.5f;
    const float half_height = deform[1][1] * 0.5f;
    Hx2DPickZone& zone = *pick_zone_;
    zone.min_x = position.x - half_width;
    zone.max_x = position.x + half_width;
    zone.min_y = position.y - half_height;
    zone.max_y = position.y + half_height;
    // A mirrored face has a negative extent: centre 100 and width -40 give min 120 and max 80,
    // swapped to 80 and 120. Unswapped, the range would be empty.
    if (zone.max_x < zone.min_x)
        std::swap(zone.min_x, zone.max_x);
    if (zone.max_y < zone.min_y)
        std::swap(zone.min_y, zone.max_y);
}
