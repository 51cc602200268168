// XoAudexWave: the sound plug-in's wave. A short local ".wav" file (below
// 1,000,000 bytes) is played by the device's simple voice; any other file or
// a URL goes to an audio/video player device (XoAVPlayer), which plays it on
// its own. Without a player device class the wave refuses such sources.
#pragma once

#include <cstdint>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/sound/XoSoundWave.h"

ZEPH_CLASS_DESC(XoAudexWave)

class XoAudexWave : public XoSoundWave {
    ZEPH_DECLARE_CLASS(XoAudexWave)

    // Local ".wav" files below this size play on the simple voice.
    static constexpr int64_t kSimpleLimit = 1000000;

    XoAudexWave() = default;
    ~XoAudexWave() override;

    bool SetSource(const char* source) override;
    int32_t GetNumChannels() const override { return 0; }
    int32_t GetSampleRate() const override { return 0; }
    int32_t GetSampleResolution() const override { return 0; }
    // The player's duration; 0 without player.
    int32_t GetTimeEstimate() const override;
    int32_t GetBytesPerSample() const override { return 0; }
    int32_t GetBytesPerSecond() const override { return 0; }

    const char* GetSource() const { return source_.c_str(); }
    XoAVPlayer* GetPlayer() const { return player_; }

private:
    void ReleasePlayer();

    std::string source_;
    XoAVPlayer* player_ = nullptr;
};
