// Opening a project: the sample project (tools/mksample) as the host opens
// it, the main model's name, lights and cameras, a model that cannot be
// loaded, and the user made once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include <filesystem>

#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/stream/FileStream.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/safeptr/HxSafePointers.h"
#include "framework/scene/tests/support/WorldTestSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "framework/world/HxTriggers.h"
#include "plugins/project/app/HxProjectApplication.h"
#include "plugins/project/scene/HxProjectScene.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

using projecttest::ProjectOptions;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

class OpenProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(projecttest::LoadProjectPlugIn());
        hxtest::Log().clear();
    }

    static HxProjectApplication* App(const hxtest::Session& session)
    {
        return zeph_cast<HxProjectApplication>(session.Application());
    }
};

bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Whether `expected` occurs in `lines` in this order (others between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < expected.size() && line == expected[next])
            ++next;
    return next == expected.size();
}

int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// A model file whose first chunk is the data of its top group: the group a
// project loads it into takes that group's render state and children, as
// a model that lights itself globally is read.
bool SaveAsTopData(XoGroup* group, const std::string& file)
{
    FileStream stream;
    stream.SetLevelOfDetail(0x27);
    if (!stream.CreateStream(file.c_str()))
        return false;
    stream.WriteObjectData(group);
    return stream.CloseStream();
}

// A floor 20 m across at height 0, tagged as one.
void AddFloor(XoGroup* model)
{
    XoGeometry* floor = worldtest::MakeCube("Floor", model, 1.0f, zephTypes::DColorA(0.5f, 0.5f, 0.5f, 1),
                                            Vector3(0, -0.5f, 0));
    floor->ScaleTo(Vector3(20, 1, 20));
    worldtest::Tag(floor, "HxIsFloor");
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

TEST_F(OpenProject, TheSampleProjectAsTheHostOpensIt)
{
    hxtest::Session session(ProjectOptions());
    ASSERT_TRUE(session.Begin()) << Joined(session.TakeTranscript());
    HxProjectApplication* app = App(session);
    ASSERT_NE(app, nullptr);
    const std::vector<std::string> lines = session.TakeTranscript();
    EXPECT_TRUE(InOrder(lines, {"TEXT LOADING house.tre",
                                "DEBUG: Creating default lights, there are no global lights in the loaded scene",
                                "TEXT SCENELOADED", "USER_STARTED"}))
        << Joined(lines);

    // The project's folders reached the services that search them.
    auto folder = [](ClassDesc* cd, const char* property) {
        XoManager* service = zeph_GetService(cd);
        return service ? std::string(service->GetPropertyByName(property)->ToString().c_str()) : std::string();
    };
    // Folders in the project's own form: "\" separators, a final "\".
    std::string sample = projecttest::SampleProject();
    for (char& c : sample)
        c = c == '/' ? '\\' : c;
    EXPECT_EQ(folder(&XoSceneCacheManager::_CD, "Path"), sample + "\\models\\");
    EXPECT_EQ(folder(&XoTextureManager::_CD, "Path"), sample + "\\textures\\");
    EXPECT_EQ(folder(&XoSoundManager::_CD, "SoundPath"), sample + "\\sounds\\");
    EXPECT_STREQ(app->GetMainModel(), "house.tre");

    // The project scene: the safe pointers, then collision, then triggers.
    auto* scene = zeph_cast<HxProjectScene>(app->GetScene());
    ASSERT_NE(scene, nullptr);
    ASSERT_GE(scene->GetObjects().Count(), 3);
    EXPECT_NE(zeph_cast<HxSafePointers>(scene->GetObjects()[0]), nullptr);
    EXPECT_NE(zeph_cast<HxColDet>(scene->GetObjects()[1]), nullptr);
    EXPECT_NE(zeph_cast<HxTriggers>(scene->GetObjects()[2]), nullptr);

    // The model, named after its file, in the world.
    XoGroup* model = app->GetModelGroup();
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), "house.tre");
    EXPECT_EQ(model->GetParent(), scene->GetWorld());

    // The house brings no lights: the default three light the world.
    const struct {
        const char* name;
        lighttype_t type;
        DColor colour;
    } lights[] = {
        {"DefaultFillLight", LIGHT_DIRECTIONAL, DColor(1, 1, 1)},
        {"DefaultKeyLight", LIGHT_DIRECTIONAL, DColor(0.94f, 0.94f, 0.94f)},
        {"DefaultAmbientLight", LIGHT_AMBIENT, DColor(0.2f, 0.2f, 0.2f)},
    };
    XoGroup* world = scene->GetWorld();
    auto* lighting = zeph_cast<XoLightingProperty>(
        world->GetRenderState() ? world->GetRenderState()->FindRenderProperty(&XoLightingProperty::_CD) : nullptr);
    ASSERT_NE(lighting, nullptr) << "the lights light the world";
    EXPECT_EQ(lighting->GetLightCount(), 3);
    for (const auto& expected : lights) {
        SCOPED_TRACE(expected.name);
        auto* light = zeph_cast<XoLight>(world->FindChildByName(expected.name));
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetParent(), world);
        EXPECT_EQ(light->GetType(), expected.type);
        EXPECT_NEAR(light->GetColor().r, expected.colour.r, 1e-6f);
        EXPECT_TRUE(lighting->IsListed(light));
    }

    // The avatar stands on the hall's floor below the first camera, its eye
    // at the camera's 1.7 m.
    HxPuppet* puppet = session.User()->GetPuppet();
    ASSERT_NE(puppet, nullptr);
    EXPECT_EQ(puppet->GetRoot()->GetParent(), world);
    EXPECT_TRUE(Near(puppet->GetWorldTransform().GetPosition(), Vector3(2.6f, 0.0f, 0.5f)))
        << projecttest::Xyz(puppet->GetWorldTransform().GetPosition());
    EXPECT_NEAR(puppet->GetEyeHeight(), 1.7f, 1e-5f);
}

// The group is named after the main model's file, whichever separator
// comes last; the name is what the front ends hear before the load.
TEST_F(OpenProject, TheModelGroupIsNamedAfterTheFile)
{
    const std::string absolute = projecttest::SampleProject() + "/models/house.tre";
    const struct {
        const char* what;
        std::string main_model;
        const char* loading;
        bool loads;
    } cases[] = {
        // The drive means nothing here; the file is found along ModelDir.
        {"both separators", "C:/p\\models\\house.tre", "TEXT LOADING house.tre", true},
        {"a folder with \"/\"", absolute, "TEXT LOADING house.tre", true},
        {"the file alone, found along ModelDir", "house.tre", "TEXT LOADING house.tre", true},
        {"a file without a folder or extension", "nothere", "TEXT LOADING nothere", false},
        {"empty", "", "TEXT LOADING ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hxtest::Session session(ProjectOptions(projecttest::SampleProject(), {{"MainModel", c.main_model}}));
        EXPECT_TRUE(session.Begin()) << "the view opens either way";
        const std::vector<std::string> lines = session.TakeTranscript();
        EXPECT_EQ(Count(lines, "TEXT LOADING"), 1) << Joined(lines);
        EXPECT_TRUE(InOrder(lines, {c.loading})) << Joined(lines);
        EXPECT_EQ(Count(lines, "TEXT SCENELOADED"), c.loads ? 1 : 0);
        if (c.loads) {
            EXPECT_STREQ(App(session)->GetModelGroup()->GetName(), "house.tre");
        }
    }
}

// The model's own global lights light the whole world; a model without any
// (no lighting property, an exclude list, an empty list) gets the default
// three.
TEST_F(OpenProject, TheModelsLightsOrTheDefaultOnes)
{
    worldtest::TempDir folder;
    const char* const kDefault = "DEBUG: Creating default lights, there are no global lights in the loaded scene";
    const struct {
        const char* what;
        int lights;
        bool exclude;
        const char* debug;
        int world_lights;
    } cases[] = {
        {"two lights", 2, false, "DEBUG: Included 2 lights from mainmodel", 2},
        {"an exclude list", 2, true, kDefault, 3},
        {"an empty list", 0, false, kDefault, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoGroup> model = new XoGroup("lit");
        AddFloor(model);
        StrongPtr<XoLightingProperty> lighting = new XoLightingProperty;
        lighting->SetExcludeList(c.exclude);
        for (int i = 0; i < c.lights; ++i) {
            auto* light = new XoLight(("Lamp" + std::to_string(i)).c_str(), model);
            light->SetType(LIGHT_POINT);
            lighting->AttachLight(light);
        }
        model->CreateRenderState()->SetRenderProperty(lighting);
        const std::string file = folder / (std::string("lit") + std::to_string(&c - cases) + ".tre");
        ASSERT_TRUE(SaveAsTopData(model, file));

        hxtest::Session session(ProjectOptions(projecttest::SampleProject(), {{"MainModel", file}}));
        ASSERT_TRUE(session.Begin());
        const std::vector<std::string> lines = session.TakeTranscript();
        EXPECT_TRUE(InOrder(lines, {c.debug})) << Joined(lines);
        XoGroup* world = session.World();
        auto* world_lighting = zeph_cast<XoLightingProperty>(
            world->GetRenderState() ? world->GetRenderState()->FindRenderProperty(&XoLightingProperty::_CD)
                                    : nullptr);
        ASSERT_NE(world_lighting, nullptr);
        EXPECT_EQ(world_lighting->GetLightCount(), c.world_lights);
        EXPECT_EQ(world->FindChildByName("DefaultFillLight") != nullptr, c.world_lights == 3);
        if (c.world_lights == 2) {
            for (const char* name : {"Lamp0", "Lamp1"})
                EXPECT_TRUE(world_lighting->IsListed(zeph_cast<XoLight>(world->FindChildByName(name)))) << name;
        }
    }
}

// Where the avatar stands after the load: on the floor below the first
// camera (depth first: an entity before its children), at the camera
// itself with no floor below it, or where it was without a camera.
TEST_F(OpenProject, TheAvatarAtTheFirstCamera)
{
    worldtest::TempDir folder;
    const struct {
        const char* what;
        bool floor;
        bool cameras;
        bool moved;
        Vector3 stands;
        float eye;
    } cases[] = {
        {"a camera over a floor", true, true, true, Vector3(1, 0, 3), 2.0f},
        {"a camera over nothing", false, true, true, Vector3(1, 2, 3), 0.0f},
        {"no camera", true, false, false, Vector3(), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrongPtr<XoGroup> model = new XoGroup("cams");
        if (c.floor)
            AddFloor(model);
        if (c.cameras) {
            // The first camera depth first is inside the first child.
            auto* inner = new XoGroup("Inner", model);
            inner->MoveTo(1, 0, 0);
            (new XoCamera("Deep", inner))->MoveTo(0, 2, 3);
            (new XoCamera("Later", model))->MoveTo(5, 5, 5);
        }
        const std::string file = folder / (std::string("cams") + std::to_string(&c - cases) + ".tre");
        ASSERT_TRUE(worldtest::Save(model, file));

        // No body to hand over: the eye height is the avatar's own.
        hxtest::Session session(
            ProjectOptions(projecttest::SampleProject(), {{"MainModel", file}, {"PuppetModels", ""}}));
        ASSERT_TRUE(session.CreateUser());
        HxPuppet* puppet = session.User()->GetPuppet();
        ASSERT_NE(puppet, nullptr);
        const Vector3 before = puppet->GetWorldTransform().GetPosition();
        const float eye_before = puppet->GetEyeHeight();
        ASSERT_TRUE(session.Application()->Init());
        const Vector3 after = puppet->GetWorldTransform().GetPosition();
        EXPECT_TRUE(Near(after, c.moved ? c.stands : before)) << projecttest::Xyz(after);
        EXPECT_NEAR(puppet->GetEyeHeight(), c.moved ? c.eye : eye_before, 1e-5f);
        EXPECT_EQ(puppet->GetRoot()->GetParent(), session.World()) << "in the world either way";
    }
}

// A main model that cannot be loaded: the front ends hear of it with a
// flag they may set for one more try; a second failure is announced
// without the flag. The error stays in the log and the application keeps
// its scene with the empty group, so that the view opens and shows it; no
// later frame tries again.
TEST_F(OpenProject, AMissingModelAndTheOneRetry)
{
    // Sets the retry flag, and first puts the model in place when asked to.
    class Retrying : public HxFrontEnd {
    public:
        explicit Retrying(std::string fix) : fix_(std::move(fix)) {}
        void HxAppFailed(bool* retry) override
        {
            calls.push_back(retry ? "flag" : "null");
            if (!retry || !retries)
                return;
            *retry = true;
            if (!fix_.empty())
                std::filesystem::copy_file(projecttest::SampleProject() + "/models/house.tre", fix_);
        }
        std::vector<std::string> calls;
        bool retries = true;

    private:
        std::string fix_;
    };

    worldtest::TempDir folder;
    const struct {
        const char* what;
        bool retries;
        bool fixes;
        std::vector<std::string> heard;
        bool loads;
    } cases[] = {
        {"no front end asks again", false, false, {"flag"}, false},
        {"asked again, still missing", true, false, {"flag", "null"}, false},
        {"asked again, the file came", true, true, {"flag"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder / (std::string("late") + std::to_string(&c - cases) + ".tre");
        StrongPtr<Retrying> front_end = new Retrying(c.fixes ? file : "");
        front_end->retries = c.retries;
        front_end->RegisterWithService();
        {
            hxtest::Session session(ProjectOptions(projecttest::SampleProject(), {{"MainModel", file}}));
            EXPECT_TRUE(session.Begin());
            EXPECT_EQ(front_end->calls, c.heard);
            std::vector<std::string> lines = session.TakeTranscript();
            EXPECT_EQ(Count(lines, "APP_FAILED"), static_cast<int>(c.heard.size())) << Joined(lines);
            EXPECT_EQ(Count(lines, "ERROR: Failed to import: " + file), c.retries && !c.fixes ? 2 : 1)
                << Joined(lines);
            auto* app = App(session);
            if (c.loads) {
                EXPECT_NE(app->GetScene(), nullptr);
                EXPECT_EQ(Count(lines, "TEXT SCENELOADED"), 1);
            } else {
                EXPECT_NE(app->GetScene(), nullptr) << "the view opens on an empty scene";
                EXPECT_EQ(Count(lines, "TEXT SCENELOADED"), 0);
                ASSERT_NE(app->GetModelGroup(), nullptr) << "an empty group keeps frames from loading";
                EXPECT_EQ(app->GetModelGroup()->GetChildCount(), 0);
                session.Run("frames 3");
                EXPECT_EQ(Count(session.TakeTranscript(), "TEXT LOADING"), 0);
            }
        }
        front_end->UnregisterWithService();
    }
}

TEST_F(OpenProject, TheUserIsMadeOnce)
{
    hxtest::Session session(ProjectOptions());
    ASSERT_TRUE(session.Begin());
    EXPECT_EQ(session.Application()->CreateUser(), nullptr);
    EXPECT_EQ(session.Application()->GetUser(), session.User());
}
