// Quality control in a scripted session of 100 ms frames: the handler made by
// the project's "Modules" variable reads the test timer that the frames move
// on, sets the quality of the user's viewport, and writes its info lines to
// a puppet that shows them in the transcript and moves when the test says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/testing/TestTimer.h"
#include "framework/HxMessages.h"
#include "framework/quality/HxQualityControl.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

ZEPH_CLASS_DESC(QualityPuppet)

class QualityPuppet : public HxTestPuppet {
    ZEPH_DECLARE_CLASS(QualityPuppet)

public:
    void SetMoving(bool moving) { movement_.SetMoving(moving); }
    void AddInfoLine(const char* title, const char* text) override
    {
        // The bar makes the split between title and text visible: title "QC " with text "QC On"
        // becomes "INFO QC | QC On", trailing blank of the title included.
        if (auto* front_end = dynamic_cast<RecordingFrontEnd*>(GetUser()->_GetFrontEnd()))
            front_end->Write(std::string("INFO ") + title + "| " + text);
    }
};

ZEPH_IMPLEMENT_CLASS(QualityPuppet, HxTestPuppet, "Quality puppet", "HxCore Test")

// With a target of 1/15 s, frames of 1/10 s at s = 0.1 divide the quality
// by this every frame.
const float kSlow = std::pow(1.5f, 0.3f);

class QualityControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test clock is shared by all the tests, so it goes back to 0 before the session and
        // its handler are made.
        TestTimer::ResetClock(0);
        hxtest::SessionOptions options;
        options.variables = {{"Modules", "HxQualityControl"}};
        options.puppet = &QualityPuppet::_CD;
        options.frame_ms = 100;
        session = std::make_unique<hxtest::Session>(options);
        ASSERT_TRUE(session->Begin());
        user = session->User();
        qc = static_cast<HxQualityControl*>(user->FindHandler(&HxQualityControl::_CD));
        ASSERT_NE(qc, nullptr) << "made from the project's modules";
        puppet = static_cast<QualityPuppet*>(user->GetPuppet());
        // Gives each test the same start: a quality of 1, a fade time of -1 that ON and OFF
        // visibly change, and an empty transcript.
        viewport().SetQuality(1.0f);
        viewport().SetMaxFadeTime(-1);
        session->TakeTranscript();
    }

    void TearDown() override { session.reset(); }

    DViewport& viewport() { return user->GetSpectator()->GetViewport(); }

    // The command's transcript: the info lines and "consumed". (The script
    // runner would trim the text's blanks.) Any origin may use it.
    std::vector<std::string> Command(const std::string& text)
    {
        // The marker is written after the handler has run, so it follows the info lines. A command
        // nobody consumes leaves the transcript empty.
        if (user->OnText(text.c_str(), HxOrigin::Session))
            session->FrontEnd()->Write("consumed");
        return session->TakeTranscript();
    }

    // The quality after each of n frames, which the viewport has too; what
    // the steps wrote to standard output is kept in `status`.
    std::vector<float> Frames(int n)
    {
        std::vector<float> qualities;
        testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) {
            session->App()->DoFrame();
            qualities.push_back(qc->GetQuality());
        }
        status = testing::internal::GetCapturedStdout();
        // Compared exactly, since the handler passes its own float on to the viewport unchanged.
        EXPECT_EQ(viewport().GetQuality(), qc->GetQuality());
        return qualities;
    }

    // Owns everything that the plain pointers below refer to; they are valid until TearDown resets
    // it.
    std::unique_ptr<hxtest::Session> session;
    std::string status;
    HxUser* user = nullptr;
    HxQualityControl* qc = nullptr;
    QualityPuppet* puppet = nullptr;
};

} // namespace

TEST_F(QualityControl, SubCommandsSetBoundsAndTargetsAndNumbersThatAreNoneTakeTheDefault)
{
    EXPECT_EQ(qc->GetMinQuality(), 0.75f);
    EXPECT_EQ(qc->GetMaxQuality(), 10.0f);
    EXPECT_EQ(qc->GetMovingTarget(), 1.0f / 15.0f);
    EXPECT_EQ(qc->GetIdleTarget(), 0.5f);
    // The rows run in order on one handler, and each lists all four values, including those left
    // by earlier rows. A bare "MINQ" gives the command's fallback of 10 percent, not the initial
    // 0.75. "MAXQ 0.2" is raised to 1 percent, hence 0.01, and "RATE 0.1" to half a frame per
    // second, hence 2 s and a displayed 0. "ON " with a trailing blank is not "ON", so the control
    // stays off.
    const struct {
        const char* command;
        std::vector<std::string> transcript;
        float min, max, moving, idle;
    } cases[] = {
        {"QUALITYCONTROL MINQ -5", {"consumed"}, 0.0f, 10.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL MINQ", {"consumed"}, 0.1f, 10.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL MINQ 50", {"consumed"}, 0.5f, 10.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL MAXQ 0.2", {"consumed"}, 0.5f, 0.01f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL MAXQ   250", {"consumed"}, 0.5f, 2.5f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL MAXQ", {"consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL RATE 0.1",
         {"INFO Target Rate | Target Rate set to 0", "consumed"}, 0.5f, 5.0f, 2.0f, 0.5f},
        {"QUALITYCONTROL RATE 24.9",
         {"INFO Target Rate | Target Rate set to 24", "consumed"}, 0.5f, 5.0f, 1.0f / 24.9f, 0.5f},
        {"QUALITYCONTROL RATE nan",
         {"INFO Target Rate | Target Rate set to 15", "consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL RATE 30", {"INFO Target Rate | Target Rate set to 30", "consumed"}, 0.5f, 5.0f, 1.0f / 30,
         0.5f},
        {"QUALITYCONTROL RATE inf",
         {"INFO Target Rate | Target Rate set to 15", "consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL RATE 1e999",
         {"INFO Target Rate | Target Rate set to 15", "consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL IDLERATE 4.7",
         {"INFO Target IdleRate | Target IdleRate set to 4", "consumed"}, 0.5f, 5.0f, 1.0f / 15, 1.0f / 4.7f},
        {"QUALITYCONTROL IDLERATE -3",
         {"INFO Target IdleRate | Target IdleRate set to 0", "consumed"}, 0.5f, 5.0f, 1.0f / 15, 2.0f},
        {"QUALITYCONTROL IDLERATE",
         {"INFO Target IdleRate | Target IdleRate set to 2", "consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        // Consumed without effect, or not this handler's.
        {"QUALITYCONTROL ON ", {"consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL FOO 3", {"consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROL ", {"consumed"}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"QUALITYCONTROLMINQ 1", {}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
        {"qualitycontrol MINQ 1", {}, 0.5f, 5.0f, 1.0f / 15, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Command(c.command), c.transcript);
        EXPECT_FLOAT_EQ(qc->GetMinQuality(), c.min);
        EXPECT_FLOAT_EQ(qc->GetMaxQuality(), c.max);
        EXPECT_FLOAT_EQ(qc->GetMovingTarget(), c.moving);
        EXPECT_FLOAT_EQ(qc->GetIdleTarget(), c.idle);
        EXPECT_FALSE(qc->IsActive());
    }
    EXPECT_EQ(viewport().GetMaxFadeTime(), -1) << "untouched";
    // Frames run while the control is off must return before the status line is printed.
    Frames(2);
    EXPECT_EQ(status, "") << "no step while off";
}

TEST_F(QualityControl, OnAndOffSwitchTheStepsAndTheViewportsFading)
{
    viewport().SetQuality(2.0f);
    puppet->SetMoving(true);
    EXPECT_EQ(Command("QUALITYCONTROL ON"), (std::vector<std::string>{"INFO QC | QC On", "consumed"}));
    EXPECT_TRUE(qc->IsActive());
    EXPECT_EQ(viewport().GetMaxFadeTime(), 0);
    EXPECT_EQ(qc->GetQuality(), 2.0f) << "taken from the viewport";
    const std::vector<float> on = Frames(2);
    // Average 0.1 s over target 1/15 s is 1.5, and three times the 0.1 s frame is the exponent
    // 0.3, so f is about 1.1294. The quality goes from 2 to 1.77 and then 1.57, as the status text
    // below shows.
    EXPECT_NEAR(on[0], 2.0f / kSlow, 1e-5f);
    EXPECT_EQ(status, "rate  0.10 tgt  0.07 f  1.13 Q  1.77 \rrate  0.10 tgt  0.07 f  1.13 Q  1.57 \r");

    EXPECT_EQ(Command("QUALITYCONTROL OFF"), (std::vector<std::string>{"INFO QC | QC Off", "consumed"}));
    EXPECT_FALSE(qc->IsActive());
    EXPECT_EQ(viewport().GetMaxFadeTime(), -1);
    // OFF restores the fade time but not the quality; these frames prove that nothing touches it
    // afterwards.
    session->App()->DoFrame();
    session->App()->DoFrame();
    EXPECT_EQ(viewport().GetQuality(), on[1]) << "left at the last quality";
}

TEST_F(QualityControl, SlowFramesLowerTheQualityByAboutElevenPercentAFrameDownToTheMinimum)
{
    puppet->SetMoving(true);
    Command("QUALITYCONTROL ON");
    // Unbounded, the values would be 0.885, 0.784 and 0.694; the third falls below the minimum and
    // is lifted to 0.75, where it stays.
    const std::vector<float> q = Frames(4);
    EXPECT_NEAR(kSlow, 1.1294f, 1e-4f);
    EXPECT_NEAR(q[0], 1.0f / kSlow, 1e-5f);
    EXPECT_NEAR(q[1], q[0] / kSlow, 1e-5f);
    EXPECT_EQ(q[2], 0.75f) << "the minimum";
    EXPECT_EQ(q[3], 0.75f);
}

TEST_F(QualityControl, AQualityOfNothingIsNeverReachedAndItClimbsBackWhenFramesAreFast)
{
    puppet->SetMoving(true);
    Command("QUALITYCONTROL MINQ -5");
    Command("QUALITYCONTROL ON");
    // The minimum is now 0, so the handler's own floor has to stop the fall. Dividing by 1.1294
    // takes 38 frames to get from 1 to 0.01, and 60 leaves room to see it hold.
    const std::vector<float> down = Frames(60);
    for (float q : down)
        EXPECT_GE(q, HxQualityControl::kLowestQuality);
    EXPECT_EQ(down.back(), HxQualityControl::kLowestQuality);
    EXPECT_GT(viewport().GetLODFactor(), 0.0f);

    // A target of 2 s makes the frames of 0.1 s fast.
    Command("QUALITYCONTROL RATE 0.1");
    // Now f is 0.05 to the power 0.3, about 0.407, so the quality grows some 2.46 times a frame.
    // From 0.01 it needs 8 frames to pass 10, where the maximum cuts it off.
    const std::vector<float> up = Frames(8);
    float previous = down.back();
    for (float q : up) {
        // Growth must be strict until the maximum is reached, after which equal values are
        // expected.
        EXPECT_TRUE(q > previous || q == qc->GetMaxQuality()) << q;
        previous = q;
    }
    EXPECT_EQ(up.back(), 10.0f);
}

TEST_F(QualityControl, StandingStillAndMovingEachGetBackTheQualityLastReachedInThatState)
{
    Command("QUALITYCONTROL ON");
    // Standing still, the frames are fast for the idle target of 0.5 s.
    EXPECT_EQ(Frames(6).back(), 10.0f);
    puppet->SetMoving(true);
    // Three slow frames bring the quality from 10 to about 6.94, which is the value remembered for
    // moving.
    const std::vector<float> moving = Frames(3);
    EXPECT_NEAR(moving[0], 10.0f / kSlow, 1e-4f) << "nothing remembered for moving: it goes on from 10";
    puppet->SetMoving(false);
    EXPECT_EQ(Frames(1).back(), 10.0f) << "the idle quality back";
    puppet->SetMoving(true);
    EXPECT_NEAR(Frames(1).back(), moving.back() / kSlow, 1e-4f) << "the moving quality back";

    // They survive an OFF/ON cycle.
    Command("QUALITYCONTROL OFF");
    puppet->SetMoving(false);
    Command("QUALITYCONTROL ON");
    // Start reads about 6.15 from the viewport, and one idle frame would lift that to about 9.96.
    // Reaching exactly 10 shows that the remembered idle quality was taken.
    EXPECT_EQ(Frames(1).back(), 10.0f);
}

TEST_F(QualityControl, FrameTimesAreRightAcrossTheTimersWrap)
{
    puppet->SetMoving(true);
    // With the usual minimum of 75 percent the later values would all be clamped alike and hide a
    // wrong frame time. Six frames end near 0.48, well above 10 percent.
    Command("QUALITYCONTROL MINQ 10");
    Command("QUALITYCONTROL ON");
    const std::vector<float> from_zero = Frames(6);
    Command("QUALITYCONTROL OFF");

    // Started 250 ms before the 32-bit millisecond time wraps.
    TestTimer::ResetClock(std::numeric_limits<int32_t>::max() - 250);
    // OFF left the lowered quality in the viewport and ON starts from whatever is there, so it is
    // put back to 1. The avatar moves in both runs, so no remembered quality replaces it.
    viewport().SetQuality(1.0f);
    Command("QUALITYCONTROL ON");
    // The clock passes the largest 32-bit value in the third frame, at 300 ms. The unsigned
    // difference is still 100 ms there, so all six values must match the first run exactly.
    EXPECT_EQ(Frames(6), from_zero);
    EXPECT_LT(TestTimer::now.load(), 0) << "the clock wrapped";
}
