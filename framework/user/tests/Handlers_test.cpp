// Handlers in a running session: a handler that removes itself (or another)
// while the user walks its list; the output stack's camera and microphone
// handed to the spectator every frame; the user's sounds; what a handler
// reaches without a user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Probes.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/RecordingSoundDevice.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "framework/HxMessages.h"
#include "framework/scene/HxScene.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using namespace probes;
using hxtest::Session;
using hxtest::SessionOptions;

namespace {

// Registers the environment during static initialization, before the tests start. No GL is asked
// for, as these tests look at handlers, cameras and recorded sound calls and not at pixels.
[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// A session whose puppet writes what it sees, the probes writing into the
// transcript.
struct Running {
    // The journal is set before Begin, so what the probes write during the start lands in the
    // transcript and is thrown away with the rest of it. A failed Begin is only an EXPECT here,
    // because a constructor cannot hold a fatal assertion.
    Running()
    {
        RegisterClasses();
        SessionOptions options;
        options.puppet = &ProbePuppet::_CD;
        session = std::make_unique<Session>(options);
        SetJournal([this](const std::string& line) { session->FrontEnd()->Write(line); });
        EXPECT_TRUE(session->Begin());
        session->TakeTranscript();
        user = session->User();
    }
    // The body runs before the members are destroyed, so a probe that goes down with the session
    // can no longer write through it.
    ~Running() { SetJournal(nullptr); }
    std::unique_ptr<Session> session;
    HxUser* user = nullptr;
};

} // namespace

TEST(Handlers, OneRemovingItselfInItsFrameLivesOnUntilTheWalkIsPastIt)
{
    Running run;
    // Stays -1 if the callback never runs, which keeps that apart from 0, removed and gone, and 1,
    // removed but still alive.
    int32_t a_alive_after_removal = -1;
    // The count is shared by all tests of the program. The 2 expected at the end holds only if
    // nothing was left over from an earlier test.
    ASSERT_EQ(Probe::alive, 0);
    {
        // Held by the user only.
        auto* a = new ProbeA;
        auto* b = new ProbeB;
        auto* c = new ProbeC;
        a->log_frames = b->log_frames = c->log_frames = true;
        // Plain pointers on purpose: a StrongPtr here would keep A alive and hide whether the walk
        // does so. After its frame, a must not be used again.
        run.user->AddInputHandler(a);
        run.user->AddInputHandler(b);
        run.user->AddInputHandler(c);
        a->on_frame = [&](Probe& self) {
            HxUser* user = self.GetUser();
            // RemoveInputHandler answers true when the object still exists after the removal, so
            // here the walk must be what holds it.
            a_alive_after_removal = user->RemoveInputHandler(&self) ? 1 : 0;
            // Still in one piece: the walk holds it.
            Write(self.Tag() + ": removed, class " + self.GetCD()->GetNameText());
        };
    }
    const hxtest::ScriptResult result = run.session->Run("frames 2");
    // In the first frame each handler is called once in the old order, although A leaves in the
    // middle of it. The removal puts the last entry into the gap, so A, B, C becomes C, B, which
    // is the order of the second frame.
    EXPECT_EQ(result.transcript, (std::vector<std::string>{"> frames 2", "A: frame 0.02", "A: removed, class ProbeA",
                                                           "B: frame 0.02", "C: frame 0.02", "C: frame 0.02",
                                                           "B: frame 0.02"}));
    EXPECT_EQ(a_alive_after_removal, 1) << "alive while the walk holds it";
    EXPECT_EQ(Probe::alive, 2) << "A went once the walk let go of it";
    EXPECT_EQ(run.user->GetHandlerCount(), 5) << "the puppet, the key mapper, the context menu, C moved into A's place, B";
}

TEST(Handlers, OneRemovedBeforeItsTurnIsSkippedAndOneAddedWaitsForTheNextEvent)
{
    Running run;
    // These pointers keep the probes alive after the user drops them, so the removal of B below
    // changes the list and destroys nothing.
    StrongPtr<Probe> a = new ProbeA, b = new ProbeB, c = new ProbeC;
    StrongPtr<Probe> late = new ProbeD;
    run.user->AddInputHandler(a);
    run.user->AddInputHandler(b);
    run.user->AddInputHandler(c);
    // Runs for both events. At the key down B is listed and still held by the test, so the answer
    // is true and D is added. At the key up B is no longer listed, the answer is false, and D is
    // not added again.
    a->on_input = [&](Probe& self) {
        if (self.GetUser()->RemoveInputHandler(b))
            self.GetUser()->AddInputHandler(late);
    };
    const hxtest::ScriptResult result = run.session->Run("key down 70\nkey up 70");
    // B is gone before its turn and stays silent. D joins during the key down but is first called
    // at the key up, and the puppet remains last both times.
    EXPECT_EQ(result.transcript,
              (std::vector<std::string>{"> key down 70", "A: KEYDOWN 70", "C: KEYDOWN 70", "puppet: KEYDOWN 70",
                                        "> key up 70", "A: KEYUP 70", "C: KEYUP 70", "D: KEYUP 70",
                                        "puppet: KEYUP 70"}));
}

TEST(Handlers, TheTopOfTheOutputStackHasTheViewEveryFrame)
{
    Running run;
    StrongPtr<ProbeViewer> viewer = new ProbeViewer;
    run.user->AddInputHandler(viewer);
    XoBasicSpectator* spectator = run.user->GetSpectator();
    HxPuppet* puppet = run.user->GetPuppet();
    EXPECT_EQ(spectator->GetCamera(), puppet->GetCamera()) << "Start gave the puppet's";
    // Activating puts the viewer on top of the output stack, and the spectator has its camera and
    // microphone at once, before a frame has run.
    ASSERT_TRUE(viewer->Activate());
    EXPECT_EQ(spectator->GetCamera(), viewer->camera);
    EXPECT_EQ(spectator->GetMicrophone(), viewer->microphone);

    // Someone else points the spectator elsewhere; the next frame hands the
    // top's view back, and follows the top's answer as it changes.
    spectator->SetCamera(puppet->GetCamera());
    spectator->SetMicrophone(nullptr);
    run.session->Run("frames 1");
    EXPECT_EQ(spectator->GetCamera(), viewer->camera);
    EXPECT_EQ(spectator->GetMicrophone(), viewer->microphone);
    auto* other = new XoCamera("other", viewer->root);
    // The stack stays as it is and only the answer of its top changes, so the spectator has to ask
    // again in the next frame to follow it.
    viewer->camera_override = other;
    run.session->Run("frames 1");
    EXPECT_EQ(spectator->GetCamera(), other);
    EXPECT_EQ(run.user->GetCamera(), other);

    // A top that goes leaves the stack by itself.
    viewer->camera_override = nullptr;
    // True because the test's pointer still holds the viewer. Clearing that pointer lets go of it,
    // and the one output left is the puppet's.
    ASSERT_TRUE(run.user->RemoveInputHandler(viewer));
    viewer = nullptr;
    EXPECT_EQ(run.user->GetOutputCount(), 1);
    run.session->Run("frames 1");
    EXPECT_EQ(spectator->GetCamera(), puppet->GetCamera());
    EXPECT_EQ(spectator->GetMicrophone(), puppet->GetMicrophone());
}

TEST(Handlers, PlaySoundLoadsAWaveOnceAndPlaysItEachTime)
{
    bitmap_test::TempDir dir;
    const std::string wave = dir / "ding.wav";
    // Makes 0.05 s of a tone at 8000 samples a second, which is 400 samples of 16 bits in one
    // channel. The sox program has to be installed; without it the test stops here.
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + wave + "' synth 0.05 sine 440 2>/dev/null").c_str()), 0);
    Running run;
    auto* device = zeph_cast<RecordingSoundDevice>(run.user->GetSpectator()->GetAudioDevice());
    ASSERT_NE(device, nullptr) << "the test application hears through the recording device";
    auto* sounds = zeph_cast<XoSoundManager>(zeph_GetService(&XoSoundManager::_CD));
    ASSERT_NE(sounds, nullptr);
    // Drops the calls recorded so far, so that the list read below begins with the first
    // PlaySound.
    device->TakeCalls();

    run.user->PlaySound(wave.c_str());
    EXPECT_EQ(sounds->GetWaveCount(), 1);
    // Out of the cache: only a new load would bring it back.
    sounds->RemoveAll();
    std::string upper = wave;
    // Only the file name after the last slash changes, "ding.wav" to "DING.WAV"; the folder keeps
    // its case. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    for (size_t i = upper.rfind('/') + 1; i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    run.user->PlaySound(upper.c_str());
    EXPECT_EQ(sounds->GetWaveCount(), 0) << "the same name, without regard to case: not loaded again";

    std::vector<std::string> plays;
    // The device records other calls as well, so only those that begin with PlaySound are
    // compared.
    for (const std::string& call : device->TakeCalls())
        if (call.rfind("PlaySound", 0) == 0)
            plays.push_back(call);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0], plays[1]) << "one buffer, played twice";

    // Without an audio device nothing is played or loaded.
    run.user->GetSpectator()->UseAudio(false);
    // The device is looked at only after a frame has run with audio switched off.
    run.session->Run("frames 1");
    ASSERT_EQ(run.user->GetSpectator()->GetAudioDevice(), nullptr);
    run.user->PlaySound((dir / "other.wav").c_str());
    EXPECT_EQ(sounds->GetWaveCount(), 0);
}

TEST(Handlers, WhatAHandlerReachesWithoutAUser)
{
    Running run;
    HxScene* scene = run.session->Scene();
    ASSERT_NE(scene, nullptr);

    // Constructed with a user but never added: the user does not call it.
    StrongPtr<Probe> unlisted = new ProbeA;
    unlisted->SetUser(run.user);
    run.session->Run("key down 71");
    EXPECT_EQ(run.session->TakeTranscript(), std::vector<std::string>{});
    // It finds the user's handlers and scene through its link.
    EXPECT_EQ(unlisted->FindHandler(&ProbePuppet::_CD), run.user->GetPuppet());
    EXPECT_EQ(unlisted->GetScene(), scene);

    // Without a user: the scene whose objects hold it; no handlers; no reply.
    StrongPtr<Probe> loose = new ProbeB;
    EXPECT_EQ(loose->GetScene(), nullptr);
    scene->AddObject(loose);
    EXPECT_EQ(loose->GetScene(), scene);
    EXPECT_EQ(loose->FindHandler(&ProbePuppet::_CD), nullptr);
    // The scene lets go of the object, but the test's pointer keeps it alive, so it can still be
    // asked for its scene.
    scene->RemoveObject(loose);
    EXPECT_EQ(loose->GetScene(), nullptr);
}

TEST(Handlers, ExtendedInfoNamesEveryHandler)
{
    Running run;
    StrongPtr<Probe> a = new ProbeA;
    run.user->AddInputHandler(a);
    zephTypes::ArrayVal<zephTypes::String> lines;
    run.user->GetExtendedInfo(lines);
    // Fatal, since the lines are indexed right after it. They follow the order of the handler
    // list, with the added probe last.
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_STREQ(lines[0].c_str(), "*** Probe puppet");
    EXPECT_STREQ(lines[1].c_str(), "*** Skylume KeyMapper");
    EXPECT_STREQ(lines[2].c_str(), "*** Skylume ContextMenu");
    EXPECT_STREQ(lines[3].c_str(), "*** Probe A");
}

TEST(UserInput, KeySet)
{
    HxUserInput input;
    // SetKeyState answers with the state before the call, so the first press gives false and a
    // repeated press true.
    EXPECT_FALSE(input.SetKeyState(16, true)) << "was up";
    EXPECT_TRUE(input.GetKeyState(16));
    EXPECT_TRUE(input.SetKeyState(16, true)) << "was down, stays down";
    EXPECT_TRUE(input.GetKeyState(16));
    EXPECT_TRUE(input.SetKeyState(16, false));
    EXPECT_FALSE(input.GetKeyState(16));
    // 0 and 255 are the two ends of the valid range, and both must be kept.
    input.SetKeyDown(255);
    input.SetKeyDown(0);
    EXPECT_TRUE(input.GetKeyState(255));
    EXPECT_TRUE(input.GetKeyState(0));
    // -1 and 256 lie just outside the range, the other two further away. Such a code must neither
    // be stored nor be reported as down.
    for (hxkey_t bad : {-1, 256, 300, 1 << 20}) {
        input.SetKeyDown(bad);
        EXPECT_FALSE(input.SetKeyState(bad, true));
        EXPECT_FALSE(input.GetKeyState(bad)) << bad;
    }
    // Both values differ from 0, so the zeros after Reset show that it clears the mouse position
    // along with the keys.
    input.SetMousePos(0.5f, -0.25f);
    input.Reset();
    EXPECT_FALSE(input.GetKeyState(255));
    EXPECT_EQ(input.GetMouseX(), 0.0f);
    EXPECT_EQ(input.GetMouseY(), 0.0f);
}
