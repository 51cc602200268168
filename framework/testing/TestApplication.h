// The application of the scripted sessions: the six pure operations of an
// application done the simplest way. Its scene holds a collision object and
// triggers, as a project's scene does, and the session's model file, loaded
// through the scene service, when one is given; its user has a test
// puppet whose camera stands 10 m before the world's origin and looks at it
// along +z; a frame is the session's packets, one engine step of a fixed
// length (FixedFrames, which also moves the test timer), then the user's and
// the session's OnFrame. It counts its Init, Deinit and frames for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/testing/FixedFrames.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"

class HxScene;
class XoCamera;
class XoMicrophone;

ZEPH_CLASS_DESC(HxTestPuppet)

class HxTestPuppet : public HxPuppet {
    ZEPH_DECLARE_CLASS(HxTestPuppet)

    // A camera and a microphone at the root, the root at (0, 0, -10).
    HxTestPuppet();

    // A stand-in for the tests of other parts, which see only what they
    // test: its message HUD stays out of the view and a loaded scene part
    // runs no collision check (the model avatar does both).
    void Generate() override { GetMovement().SetUser(GetUser()); }
    bool OnInput(int32_t id, const void* data) override;

    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }

private:
    // Children of the root, which holds them.
    XoCamera* camera_;
    XoMicrophone* microphone_;
};

ZEPH_CLASS_DESC(HxTestApplication)

class HxTestApplication : public HxApplication {
    ZEPH_DECLARE_CLASS(HxTestApplication)

    // Makes the class known, so that the service manager can make it.
    static void Register();

    HxTestApplication() = default;

    bool ReadSettings() override { return true; }
    // The scene, the model and the user's link to it; false (and nothing
    // made) after SetInitAnswer(false).
    bool Init() override;
    float DoFrame() override;
    // The user leaves the scene; the scene goes.
    bool Deinit() override;
    // A user with a test puppet, hearing through the audio device; kept as
    // the application's user and generated.
    StrongPtr<HxUser> CreateUser() override;
    HxScene* GetScene() override { return scene_.get(); }

    // What Init answers (default true).
    void SetInitAnswer(bool ok) { init_answer_ = ok; }
    // The model loaded under the world by Init (none by default).
    void SetModelFile(const std::string& file) { model_file_ = file; }
    // The class of the puppet CreateUser makes (an HxPuppet; null for
    // HxTestPuppet).
    void SetPuppetClass(ClassDesc* cd) { puppet_class_ = cd; }
    // The length of a frame (default 20 ms).
    void SetFrameTime(int32_t ms) { frame_ms_ = ms; }

    int32_t GetInitCount() const { return inits_; }
    int32_t GetDeinitCount() const { return deinits_; }
    int32_t GetFrameCount() const { return frames_run_; }

private:
    bool init_answer_ = true;
    std::string model_file_;
    ClassDesc* puppet_class_ = nullptr;
    int32_t frame_ms_ = 20;
    StrongPtr<HxScene> scene_;
    std::optional<zeph::testing::FixedFrames> frames_;
    int32_t inits_ = 0;
    int32_t deinits_ = 0;
    int32_t frames_run_ = 0;
};
