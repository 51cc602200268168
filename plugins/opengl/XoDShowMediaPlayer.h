// XoDShowMediaPlayer: the device's audio/video player. FFmpeg reads and
// decodes the clip on a thread of the player's own, in a module
// (RT_GL_media.so) loaded when a player first opens a clip; its pictures
// arrive as packed bottom-up BGR rows (3 bytes a pixel) in a one-frame slot
// that the texture cache empties whenever the video texture is bound, and
// its sound plays through an OpenAL Soft output of the player's own. Volumes are in
// decibels (0 full, -100 silence).
//
// Positions come from a clock in milliseconds that tests may replace.
#pragma once

#include <cstdint>
#include <memory>

#include "core/kernel/XoDevice.h"
#include "plugins/opengl/GLLog.h"

class XoTexture;
namespace rtgl {
class MediaClip;
}

ZEPH_CLASS_DESC(XoDShowMediaPlayer)

class XoDShowMediaPlayer : public XoAVPlayer {
    ZEPH_DECLARE_CLASS(XoDShowMediaPlayer)

    XoDShowMediaPlayer();
    ~XoDShowMediaPlayer() override;

    bool DoLoad(const char* file_name) override;
    void SetLoop(bool loop) override;
    bool IsPlaying() override;
    bool ReservedAV1(int32_t) override { return false; }
    bool SetTargetTexture(XoTexture* texture) override;
    bool GetVideoSize(int32_t& width, int32_t& height) override;
    bool CopyFrame(zephTypes::DBitmap& bitmap) override;
    bool Play() override;
    bool Pause() override;
    bool Continue() override { return Play(); }
    bool Stop() override;
    void ReservedAV2(int32_t) override {}
    void Mute() override;
    void Unmute() override;
    float GetVolume() override;
    bool SetVolume(float volume) override;
    int32_t GetPosition() override;
    bool SetPosition(int32_t position) override;
    int32_t GetDuration() override;

    // The newest whole frame (width x height x 3 bytes, bottom-up) whatever
    // the play state, or null; loops or stops the clip at its end. Give it
    // back with ReleaseFrame after uploading.
    const uint8_t* GetNewFrame();
    void ReleaseFrame();

    XoTexture* GetTargetTexture() const { return target_; }
    bool IsOpen() const { return media_ != nullptr; }
    bool HasAudio() const;

    void OnDelete(XoAggregated* object) override;

    // The clock positions are measured on (milliseconds); null restores the
    // monotonic clock. For tests.
    static void SetClock(int64_t (*now_ms)());

protected:
    bool StopDevice() override;
    void DoAddProperties() override;

private:
    void Close();
    // The folders of the texture service's path joined with the name, after
    // the name itself.
    bool Open(const char* name);
    void SetAudioLevel(int32_t hundredths);

    std::unique_ptr<rtgl::MediaClip> media_;
    bool loop_ = true;
    bool muted_ = false;
    float volume_ = 0.0f;      // decibels, kept for Unmute
    int32_t level_ = 0;        // hundredths of a decibel, as set
    int32_t duration_ms_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool handed_out_ = false;
    XoTexture* target_ = nullptr;
    rtgl::GLLog log_;
};
