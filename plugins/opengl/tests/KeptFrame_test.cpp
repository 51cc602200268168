// Frames drawn from what groups keep of their children and what the
// pipeline keeps of their queued items: over a script of changes to a
// scene, every frame makes the same draw calls in the same order, and the
// same picture, as the frame drawn again with every node taking its own
// step and every item queued afresh.
#include "GLTestSupport.h"

#include <cstring>

#include "core/kernel/ZephEngine.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/DKeptChildren.h"
#include "core/testing/FixedFrames.h"
#include "core/testing/KeptScene.h"
#include "platform/MessageBox.h"
#include "plugins/opengl/RenderPipeline.h"

using namespace gltest;
using Lines = std::vector<std::string>;
using zeph::testing::KeptScene;

namespace {

std::string Difference(const Lines& a, const Lines& b) { return zeph::testing::FirstDifference(a, b, "draw"); }

bool SamePicture(const zephTypes::DBitmap* a, const zephTypes::DBitmap* b)
{
    if (!a || !b || a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight())
        return false;
    for (int32_t y = 0; y < a->GetHeight(); ++y)
        for (int32_t x = 0; x < a->GetWidth(); ++x)
            if (a->GetPixel(x, y) != b->GetPixel(x, y))
                return false;
    return true;
}

// The scene seen by a spectator on the device, the pipeline's draws
// written to a journal.
struct Stage {
    KeptScene scene;
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    Lines journal;
    Stage()
    {
        spectator->SetCamera(scene.Camera());
        EXPECT_TRUE(spectator->RegisterWithService());
        zeph::platform::MessageBoxCapture boxes;
        EXPECT_TRUE(spectator->Enable());
    }
    ~Stage()
    {
        if (XoOpenGLRenderer* device = Device())
            device->GetPipeline()->SetJournal(nullptr);
        spectator->Disable();
        spectator->UnregisterWithService();
        DKeptChildren::SetEnabled(true);
    }
    XoOpenGLRenderer* Device() const { return zeph_cast<XoOpenGLRenderer>(spectator->GetVideoDevice()); }
    Lines Take()
    {
        Lines lines;
        lines.swap(journal);
        return lines;
    }
    Lines Again(bool records)
    {
        DKeptChildren::SetEnabled(records);
        spectator->GetViewport().Render();
        DKeptChildren::SetEnabled(true);
        return Take();
    }
};

} // namespace

TEST(KeptFrame, EveryFrameOfTheScriptDrawsAsWithoutWhatWasKept)
{
    Stage stage;
    zeph::testing::FixedFrames frames(40);
    ASSERT_TRUE(frames.Ready());
    zeph_DoFrame();
    XoOpenGLRenderer* device = stage.Device();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->IsOpen());
    device->GetPipeline()->SetJournal(&stage.journal);
    stage.Take();
    int steps = 0;
    size_t draws = 0;
    for (const KeptScene::Step& step : KeptScene::Script()) {
        for (int f = 0; f < step.frames; ++f) {
            step.apply(stage.scene);
            frames.Run();
            const Lines frame = stage.Take();
            draws += frame.size();
            auto picture = Grab(device, ++steps == 1 ? "kept_frame_first" : "");
            EXPECT_EQ(Difference(frame, stage.Again(false)), "") << step.name << ", frame " << f;
            EXPECT_TRUE(SamePicture(picture.get(), Grab(device, "").get())) << step.name << ", frame " << f;
            EXPECT_EQ(Difference(frame, stage.Again(true)), "") << step.name << ", frame " << f << ", again";
            EXPECT_TRUE(SamePicture(picture.get(), Grab(device, "").get())) << step.name << ", frame " << f;
        }
    }
    Grab(device, "kept_frame_last");
    EXPECT_GT(draws, 1000u);
}
