// HxQualityControl: keeps the frame rate near a target by setting the render
// quality of the user's viewport every frame. It times the real frames with
// the shared timer device, averages the last ones, and divides the quality
// by (average / target) raised to a power that grows with the frame time,
// within set bounds. Frames in which the avatar moves have their own target
// and their own remembered quality beside those of standing still.
// Text commands, each consumed whatever follows "QUALITYCONTROL ":
//   "MINQ" v  "MAXQ" v  bounds in percent    "RATE" v  "IDLERATE" v  frames/s
//   "ON"  "OFF"                              start / stop the control
// Every step writes a status line to standard output.
#pragma once

#include <cstdint>

#include "core/kernel/XoDevice.h"
#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/utils/tools/DAxisTracker.h"

class DViewport;

ZEPH_CLASS_DESC(HxQualityControl)

class HXCORE_EXPORT HxQualityControl : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxQualityControl)

    // However low the bounds and however slow the frames, the quality stays
    // at least this (the smallest maximum "MAXQ" sets): a quality of 0
    // would never grow again, and the viewport divides by it.
    static constexpr float kLowestQuality = 0.01f;

    // Obtains the shared timer device and starts it when it is not running.
    HxQualityControl();
    HxQualityControl(const HxQualityControl&) = delete;
    HxQualityControl& operator=(const HxQualityControl&) = delete;
    ~HxQualityControl() override;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;

    bool IsActive() const { return active_; }
    float GetQuality() const { return quality_; }
    float GetMinQuality() const { return min_quality_; }
    float GetMaxQuality() const { return max_quality_; }
    // Wanted frame times in seconds.
    float GetMovingTarget() const { return moving_target_; }
    float GetIdleTarget() const { return idle_target_; }

private:
    void Start();
    void Command(const char* rest);
    // The viewport of the user's spectator; null without one.
    DViewport* GetViewport() const;
    void InfoLine(const char* title, const char* text);

    DevicePtr<XoTimer> timer_;
    DAxisTracker history_;
    float idle_target_ = 0.5f;
    float moving_target_ = 1.0f / 15.0f;
    float quality_ = 1.0f;
    bool active_ = false;
    // The timer's milliseconds at the previous step; the difference of two
    // readings is right across the timer's wrap.
    int32_t last_time_ = 0;
    float min_quality_ = 0.75f;
    float max_quality_ = 10.0f;
    // The quality last reached in each state; negative for none.
    float idle_quality_ = -1.0f;
    float moving_quality_ = -1.0f;
    bool idle_ = true;
};
