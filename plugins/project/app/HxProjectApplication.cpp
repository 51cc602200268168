/*
 * Takes a project from its settings to running frames. ReadSettings fills the variables and
 * main_model_; CreateUser and Init join user, avatar and scene in whichever order they are called;
 * LoadModel then fills the scene. model_group_ doubles as the load state: while it is null DoFrame
 * loads the model as soon as the avatar is active, and a group in it, even an empty one, stops
 * that. scene_ carries one counted reference and changes only through SetScene.
 */
#include "plugins/project/app/HxProjectApplication.h"

#include <string>
#include <vector>

#include "core/kernel/FrameLock.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoFileManager.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/selection/SelectionSupport.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"
#include "platform/NoCase.h"
#include "plugins/project/scene/HxProjectScene.h"

HXPROJECT_IMPLEMENT_CLASS(HxProjectApplication, HxApplication, "Skylume application", "Skylume II")

using zephTypes::DColor;
using zephTypes::DTransform;
using zephTypes::Vector3;

namespace {

using zeph::FrameLock;

// The text after the last "/" or "\", or the whole path without either.
std::string FileNameOf(const char* path)
{
    // A std::string must not be built from a null pointer, so null becomes empty text.
    // "models/town.dat" gives "town.dat"; a path that ends in a separator gives an empty name,
    // which LoadModel does not set on the group.
    const std::string text = path ? path : "";
    const size_t at = text.find_last_of("/\\");
    return at == std::string::npos ? text : text.substr(at + 1);
}

// An input handler made by class name; null (and nothing kept) when the
// class is missing or makes something else.
StrongPtr<HxUserInputHandler> MakeHandler(const char* name)
{
    XoBasic* made = zeph_CreateClassByName(name);
    StrongPtr<HxUserInputHandler> handler = zeph_cast<HxUserInputHandler>(made);
    // An object of another class has no owner at this point, so it is deleted here instead of
    // being left behind.
    if (made && !handler)
        made->Delete();
    return handler;
}

// Depth first, an entity before its children, children in order.
void CollectCameras(XoEntity* entity, std::vector<XoCamera*>& cameras)
{
    if (auto* camera = zeph_cast<XoCamera>(entity))
        cameras.push_back(camera);
    // Not an else branch: an entity that is both camera and group is listed first and its children
    // are still searched.
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            CollectCameras(group->GetChildNo(i), cameras);
}

// The avatar's pose in the world: the avatar decides how its root and its
// camera share it.
void PlaceAvatar(HxPuppet* puppet, const DTransform& pose)
{
    puppet->SetWorldTransform(pose);
}

// A light of the world group that lights the world.
XoLight* WorldLight(XoGroup* world, const char* name, lighttype_t type)
{
    auto* light = new XoLight(name, world);
    light->SetType(type);
    return light;
}

} // namespace

HxProjectApplication::~HxProjectApplication()
{
    // scene_ is a plain pointer, so no member destructor would give its reference back;
    // SetScene(nullptr) does it.
    model_group_ = nullptr;
    SetScene(nullptr);
}

void HxProjectApplication::SetScene(HxScene* scene)
{
    // Setting the same scene again must not change its count. Otherwise the new reference is taken
    // before the old one is dropped, and scene_ already holds the new value when RemoveRef may
    // destroy the old scene.
    if (scene == scene_)
        return;
    if (scene)
        scene->AddRef();
    HxScene* old = scene_;
    scene_ = scene;
    if (old)
        old->RemoveRef();
}

void HxProjectApplication::DoAddProperties()
{
    HxApplication::DoAddProperties();
    AddPropertyReg("MainModel")->_Set(main_model_);
    // The cast binds a reference to the member itself, without a temporary pointer in between.
    AddPropertyRO("Scene")->_Set(static_cast<HxScene* const&>(scene_));
}

// ---- settings -------------------------------------------------------------------

bool HxProjectApplication::ReadSettings()
{
    HxSettings& variables = GetVariables();
    // Has to come first, since the packages, the folders and the main model are all looked up in
    // these variables. The answer is only reported: the steps below run even when nothing was
    // found.
    const bool found = variables.Read(GetProjectName().c_str());

    LoadPackages();
    const struct {
        const char* variable;
        ClassDesc* service;
        const char* property;
    } folders[] = {
        {"ModelDir", &XoSceneCacheManager::_CD, "Path"},
        {"TextureDir", &XoTextureManager::_CD, "Path"},
        {"SoundDir", &XoSoundManager::_CD, "SoundPath"},
    };
    // A variable that is not set, or a service that does not exist, is passed over, so that
    // service keeps the path it had.
    for (const auto& folder : folders)
        if (const char* value = variables.GetVariable(folder.variable))
            if (XoManager* service = zeph_GetService(folder.service))
                service->SetProperty(folder.property, value);
    // Without the variable main_model_ stays as it was, for example as set through the "MainModel"
    // property.
    if (const char* model = variables.GetVariable("MainModel"))
        main_model_ = model;
    return found;
}

void HxProjectApplication::LoadPackages()
{
    if (const char* packages = GetVariables().GetVariable("Packages"))
        if (auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD)))
            files->LoadPackages(packages);
}

// ---- start and end --------------------------------------------------------------

StrongPtr<HxUser> HxProjectApplication::CreateUser()
{
    if (GetUser())
        return nullptr;
    StrongPtr<HxUser> user = new HxUser;
    XoBasic* made = zeph_CreateClassByName("HxProjectPuppet");
    StrongPtr<HxPuppet> puppet = zeph_cast<HxPuppet>(made);
    if (made && !puppet)
        made->Delete();
    // The user is made even without an avatar, but then neither Init nor DoFrame loads the model,
    // as both ask for a puppet first.
    if (!puppet)
        zeph_Warning("The project has no avatar: the class HxProjectPuppet makes none");
    user->SetPuppet(puppet);
    SetUser(user);
    // The scene is here already when Init ran before this call. In the other order CreateScene
    // gives the user its scene with the same two steps.
    if (scene_) {
        if (!user->GetScene()) {
            user->SetScene(scene_);
            user->Generate();
        }
        // Before a model is loaded there are no cameras to find, and this only puts the avatar
        // into the scene's world.
        SetPuppetToFirstCamera();
    }
    // Both handlers are optional: a class that cannot be made is skipped without a message.
    for (const char* name : {"HxPrivacy", "HxAuthority"})
        if (StrongPtr<HxUserInputHandler> handler = MakeHandler(name))
            user->AddInputHandler(handler);
    return user;
}

bool HxProjectApplication::CreateScene()
{
    StrongPtr<HxScene> scene = zeph_create<HxScene>(&HxProjectScene::_CD);
    if (!scene)
        return false;
    // The local pointer drops its reference at the end of the method; the one SetScene takes keeps
    // the scene alive.
    SetScene(scene);
    HxUser* user = GetUser();
    if (user && !user->GetScene()) {
        user->SetScene(scene_);
        user->Generate();
    }
    return true;
}

bool HxProjectApplication::Init()
{
    // A second Init answers false and leaves the running scene alone; Deinit has to clear scene_
    // first.
    if (scene_ || !CreateScene())
        return false;
    HxUser* user = GetUser();
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    if (!puppet)
        return true;
    // The selection screens "Modules" leaves to the application; while one
    // has the view the main model waits for the choice.
    hxselection::AddSelectionScreens(user, GetVariables().GetVariable("Modules"));
    // IsActive is asked after the screens were added, because one of them may have taken the view.
    // On a first start model_group_ then stays null, and OnPuppetSelected or a later DoFrame loads
    // the model.
    if (puppet->IsActive() && !LoadModel()) {
        Deinit();
        return false;
    }
    return true;
}

bool HxProjectApplication::Deinit()
{
    GetMultiUser()->Logoff();
    // The session is logged off in any case, but the rest is done once: after it scene_ is null,
    // and another Deinit leaves the model slot as it is.
    if (scene_) {
        if (HxUser* user = GetUser()) {
            user->Stop();
            user->SetScene(nullptr);
        }
        model_group_ = nullptr;
        SetScene(nullptr);
        model_group_ = new XoGroup;
    }
    return true;
}

// ---- frames ---------------------------------------------------------------------

float HxProjectApplication::DoFrame()
{
    FrameLock lock;
    // A selection screen's progress bar then runs no frame of its own.
    hxselection::ApplicationFrame in_frame;
    HxMultiUser* session = GetMultiUser();
    // Packets are handled before the engine frame, so what they change can already count in this
    // frame.
    session->HandleNetworkPackets();
    if (scene_)
        if (auto* triggers = zeph_cast<HxTriggers>(scene_->FindObject(&HxTriggers::_CD)))
            triggers->UpdateTextTracks();
    // The engine's answer is scaled by 0.001: 40 becomes 0.04 seconds, the value given to user and
    // session and returned.
    const float seconds = static_cast<float>(zeph_DoFrame()) * 0.001f;
    HxUser* user = GetUser();
    if (user)
        user->OnFrame(seconds);
    session->OnFrame(seconds);
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    // The avatar is asked after the user's frame, which may have given it the view back. LoadModel
    // fills model_group_ at once and Deinit leaves an empty group, so a failed load is not
    // repeated every frame.
    if (!model_group_ && puppet && puppet->IsActive() && !LoadModel())
        Deinit();
    return seconds;
}

void HxProjectApplication::OnPuppetSelected()
{
    // Does not look at model_group_, unlike DoFrame: each call loads. The group made by LoadModel
    // keeps the next frame from loading again.
    if (!LoadModel())
        Deinit();
}

// ---- the main model -------------------------------------------------------------

bool HxProjectApplication::LoadMainModelFile()
{
    return zeph_LoadScene(model_group_, main_model_.c_str(), 1.0f, false);
}

bool HxProjectApplication::LoadModel()
{
    // Set before anything can fail, because a group in this slot tells DoFrame that the load has
    // had its turn.
    model_group_ = new XoGroup;
    const std::string name = FileNameOf(main_model_.c_str());
    if (!name.empty())
        model_group_->SetName(name.c_str());
    zeph_Notify(this, HXMSG_TEXT, ("LOADING " + name).c_str());
    if (auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD)))
        entities->AddRoot(model_group_);

    // An empty path is only logged. The load is still tried, so a failure reaches the front ends
    // in the usual way.
    if (main_model_.IsEmpty())
        zeph_Error(("No MainModel in the project settings of " + std::string(GetProjectName().c_str())).c_str(),
                   this);
    bool loaded = LoadMainModelFile();
    if (!loaded) {
        // A front end may make the file readable (a package password) and
        // ask for one more try.
        bool retry = false;
        // The flag is a local variable, so a handler must set it before it returns; keeping the
        // pointer for a later answer would write to dead memory.
        Notify(HXMSG_APP_FAILED, &retry);
        if (retry) {
            // A package whose headers are encrypted lists nothing without
            // its password: the packages are opened again with it.
            LoadPackages();
            loaded = LoadMainModelFile();
            if (!loaded)
                Notify(HXMSG_APP_FAILED, nullptr);
        }
    }
    // A missing scene is the only case that answers false and so makes the callers de-initialise.
    // A model file that could not be read still ends in true.
    if (!scene_)
        return false;
    // The view still opens, on what could be loaded (nothing, or the part
    // before a cut): the error log has told the user why.

    model_group_->UseBoundingVolume(nullptr, 0);
    scene_->AttachTree(model_group_);
    LightWorld();
    // The group was registered as a root while it was empty, so the manager is told now that its
    // content has changed.
    if (auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD)))
        entities->OnMessage(XoEntityManager::MSG_ROOT_CONTENT_CHANGED, model_group_.get());
    SetPuppetToFirstCamera();
    // After a failed load the scene is lit and the avatar placed, but neither of the two "loaded"
    // messages below goes out.
    if (!loaded)
        return true;
    Notify(HXMSG_PROJECT_LOADED, nullptr);
    zeph_Notify(this, HXMSG_TEXT, "SCENELOADED");
    return true;
}

void HxProjectApplication::LightWorld()
{
    XoGroup* world = scene_->GetWorld();
    XoRenderState* state = model_group_->GetRenderState();
    auto* lighting = state ? zeph_cast<XoLightingProperty>(state->FindRenderProperty(&XoLightingProperty::_CD))
                           : nullptr;
    // The model's lights are used only if its group has a lighting property that is not an exclude
    // list and names at least one light. Otherwise the three default lights are made.
    if (lighting && !lighting->IsExcludeList() && lighting->GetLightCount() > 0) {
        const int32_t count = lighting->GetLightCount();
        for (int32_t i = 0; i < count; ++i)
            if (XoLight* light = lighting->GetLightNo(i))
                light->IncludeObject(world);
        zeph_Debug("Included %i lights from mainmodel", static_cast<int>(count));
        return;
    }
    zeph_Debug("Creating default lights, there are no global lights in the loaded scene");
    // Fill and key light point in exactly opposite directions, so a surface turned away from one
    // faces the other. Key and ambient get a black specular colour and add no highlights.
    XoLight* fill = WorldLight(world, "DefaultFillLight", LIGHT_DIRECTIONAL);
    fill->SetDirection(Vector3(0.9f, -1.5f, 1.0f));
    XoLight* key = WorldLight(world, "DefaultKeyLight", LIGHT_DIRECTIONAL);
    key->SetDirection(Vector3(-0.9f, 1.5f, -1.0f));
    key->SetColor(DColor(0.94f, 0.94f, 0.94f));
    key->SetSpecularColor(DColor(0, 0, 0));
    XoLight* ambient = WorldLight(world, "DefaultAmbientLight", LIGHT_AMBIENT);
    ambient->SetColor(DColor(0.2f, 0.2f, 0.2f));
    ambient->SetSpecularColor(DColor(0, 0, 0));
    for (XoLight* light : {fill, key, ambient})
        light->IncludeObject(world);
}

void HxProjectApplication::SetPuppetToFirstCamera()
{
    HxUser* user = GetUser();
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    if (!puppet)
        return;
    std::vector<XoCamera*> cameras;
    if (model_group_)
        CollectCameras(model_group_, cameras);
    // Done before the camera test, so that the avatar enters the world even when the model has no
    // camera.
    if (scene_)
        puppet->SetWorld(scene_->GetWorld());
    if (cameras.empty())
        return;

    XoCamera* camera = cameras.front();
    // The world transform is read on the next line, so it is brought up to date first.
    camera->UpdateWorldSpace();
    DTransform pose = camera->GetWorldTransform();
    Vector3 foot = pose.GetPosition();
    // Kept now because CheckDown moves foot to the floor. With the camera at 5.0 and the floor at
    // 3.2 the eye height below becomes 1.8.
    const float camera_height = foot.y;
    auto* coldet = scene_ ? zeph_cast<HxColDet>(scene_->FindObject(&HxColDet::_CD)) : nullptr;
    if (coldet && coldet->CheckDown(foot)) {
        // Standing on the floor below the camera, the eye at its height.
        pose.MoveTo(foot);
        // This low value holds only while the avatar is placed; the real eye height follows once
        // it stands on the floor.
        puppet->SetEyeHeight(0.2f);
        PlaceAvatar(puppet, pose);
        puppet->SetEyeHeight(camera_height - foot.y);
    } else {
        // With no floor found, the avatar takes the camera's own pose, and an eye height of zero
        // keeps the view from rising above it.
        puppet->SetEyeHeight(0.0f);
        PlaceAvatar(puppet, pose);
    }
}
