/*
 * Shows video in a texture by copying frames from a player device into the bitmap the base class
 * holds. Load obtains the player, starts it, makes this texture its target and begins playback;
 * GetData and DoCache then pull the frame across. A held player need not be started, so both ask
 * GetAVPlayer, which treats an unstarted one as absent.
 */
#include "core/render/XoAVTexture.h"

#include <memory>
#include <string>

using zephTypes::Color32;
using zephTypes::DBitmap;

ZEPH_IMPLEMENT_CLASS(XoAVTexture, XoTexture, "AV Texture", "zeph")

XoAVTexture::~XoAVTexture() { ReleasePlayer(); }

void XoAVTexture::ReleasePlayer()
{
    if (!player_)
        return;
    XoAVPlayer* player = player_;
    // Cleared before the player is called, so a call back into this texture finds no player.
    player_ = nullptr;
    player->SetTargetTexture(nullptr);
    DevicePtrStuff::_Release(player);
}

XoAVPlayer* XoAVTexture::GetAVPlayer() const { return player_ && player_->IsStarted() ? player_ : nullptr; }

bool XoAVTexture::Load(const char* file_name)
{
    const std::string name = file_name ? std::string(file_name).substr(0, 255) : std::string();
    SetFilename(name.c_str());
    // A later Load reuses the held player, even one whose start or clip failed, so a retry obtains
    // no second device.
    if (!player_) {
        XoDevice* device = DevicePtrStuff::_ObtainDevice(nullptr, XoAVPlayer::_ID, -1, false);
        player_ = static_cast<XoAVPlayer*>(DevicePtrStuff::_SafetyCheck(device, XoAVPlayer::_ID));
        if (!player_)
            return false;
    }
    if (!player_->IsStarted() && !static_cast<XoDevice*>(player_)->Start())
        return false;
    player_->SetTargetTexture(this);
    if (!player_->DoLoad(name.c_str()))
        return false;
    SetMipMaps(1);
    SetSwappable(false);
    player_->Play();
    return true;
}

DBitmap* XoAVTexture::GetData()
{
    DBitmap* bitmap = XoTexture::GetData();
    if (bitmap && GetAVPlayer())
        player_->CopyFrame(*bitmap);
    return bitmap;
}

bool XoAVTexture::DoCache()
{
    XoAVPlayer* player = GetAVPlayer();
    if (!player)
        return false;
    if (!XoTexture::GetData()) {
        // Opaque blue until the first picture arrives.
        auto blue = std::make_unique<DBitmap>();
        if (!blue->Create(32, 32, Color32(0xFF0000FFu)))
            return false;
        blue->SetColour(true);
        _SetData(std::move(blue), true);
    }
    DBitmap* bitmap = XoTexture::GetData();
    return bitmap && player->CopyFrame(*bitmap);
}

void XoAVTexture::DoAddProperties()
{
    XoTexture::DoAddProperties();
    AddPropertyRO("pAVPlayer")->_Set(player_);
}
