/*
 * Steers render quality by measured frame time. Text commands reach Command through OnInput and
 * change the bounds, the targets or the active flag; Start takes over the viewport's present
 * quality and restarts the measurement. From then on each OnFrame call measures the time since the
 * last one, corrects the quality, limits it and hands it to the viewport. Without a timer both
 * commands and frames are ignored, which is why Start can use the timer unchecked.
 */
#include "framework/quality/HxQualityControl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/object/PropertyText.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"

HXCORE_IMPLEMENT_CLASS_EX(HxQualityControl, HxUserInputHandler, "Skylume Quality/Rate Control", "Skylume", true,
                          framework)

namespace {

constexpr char kWord[] = "QUALITYCONTROL ";

// The decimal number after a sub-command, or the fallback when none can be
// read or it is not a finite float ("nan" and "inf" are no numbers here).
float NumberOr(const char* text, float fallback)
{
    const char* end = nullptr;
    const double value = zeph::ParseFloatText(text, &end);
    // The range test comes before the cast: 1e39 is a finite double but does not fit a float.
    if (end == text || !std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return fallback;
    return static_cast<float>(value);
}

bool StartsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

} // namespace

HxQualityControl::HxQualityControl()
{
    timer_.Obtain(-1, true);
    if (timer_ && !timer_->IsStarted())
        timer_->Start();
}

HxQualityControl::~HxQualityControl() { timer_.Release(); }

bool HxQualityControl::OnInput(int32_t id, const void* data)
{
    if (!timer_ || id != HXMSG_TEXT || !data)
        return false;
    const char* text = static_cast<const char*>(data);
    if (!StartsWith(text, kWord))
        return false;
    // The array size includes the terminating zero, so one less lands just behind the blank.
    Command(text + sizeof kWord - 1);
    return true;
}

void HxQualityControl::Command(const char* rest)
{
    // The whole number of a rate, as the info lines show it.
    const auto whole = [](float rate) {
        // Truncated first because the format would round: 24.9 is shown as 24, not 25.
        return zephTypes::String::Format("%.0f", std::trunc(static_cast<double>(rate)));
    };
    if (StartsWith(rest, "MINQ")) {
        min_quality_ = std::max(NumberOr(rest + 4, 10.0f), 0.0f) / 100.0f;
    } else if (StartsWith(rest, "MAXQ")) {
        max_quality_ = std::max(NumberOr(rest + 4, 500.0f), 1.0f) / 100.0f;
    } else if (StartsWith(rest, "RATE")) {
        // The floor of 0.5 keeps the division below defined and limits the target to 2 seconds per
        // frame.
        const float rate = std::max(NumberOr(rest + 4, 15.0f), 0.5f);
        moving_target_ = 1.0f / rate;
        InfoLine("Target Rate ", ("Target Rate set to " + whole(rate)).c_str());
    } else if (StartsWith(rest, "IDLERATE")) {
        const float rate = std::max(NumberOr(rest + 8, 2.0f), 0.5f);
        idle_target_ = 1.0f / rate;
        InfoLine("Target IdleRate ", ("Target IdleRate set to " + whole(rate)).c_str());
    } else if (std::strcmp(rest, "ON") == 0) {
        Start();
        InfoLine("QC ", "QC On");
        if (DViewport* viewport = GetViewport())
            viewport->SetMaxFadeTime(0);
    } else if (std::strcmp(rest, "OFF") == 0) {
        active_ = false;
        InfoLine("QC ", "QC Off");
        if (DViewport* viewport = GetViewport())
            viewport->SetMaxFadeTime(-1);
    }
}

void HxQualityControl::Start()
{
    if (DViewport* viewport = GetViewport())
        quality_ = viewport->GetQuality();
    history_.Init(2.0f, 0.0f);
    // Without a fresh reading, the first frame would count all the time spent switched off as its
    // own length.
    last_time_ = timer_->GetTime();
    active_ = true;
}

void HxQualityControl::OnFrame(float seconds)
{
    if (!active_ || !timer_)
        return;
    HxUser* user = GetUser();
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    // Having no avatar counts as standing still.
    const bool idle = !(puppet && puppet->HasMovedLastFrame());
    if (idle != idle_) {
        idle_ = idle;
        // A state not yet visited has a negative value here, and the current quality then simply
        // carries on.
        const float remembered = idle ? idle_quality_ : moving_quality_;
        if (remembered >= 0.0f)
            quality_ = remembered;
    }

    // The difference of two 32-bit readings, taken in whole milliseconds
    // before it becomes seconds: exact after any running time, and right
    // across the timer's wrap.
    const int32_t now = timer_->GetTime();
    const auto elapsed_ms = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(last_time_));
    last_time_ = now;
    const float dt = static_cast<float>(elapsed_ms) * 0.001f;
    history_.Update(dt, dt);
    // The span is 0.5 s for frames up to 125 ms and four frame times beyond that, so slow frames
    // are still averaged over several.
    const float average = history_.CalcAverage(std::max(0.5f, 4.0f * dt));
    const float target = idle ? idle_target_ : moving_target_;
    // Above 1 when frames are too slow. With an average of 0.1 s, a target of 1/15 s and seconds
    // of 0.1 this is 1.5 to the power 0.3, about 1.13. The cap holds the exponent to 0.9, so one
    // long frame cannot swing the quality too far.
    const float f = std::pow(average / target, 3.0f * std::min(seconds, 0.3f));

    quality_ /= f;
    // Written as a negation so that a quotient that is not a number also ends at the maximum.
    if (!(quality_ < max_quality_))
        quality_ = max_quality_;
    else if (quality_ < min_quality_)
        quality_ = min_quality_;
    quality_ = std::max(quality_, kLowestQuality);
    (idle ? idle_quality_ : moving_quality_) = quality_;
    if (DViewport* viewport = GetViewport())
        viewport->SetQuality(quality_);

    std::printf("rate %5.2f tgt %5.2f f %5.2f Q %5.2f \r", static_cast<double>(average), static_cast<double>(target),
                static_cast<double>(f), static_cast<double>(quality_));
    // The line ends in a carriage return, so each step overwrites the last; without a newline it
    // could sit in the buffer.
    std::fflush(stdout);
}

DViewport* HxQualityControl::GetViewport() const
{
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    return spectator ? &spectator->GetViewport() : nullptr;
}

void HxQualityControl::InfoLine(const char* title, const char* text)
{
    HxUser* user = GetUser();
    if (HxPuppet* puppet = user ? user->GetPuppet() : nullptr)
        puppet->AddInfoLine(title, text);
}
