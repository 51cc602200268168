/*
 * Draws a navigation ball and extra buttons over the view and turns left presses on them into key,
 * button and text input for the user. Text commands fill the settings; Activate builds the faces
 * and shows them, and UpdateLayout places them and keeps the centre and rectangles, in window
 * pixels, that HitTest compares with the pointer. OnLeftDown acts on HitTest's result, and
 * pressedZone_ or holdingNavigation_ tells OnLeftUp what to release. The image folder and the
 * extra buttons' files must be set before the activation that builds the faces.
 */
#include "plugins/features/controls/HxOnScreenBall.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "core/kernel/ZephFrontEnds.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoProcess.h"
#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"
#include "platform/WindowInput.h"
#include "plugins/features/controls/OskImage.h"
#include "plugins/features/platform/X11Display.h"

HXFEATURES_IMPLEMENT_CLASS(HxOnScreenBall, HxUserInputHandler, "Skylume On-Screen Ball", "HxCore", CR_Mosk)

namespace {

constexpr int32_t kShift = 0x10;
constexpr int32_t kCtrl = 0x11;
constexpr intptr_t kLeftButton = 1;
constexpr intptr_t kRightButton = 2;

// Whether the text begins with the keyword, without regard to case.
bool Starts(const char* text, const char* keyword) { return strncasecmp(text, keyword, strlen(keyword)) == 0; }

void SetShown(XoGroup* face, bool shown)
{
    if (!face)
        return;
    if (shown)
        face->Show();
    else
        face->Hide();
}

// A face whose image did not load is null and counts as hidden, so HitTest passes over its corner
// of the window.
bool IsShown(const XoGroup* face) { return face && !face->IsHidden(); }

// The fixed-position fields of a SET_EXT_BTN_* command: the button index
// digit at `at`; false (and a debug line) when the text ends before it or
// the character is no digit.
bool ButtonIndex(const char* text, size_t length, size_t at, int32_t& index)
{
    if (length <= at || text[at] < '0' || text[at] > '9') {
        zeph_Debug("OSK: \"%.40s\" names no button 0-9", text);
        return false;
    }
    index = text[at] - '0';
    return true;
}

// The text from `at` on, when the command reaches that far and the text fits
// a field of `max` characters.
bool FieldText(const char* text, size_t length, size_t at, size_t max, std::string& field)
{
    // A command that ends exactly at `at` gives an empty field, which is accepted. A text longer
    // than the field is refused whole, not cut.
    if (length < at) {
        zeph_Debug("OSK: \"%.40s\" ends before its text", text);
        return false;
    }
    const char* from = text + at;
    if (length - at > max) {
        zeph_Debug("OSK: \"%.40s\" is longer than its field (%zu characters)", text, max);
        return false;
    }
    field = from;
    return true;
}

} // namespace

// The entries stand in the order of the Zone values that index zones_. The angles are defaults
// that SET_OSK_PROPS replaces, while the keys stay. key1 also picks the route of a press: Shift
// zones go through the window's queue, Ctrl zones straight to the user.
HxOnScreenBall::HxOnScreenBall()
    : zones_{{
          {kShift, 0x25, 160.0f, 202.0f}, // left
          {kShift, 0x27, 337.0f, 21.0f},  // right, through 0
          {kShift, 0x26, 220.0f, 261.0f}, // up
          {kShift, 0x28, 96.0f, 145.0f},  // down
          {kCtrl, 0x26, 275.0f, 321.0f},  // look up
          {kCtrl, 0x28, 37.0f, 82.0f},    // look down
      }}
{
}

HxOnScreenBall::~HxOnScreenBall()
{
    RemoveFace(ballFace_);
    RemoveFace(showFace_);
    RemoveFace(hideFace_);
    for (OskExtButton& button : extButtons_)
        for (OskExtHalf& half : button.state)
            RemoveFace(half.face);
}

void HxOnScreenBall::RemoveFace(StrongPtr<XoGroup>& face)
{
    if (!face)
        return;
    // The overlay needs the face to take it out, so the reference is dropped only after that.
    overlay_.Remove(face.get());
    face = nullptr;
}

// ---- commands -----------------------------------------------------------------

bool HxOnScreenBall::OnInput(int32_t id, const void* data)
{
    // Texts are handled even while the ball is off, or OSK_ACTIVE could not switch it on. Mouse
    // events need ballFace_ as well as active_, because Activate sets active_ even when the ball's
    // image did not load.
    if (id == HXMSG_TEXT)
        return data && OnText(static_cast<const char*>(data));
    if (!active_ || !ballFace_)
        return false;
    if (id == HXEV_BUTTONDOWN && HxEventCode(data) == kLeftButton)
        return OnLeftDown();
    if (id == HXEV_BUTTONUP && HxEventCode(data) == kLeftButton)
        return OnLeftUp();
    return false;
}

bool HxOnScreenBall::OnText(const char* text)
{
    const size_t length = strlen(text);
    if (Starts(text, "OSK_ACTIVE ")) {
        if (text[11] == '1')
            Activate(true);
        else if (text[11] == '0')
            Activate(false);
        return true;
    }
    if (Starts(text, "OSBALL_WINDOW ")) {
        // atol gives 0 for text that is no number, and the range test below refuses it.
        const long id = atol(text + 14);
        // Only this process's own windows: any other id would reach a
        // window of another program, or none.
        if (id <= 0 || id > static_cast<long>(UINT32_MAX) ||
            !zeph::platform::IsOwnWindow(static_cast<zeph::platform::WindowId>(id))) {
            zeph_Debug("OSK: window %.20s is not one of this program's windows; ignored", text + 14);
            return true;
        }
        window_ = static_cast<uint32_t>(id);
        // No window has the size -1, so the next UpdateLayout cannot take the new window for
        // unchanged and places everything again.
        lastWidth_ = lastHeight_ = -1;
        return true;
    }
    if (Starts(text, "SET_OSK_PROPS ")) {
        SetOskProps(text);
        return true;
    }
    if (Starts(text, "OSK_IMG_FOLDER ")) {
        std::string folder;
        if (!FieldText(text, length, 15, kFolderMax, folder))
            return true;
        imageFolder_ = folder;
        return true;
    }
    if (Starts(text, "OSBALL_LBTNNAV_TRUE")) {
        leftButtonNavigation_ = true;
        return true;
    }
    if (Starts(text, "OSBALL_LBTNNAV_FALSE")) {
        leftButtonNavigation_ = false;
        return true;
    }
    int32_t i = 0;
    if (Starts(text, "SET_EXT_BTN_FLAG ")) {
        std::string name;
        // In "SET_EXT_BTN_FLAG 3 home" the digit stands at 17 and the name starts at 19. Only a
        // button with a name is laid out and can be pressed.
        if (ButtonIndex(text, length, 17, i) && FieldText(text, length, 19, kNameMax, name))
            extButtons_[i].name = name;
        return true;
    }
    const bool image = Starts(text, "SET_EXT_BTN_IMG ");
    if (image || Starts(text, "SET_EXT_BTN_CMD ")) {
        std::string field;
        if (!ButtonIndex(text, length, 16, i) || !FieldText(text, length, 20, kTextMax, field))
            return true;
        // In "SET_EXT_BTN_IMG 2 1 on.tga" the digit at 16 picks button 2 and the one at 18 its
        // half. '1' means state[0], the half that belongs to a true status; anything else means
        // state[1]. FieldText has already made sure that the text reaches past 18.
        OskExtHalf& half = extButtons_[i].state[text[18] == '1' ? 0 : 1];
        if (image) {
            // Only the name is kept here; CreateImages loads the picture.
            half.file = field;
        } else {
            half.command = field;
            // The origin of the sender is kept with the command, so that a later press runs it
            // under that origin and not as the user's own.
            half.origin = GetUser() ? GetUser()->GetOrigin() : HxOrigin::Local;
        }
        return true;
    }
    if (Starts(text, "SET_EXT_BTN_STATUS ")) {
        if (ButtonIndex(text, length, 19, i) && length > 21)
            extButtons_[i].status = text[21] == '1';
        return true;
    }
    return false;
}

void HxOnScreenBall::SetOskProps(const char* text)
{
    HxUser* user = GetUser();
    if (user)
        user->NotifyFrontEnd(HXMSG_TEXT, text, nullptr);
    int32_t values[15] = {};
    const char* p = text + 14;
    for (int32_t& value : values) {
        char* end = nullptr;
        const long v = strtol(p, &end, 10);
        if (end == p)
            break; // the rest reads as 0
        value = static_cast<int32_t>(v);
        p = end;
    }
    radius01_ = values[0];
    radius02_ = values[1];
    radius03_ = values[2];
    // The command's order differs from that of zones_, hence this table. Each zone takes a pair:
    // Up reads values 3 and 4, Left (n = 2) reads 7 and 8, LookDown 13 and 14.
    const Zone order[] = {Up, Down, Left, Right, LookUp, LookDown};
    for (int n = 0; n < 6; ++n) {
        zones_[order[n]].startAngle = static_cast<float>(values[3 + 2 * n]);
        zones_[order[n]].endAngle = static_cast<float>(values[4 + 2 * n]);
    }
    if (user)
        user->NotifyFrontEnd(HXMSG_TEXT, text, nullptr);
}

void HxOnScreenBall::Activate(bool on)
{
    if (on) {
        // generated_ stays false when the ball's image fails to load, so the next activation tries
        // again.
        if (!generated_)
            CreateImages();
        SetShown(ballFace_.get(), !collapsed_);
        SetShown(hideFace_.get(), !collapsed_);
        SetShown(showFace_.get(), collapsed_);
        // Each extra button shows one half, chosen by its status, whether or not the ball is
        // collapsed.
        for (OskExtButton& button : extButtons_)
            SetShown(button.state[button.status ? 0 : 1].face.get(), true);
        active_ = true;
        return;
    }
    SetShown(ballFace_.get(), false);
    SetShown(showFace_.get(), false);
    SetShown(hideFace_.get(), false);
    for (OskExtButton& button : extButtons_)
        for (OskExtHalf& half : button.state)
            SetShown(half.face.get(), false);
    active_ = false;
}

// ---- images and layout ------------------------------------------------------------

void HxOnScreenBall::CreateImages()
{
    // The ball's image is the one that must load: without it nothing else is built. The other
    // images may fail one by one, and their faces then stay null.
    if (!LoadImageFace("osk_image.tga", ballTexture_, ballFace_))
        return;
    generated_ = true;
    ballFace_->Show();
    hxfeatures::BuildImageQuad(ballFace_.get(), ballTexture_.get(), faceColor_, ballWidth_, ballHeight_);
    if (LoadImageFace("osk_btn_show.tga", showTexture_, showFace_)) {
        showFace_->Hide();
        hxfeatures::BuildImageQuad(showFace_.get(), showTexture_.get(), faceColor_, showWidth_, showHeight_);
    }
    if (LoadImageFace("osk_btn_hide.tga", hideTexture_, hideFace_)) {
        hideFace_->Show();
        hxfeatures::BuildImageQuad(hideFace_.get(), hideTexture_.get(), faceColor_, hideWidth_, hideHeight_);
    }
    for (OskExtButton& button : extButtons_)
        for (OskExtHalf& half : button.state) {
            if (half.file.empty() || !LoadImageFace(half.file, half.texture, half.face))
                continue;
            hxfeatures::BuildImageQuad(half.face.get(), half.texture.get(), faceColor_, half.width, half.height);
            half.face->Hide();
        }
    // The image sizes are known only now, so the remembered window size is dropped to force a
    // layout even if the window has not changed.
    lastWidth_ = lastHeight_ = -1;
    UpdateLayout();
}

bool HxOnScreenBall::LoadImageFace(const std::string& file, StrongPtr<XoTexture>& texture,
                                   StrongPtr<XoGroup>& face)
{
    if (imageFolder_.empty())
        return false;
    // Nothing is put between the two parts, so the folder has to end with its own separator.
    const std::string path = imageFolder_ + file;
    if (path.size() > kFolderMax) {
        zeph_Debug("OSK: the path of \"%s\" is too long", file.c_str());
        return false;
    }
    StrongPtr<XoTexture> loaded = hxfeatures::LoadKeyedImage(path.c_str());
    // An old face is replaced only after the new image has loaded, so a failure leaves texture and
    // face as they were.
    if (!loaded)
        return false;
    if (generated_ && face)
        RemoveFace(face);
    StrongPtr<XoGroup> made = new XoGroup(file.c_str());
    overlay_.Add(GetUser(), made.get());
    texture = loaded;
    face = made;
    return true;
}

void HxOnScreenBall::OnFrame(float)
{
    // Every frame at first (the window settles), then every fourth.
    const bool due = frameCounter_ <= 250 || frameCounter_ % 4 == 0;
    if (frameCounter_ < INT32_MAX)
        ++frameCounter_;
    if (due)
        UpdateLayout();
}

void HxOnScreenBall::UpdateLayout()
{
    if (!ballFace_)
        return;
    int32_t W = 0, H = 0;
    // Placing is skipped while the window keeps its size, which makes the frequent calls from
    // OnFrame cheap. Anything else that needs a new layout has to reset lastWidth_ and
    // lastHeight_.
    if (!hxfeatures::x11::GetClientSize(window_, W, H) || (W == lastWidth_ && H == lastHeight_))
        return;
    lastWidth_ = W;
    lastHeight_ = H;
    centerX_ = W / 2;
    // The pointer's y grows downwards while the faces are placed from the bottom edge up, so the
    // centre is converted here. With H = 600 and a ball 100 high it is 600 - 2 - 100 + 50 = 548.
    centerY_ = H - 2 - ballHeight_ + ballHeight_ / 2;

    ballFace_->ScaleTo(1.0f);
    ballFace_->MoveTo(static_cast<float>((W - ballWidth_) / 2), 0.0f, 0.0f);
    int32_t stack = showHeight_;
    if (showFace_) {
        showFace_->ScaleTo(1.0f);
        showFace_->MoveTo(static_cast<float>(W - showWidth_ + 1), 0.0f, 0.0f);
    }
    if (hideFace_) {
        hideFace_->ScaleTo(1.0f);
        hideFace_->MoveTo(static_cast<float>(W - hideWidth_ + 1), 0.0f, 0.0f);
    }
    // The extra buttons are stacked above the taller of the show and hide images, so they do not
    // move when the ball collapses.
    if (hideHeight_ > stack)
        stack = hideHeight_;
    for (OskExtButton& button : extButtons_) {
        if (button.name.empty())
            continue;
        // Each button starts 2 pixels above the one before. With a stack of 24 and a button 30
        // high, y is 26 and the next button starts at 58.
        const int32_t y = stack + 2;
        OskExtHalf& current = button.state[button.status ? 0 : 1];
        OskExtHalf& other = button.state[button.status ? 1 : 0];
        for (OskExtHalf* half : {&current, &other}) {
            if (half == &other && !other.face)
                continue;
            if (half->face) {
                half->face->ScaleTo(1.0f);
                half->face->MoveTo(static_cast<float>(W - half->width + 1), static_cast<float>(y), 0.0f);
            }
            // The same place as a rectangle for HitTest, measured from the top: with H = 600,
            // height 30 and y = 26 it runs from 544 to 574.
            half->x0 = W - half->width;
            half->x1 = W;
            half->y0 = H - half->height - y;
            half->y1 = half->y0 + half->height;
        }
        stack = y + current.height;
    }
}

// ---- presses ------------------------------------------------------------------------

int32_t HxOnScreenBall::HitTest()
{
    int32_t rx = 0, ry = 0;
    if (!hxfeatures::x11::GetPointer(window_, rx, ry))
        return -1;
    const int32_t W = lastWidth_, H = lastHeight_;
    if (IsShown(showFace_.get()) && rx > W - showWidth_ && ry > H - showHeight_) {
        SetShown(ballFace_.get(), true);
        collapsed_ = false;
        SetShown(hideFace_.get(), true);
        SetShown(showFace_.get(), false);
        return 2;
    }
    if (IsShown(hideFace_.get()) && rx > W - hideWidth_ && ry > H - hideHeight_) {
        SetShown(ballFace_.get(), false);
        collapsed_ = true;
        SetShown(hideFace_.get(), false);
        SetShown(showFace_.get(), true);
        return 2;
    }
    for (OskExtButton& button : extButtons_) {
        if (button.name.empty())
            continue;
        OskExtHalf& one = button.state[0];
        OskExtHalf& two = button.state[1];
        const auto inside = [&](const OskExtHalf& h) { return h.x0 < rx && rx < h.x1 && h.y0 < ry && ry < h.y1; };
        if (button.status && one.face && inside(one)) {
            // Copied: the command may change the button.
            const std::string command = one.command;
            const HxOrigin origin = one.origin;
            // The status and the faces change before the command goes out, so whatever the command
            // sets on this button is not overwritten afterwards.
            button.status = false;
            SetShown(one.face.get(), false);
            SetShown(two.face.get(), true);
            if (HxUser* user = GetUser()) {
                HxUser::OriginScope scope(*user, origin);
                user->Notify(HXMSG_TEXT, command.c_str());
            }
            return 2;
        }
        if (!button.status && two.face && inside(two)) {
            const std::string command = two.command;
            const HxOrigin origin = two.origin;
            button.status = true;
            SetShown(two.face.get(), false);
            SetShown(one.face.get(), true);
            if (HxUser* user = GetUser()) {
                HxUser::OriginScope scope(*user, origin);
                user->Notify(HXMSG_TEXT, command.c_str());
            }
            return 2;
        }
    }
    // A collapsed ball cannot be hit, but the extra buttons above still can.
    if (collapsed_)
        return -1;

    const int32_t dx = rx - centerX_, dy = ry - centerY_;
    const auto distance = static_cast<int32_t>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    // The distance is cut to whole pixels and compared with three radii. With 60, 30 and 15, a
    // distance below 15 is the centre, 15 to 30 does nothing, 31 to 59 is the ring with the zones,
    // and from 60 on the press misses.
    if (distance >= radius01_)
        return -1;
    if (distance < radius03_) {
        if (HxUser* user = GetUser()) {
            // Moves the mouse position to the ball's centre in viewport units, where y grows
            // upwards: H = 600 and centerY_ = 548 give -248 / 300, about -0.83. A window less than
            // 2 pixels high would divide by zero, so it gets 0.
            const int32_t half = H / 2;
            user->GetInput().SetMousePos(0.0f, half != 0 ? -static_cast<float>(centerY_ - half) / half : 0.0f);
        }
        SendText("PUPPET SPEED 2");
        return 0;
    }
    if (distance <= radius02_)
        return -1;

    // atan(-dx/dy), with the point level with the centre taken as the limit.
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    double angle = dy != 0 ? std::atan(-static_cast<double>(dx) / dy) * kDegrees : (dx > 0 ? -90.0 : 90.0);
    // Makes a full circle that runs clockwise on the screen from the right: 90 is below, 180 left,
    // 270 above. A point 10 right and 10 below gives -45 + 90 = 45; one 10 left and 10 above gives
    // -45 + 270 = 225.
    angle += ry > centerY_ ? 90.0 : 270.0;
    // Points level with the centre come out on the wrong side: left gives 90 + 270 = 360 and
    // becomes 180, right gives -90 + 270 = 180 and becomes 360.
    if (angle == 360.0)
        angle = 180.0;
    if (rx > centerX_ && angle == 180.0)
        angle = 360.0;
    if (rx < centerX_ && angle == 0.0)
        angle = 180.0;
    char line[64];
    snprintf(line, sizeof line, "TrackBall Clicked Point Angle:%d", static_cast<int>(angle));
    SendText(line);

    const auto within = [&](const OskZone& z) { return z.startAngle <= angle && angle <= z.endAngle; };
    const OskZone& right = zones_[Right];
    // The right zone runs through 0, so its start is greater than its end and within() could not
    // match it. Below the centre only the end counts (up to 21 by default), otherwise only the
    // start (from 337).
    const bool in_right = ry > centerY_ ? angle <= right.endAngle : angle >= right.startAngle;
    int32_t zone = -1;
    if (within(zones_[Left]))
        zone = Left;
    else if (in_right)
        zone = Right;
    else
        for (Zone z : {Up, Down, LookUp, LookDown})
            if (within(zones_[z])) {
                zone = z;
                break;
            }
    // The zones leave gaps: with the default angles, straight up at 270 lies between 261 and 275
    // and counts as a miss, although the angle text has been sent.
    if (zone < 0)
        return -1;
    pressedZone_ = zone;
    return 1;
}

bool HxOnScreenBall::OnLeftDown()
{
    HxUser* user = GetUser();
    if (!user)
        return false;
    // A right button that still reads as held means that mouse navigation is running; this press
    // ends it and does not reach HitTest.
    if (user->GetInput().GetKeyState(static_cast<hxkey_t>(kRightButton))) {
        EndMouseNavigation();
        return true;
    }
    const int32_t hit = HitTest();
    if (hit == 0) {
        // A press on the centre starts navigation as if the right button went down. With
        // left-button navigation on, the flag makes the coming release leave it running.
        holdingNavigation_ = leftButtonNavigation_;
        SendButton(HXEV_BUTTONDOWN, kRightButton);
        return true;
    }
    if (hit == 2)
        return true;
    if (hit != 1)
        return false;
    SendText("PUPPET SPEED 1");
    const OskZone& zone = zones_[pressedZone_];
    if (zone.key1 == kShift) {
        SendKeysDown(zone.key1, zone.key2);
        // Both keys are marked as up here; the posted presses reach the user as the window's own
        // key events.
        user->GetInput().SetKeyUp(zone.key1);
        user->GetInput().SetKeyUp(zone.key2);
    } else {
        // Ctrl is marked as held before the key event goes out, so a handler that reads the key
        // state sees the combination.
        user->GetInput().SetKeyDown(kCtrl);
        user->OnInput(HXEV_KEYDOWN, HxEventData(zone.key2));
        user->GetInput().SetKeyDown(zone.key2);
    }
    return true;
}

bool HxOnScreenBall::OnLeftUp()
{
    HxUser* user = GetUser();
    if (!user)
        return false;
    // This release belongs to the press that started the navigation. Only the left button is
    // cleared; the right one is left alone, and a later press or release ends the navigation.
    if (holdingNavigation_) {
        holdingNavigation_ = false;
        user->GetInput().SetKeyUp(static_cast<hxkey_t>(kLeftButton));
        return true;
    }
    bool consumed = false;
    if (user->GetInput().GetKeyState(static_cast<hxkey_t>(kRightButton))) {
        // Without left-button navigation, the navigation lasts only as long as the left button is
        // held and ends here.
        if (!leftButtonNavigation_) {
            EndMouseNavigation();
        } else {
            user->GetInput().SetKeyUp(static_cast<hxkey_t>(kRightButton));
            SendButton(HXEV_BUTTONUP, kRightButton);
            SendText("PUPPET SPEED 5");
        }
        consumed = true;
    }
    // The zone found at the press is released, wherever the pointer is by now; otherwise its keys
    // would stay down after a drag off the ball.
    if (pressedZone_ >= 0) {
        const OskZone zone = zones_[pressedZone_];
        if (zone.key1 == kShift) {
            SendKeysUp(zone.key1, zone.key2);
            user->GetInput().SetKeyUp(zone.key2);
            user->GetInput().SetKeyUp(zone.key1);
        } else {
            // The reverse of the press: the key goes up while Ctrl still reads as held, and Ctrl
            // follows last.
            user->OnInput(HXEV_KEYUP, HxEventData(zone.key2));
            user->GetInput().SetKeyUp(zone.key2);
            user->GetInput().SetKeyUp(kCtrl);
        }
        pressedZone_ = -1;
        SendText("PUPPET SPEED 5");
        return true;
    }
    return consumed;
}

void HxOnScreenBall::EndMouseNavigation()
{
    // Sends a complete right press and release with the key state cleared in between, then the
    // same speed text that ends a zone press.
    SendButton(HXEV_BUTTONDOWN, kRightButton);
    if (HxUser* user = GetUser())
        user->GetInput().SetKeyUp(static_cast<hxkey_t>(kRightButton));
    SendButton(HXEV_BUTTONUP, kRightButton);
    SendText("PUPPET SPEED 5");
}

// The ball's own texts answer the user's presses: local commands.
void HxOnScreenBall::SendText(const char* text)
{
    if (HxUser* user = GetUser()) {
        HxUser::OriginScope scope(*user, HxOrigin::Local);
        user->Notify(HXMSG_TEXT, text);
    }
}

// Unlike SendText this sets no origin, so the event goes out under the one in force at the time.
void HxOnScreenBall::SendButton(int32_t id, intptr_t button)
{
    if (HxUser* user = GetUser())
        user->Notify(id, HxEventData(button));
}

// The presses go into the window's own queue (never to another client of the
// display) and come back as its key events, after the ones before them.
void HxOnScreenBall::SendKeysDown(int32_t key1, int32_t key2)
{
    using zeph::platform::WindowInput;
    zeph::platform::PostWindowInput(window_, {WindowInput::KeyDown, key1, 0, 0});
    zeph::platform::PostWindowInput(window_, {WindowInput::KeyDown, key2, 0, 0});
    // A mouse move one pixel off the current place follows the keys; it is left out when the
    // pointer cannot be read.
    int32_t x = 0, y = 0;
    if (hxfeatures::x11::GetPointer(window_, x, y))
        zeph::platform::PostWindowInput(window_, {WindowInput::MouseMove, 0, x + 1, y + 1});
}

// The queue keeps the order, so the releases need no pause before them.
void HxOnScreenBall::SendKeysUp(int32_t key1, int32_t key2)
{
    using zeph::platform::WindowInput;
    // The second key is released first, so the window still sees Shift held when the arrow key
    // goes up.
    zeph::platform::PostWindowInput(window_, {WindowInput::KeyUp, key2, 0, 0});
    zeph::platform::PostWindowInput(window_, {WindowInput::KeyUp, key1, 0, 0});
}
