// What groups keep of their children between frames (DKeptChildren): over a
// script of changes to a scene, every frame drawn from the kept records
// makes the same calls on the render target as the frame drawn again with
// every node taking its own step, and again from the records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/DKeptChildren.h"
#include "core/testing/FixedFrames.h"
#include "core/testing/KeptScene.h"
#include "core/testing/RecordingRenderTarget.h"

using Lines = std::vector<std::string>;
using zeph::testing::KeptScene;

namespace {

std::string Difference(const Lines& a, const Lines& b) { return zeph::testing::FirstDifference(a, b, "line"); }

// The scene seen by a registered spectator on the recording target.
struct Stage {
    KeptScene scene;
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    Stage()
    {
        RecordingRenderTarget::Register();
        spectator->SetCamera(scene.Camera());
        EXPECT_TRUE(spectator->RegisterWithService());
        EXPECT_TRUE(spectator->Enable());
    }
    ~Stage()
    {
        spectator->Disable();
        spectator->UnregisterWithService();
        DKeptChildren::SetEnabled(true);
        // Registrations are counted: the class goes as it came.
        zeph_UnregisterClass(&RecordingRenderTarget::_CD);
    }
    RecordingRenderTarget* Target() const { return static_cast<RecordingRenderTarget*>(spectator->GetVideoDevice()); }
    // The draws of the last render, and how many came from kept records.
    Lines Draws(int* kept = nullptr)
    {
        Lines lines;
        for (const std::string& line : Target()->TakeCalls())
            if (line.rfind("DrawVertexData", 0) == 0 || line.rfind("FlushRender", 0) == 0)
                lines.push_back(line);
        if (kept) {
            *kept = 0;
            for (const RecordingRenderTarget::Draw& draw : Target()->Draws())
                *kept += draw.keptSlot >= 0 ? 1 : 0;
        }
        Target()->ClearCalls();
        return lines;
    }
    // The same state drawn again, outside the engine's frame.
    Lines Again(bool records, int* kept = nullptr)
    {
        DKeptChildren::SetEnabled(records);
        spectator->GetViewport().Render();
        DKeptChildren::SetEnabled(true);
        return Draws(kept);
    }
};

} // namespace

TEST(KeptChildren, EveryFrameOfTheScriptDrawsAsWithoutTheRecords)
{
    Stage stage;
    ASSERT_NE(stage.Target(), nullptr);
    zeph::testing::FixedFrames frames(40);
    ASSERT_TRUE(frames.Ready());
    int kept_total = 0;
    int32_t near_level = -1;
    int32_t far_level = -1;
    for (const KeptScene::Step& step : KeptScene::Script()) {
        for (int f = 0; f < step.frames; ++f) {
            step.apply(stage.scene);
            frames.Run();
            int kept = 0;
            const Lines frame = stage.Draws(&kept);
            kept_total += kept;
            ASSERT_FALSE(frame.empty()) << step.name;
            EXPECT_EQ(Difference(frame, stage.Again(false)), "") << step.name << ", frame " << f;
            EXPECT_EQ(Difference(frame, stage.Again(true)), "") << step.name << ", frame " << f << ", again";
            EXPECT_TRUE(stage.Target()->ProtocolErrors().empty()) << step.name;
            if (step.name == "nothing changed") {
                EXPECT_GT(kept, 20) << "the field is drawn from its records";
            }
            if (step.name == "the camera backs off")
                far_level = stage.scene.LastLevel();
            if (step.name == "the camera comes close")
                near_level = stage.scene.LastLevel();
        }
    }
    EXPECT_GT(kept_total, 500);
    EXPECT_EQ(near_level, 0);
    EXPECT_EQ(far_level, 1);
}

TEST(KeptChildren, OffEveryLeafTakesItsOwnStep)
{
    Stage stage;
    ASSERT_NE(stage.Target(), nullptr);
    DKeptChildren::SetEnabled(false);
    for (int f = 0; f < 3; ++f) {
        zeph_DoFrame();
        int kept = 0;
        stage.Draws(&kept);
        EXPECT_EQ(kept, 0);
    }
}
