// The basic spectator's state machine with stand-in devices: obtaining and
// releasing devices, pausing, losing the render target, the motion
// platform, and the order of motion, sound and picture within a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <regex>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephClasses.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoMotionSensor.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/RecordingSoundDevice.h"

using Lines = std::vector<std::string>;

ZEPH_CLASS_DESC(SpecTestMotion)

// A motion platform that the test makes ready or not; its calls go to the
// journal as "M <call>".
class SpecTestMotion : public XoMotionBase {
    ZEPH_DECLARE_CLASS(SpecTestMotion)

    static inline bool ready = false;

    bool IsReady() override { return ready; }
    bool IsHalted() override { return halted_; }
    void Resume() override
    {
        halted_ = false;
        RecordingRenderTarget::Journal().push_back("M Resume");
    }
    void Halt() override
    {
        halted_ = true;
        RecordingRenderTarget::Journal().push_back("M Halt");
    }
    bool ReservedMB1(int32_t) override { return false; }
    bool ReservedMB2(int32_t) override { return false; }
    void SetMotion(const MotionInfo_t&) override { RecordingRenderTarget::Journal().push_back("M SetMotion"); }

private:
    bool halted_ = true;
};
ZEPH_IMPLEMENT_CLASS(SpecTestMotion, XoMotionBase, "Test motion platform", "zeph Test")

namespace {

// Position of the line in the frame, or -1.
long IndexOf(const Lines& lines, const std::string& line)
{
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() ? -1 : static_cast<long>(at - lines.begin());
}

// A scene with a camera and a microphone, and a spectator on them.
struct Stage {
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoCamera* camera = new XoCamera("camera", root);
    XoMicrophone* microphone = new XoMicrophone("ears", root);
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    Stage()
    {
        RecordingRenderTarget::Register();
        spectator->SetCamera(camera);
        spectator->SetMicrophone(microphone);
        RecordingRenderTarget::Journal().clear();
    }
    ~Stage()
    {
        if (spectator)
            spectator->Disable();
    }
    RecordingRenderTarget* Target() const { return static_cast<RecordingRenderTarget*>(spectator->GetVideoDevice()); }
    // What one frame of the spectator does, without the tags of the target
    // and devices and the target's context numbers (a target handed out
    // again has seen other contexts before).
    Lines Frame()
    {
        RecordingRenderTarget::Journal().clear();
        spectator->Process();
        Lines lines;
        for (const std::string& line : RecordingRenderTarget::Journal())
            lines.push_back(std::regex_replace(line.substr(line.find(' ') + 1), std::regex(" c[0-9]+"), " c"));
        return lines;
    }
};

TEST(Spectator, WithoutARenderTargetClassItStaysOff)
{
    zeph_UnregisterClass(&RecordingRenderTarget::_CD);
    // Whatever render targets exist are taken by someone else.
    std::list<DevicePtr<XoRenderTarget>> taken;
    while (taken.emplace_back().Obtain(-1, false)) {
    }
    rendertest::Log().clear();
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    EXPECT_FALSE(spectator->Enable());
    EXPECT_FALSE(spectator->IsEnabled());
    EXPECT_EQ(spectator->GetState(), SPEC_OFF);
    EXPECT_TRUE(rendertest::Logged("Cannot create necessary Video-device"));
    taken.clear();
    RecordingRenderTarget::Register();
}

TEST(Spectator, RendersInTheFirstFrameAfterEnable)
{
    Stage stage;
    ASSERT_TRUE(stage.spectator->Enable());
    EXPECT_EQ(stage.spectator->GetState(), SPEC_WAITING);
    ASSERT_NE(stage.Target(), nullptr);
    EXPECT_FALSE(stage.spectator->Pause()) << "only an active spectator pauses";

    const Lines first = stage.Frame();
    EXPECT_TRUE(stage.spectator->IsActive());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::count(first.begin(), first.end(), "EndRender c"), 1);

    // Paused: the devices stay, nothing is drawn.
    EXPECT_TRUE(stage.spectator->Pause());
    EXPECT_TRUE(stage.Frame().empty());
    EXPECT_NE(stage.spectator->GetVideoDevice(), nullptr);
    stage.spectator->Continue();
    EXPECT_FALSE(stage.Frame().empty());

    stage.spectator->Disable();
    EXPECT_EQ(stage.spectator->GetState(), SPEC_OFF);
    EXPECT_EQ(stage.spectator->GetVideoDevice(), nullptr);
}

TEST(Spectator, WithoutACameraItHoldsTheTargetButDrawsNothing)
{
    Stage stage;
    stage.spectator->SetCamera(nullptr);
    ASSERT_TRUE(stage.spectator->Enable());
    EXPECT_TRUE(stage.Frame().empty());
    EXPECT_TRUE(stage.spectator->IsActive());
    EXPECT_NE(stage.spectator->GetVideoDevice(), nullptr);
}

TEST(Spectator, ATargetThatClosesItselfEndsTheOutput)
{
    Stage stage;
    ASSERT_TRUE(stage.spectator->Enable());
    stage.Frame();
    ASSERT_NE(stage.Target(), nullptr);
    stage.Target()->SetCloseAfterEndRender(true);
    EXPECT_FALSE(stage.Frame().empty());
    EXPECT_FALSE(stage.Target()->IsOpen());
    stage.Target()->SetCloseAfterEndRender(false);
    const Lines after = stage.Frame();
    EXPECT_EQ(std::count(after.begin(), after.end(), "BeginRender c"), 0);
    EXPECT_FALSE(stage.spectator->IsEnabled()) << "closed after rendering: the spectator disables itself";
    EXPECT_EQ(stage.spectator->GetState(), SPEC_OFF);
}

TEST(Spectator, SoundBeforePictureAndAudioSwitchedOff)
{
    Stage stage;
    stage.spectator->UseAudio(true);
    // No sound device class yet: the audio cannot be had.
    rendertest::Log().clear();
    std::list<DevicePtr<XoSoundDevice>> taken;
    while (taken.emplace_back().Obtain(-1, false)) {
    }
    EXPECT_FALSE(stage.spectator->Enable());
    EXPECT_TRUE(rendertest::Logged("Cannot create necessary Audio-device"));
    taken.clear();

    RecordingSoundDevice::Register();
    ASSERT_TRUE(stage.spectator->Enable());
    ASSERT_NE(stage.spectator->GetAudioDevice(), nullptr);
    const Lines frame = stage.Frame();
    EXPECT_EQ(IndexOf(frame, "BeginSoundFrame ears"), 0);
    EXPECT_EQ(IndexOf(frame, "EndSoundFrame"), 1);
    EXPECT_GT(IndexOf(frame, "BeginRender c"), 1) << "sound before picture";

    stage.spectator->UseAudio(false);
    const Lines next = stage.Frame();
    EXPECT_EQ(stage.spectator->GetAudioDevice(), nullptr);
    EXPECT_EQ(std::count(next.begin(), next.end(), "BeginSoundFrame ears"), 0);
    EXPECT_EQ(std::count(next.begin(), next.end(), "BeginRender c"), 1);
}

TEST(Spectator, MotionPlatformWaitsUntilReadyAndIsFedFirst)
{
    zeph_RegisterClass(&SpecTestMotion::_CD);
    Stage stage;
    stage.spectator->UseMotion(true);
    stage.spectator->SetSensor(stage.camera);
    EXPECT_EQ(stage.spectator->GetSensor(), stage.camera);
    SpecTestMotion::ready = false;
    ASSERT_TRUE(stage.spectator->Enable());
    EXPECT_TRUE(stage.Frame().empty());
    EXPECT_EQ(stage.spectator->GetState(), SPEC_WAITING) << "not ready yet";

    SpecTestMotion::ready = true;
    const Lines frame = stage.Frame();
    EXPECT_EQ(IndexOf(frame, "Resume"), 0);
    EXPECT_EQ(IndexOf(frame, "SetMotion"), 1);
    EXPECT_GT(IndexOf(frame, "BeginRender c"), 1) << "motion first";

    // Losing readiness drops back to waiting.
    SpecTestMotion::ready = false;
    EXPECT_TRUE(stage.Frame().empty());
    EXPECT_EQ(stage.spectator->GetState(), SPEC_WAITING);
    stage.spectator->Disable();
    EXPECT_EQ(stage.spectator->GetMotionDevice(), nullptr);
    zeph_UnregisterClass(&SpecTestMotion::_CD);
}

TEST(Spectator, DeletingAnEnabledSpectatorGivesItsDevicesBack)
{
    Stage stage;
    ASSERT_TRUE(stage.spectator->Enable());
    stage.Frame();
    StrongPtr<RecordingRenderTarget> target(stage.Target());
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->IsOpen());
    const int32_t refs = target->GetRefCount();
    stage.spectator = nullptr;
    // Its device pointer and its viewport let go; the target it opened is
    // closed again.
    EXPECT_EQ(target->GetRefCount(), refs - 2);
    EXPECT_FALSE(target->IsOpen());
}

} // namespace
