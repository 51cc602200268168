// Engine frames of a fixed length for tests: for the life of the object the
// engine runs on its constant frame time, so zeph_DoFrame advances the world
// by exactly that many milliseconds without reading a clock. Each frame run
// here also advances the test timer device (TestTimer) by the same time, so
// that what reads the timer keeps step with the frames.
#pragma once

#include <cstdint>

#include "core/kernel/XoEngineManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/testing/TestTimer.h"

namespace zeph::testing {

class FixedFrames {
public:
    explicit FixedFrames(int32_t ms)
        : engine_(zeph_cast<XoEngineManager>(zeph_GetService(&XoEngineManager::_CD))), ms_(ms)
    {
        if (!engine_)
            return;
        constant_ = engine_->GetPropertyByName("ConstantFrameTime")->ToInt();
        frame_time_ = engine_->GetPropertyByName("FrameTimeL")->ToInt();
        engine_->SetProperty("ConstantFrameTime", 1);
        engine_->SetProperty("FrameTimeL", ms);
    }
    ~FixedFrames()
    {
        if (!engine_)
            return;
        engine_->SetProperty("FrameTimeL", frame_time_);
        engine_->SetProperty("ConstantFrameTime", constant_);
    }
    FixedFrames(const FixedFrames&) = delete;
    FixedFrames& operator=(const FixedFrames&) = delete;

    bool Ready() const { return engine_ != nullptr; }
    int32_t GetFrameTime() const { return ms_; }
    // One engine frame, the test timer moved on first; the frame's length
    // in milliseconds.
    int32_t Step()
    {
        TestTimer::Advance(ms_);
        return zeph_DoFrame();
    }
    void Run(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            Step();
    }

private:
    XoEngineManager* engine_;
    int32_t ms_;
    int32_t constant_ = 0;
    int32_t frame_time_ = 16;
};

} // namespace zeph::testing
