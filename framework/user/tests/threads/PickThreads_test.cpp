// Picks on the 3D thread while another thread runs the engine's frames: each
// pick holds the engine's frame lock while it walks the tree, so the two
// never meet (the ThreadSanitizer build runs this program too), and every
// pick finds the square that stands before the camera.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/FixedFrames.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/TestTimer.h"
#include "core/testing/Watchdog.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// A camera 10 units before a square of side 4, both under the puppet's root.
class SquarePuppet : public HxPuppet {
public:
    SquarePuppet()
        : camera_(new XoCamera("camera", GetRoot())), microphone_(new XoMicrophone("ear", GetRoot())),
          square(picktest::Square(GetRoot(), "square", 2.0f))
    {
        camera_->MoveTo(0.0f, 0.0f, -10.0f);
    }
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }

private:
    XoCamera* camera_;
    XoMicrophone* microphone_;

public:
    XoGeometry* square;
};

} // namespace

TEST(PickThreads, PicksWhileAnotherThreadRunsFrames)
{
    TestTimer::Register();
    RecordingRenderTarget::Register();
    zeph::testing::FixedFrames frames(20);
    ASSERT_TRUE(frames.Ready());
    StrongPtr<HxUser> user = new HxUser;
    StrongPtr<SquarePuppet> puppet = new SquarePuppet;
    user->SetPuppet(puppet);
    XoBasicSpectator* spectator = user->GetSpectator();
    spectator->SetCamera(puppet->GetCamera());
    ASSERT_TRUE(spectator->Enable());
    if (auto* target = zeph_cast<RecordingRenderTarget>(spectator->GetVideoDevice()))
        target->SetNullLog(true);
    zeph_DoFrame(); // the view is known from the first frame on

    constexpr int kFrames = 200;
    constexpr int kPicks = 400;
    int hits = 0;
    zeph::testing::RunWithWatchdog("picks beside frames", [&] {
        std::atomic<bool> started{false};
        std::thread engine([&] {
            started = true;
            for (int i = 0; i < kFrames; ++i)
                zeph_DoFrame();
        });
        while (!started)
            std::this_thread::yield();
        for (int i = 0; i < kPicks; ++i) {
            zephTypes::Vector3 point;
            XoEntity* hit = (i % 2) ? user->GetPick(0.1f, -0.1f, &point) : user->GetPick(&point);
            if (hit == puppet->square)
                ++hits;
        }
        engine.join();
    });
    EXPECT_EQ(hits, kPicks);
    spectator->Disable();
    user->SetPuppet(nullptr);
}
