// XoAnimatedTexture: a texture that shows one of a list of frame textures
// and steps through them at a fixed frame time on the update service. The
// frames usually come from an image list file (".ifl", one image per line).
//
// The texture keeps its own id: devices that want to share a frame's device
// texture ask for the current frame (GetCurrentFrameTexture). Its pixels are
// the current frame's (GetData), never a copy.
#pragma once

#include <cstdint>

#include "core/render/XoTexture.h"
#include "core/types/Array.h"

ZEPH_CLASS_DESC(XoAnimatedTexture)

class ZEPH_EXPORT XoAnimatedTexture : public XoTexture {
    ZEPH_DECLARE_CLASS(XoAnimatedTexture)

    XoAnimatedTexture();
    ~XoAnimatedTexture() override;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
    // Names the list file and reads it at once; true when it added a frame.
    bool Load(const char* file_name) override;
    // Stops, drops the frames; false while locked (the frames then stay).
    bool RemoveData() override;
    // The current frame's pixels.
    zephTypes::DBitmap* GetData() override;

    // Appends the frame with a reference; false for null.
    bool AddFrame(XoTexture* frame);
    // A new unnamed frame takes the bitmap; false for null.
    bool AddFrame(std::unique_ptr<zephTypes::DBitmap>&& bitmap);
    int32_t GetFrameCount() const { return frames_.Count(); }
    // Null beyond the last frame.
    XoTexture* GetFrameNo(int32_t index) const
    {
        return index >= 0 && index < frames_.Count() ? frames_[index] : nullptr;
    }
    int32_t GetCurrentFrame() const { return current_; }
    XoTexture* GetCurrentFrameTexture() const { return GetFrameNo(current_); }

    uint32_t GetFrameTime() const { return frame_time_; }
    // Takes effect at once when running.
    void SetFrameTime(uint32_t ms);
    // Frame time = 1000 / fps, rounded. Zero, negative or absurdly small
    // rates are refused (false, nothing changes).
    bool SetFPS(float fps);

    bool Start();
    bool Stop();
    bool IsRunning() const { return running_; }
    // The next frame (wrapping); false with fewer than two frames.
    bool Step();
    // False beyond the last frame.
    bool SetCurrentFrame(int32_t index);

    // Appends one frame per non-empty line of the list; names are taken
    // relative to the list's folder. Returns the frames added.
    int32_t LoadIFL(const char* file_name);
    // Appends one frame per consecutive index from `first`, named by the
    // pattern's one integer placeholder ("%d", "%i" or "%u", with the flags
    // "0" or "-" and a width, e.g. "frame%03d.tga"; "%%" is a percent sign),
    // until the file service finds no file of that name. Returns the frames
    // added; a pattern without exactly one placeholder adds none.
    int32_t LoadSequence(const char* pattern, int32_t first);

protected:
    bool DoCache() override;
    void DoFlush() override;
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

private:
    void Tick(int32_t ms);
    void ReleaseFrames();
    // The first frame gives the texture its device settings.
    void TakeSettingsOf(XoTexture* frame);
    bool HasPicture() const;

    zephTypes::ArrayPtr<XoTexture> frames_{16};
    int32_t current_ = 0;
    uint32_t frame_time_ = 100;
    bool running_ = false;
};
