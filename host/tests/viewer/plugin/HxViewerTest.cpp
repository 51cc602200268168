// The viewer tests' plug-in (HxViewerTest.plug), loaded through a test
// project's "Plugins" like any project's plug-in:
//   HxViewerTestApplication  the framework's test application, with its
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
//                            moved, "FRAME <n>" for the first frames.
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
#include "core/testing/FixedFrames.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/HxScene.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxUser.h"
#include "framework/user/HxUserInputHandler.h"
#include "platform/PathResolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

ZEPH_CLASS_DESC(HxViewerTestApplication)

class HxViewerTestApplication : public HxTestApplication {
    ZEPH_DECLARE_CLASS(HxViewerTestApplication)

    // The host switches the audio on when it finds a sound device.
    StrongPtr<HxUser> CreateUser() override
    {
        StrongPtr<HxUser> user = HxTestApplication::CreateUser();
        if (XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr)
            spectator->UseAudio(false);
        return user;
    }

    bool Init() override
    {
        const char* model = GetVariables().GetVariable("TestModel");
        const char* folder = GetVariables().GetVariable("ProjectDir");
        if (model && *model)
            SetModelFile(zeph::platform::ResolvePath(std::string(folder ? folder : "") + model));
        const char* init = GetVariables().GetVariable("TestInit");
        if (init && std::string(init) == "0")
            SetInitAnswer(false);
        const bool ok = HxTestApplication::Init();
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
            // the entity of the world with that name was clicked.
            if (text.rfind("ECHO ", 0) == 0)
                NotifyFrontEnd(text.c_str() + 5);
            if (text.rfind("CLICK ", 0) == 0)
                Click(text.substr(6));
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
        if (++frames_ <= 6)
            Write("FRAME " + std::to_string(frames_));
    }

private:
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

ZEPH_IMPLEMENT_CLASS(HxViewerTestApplication, HxTestApplication, "Viewer test application", "HxViewerTest")
ZEPH_IMPLEMENT_CLASS(HxRecordingHandler, HxUserInputHandler, "Recording handler", "HxViewerTest")

ZEPH_CLASS_DESC(HxViewerTest)

class HxViewerTest final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(HxViewerTest, 0)

    HxViewerTest() { AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core"); }
    zephTypes::String GetName() const override { return "HxViewerTest"; }
    void AddClasses() override
    {
        AddClass(&HxTestPuppet::_CD);
        AddClass(&HxTestApplication::_CD);
        AddClass(&HxViewerTestApplication::_CD);
        AddClass(&HxRecordingHandler::_CD);
    }

    static HxViewerTest library;
};

HxViewerTest HxViewerTest::library;

ZEPH_IMPLEMENT_CLASS_EX(HxViewerTest, XoPlugInLib, "Viewer test plug-in", "HxViewerTest", false, &CR_Brix::instance,
                        2000, &HxViewerTest::library)

ZEPH_PLUGIN_EXPORTS(HxViewerTest, HxViewerTest::library)
