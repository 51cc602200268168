// XoAnimatedGeometry: a vertex-frame animation. The geometry's vertex-data
// list holds the key frames, all with the same vertices; a working vertex
// data holds the positions and normals interpolated between the two frames
// around the current frame position, and is what gets drawn and picked.
// While running, a per-frame callback advances the frame by the frame rate
// (its sign gives the direction); playback loops or stops at the ends. A
// controller may drive the frame instead (XoAnimatedGeomController).
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/render/XoGeometry.h"

ZEPH_CLASS_DESC(XoAnimatedGeometry)

class ZEPH_EXPORT XoAnimatedGeometry : public XoGeometry {
    ZEPH_DECLARE_CLASS_ID(XoAnimatedGeometry, 0x7199BAC8u)

    // "AnimatedGeometry Datas".
    static constexpr uint32_t kDataChunk = _ID;

    XoAnimatedGeometry();
    // Shares the frames; a copy of the working data; runs when the other
    // does and its frames match.
    XoAnimatedGeometry(const XoAnimatedGeometry& src);
    ~XoAnimatedGeometry() override;

    XoEntity* Copy() const override { return new XoAnimatedGeometry(*this); }
    void Process(ProcessInfo_t& pi) override;
    bool CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    int32_t GetFrameCount() const { return GetVertexDataCount(); }

    // Prepares the frames, then advances the frame every engine frame.
    bool Start();
    void Stop();
    bool IsRunning() const { return running_; }
    void SetLoop(bool loop) { loop_ = loop; }
    bool GetLoop() const { return loop_; }

    float GetFPS() const { return fps_; }
    // A rate of 0 (or one that is no number) is refused: time and frame
    // could not be converted into each other.
    bool SetFPS(float fps);
    void SetReversed(bool reversed);
    bool GetReversed() const { return fps_ < 0.0f; }
    // The rate that plays every frame in `ms`; 0 ms, or no frames, is refused.
    bool SetDuration(int32_t ms);
    int32_t GetDuration() const;
    void SetTime(int32_t ms);
    int32_t GetTime() const;
    void SetFrame(float frame);
    float GetFrame() const { return frame_; }
    bool IsFrameChanged() const { return frame_changed_; }
    XoVertexData* GetWorkingData() const { return working_.get(); }

    // Makes the frames interpolable vertex by vertex: frames with equal
    // index counts but different vertex counts are expanded to one vertex
    // per index. False when they cannot be matched.
    bool Prepare();
    // Interpolates the working data at the current frame; false for missing
    // frames or mismatched vertex counts.
    bool UpdateVertexData();

    // The per-frame callback while running.
    void UpdateFrame(int32_t ms);

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

private:
    // Logs a refused frame rate.
    void RefuseRate(const char* what);

    bool loop_ = false;
    float fps_ = 1.0f;
    StrongPtr<XoVertexData> working_;
    bool running_ = false;
    bool frame_changed_ = true;
    float frame_ = 0.0f;
    // The last rate accepted, to go back to when a property sets a bad one.
    float accepted_fps_ = 1.0f;
};
