/*
 * Drives a top-down orthographic view of the scene from text commands, on-screen buttons and
 * right-button drags. Commands reach OnInput, which hands the upper-cased word to OnCommand; that
 * switches the view mode, the button states and the group the camera sits under, and passes pose
 * words on to OnLayoutCommand. OnFrame first checks that the viewer still holds the view, then
 * applies the drag, the held buttons and the section step, and rewrites the labels. Generate has
 * to run first, since it makes the camera, buttons and labels that the other methods work on.
 */
#include "plugins/features/topview/HxTopViewer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/render/DViewport.h"
#include "core/render/Xo3DText.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoProcess.h"
#include "core/types/Line3.h"
#include "core/types/Matrix33.h"
#include "framework/HxMessages.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "plugins/features/CommandText.h"
#include "plugins/features/FrameLock.h"
#include "plugins/features/section/SectionCutter.h"

using zephTypes::DColorA;
using zephTypes::Matrix33;
using zephTypes::Plane3;
using zephTypes::Vector3;

HXFEATURES_IMPLEMENT_CLASS(HxTopViewer, HxUserOutputHandler, "Skylume TopViewer", "HxFeatures", CR_Kest)

namespace hxfeatures {

// Rounds to whole units before splitting, so the inches can't come out as 12. For example 1.0 m is
// 39.37 inches, rounds to 39 and splits into 3 feet 3 inches.
std::string FormatLength(float metres, bool imperial)
{
    // nearbyint rounds halves to the even neighbour in the default mode.
    char text[kMaxCommandText + 1];
    if (!imperial) {
        const long mm = std::lrint(std::nearbyint(metres * 999.99994f));
        std::snprintf(text, sizeof text, "%limm", mm);
        return text;
    }
    const long inches = std::lrint(std::nearbyint(metres * 39.37008f));
    // Lengths that round to nothing, on either side of zero, get this short form: 0.005 m is 0.2
    // inch and so 0.
    if (inches == 0)
        return "0\"";
    // The split uses the magnitude because / and % would both carry the sign of a negative length.
    // -12 inches gives 1 and 0, with a single minus printed in front; "-%3li" and "%4li" keep the
    // same width.
    const long whole = std::labs(inches);
    if (inches < 0)
        std::snprintf(text, sizeof text, "-%3li' %2li\"", whole / 12, whole % 12);
    else
        std::snprintf(text, sizeof text, "%4li' %2li\"", whole / 12, whole % 12);
    return text;
}

} // namespace hxfeatures

using hxfeatures::FormatLength;
using hxfeatures::ParseNumber;
using hxfeatures::StartsWithNoCase;

namespace {

constexpr const char* kToolbar = "res://HxFeatures.plug/104";
// The longest time a single frame may count for, so that a stall doesn't throw the view far off
// when a button is held.
constexpr float kMaxFrameTime = 0.2f;
constexpr float kPanSpeed = 0.3f;
// Factor on the view's width for one second of zooming in: 10 becomes 5. Zooming out divides by
// it, so 10 becomes 20.
constexpr float kZoomPerSecond = 0.5f;
// The same kind of factor for the far distance: one second of decreasing takes 5 to 4.65.
constexpr float kDepthPerSecond = 0.93f;
// Used twice in StepSection: as the plane's speed, in parts of the depth range per second, and as
// the time credited to a fresh press. That first step is therefore 0.2 x 0.2 = 0.04 of the range.
constexpr float kSectionStep = 0.2f;
// A share of the view's width, so the dead zone looks the same at any zoom: 0.2 at a width of 10.
constexpr float kDragDeadZone = 0.02f;
constexpr uint32_t kCameraHint = 0x80;
constexpr intptr_t kRightButton = 2;

// A number counts as zero below 2^-16 in magnitude.
bool CountsAsZero(float v) { return std::fabs(v) < 1.0f / 65536.0f; }

// Where each button sits and what it shows and sends, in the order of the
// buttons (the multiples are of half a button: 1 for w/2, 3 for 3w/2 ...).
struct ButtonSpec {
    const char* tip;
    int32_t frame;
    int32_t half_x, half_y;
    Xo2DFace::rel_t x_ref, y_ref;
    // Null for the buttons that act while held; ApplyHeldButtons and StepSection poll those
    // instead of waiting for a message.
    const char* click;
};

// Indexed by button_t, so a row moved here without the enum gives a button the wrong job. The last
// two rows share one position, which is why the commands enable one of the pair and disable the
// other.
constexpr ButtonSpec kButtons[HxTopViewer::BUTTON_COUNT] = {
    {"Pan Right", 6, 1, 0, Xo2DFace::REL_RIGHT, Xo2DFace::REL_CENTER, nullptr},
    {"Pan Left", 4, 1, 0, Xo2DFace::REL_LEFT, Xo2DFace::REL_CENTER, nullptr},
    {"Pan Up", 0, 0, 1, Xo2DFace::REL_CENTER, Xo2DFace::REL_TOP, nullptr},
    {"Pan Down", 1, 0, 1, Xo2DFace::REL_CENTER, Xo2DFace::REL_BOTTOM, nullptr},
    {"Increase Distance", 7, 3, 1, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, nullptr},
    {"Decrease Distance", 5, 3, 3, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, nullptr},
    {"Zoom In", 2, 1, 3, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, nullptr},
    {"Zoom Out", 3, 1, 1, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, nullptr},
    {"Increase Depth", 9, 5, 1, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, nullptr},
    {"Decrease Depth", 8, 5, 3, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, nullptr},
    {"Back to 3D", 10, 9, 1, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, "TOPVIEW OFF"},
    {"Show Volume", 12, 7, 1, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, "TOPVIEW ISO"},
    {"Show 2D-Section", 11, 7, 1, Xo2DFace::REL_RIGHT, Xo2DFace::REL_BOTTOM, "TOPVIEW SECT"},
};

// Anchors the text by its top right corner, so longer texts grow to the left and stay on screen.
// The label starts hidden; OnFrame shows it once the viewer has the view.
StrongPtr<Xo3DText> MakeLabel(float y)
{
    StrongPtr<Xo3DText> label = new Xo3DText;
    label->Load("ShadowFont128", true);
    label->UseViewportSpace();
    label->SetFontSize(0.04f, 0.07f);
    label->HorAlignRight();
    label->VerAlignTop();
    label->MoveTo(0.975f, y, 0.0f);
    label->Hide();
    return label;
}

} // namespace

HxTopViewer::~HxTopViewer() { ReleaseAll(); }

// Checks each object before touching it, so it works on a viewer that was never generated and can
// run again, as Generate and the destructor both need.
void HxTopViewer::ReleaseAll()
{
    AttachButtons(false);
    for (auto& button : buttons_)
        button = nullptr;
    // A plain pointer to one of the buttons just dropped, so it must not outlive them.
    held_depth_button_ = nullptr;
    XoBasicSpectator* spectator = GetUser() ? GetUser()->GetSpectator() : nullptr;
    for (StrongPtr<Xo3DText>* label : {&min_label_, &mid_label_, &max_label_}) {
        if (*label && spectator)
            spectator->GetViewport().RemoveDrawable(label->get());
        *label = nullptr;
    }
    // The camera may sit under the world or under the section root, depending on the last view;
    // clearing the parent covers both.
    if (camera_)
        camera_->SetParent(nullptr);
    camera_ = nullptr;
    if (section_group_)
        section_group_->SetParent(nullptr);
    section_group_ = nullptr;
    section_root_ = nullptr;
}

void HxTopViewer::Generate()
{
    {
        // The lock covers only the exchange of the old objects for the new camera; it ends with
        // this block, before the toolbar textures are loaded.
        hxfeatures::FrameLock lock;
        ReleaseAll();
        camera_ = new XoCamera("$$TOPVIEWCAM");
        camera_->SetPerspective(false);
        camera_->SetHint(kCameraHint);
        // With the camera at a height of 4.95 looking straight down, a far distance of 5 puts the
        // far plane at -0.05, just below the floor level of zero.
        camera_->SetFarDist(5.0f);
        camera_->SetNearDist(0.001f);
        camera_->MoveTo(0.0f, 4.95f, 0.0f);
        // For this orthographic camera the value serves as the width of the view in metres; the
        // layout view's width label prints it directly.
        camera_->SetFOV(10.0f);
        camera_->SetEl(1.5707964f);
        if (HxScene* scene = GetScene())
            camera_->SetParent(scene->GetWorld());
    }

    // Fallback size in case the toolbar texture can't be measured. Otherwise the first button's
    // size is used for the whole toolbar, so the spacing stays even.
    int32_t w = 32, h = 32;
    for (int32_t i = 0; i < BUTTON_COUNT; ++i) {
        const ButtonSpec& spec = kButtons[i];
        StrongPtr<Hx2DInterFace> button = new Hx2DInterFace;
        const bool loaded = button->LoadTexture(kToolbar, 4, 4, spec.frame, spec.frame, spec.frame);
        if (i == 0 && loaded && button->GetPixelWidth() > 0 && button->GetPixelHeight() > 0) {
            w = button->GetPixelWidth();
            h = button->GetPixelHeight();
        }
        button->toolTipText = spec.tip;
        if (spec.click)
            button->SetClickMessage(spec.click);
        // Multiplying before halving keeps odd sizes accurate: for a width of 33 and a multiple of
        // 3 this gives 49, while 3 * (33 / 2) would give 48.
        button->SetAutoPos(spec.half_x * w / 2, spec.half_y * h / 2, spec.x_ref, spec.y_ref);
        button->SetColors(DColorA(0.5f, 0.5f, 0.5f, 0.5f), DColorA(1.0f, 1.0f, 1.0f, 1.0f),
                          DColorA(0.8f, 0.8f, 0.8f, 1.0f), DColorA(1.0f, 0.0f, 0.0f, 0.0f));
        button->StartAutoStateCheck();
        button->SetAutoSize(w, h);
        buttons_[i] = button;
    }
    // The ISO view is the starting state, so of the two buttons that share a place the section one
    // is left to show.
    buttons_[SHOW_VOLUME]->Disable();

    max_label_ = MakeLabel(-0.3f);
    mid_label_ = MakeLabel(-0.4f);
    min_label_ = MakeLabel(-0.5f);
    if (XoBasicSpectator* spectator = GetUser() ? GetUser()->GetSpectator() : nullptr)
        for (Xo3DText* label : {max_label_.get(), mid_label_.get(), min_label_.get()})
            spectator->GetViewport().AddDrawable(label, XoProcess::PASS_AFTER2);
}

// ---- buttons --------------------------------------------------------------------

void HxTopViewer::AttachButtons(bool attach)
{
    // A button belongs to the toolbar on screen only while it has a user; detaching sets the user
    // to null but keeps the button and its enabled state.
    HxUser* user = attach ? GetUser() : nullptr;
    for (auto& button : buttons_)
        if (button)
            button->SetUser(user);
}

void HxTopViewer::EnableButton(button_t which, bool enable)
{
    Hx2DInterFace* button = buttons_[which].get();
    // The slots are empty until Generate has run.
    if (!button)
        return;
    if (enable)
        button->Enable();
    else
        button->Disable();
}

// ---- commands -------------------------------------------------------------------

bool HxTopViewer::OnInput(int32_t id, const void* data)
{
    HxUser* user = GetUser();
    if (!user)
        return false;
    if (id == HXMSG_TEXT) {
        if (!data)
            return false;
        // Works on a bounded copy, as the message's text is const and the parsing below consumes
        // its string.
        std::string text(static_cast<const char*>(data));
        if (text.size() > hxfeatures::kMaxCommandText)
            text.resize(hxfeatures::kMaxCommandText);
        if (StartsWithNoCase(text, "GOTO XZ ")) {
            // Moves the camera only while this viewer has the view, and returns false either way,
            // so the handlers behind it also see the jump. The height is kept.
            if (IsActive() && camera_) {
                std::string rest = text.substr(8);
                const Vector3 at = camera_->GetPosition();
                // ParseNumber takes its number off the front of the string, so x must be read
                // before z in a statement of its own; as arguments of one call their order would
                // be unspecified.
                const float x = ParseNumber(rest, at.x);
                const float z = ParseNumber(rest, at.z);
                hxfeatures::FrameLock lock;
                camera_->MoveTo(x, at.y, z);
                camera_->UpdateWorldSpace();
            }
            return false;
        }
        if (StartsWithNoCase(text, "TOPVIEW ")) {
            std::string word = text.substr(8);
            for (char& c : word)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            OnCommand(std::move(word));
            // Any word after the prefix is consumed, even one that OnCommand ends up ignoring.
            return true;
        }
        return false;
    }

    if (id == HXMSG_CONTEXTMENU) {
        if (!IsActive() || !data)
            return false;
        // The record is filled in by its handlers, hence the cast from const. The entries are
        // dropped wherever the mouse is; only over an attached button is the request also
        // consumed.
        static_cast<HxContextMenu::ContextMenu*>(const_cast<void*>(data))->items.clear();
        for (const auto& button : buttons_)
            if (button && button->GetUser() && button->IsMouseOver())
                return true;
        return false;
    }

    if (id == hxfeatures::HXMSG_LAYOUTMENU) {
        if (!IsActive() || view_mode_ != VIEW_LAYOUT || !data)
            return false;
        auto* menu = static_cast<HxContextMenu::ContextMenu*>(const_cast<void*>(data));
        // An enabled section button means the volume is being shown, so the menu offers the
        // outline, and the other way round. This keeps the menu in step with the toolbar without
        // another flag.
        const bool section_shown = buttons_[SHOW_SECTION] && buttons_[SHOW_SECTION]->IsEnabled();
        const std::vector<std::string> ours = {"BEGINSUB,Layout View", "Close,TOPVIEW OFF",
                                               section_shown ? "Outline Mode,TOPVIEW SECT"
                                                             : "Realistic ISO,TOPVIEW ISO",
                                               "Toggle Clearances,TOGGLECLEARANCES", "ENDSUB,Layout View"};
        // Put in front of the entries already there, and the request is passed on, so other
        // handlers can still add theirs.
        menu->items.insert(menu->items.begin(), ours.begin(), ours.end());
        return false;
    }

    // A second press during a drag is ignored, so the grabbed point stays the one from the first
    // press. Without a pick line under the mouse no drag starts.
    if (id == HXEV_BUTTONDOWN && HxEventCode(data) == kRightButton && !dragging_) {
        zephTypes::Line3 line;
        const HxUserInput& input = user->GetInput();
        if (user->GetPickline(input.GetMouseX(), input.GetMouseY(), line)) {
            drag_point_ = line.Pos;
            dragging_ = drag_waiting_ = true;
        }
        return false;
    }
    // Leaves drag_waiting_ alone, because the next press sets it again.
    if (id == HXEV_BUTTONUP && HxEventCode(data) == kRightButton)
        dragging_ = false;
    return false;
}

void HxTopViewer::OnCommand(std::string word)
{
    // Read before anything changes the mode, since SECT and ISO mean something else inside the
    // layout view.
    const bool layout = view_mode_ == VIEW_LAYOUT;
    HxScene* scene = GetScene();
    XoGroup* world = scene ? scene->GetWorld() : nullptr;

    if (word == "SECT") {
        // Within the layout only the outline notice and the two buttons change; camera, mode and
        // section stay as they are.
        if (layout) {
            EnableButton(SHOW_VOLUME, true);
            EnableButton(SHOW_SECTION, false);
            Feed("HXTOPVIEW OUTLINE ON");
            return;
        }
        // The camera is taken before the section is built, because BuildSection clips to the view
        // only if the viewport's render context holds this camera.
        TakeCamera();
        AttachButtons(true);
        EnableButton(INCREASE_DISTANCE, false);
        EnableButton(DECREASE_DISTANCE, false);
        EnableButton(SHOW_SECTION, false);
        EnableButton(SHOW_VOLUME, true);
        // Must come before PutCameraUnder: the first call creates section_root_, and a null group
        // would leave the camera under the world.
        BuildSection();
        PutCameraUnder(section_root_.get());
        SetViewMode(VIEW_SECT);
        UpdateLabels();
        return;
    }
    if (word == "OFF") {
        EndDrag();
        Deactivate();
        AttachButtons(false);
        SetViewMode(VIEW_OFF);
        return;
    }
    // Has to be tested before the next branch, which also accepts ISO. ON isn't caught here, so it
    // does leave the layout for the ISO view.
    if (word == "ISO" && layout) {
        EnableButton(SHOW_SECTION, true);
        EnableButton(SHOW_VOLUME, false);
        Feed("HXTOPVIEW OUTLINE OFF");
        return;
    }
    if (word == "ON" || word == "ISO") {
        EndDrag();
        TakeCamera();
        for (button_t b : {INCREASE_DISTANCE, DECREASE_DISTANCE, INCREASE_DEPTH, DECREASE_DEPTH, SHOW_SECTION})
            EnableButton(b, true);
        EnableButton(SHOW_VOLUME, false);
        SetViewMode(VIEW_ISO);
        PutCameraUnder(world);
        AttachButtons(true);
        UpdateLabels();
        return;
    }
    if (word == "LAYOUT" || word == "LAYOUTLINE") {
        const bool outline = word == "LAYOUTLINE";
        EndDrag();
        TakeCamera();
        EnableButton(SHOW_SECTION, !outline);
        EnableButton(SHOW_VOLUME, outline);
        for (button_t b : {INCREASE_DEPTH, DECREASE_DEPTH, INCREASE_DISTANCE, DECREASE_DISTANCE})
            EnableButton(b, false);
        // Sends the layout notice before the outline notice at the end of this branch. Repeating
        // the command while in the layout sends only the outline one.
        SetViewMode(VIEW_LAYOUT);
        PutCameraUnder(world);
        AttachButtons(true);
        UpdateLabels();
        Feed(outline ? "HXTOPVIEW OUTLINE ON" : "HXTOPVIEW OUTLINE OFF");
        return;
    }
    OnLayoutCommand(std::move(word));
}

void HxTopViewer::OnLayoutCommand(std::string word)
{
    // Receives whatever OnCommand didn't recognise. Words that match no prefix here leave the
    // camera untouched.
    if (!camera_)
        return;
    hxfeatures::FrameLock lock;
    if (word.starts_with("POS ")) {
        std::string rest = word.substr(4);
        const Vector3 at = camera_->GetPosition();
        const float x = ParseNumber(rest, at.x);
        const float y = ParseNumber(rest, at.y);
        const float z = ParseNumber(rest, at.z);
        camera_->MoveTo(x, y, z);
    } else if (word.starts_with("DIR ")) {
        std::string rest = word.substr(4);
        const Vector3 now = camera_->GetDirection();
        // Filled one component at a time to keep the numbers in order, as ParseNumber shortens the
        // string on each call.
        Vector3 d(ParseNumber(rest, now.x), 0.0f, 0.0f);
        d.y = ParseNumber(rest, now.y);
        d.z = ParseNumber(rest, now.z);
        // Such a vector has no usable direction, and normalising it would divide by almost
        // nothing. 0.00001 0 0 falls under the limit of about 0.000015 and is dropped.
        if (CountsAsZero(d.x) && CountsAsZero(d.y) && CountsAsZero(d.z))
            return;
        d.Normalize();
        // Tested after normalising, so it measures the slant and not the size of the input:
        // 0.00005 -5 0 becomes about 0.00001 -1 0 and counts as vertical.
        if (CountsAsZero(d.x) && CountsAsZero(d.z)) {
            // Straight up or down: the direction alone leaves the turn about
            // it open, so x stays the world's x.
            const Vector3 x(1.0f, 0.0f, 0.0f);
            // For d = (0, -1, 0) the second row is (0, 0, 1), which makes a right-handed set of
            // axes with x and d.
            camera_->SetRotation(Matrix33(x, zephTypes::Cross(d, x), d));
        } else {
            camera_->SetDirection(d);
        }
    } else if (word.starts_with("FAR ")) {
        std::string rest = word.substr(4);
        camera_->SetFarDist(ParseNumber(rest, static_cast<float>(camera_->GetFarDist())));
    } else if (word.starts_with("SIZE ")) {
        std::string rest = word.substr(5);
        camera_->SetFOV(ParseNumber(rest, static_cast<float>(camera_->GetFOV())));
        // The width changes neither the pose nor the depth, so no update is needed here; the width
        // label follows on the next active frame.
        return;
    } else {
        return;
    }
    camera_->UpdateWorldSpace();
    UpdateLabels();
}

void HxTopViewer::SetViewMode(int32_t mode)
{
    const int32_t was = view_mode_;
    // Stored before the notice goes out, so code that reacts to the notice already finds the new
    // mode. Only entering or leaving the layout sends one.
    view_mode_ = mode;
    if (mode == VIEW_LAYOUT && was != VIEW_LAYOUT)
        Feed("HXTOPVIEW LAYOUT ON");
    else if (was == VIEW_LAYOUT && mode != VIEW_LAYOUT)
        Feed("HXTOPVIEW LAYOUT OFF");
}

void HxTopViewer::Feed(const char* text)
{
    // The text runs through the same chain this viewer is in. It doesn't begin with "TOPVIEW ", so
    // OnInput lets it pass and can't loop on it.
    if (HxUser* user = GetUser())
        user->OnText(text, HxOrigin::Local);
}

void HxTopViewer::TakeCamera() { Activate(); }

void HxTopViewer::PutCameraUnder(XoGroup* group)
{
    // Does nothing when the camera is already there, so repeating a view command costs no change
    // to the scene graph.
    if (!camera_ || !group || camera_->GetParent() == group)
        return;
    hxfeatures::FrameLock lock;
    // The pose is relative to the group: the world group and the section's
    // root both sit at the origin, so the view stays where it was.
    StrongPtr<XoCamera> keep = camera_;
    camera_->SetParent(group);
    camera_->UpdateWorldSpace();
}

void HxTopViewer::EndDrag() { dragging_ = drag_waiting_ = false; }

// ---- frames ---------------------------------------------------------------------

void HxTopViewer::OnFrame(float seconds)
{
    // Asked anew each frame, because the view can be lost without a TOPVIEW OFF, for instance to
    // another handler.
    const bool owns = IsActive();
    for (Xo3DText* label : {min_label_.get(), mid_label_.get(), max_label_.get()})
        if (label) {
            if (owns)
                label->Show();
            else
                label->Hide();
        }
    if (!owns) {
        if (view_mode_ != VIEW_OFF) {
            AttachButtons(false);
            view_mode_ = VIEW_OFF;
        }
        held_depth_button_ = nullptr;
        return;
    }
    // Runs before the held buttons, so the drag lines up with the camera as last shown.
    if (dragging_)
        DragView();
    // The viewer can become active without any TOPVIEW command; the mode is then still off, but
    // the toolbar is wanted.
    if (view_mode_ == VIEW_OFF)
        AttachButtons(true);

    // Negative times become 0 and long ones 0.2; a NaN or infinity is replaced by 0, since a clamp
    // would let NaN through into the camera's pose.
    const float dt = std::isfinite(seconds) ? std::clamp(seconds, 0.0f, kMaxFrameTime) : 0.0f;
    ApplyHeldButtons(dt);
    if (view_mode_ == VIEW_SECT)
        StepSection(dt);
    UpdateLabels();
}

void HxTopViewer::ApplyHeldButtons(float dt)
{
    if (!camera_)
        return;
    auto held = [&](button_t b) { return buttons_[b] && buttons_[b]->IsMouseDown(); };
    // In the section view the depth buttons move the cutting plane instead, which StepSection
    // does.
    const bool volume_views = view_mode_ == VIEW_ISO || view_mode_ == VIEW_LAYOUT;
    // Both values are read once up front, so the steps below work from the same starting state
    // whatever else changes in this frame.
    const float size = static_cast<float>(camera_->GetFOV());
    const float far = static_cast<float>(camera_->GetFarDist());
    bool moved = false;
    hxfeatures::FrameLock lock;
    // Scaled by the width, so panning crosses the same share of the screen at any zoom: at a width
    // of 10, 3 m per second.
    if (held(PAN_RIGHT))
        camera_->MoveRight(kPanSpeed * size * dt), moved = true;
    if (held(PAN_LEFT))
        camera_->MoveLeft(kPanSpeed * size * dt), moved = true;
    if (held(PAN_UP))
        camera_->MoveUp(kPanSpeed * size * dt), moved = true;
    if (held(PAN_DOWN))
        camera_->MoveDown(kPanSpeed * size * dt), moved = true;
    // Raising the factor to the power dt makes the result independent of the frame rate: two
    // frames of 0.1 s multiply to the same as one of 0.2 s.
    if (held(ZOOM_IN))
        camera_->SetFOV(size * std::pow(kZoomPerSecond, dt));
    if (held(ZOOM_OUT))
        camera_->SetFOV(size / std::pow(kZoomPerSecond, dt));
    if (volume_views) {
        if (held(DECREASE_DISTANCE))
            camera_->MoveForward(-far * dt), moved = true;
        if (held(INCREASE_DISTANCE))
            camera_->MoveForward(far * dt), moved = true;
        if (held(DECREASE_DEPTH))
            camera_->SetFarDist(far * std::pow(kDepthPerSecond, dt));
        if (held(INCREASE_DEPTH))
            camera_->SetFarDist(far / std::pow(kDepthPerSecond, dt));
    }
    // Only moves change the pose; the width and the far distance don't need the world transform
    // redone.
    if (moved)
        camera_->UpdateWorldSpace();
}

void HxTopViewer::StepSection(float dt)
{
    Hx2DInterFace* increase = buttons_[INCREASE_DEPTH].get();
    Hx2DInterFace* decrease = buttons_[DECREASE_DEPTH].get();
    Hx2DInterFace* held = increase && increase->IsMouseDown() ? increase
                          : decrease && decrease->IsMouseDown() ? decrease
                                                                : nullptr;
    if (!held) {
        // Forgetting the button makes the next press count as fresh, with its immediate step.
        held_depth_button_ = nullptr;
        return;
    }
    float step = kSectionStep;
    // While a button stays down the step shrinks to the frame's time. At 20 ms that is 0.2 x 0.02
    // = 0.004 of the range, against 0.04 for the fresh press.
    if (held_depth_button_) {
        repeat_timer_ -= dt;
        step = dt;
    }
    // Fires on a change of button, then again once the delay has run out. The timer isn't set back
    // after that, so the plane moves on every further frame.
    const bool fire = held != held_depth_button_ || repeat_timer_ <= 0.0f;
    if (held != held_depth_button_) {
        held_depth_button_ = held;
        repeat_timer_ = repeat_delay_;
    }
    if (!fire)
        return;
    // May run past either end here; BuildSection clamps it to 0..1 before using it.
    section_position_ += (held == increase ? kSectionStep : -kSectionStep) * step;
    BuildSection();
}

void HxTopViewer::DragView()
{
    HxUser* user = GetUser();
    zephTypes::Line3 line;
    if (!user || !camera_ || !user->GetPickline(user->GetInput().GetMouseX(), user->GetInput().GetMouseY(), line))
        return;
    camera_->UpdateWorldSpace();
    const Vector3 direction = camera_->GetWorldDirection();
    // drag_point_ stays fixed for the whole drag. Moving the camera by the gap brings that point
    // back under the mouse, so the next frame measures only new mouse movement.
    Vector3 delta = drag_point_ - line.Pos;
    // Removes the part along the view, so a drag can't change the height. Looking down (0, -1, 0),
    // a gap of (-2, 0.3, 0) becomes (-2, 0, 0).
    delta = delta - direction * (delta ^ direction);
    const float size = static_cast<float>(camera_->GetFOV());
    // Applies until the first real move only; after that even tiny steps count.
    if (drag_waiting_ && delta.Length() < kDragDeadZone * size)
        return;
    hxfeatures::FrameLock lock;
    camera_->MoveBy(delta);
    camera_->UpdateWorldSpace();
    drag_waiting_ = false;
}

// ---- the section ----------------------------------------------------------------

void HxTopViewer::BuildSection()
{
    HxUser* user = GetUser();
    HxScene* scene = GetScene();
    if (!camera_)
        return;
    hxfeatures::FrameLock lock;
    // Each build starts from an empty group, so the lines of the previous plane go away with the
    // old one.
    if (section_group_)
        section_group_->SetParent(nullptr);
    // The root is made once and isn't put under the world, so the walk over the world below can't
    // cut the section's own lines.
    if (!section_root_)
        section_root_ = new XoGroup("$$TOPVIEWSECT");
    section_group_ = new XoGroup;
    section_position_ = std::clamp(section_position_, 0.0f, 1.0f);

    const Vector3 n = camera_->GetDirection();
    // Position 0 is at the camera and 1 at the far plane. From a height of 4.95 with a far
    // distance of 5, position 0.04 lies 0.2 lower, at 4.75.
    const Vector3 point = camera_->GetPosition() + n * (section_position_ * static_cast<float>(camera_->GetFarDist()));
    const Plane3 plane(n, (n ^ point));

    // The planes of the view as it is now: the camera may have been handed to
    // the viewport only this frame.
    const zephTypes::DFrustum* clip = nullptr;
    zephTypes::DFrustum frustum;
    if (XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr) {
        DViewport& viewport = spectator->GetViewport();
        camera_->UpdateWorldSpace();
        viewport.InvalidateCamera(true);
        // Copied to a local, so the pointer handed to the walk doesn't depend on the context. If
        // the context holds another camera, clip stays null and the walk gets no frustum.
        if (DRenderContext* context = viewport.GetRenderContext(); context && context->camera == camera_.get()) {
            frustum = context->frustum;
            clip = &frustum;
        }
    }
    if (XoGroup* world = scene ? scene->GetWorld() : nullptr)
        hxfeatures::SectionWalk(world, plane, section_group_.get(), clip);
    // Attached last, once the walk has filled the group.
    section_group_->SetParent(section_root_.get());
}

// ---- labels ---------------------------------------------------------------------

void HxTopViewer::UpdateLabels()
{
    if (!camera_ || !min_label_ || !mid_label_ || !max_label_)
        return;
    bool imperial = false;
    // Looked up on each update, so a change of the units shows on the next active frame. Without
    // the variable the labels are metric.
    if (const char* units = hxfeatures::AppVariable("HookupUnits")) {
        std::string lower(units);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        imperial = lower.find('"') != std::string::npos || lower.find("inch") != std::string::npos;
    }
    camera_->UpdateWorldSpace();
    const Vector3 p = camera_->GetWorldPosition();
    const Vector3 d = camera_->GetWorldDirection();
    const float far = static_cast<float>(camera_->GetFarDist());
    // Measured against the view direction, which for a camera looking straight down is the height:
    // p.y = 4.95 gives 4.95, and 5 m further on gives -0.05.
    const float top = -(d ^ p);
    const float bottom = -(d ^ (p + d * far));

    auto set = [](Xo3DText* label, const std::string& text) { label->SetText(text.c_str()); };
    if (view_mode_ == VIEW_SECT) {
        // Blends the two ends just as BuildSection places the plane: at 0.04 it is 4.95 x 0.96 -
        // 0.05 x 0.04 = 4.75, shown as 4750mm.
        const float s = section_position_;
        set(max_label_.get(), "");
        set(min_label_.get(), "");
        set(mid_label_.get(), "Section: " + FormatLength(top * (1.0f - s) + bottom * s, imperial));
    } else if (view_mode_ == VIEW_LAYOUT) {
        set(max_label_.get(), "Width:");
        set(min_label_.get(), FormatLength(static_cast<float>(camera_->GetFOV()), imperial));
        set(mid_label_.get(), "");
    } else {
        set(max_label_.get(), "Max: " + FormatLength(top, imperial));
        set(mid_label_.get(), "Depth: " + FormatLength(top - bottom, imperial));
        set(min_label_.get(), "Min: " + FormatLength(bottom, imperial));
    }
}
