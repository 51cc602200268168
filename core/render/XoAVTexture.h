// XoAVTexture: a texture that shows the current picture of a video played
// by an audio/video player device (XoAVPlayer). It obtains its own player
// from the device service when it loads a clip, and gives it back when it
// goes. Until the player delivers a picture the texture is a blue 32 x 32
// square.
#pragma once

#include "core/kernel/XoDevice.h"
#include "core/render/XoTexture.h"

ZEPH_CLASS_DESC(XoAVTexture)

class ZEPH_EXPORT XoAVTexture : public XoTexture {
    ZEPH_DECLARE_CLASS(XoAVTexture)

    XoAVTexture() = default;
    ~XoAVTexture() override;

    // Obtains a player (when none is held), makes this texture its target,
    // loads the clip and plays it. False when no player can be had or the
    // clip cannot be loaded.
    bool Load(const char* file_name) override;
    // The pixels, with the player's newest frame copied in first.
    zephTypes::DBitmap* GetData() override;

    // The player when it exists and is started, else null.
    XoAVPlayer* GetAVPlayer() const;

protected:
    bool DoCache() override;
    void DoAddProperties() override;

private:
    void ReleasePlayer();

    XoAVPlayer* player_ = nullptr;
};
