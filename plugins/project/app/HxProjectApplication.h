// HxProjectApplication: the application a host makes by default. It reads
// the project's settings (folders of models, textures and sounds, packages,
// the main model), makes the project scene and the user with the project
// avatar, loads the main model into the world (with default lights when the
// model brings none), puts the avatar at the model's first camera, and runs
// one frame of the world per DoFrame.
//
// When a selection screen takes over the user's view before the model is
// loaded (the avatar is then no longer on top of the output stack), the
// load waits until the avatar is active again: the screen calls
// OnPuppetSelected, or the first such frame loads it.
//
// DoFrame holds the engine's frame lock for the whole frame, so that a host
// thread changing the variables under that lock never meets half a frame.
// Whatever a frame calls must therefore not wait for another thread: front
// ends on other threads post what they are told. 3D thread only.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/types/String.h"
#include "framework/app/HxApplication.h"
#include "plugins/project/HxProject.h"

class HxScene;
class HxUser;
class XoGroup;

ZEPH_CLASS_DESC(HxProjectApplication)

class HXPROJECT_EXPORT HxProjectApplication : public HxApplication {
    ZEPH_DECLARE_CLASS(HxProjectApplication)

    HxProjectApplication() = default;
    HxProjectApplication(const HxProjectApplication&) = delete;
    HxProjectApplication& operator=(const HxProjectApplication&) = delete;
    ~HxProjectApplication() override;

    // The project's settings from the project path into the variables (the
    // answer: whether any were found); packages to the file service; the
    // model, texture and sound folders to their services; MainModel.
    bool ReadSettings() override;
    // Makes the scene (false when one exists or none can be made); adds the
    // selection screens the project does not name while the avatar has the
    // view, then loads the model while it still has it. A failed load
    // de-initialises and answers false.
    bool Init() override;
    // Session packets, trigger text tracks, the engine frame, the user's and
    // the session's frames, all under the engine's frame lock; a load that
    // waited for the avatar happens here. The frame's length in seconds.
    float DoFrame() override;
    // Logs off; the user stops and leaves the scene, which goes with the
    // model. The model slot holds an empty group afterwards, so that no
    // frame loads the model again.
    bool Deinit() override;
    // A user with the avatar made by the class name "HxProjectPuppet" (none
    // when that class is missing), the privacy and rights handlers; null
    // when the application has its user already.
    StrongPtr<HxUser> CreateUser() override;
    HxScene* GetScene() override { return scene_; }

    // A new project scene in place of the old one, given to a user without
    // a scene; false when none can be made.
    virtual bool CreateScene();
    // The main model into a new group named after its file, attached to the
    // scene and lit; the avatar at its first camera; "LOADING <name>" before
    // and "SCENELOADED" after. A failure is announced as HXMSG_APP_FAILED
    // with a retry flag (one more try when a front end sets it, a second
    // failure announced without the flag); false.
    virtual bool LoadModel();

    // The avatar into the world, at the model's first camera (depth first),
    // standing on the floor below it with its eye at the camera's height;
    // without a camera it stays where it is.
    void SetPuppetToFirstCamera();
    // A selection screen's choice is made: the model loads (a failure
    // de-initialises).
    void OnPuppetSelected();

    const char* GetMainModel() const { return main_model_.c_str(); }
    XoGroup* GetModelGroup() const { return model_group_.get(); }

protected:
    void DoAddProperties() override;

private:
    void SetScene(HxScene* scene);
    // The project's packages ("Packages", a file pattern) to the file
    // service; one already there is opened again.
    void LoadPackages();
    // One try of zeph_LoadScene into the model group.
    bool LoadMainModelFile();
    // The model's own global lights for the whole world, or the default
    // three when it has none.
    void LightWorld();

    zephTypes::String main_model_;
    StrongPtr<XoGroup> model_group_;
    // One reference; a plain pointer so that the "Scene" property can show
    // it.
    HxScene* scene_ = nullptr;
};
