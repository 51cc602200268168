/*
 * Runs one user and one scene on a clock of fixed steps. CreateUser stores the user but gives it
 * no scene; Init builds the scene and attaches it to the user set by then, so the user has to
 * exist first to get one here. DoFrame turns each step into seconds and hands the same value to
 * the user and to the session. Deinit detaches the scene and drops both scene and clock, which a
 * later Init makes anew.
 */
#include "framework/testing/TestApplication.h"

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"

ZEPH_IMPLEMENT_CLASS(HxTestPuppet, HxPuppet, "Test puppet", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(HxTestApplication, HxApplication, "Test application", "HxCore Test")

HxTestPuppet::HxTestPuppet()
    : camera_(new XoCamera("camera", GetRoot())), microphone_(new XoMicrophone("microphone", GetRoot()))
{
    GetRoot()->MoveTo(0.0f, 0.0f, -10.0f);
}

bool HxTestPuppet::OnInput(int32_t id, const void* data)
{
    return id != MSG_SCENE_LOADED && HxPuppet::OnInput(id, data);
}

void HxTestApplication::Register()
{
    zeph_RegisterClass(&HxTestPuppet::_CD);
    zeph_RegisterClass(&_CD);
}

bool HxTestApplication::Init()
{
    ++inits_;
    // The call is counted before the refusal, so a refused Init still raises GetInitCount.
    if (!init_answer_)
        return false;
    frames_.emplace(frame_ms_);
    // As a project's scene: its collision object, then its triggers.
    scene_ = new HxScene;
    scene_->AddObject(StrongPtr<HxColDet>(new HxColDet));
    scene_->AddObject(StrongPtr<HxTriggers>(new HxTriggers));
    // A model that does not load is reported through zeph_Error; the answer of Init does not show
    // it.
    if (!model_file_.empty() && !scene_->LoadScene(model_file_.c_str()))
        zeph_Error(("Test application: cannot load " + model_file_).c_str());
    if (HxUser* user = GetUser()) {
        user->SetScene(scene_);
        user->Generate();
    }
    return true;
}

float HxTestApplication::DoFrame()
{
    // Gives a frame its clock when no Init made one. The length is handed over only when a clock
    // is made, so SetFrameTime does not alter one already there.
    if (!frames_)
        frames_.emplace(frame_ms_);
    GetMultiUser()->HandleNetworkPackets();
    // Step answers in milliseconds: 20 becomes 0.02 s.
    const float seconds = static_cast<float>(frames_->Step()) * 0.001f;
    ++frames_run_;
    if (HxUser* user = GetUser())
        user->OnFrame(seconds);
    GetMultiUser()->OnFrame(seconds);
    return seconds;
}

bool HxTestApplication::Deinit()
{
    ++deinits_;
    // The user lets go of the scene before the application drops its own reference.
    if (HxUser* user = GetUser())
        user->SetScene(nullptr);
    scene_ = nullptr;
    frames_.reset();
    return true;
}

StrongPtr<HxUser> HxTestApplication::CreateUser()
{
    StrongPtr<HxUser> user = new HxUser;
    HxPuppet* puppet = zeph_create<HxPuppet>(puppet_class_ ? puppet_class_ : &HxTestPuppet::_CD);
    if (!puppet)
        zeph_Error("Test application: the puppet class makes no HxPuppet");
    user->SetPuppet(puppet);
    if (XoBasicSpectator* spectator = user->GetSpectator())
        spectator->UseAudio(true);
    SetUser(user);
    user->Generate();
    return user;
}
