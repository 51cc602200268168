/*
 * Draws a strip of keys over the view and turns left presses on it into key events sent through
 * the user's own input chain. Generate loads the image and builds the face, OnFrame shows or hides
 * it from the activation switch and the state of the top output handler, and Layout places it
 * whenever the view size has changed. HitKey relies on the size and scale that Layout stored, so
 * nothing can be hit until a layout has run. pressedKey_ ties a button press to its release.
 */
#include "plugins/features/controls/HxOnScreenKeys.h"

#include <algorithm>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoProcess.h"
#include "framework/HxMessages.h"
#include "framework/menu/HxContextMenu.h"
#include "framework/user/HxUser.h"
#include "plugins/features/controls/OskImage.h"

HXFEATURES_IMPLEMENT_CLASS(HxOnScreenKeys, HxUserInputHandler, "Skylume On-Screen Keys", "HxCore", CR_Mosk)

namespace {

constexpr int32_t kShift = 0x10;
constexpr int32_t kCtrl = 0x11;

// Index = the key's column in the strip image, from the left.
constexpr HxOnScreenKeys::KeyPair kKeyTable[] = {
    {0x25, kShift}, {0x27, kShift}, {0x26, 0}, {0x28, 0}, {0x21, 0},
    {0x22, 0},      {0x26, kCtrl},  {0x28, kCtrl}, {0x25, 0}, {0x27, 0},
};

DViewport* ViewportOf(HxUser* user)
{
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    return spectator ? &spectator->GetViewport() : nullptr;
}

} // namespace

HxOnScreenKeys::~HxOnScreenKeys()
{
    // The user was given this zone too, so its link to the root is cleared first; a zone that
    // outlives this object then names no removed group.
    if (pickZone_)
        pickZone_->entity = nullptr;
    RemoveRoot();
    pickZone_ = nullptr;
}

// Takes the group off the viewport before dropping the reference. Without a root it does nothing,
// so a reload and the destructor can both call it.
void HxOnScreenKeys::RemoveRoot()
{
    if (!keyRoot_)
        return;
    overlay_.Remove(keyRoot_.get());
    keyRoot_ = nullptr;
}

void HxOnScreenKeys::Generate()
{
    if (!LoadKeyStrip("osk_image.tga", 10) && !LoadKeyStrip("res://HxFeatures.plug/101", 10))
        zeph_Warning("OSK: could not load resource file.");
    // The table is cut to keyCount_, which a failed load leaves at 0, so keys_ is then empty and
    // HitKey finds nothing.
    keys_.assign(kKeyTable, kKeyTable + std::min<int32_t>(keyCount_, 10));
    if (!keys_.empty() && keyRoot_)
        keyRoot_->MoveTo(0.0f, 2.0f, 0.0f);
}

bool HxOnScreenKeys::LoadKeyStrip(const char* file, int32_t count)
{
    // Cleared before loading, so that a failure leaves no rows or columns and HitKey returns -1.
    keyCount_ = columns_ = rows_ = 0;
    keyTexture_ = hxfeatures::LoadKeyedImage(file);
    if (!keyTexture_) {
        shown_ = false;
        return false;
    }
    keyCount_ = count;
    columns_ = 10;
    rows_ = 1;
    RemoveRoot();
    keyRoot_ = new XoGroup("OSK_TreeRoot");
    if (shown_)
        keyRoot_->Show();
    else
        keyRoot_->Hide();
    overlay_.Add(GetUser(), keyRoot_.get());
    if (pickZone_)
        pickZone_->entity = keyRoot_.get();
    // The quad builder fills in the real size. Setting the last view size to -1 afterwards keeps
    // Layout from returning early with values of an older strip.
    stripWidth_ = stripHeight_ = 0;
    hxfeatures::BuildImageQuad(keyRoot_.get(), keyTexture_.get(), faceColor_, stripWidth_, stripHeight_);
    lastWidth_ = lastHeight_ = -1;
    Layout();
    return true;
}

bool HxOnScreenKeys::GetExtendedInfo(zephTypes::ArrayVal<zephTypes::String>&) { return shown_; }

// Showing makes a fresh pick zone and hiding drops it. Without a texture nothing changes, so
// shown_ stays false.
void HxOnScreenKeys::SetShown(bool shown)
{
    if (!keyTexture_)
        return;
    shown_ = shown;
    if (keyRoot_) {
        if (shown)
            keyRoot_->Show();
        else
            keyRoot_->Hide();
    }
    if (!shown) {
        pickZone_ = nullptr;
        stripScale_ = -1.0f;
        lastWidth_ = lastHeight_ = -1;
        return;
    }
    pickZone_ = new Hx2DPickZone;
    // View coordinates run from -1 to 1, so -2 keeps the zone outside the view until Layout gives
    // it the strip's real bounds.
    pickZone_->min_x = pickZone_->max_x = pickZone_->min_y = pickZone_->max_y = -2.0f;
    pickZone_->entity = keyRoot_.get();
    if (HxUser* user = GetUser())
        user->AddPickZone(pickZone_.get());
    // Makes the next Layout run in full even at an unchanged view size; otherwise the new zone
    // would stay at -2.
    lastWidth_ = -1;
}

void HxOnScreenKeys::OnFrame(float)
{
    HxUser* user = GetUser();
    const int32_t outputs = user ? user->GetOutputCount() : 0;
    const HxUserOutputHandler* top = outputs > 0 ? user->GetOutputNo(outputs - 1) : nullptr;
    // This is decided anew each frame, so a strip shown directly by "OSK_ACTIVE 1" is hidden again
    // here if the top output handler is not navigating.
    const bool visible = active_ && keyTexture_ && top && top->IsNavigating();
    if (visible != shown_)
        SetShown(visible);
    if (shown_)
        Layout();
}

void HxOnScreenKeys::Layout()
{
    DViewport* viewport = ViewportOf(GetUser());
    if (!keyRoot_ || !viewport)
        return;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    viewport->GetDeviceRect(x0, y0, x1, y1);
    const int32_t W = x1 - x0, H = std::abs(y1 - y0);
    if (W == lastWidth_ && H == lastHeight_)
        return;
    // Stored even when the view is empty, because HitKey tests these values to refuse hits in such
    // a view.
    lastWidth_ = W;
    lastHeight_ = H;
    if (W <= 0 || H <= 0)
        return;
    float x = 0.0f;
    // A strip that fits is centred unscaled: 600 pixels in a view of 800 give x = 100. A wider one
    // shrinks evenly and starts at x = 0: 1000 pixels give s = 1.25, a scale of 0.8 and a drawn
    // width of 800. The height counts only in the second case.
    if (stripWidth_ <= W) {
        keyRoot_->ScaleTo(1.0f);
        x = static_cast<float>((W - stripWidth_) / 2);
        stripScale_ = 1.0f;
    } else {
        float s = std::max(1.0f, static_cast<float>(stripWidth_) / W);
        if (stripHeight_ > H)
            s = std::max(s, static_cast<float>(stripHeight_) / H);
        keyRoot_->ScaleTo(zephTypes::Vector3(1.0f / s, 1.0f / s, 1.0f));
        stripScale_ = 1.0f / s;
    }
    // The height above the bottom edge is read back and kept, so the 2 pixels set by Generate
    // survive each layout.
    const float y = keyRoot_->GetPosition().y;
    keyRoot_->MoveTo(x, y, 0.0f);
    if (pickZone_) {
        // Pixels become view coordinates: with x = 100, a width of 600 and a view of 800, the zone
        // runs from -0.75 to 0.75.
        const float ax = x / W * 2.0f - 1.0f, bx = (stripWidth_ * stripScale_ + x) / W * 2.0f - 1.0f;
        const float ay = y / H * 2.0f - 1.0f, by = (stripHeight_ * stripScale_ + y) / H * 2.0f - 1.0f;
        pickZone_->min_x = std::min(ax, bx);
        pickZone_->max_x = std::max(ax, bx);
        pickZone_->min_y = std::min(ay, by);
        pickZone_->max_y = std::max(ay, by);
    }
}

int32_t HxOnScreenKeys::HitKey() const
{
    const HxUser* user = GetUser();
    if (!user || !keyRoot_ || rows_ <= 0 || columns_ <= 0 || lastWidth_ <= 0 || lastHeight_ <= 0)
        return -1;
    float mx = 0.0f, my = 0.0f;
    user->GetInput().GetMousePos(mx, my);
    // Reverses the mapping used for the pick zone: mx = 0 in a view 800 wide is pixel 400. With
    // the strip at x = 100 and keys 60 wide, that is column 5.
    const float px = (mx + 1.0f) * lastWidth_ / 2.0f, py = (my + 1.0f) * lastHeight_ / 2.0f;
    const auto sw = static_cast<int32_t>(stripWidth_ * stripScale_);
    const auto sh = static_cast<int32_t>(stripHeight_ * stripScale_);
    const float x = keyRoot_->GetPosition().x, y = keyRoot_->GetPosition().y;
    if (!(x < px && px < x + sw && y < py && py < y + sh))
        return -1;
    const int32_t keyWidth = sw / columns_, keyHeight = sh / rows_;
    // A strip narrower than one pixel a key has no keys to hit.
    if (keyWidth <= 0 || keyHeight <= 0)
        return -1;
    const auto row = static_cast<int32_t>((py - y) / keyHeight);
    const auto column = static_cast<int32_t>((px - x) / keyWidth);
    // Pixel rows count upwards but key rows count from the top, hence the flip. Rounding can leave
    // a remainder: a strip of 605 pixels has keys of 60, and its last 5 pixels give column 10,
    // which the check below turns into -1.
    const int32_t index = column + (rows_ - 1 - row) * columns_;
    return index >= 0 && index < keyCount_ && index < static_cast<int32_t>(keys_.size()) ? index : -1;
}

bool HxOnScreenKeys::OnInput(int32_t id, const void* data)
{
    if (id == HXMSG_TEXT) {
        const char* text = static_cast<const char*>(data);
        if (!text || strncmp(text, "OSK_ACTIVE", 10) != 0)
            return false;
        // Only the exact endings " 1" and " 0" are told apart; any other ending, or none, switches
        // the strip on.
        const char* rest = text + 10;
        if (strcmp(rest, " 1") == 0) {
            active_ = true;
            if (keyTexture_)
                SetShown(true);
        } else if (strcmp(rest, " 0") == 0) {
            active_ = false;
            if (keyTexture_)
                SetShown(false);
        } else {
            active_ = true;
            SetShown(true);
        }
        return true;
    }
    if (!shown_ || !keyRoot_)
        return false;
    HxUser* user = GetUser();
    if (!user)
        return false;
    if (id == HXMSG_CONTEXTMENU) {
        auto* menu = static_cast<HxContextMenu::ContextMenu*>(const_cast<void*>(data));
        if (!menu || menu->group != keyRoot_.get())
            return false;
        // An empty list with the message taken means a context menu opened on the strip offers no
        // entries.
        menu->items.clear();
        return true;
    }
    if (id == HXEV_BUTTONDOWN && HxEventCode(data) == 1) {
        pressedKey_ = -1;
        const int32_t key = HitKey();
        if (key < 0)
            return false;
        pressedKey_ = key;
        // The modifier goes down before the key, so the key is already modified when it arrives;
        // the release below runs in the opposite order.
        user->OnInput(HXEV_KEYDOWN, HxEventData(keys_[key].modifier));
        user->OnInput(HXEV_KEYDOWN, HxEventData(keys_[key].vkey));
        return true;
    }
    if (id == HXEV_BUTTONUP && HxEventCode(data) == 1) {
        if (pressedKey_ < 0)
            return false;
        const KeyPair key = keys_[pressedKey_];
        // Cleared before the key-up events are sent, since they pass through the input chain and
        // the branch below would otherwise catch them as releases during a held press.
        pressedKey_ = -1;
        user->OnInput(HXEV_KEYUP, HxEventData(key.vkey));
        user->OnInput(HXEV_KEYUP, HxEventData(key.modifier));
        return true;
    }
    // While a key with Shift or Ctrl is held on the strip, any key release marks that modifier as
    // down again and goes no further. Keys without a modifier let the release pass.
    if (id == HXEV_KEYUP && pressedKey_ >= 0) {
        const KeyPair key = keys_[pressedKey_];
        if (key.vkey == kShift || key.modifier == kShift) {
            user->GetInput().SetKeyDown(kShift);
            return true;
        }
        if (key.vkey == kCtrl || key.modifier == kCtrl) {
            user->GetInput().SetKeyDown(kCtrl);
            return true;
        }
    }
    return false;
}
