// The viewer tests' plug-in (HxViewerTest.plug), loaded through a test
// project's "Plugins" like any project's plug-in:
//   HxViewerTestApplication  the simplest application (its puppet a camera
//                            10 m before the origin), with its
//                            knobs read from the project's variables:
//                            TestModel (file under the project folder),
//                            TestCamera ("x y z" and an azimuth in degrees),
//                            TestInit=0 (Init answers false);
//   HxRecordingHandler       an input handler (named in "modules") that
//                            appends what reaches it to the file the
//                            variable TestRecord names, one line each:
//                            "TEXT <origin> <text>", "KEYDOWN <vk>",
//                            "KEYUP <vk>", "BUTTONDOWN <b>", "BUTTONUP <b>",
//                            "DBLCLICK <b>", "MOUSE <x> <y>" when the pointer
//                            moved, "FRAME <n>" for the first six frames
//                            and every fifth; for "SNAPPEDTOFILE <file>",
//                            "SNAPFILE <kind> <mode>" and a copy of the
//                            file kept as snapshot.jpg beside the record.
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/object/ObjectHandles.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephResources.h"
#include "core/scene/XoCamera.h"
#include "core/sound/XoMicrophone.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/app/HxApplication.h"
#include "framework/user/HxUser.h"
#include "framework/user/HxUserInputHandler.h"
#include "platform/PathResolve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

ZEPH_CLASS_DESC(HxViewerTest)

class HxViewerTest final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxViewerTest, 0)

    HxViewerTest() { AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core"); }
    zephTypes::String GetName() const override { return "HxViewerTest"; }
    void AddClasses() override;

    static HxViewerTest library;
};

ZEPH_CLASS_DESC(HxViewerTestPuppet)

// A camera and a microphone at the root, the root 10 m before the origin.
class HxViewerTestPuppet : public HxPuppet {
    ZEPH_DECLARE_CLASS(HxViewerTestPuppet)

    HxViewerTestPuppet()
        : camera_(new XoCamera("camera", GetRoot())), microphone_(new XoMicrophone("microphone", GetRoot()))
    {
        GetRoot()->MoveTo(0.0f, 0.0f, -10.0f);
    }
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }

private:
    XoCamera* camera_;
    XoMicrophone* microphone_;
};

ZEPH_CLASS_DESC(HxViewerTestApplication)

// The simplest application: a world group with the project's model or a
// picture, a user with the test puppet, a frame that is one engine step on
// the real clock.
class HxViewerTestApplication : public HxApplication {
    ZEPH_DECLARE_CLASS(HxViewerTestApplication)

    bool ReadSettings() override { return true; }
    float DoFrame() override
    {
        const float seconds = static_cast<float>(zeph_DoFrame()) * 0.001f;
        if (HxUser* user = GetUser())
            user->OnFrame(seconds);
        GetMultiUser()->OnFrame(seconds);
        return seconds;
    }
    bool Deinit() override
    {
        if (HxUser* user = GetUser())
            user->SetScene(nullptr);
        scene_ = nullptr;
        return true;
    }
    HxScene* GetScene() override { return scene_.get(); }

    // The host switches the audio on when it finds a sound device.
    StrongPtr<HxUser> CreateUser() override
    {
        StrongPtr<HxUser> user = new HxUser;
        user->SetPuppet(zeph_create<HxPuppet>(&HxViewerTestPuppet::_CD));
        SetUser(user);
        user->Generate();
        return user;
    }

    bool Init() override
    {
        const char* model = GetVariables().GetVariable("TestModel");
        const char* folder = GetVariables().GetVariable("ProjectDir");
        if (model && *model)
            model_ = zeph::platform::ResolvePath(std::string(folder ? folder : "") + model);
        const char* init = GetVariables().GetVariable("TestInit");
        if (init && std::string(init) == "0")
            return false;
        scene_ = new HxScene;
        if (!model_.empty()) {
            auto* group = new XoGroup("model", scene_->GetWorld());
            if (!zeph_LoadSceneFile(group, model_.c_str(), 1.0f, false))
                zeph_Error(("Viewer test application: cannot load " + model_).c_str());
        }
        if (HxUser* user = GetUser()) {
            user->SetScene(scene_);
            user->Generate();
        }
        const bool ok = true;
        const char* texture = GetVariables().GetVariable("TestTexture");
        if (ok && texture && *texture && GetScene())
            AddPicture(zeph::platform::ResolvePath(std::string(folder ? folder : "") + texture));
        const char* camera = GetVariables().GetVariable("TestCamera");
        HxPuppet* puppet = GetUser() ? GetUser()->GetPuppet() : nullptr;
        if (ok && camera && puppet && puppet->GetRoot()) {
            std::istringstream in(camera);
            float x = 0, y = 0, z = 0, azimuth = 0;
            in >> x >> y >> z >> azimuth;
            puppet->GetRoot()->MoveTo(x, y, z);
            const float a = azimuth * 3.14159265f / 180.0f;
            puppet->GetRoot()->SetRotation(zephTypes::Matrix33(std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0,
                                                                std::cos(a)));
        }
        return ok;
    }

private:
    // An 8 m square with the texture, facing the camera at the origin.
    void AddPicture(const std::string& file)
    {
        StrongPtr<XoVertexData> vd = new XoVertexData;
        vd->SetVertexCount(4);
        zephTypes::Vector3* v = vd->GetVectors();
        v[0] = zephTypes::Vector3(-4, 4, 0);
        v[1] = zephTypes::Vector3(4, 4, 0);
        v[2] = zephTypes::Vector3(4, -4, 0);
        v[3] = zephTypes::Vector3(-4, -4, 0);
        vd->CreateColors();
        vd->SetColors(zephTypes::DColorA(1, 1, 1, 1));
        float* uv = vd->CreateTextureSet(0, 2);
        const float coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        std::copy(coords, coords + 8, uv);
        uint16_t* indices = vd->CreateIndices(6);
        const uint16_t order[6] = {0, 3, 2, 0, 2, 1};
        std::copy(order, order + 6, indices);
        vd->SetGeomType(VD_GEOM_TRIANGLES);
        auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD));
        StrongPtr<XoTextureProperty> property = new XoTextureProperty;
        property->SetMap(0, textures ? textures->LoadTexture(file.c_str()) : nullptr);
        StrongPtr<XoRenderState> state = new XoRenderState;
        state->Push(property.get());
        auto* picture = new XoMultiMtlGeometry("picture", GetScene()->GetWorld());
        picture->Add(vd.get(), state.get());
        GetScene()->GetWorld()->UpdateTreeWorldSpace();
    }

    std::string model_;
    StrongPtr<HxScene> scene_;
};

ZEPH_CLASS_DESC(HxRecordingHandler)

class HxRecordingHandler : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxRecordingHandler)

    bool OnInput(int32_t id, const void* data) override
    {
        const intptr_t code = HxEventCode(data);
        if (id == HXMSG_TEXT) {
            const std::string text = data ? static_cast<const char*>(data) : "(null)";
            Write(std::string("TEXT ") + HxOriginName(GetUser()->GetOrigin()) + " " + text);
            // "ECHO <text>": the text goes to the front ends, as a handler's
            // notification would. "CLICK <name>": the front ends hear that
            // the entity of the world with that name was clicked. "HOLD
            // <file>": a command that takes long, handled until the file
            // exists (at most a minute).
            if (text.rfind("ECHO ", 0) == 0)
                NotifyFrontEnd(text.c_str() + 5);
            if (text.rfind("CLICK ", 0) == 0)
                Click(text.substr(6));
            if (text.rfind("HOLD ", 0) == 0)
                Hold(text.substr(5));
            if (text.rfind("SNAPPEDTOFILE ", 0) == 0)
                KeepSnapshot(text.substr(14));
        }
        else if (id == HXEV_KEYDOWN)
            Write("KEYDOWN " + std::to_string(code));
        else if (id == HXEV_KEYUP)
            Write("KEYUP " + std::to_string(code));
        else if (id == HXEV_BUTTONDOWN)
            Write("BUTTONDOWN " + std::to_string(code));
        else if (id == HXEV_BUTTONUP)
            Write("BUTTONUP " + std::to_string(code));
        else if (id == HXEV_DBLCLICK)
            Write("DBLCLICK " + std::to_string(code));
        return false;
    }

    void OnFrame(float) override
    {
        HxUser* user = GetUser();
        if (!user)
            return;
        float x = 0, y = 0;
        user->GetInput().GetMousePos(x, y);
        if (x != x_ || y != y_) {
            x_ = x;
            y_ = y;
            char line[64];
            std::snprintf(line, sizeof line, "MOUSE %.3f %.3f", x, y);
            Write(line);
        }
        if (++frames_ <= 6 || frames_ % 5 == 0)
            Write("FRAME " + std::to_string(frames_));
    }

private:
    static void Hold(const std::string& file)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The announced snapshot, which is removed once the announcement has
    // passed: what kind of file it is (and its mode) is recorded and a copy
    // kept beside the record as "snapshot.jpg".
    void KeepSnapshot(const std::string& path)
    {
        struct stat seen{};
        if (lstat(path.c_str(), &seen) != 0) {
            Write("SNAPFILE missing");
            return;
        }
        char line[64];
        std::snprintf(line, sizeof line, "SNAPFILE %s %o", S_ISREG(seen.st_mode) ? "regular" : "other",
                      static_cast<unsigned>(seen.st_mode & 07777));
        HxApplication* app = App.get();
        const char* record = app ? app->GetVariables().GetVariable("TestRecord") : nullptr;
        if (record && *record) {
            std::error_code ec;
            const std::filesystem::path kept =
                std::filesystem::path(zeph::platform::ResolvePath(record)).parent_path() / "snapshot.jpg";
            std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec);
        }
        // Recorded once the copy is there.
        Write(line);
    }

    void Click(const std::string& name)
    {
        HxScene* scene = App ? App->GetScene() : nullptr;
        XoEntity* entity = scene ? scene->GetWorld()->FindChildByName(name.c_str()) : nullptr;
        if (!entity)
            return;
        const uint32_t handle = zeph_GetObjectHandle(entity);
        Write("HANDLE " + name + " " + std::to_string(handle));
        NotifyFrontEnd(("entity:clicked:" + std::to_string(handle)).c_str());
    }

    void Write(const std::string& line)
    {
        HxApplication* app = App.get();
        const char* file = app ? app->GetVariables().GetVariable("TestRecord") : nullptr;
        if (!file || !*file)
            return;
        if (FILE* out = std::fopen(zeph::platform::ResolvePath(file).c_str(), "a")) {
            std::fprintf(out, "%s\n", line.c_str());
            std::fclose(out);
        }
    }

    float x_ = 2.0f;
    float y_ = 2.0f;
    int32_t frames_ = 0;
};

ZEPH_IMPLEMENT_CLASS_EX(HxViewerTestPuppet, HxPuppet, "Viewer test puppet", "HxViewerTest", true, &CR_Brix::instance,
                        2000, &HxViewerTest::library)
ZEPH_IMPLEMENT_CLASS_EX(HxViewerTestApplication, HxApplication, "Viewer test application", "HxViewerTest", true,
                        &CR_Brix::instance, 2000, &HxViewerTest::library)
ZEPH_IMPLEMENT_CLASS_EX(HxRecordingHandler, HxUserInputHandler, "Recording handler", "HxViewerTest", true,
                        &CR_Brix::instance, 2000, &HxViewerTest::library)

void HxViewerTest::AddClasses()
{
    AddClass(&HxViewerTestPuppet::_CD);
    AddClass(&HxViewerTestApplication::_CD);
    AddClass(&HxRecordingHandler::_CD);
}

HxViewerTest HxViewerTest::library;

ZEPH_IMPLEMENT_CLASS_EX(HxViewerTest, XoPlugInLib, "Viewer test plug-in", "HxViewerTest", false, &CR_Brix::instance,
                        2000, &HxViewerTest::library)

ZEPH_PLUGIN_EXPORTS(HxViewerTest, HxViewerTest::library)
