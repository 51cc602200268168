// The sample project as the generator writes it: the program is run into
// temporary folders (twice, the files must match byte for byte); its models
// are loaded back with zeph_LoadSceneFile and nothing registered but the
// core's own classes, and checked for the names, tags, track and sizes that
// the avatar, the project application and the selection screen rely on
// (floors and walls through the same downward rays the collision detector
// casts); its images are read by ImageMagick and its sounds by sox, and its
// settings file by HxSettings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/kernel/ZephResources.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/render/XoTexture.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoPointShape.h"
#include "core/scene/XoQuatTrack.h"
#include "core/stream/DFile.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "framework/settings/HxSettings.h"
#include "tools/mksample/Pictures.h"
#include "tools/mksample/Tones.h"

namespace fs = std::filesystem;
using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

bool Generate(const fs::path& folder)
{
    const std::string command =
        std::string("'") + MKSAMPLE_PROGRAM + "' '" + folder.string() + "' '" + SAMPLE_TEXT_DIR + "'";
    return std::system(command.c_str()) == 0;
}

// One project written for the whole program.
const fs::path& Project()
{
    static bitmap_test::TempDir dir;
    static const fs::path project = dir.path() / "sample";
    static const bool written = Generate(project);
    EXPECT_TRUE(written) << "the generator failed";
    return project;
}

std::vector<std::string> FileList(const fs::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The model file's tree: the file's top-level objects under a group of
// their own.
StrongPtr<XoGroup> Load(const std::string& file)
{
    StrongPtr<XoGroup> target = new XoGroup(file.c_str());
    EXPECT_TRUE(zeph_LoadSceneFile(target, (Project() / "models" / file).c_str(), 1.0f, false)) << file;
    target->UpdateTreeWorldSpace();
    return target;
}

void Walk(XoEntity* entity, const std::function<void(XoEntity*)>& visit)
{
    visit(entity);
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            Walk(group->GetChildNo(i), visit);
}

// The name=value texts of the entity's custom properties, in order.
std::vector<std::string> Tags(XoEntity* entity)
{
    std::vector<std::string> tags;
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        DProperty* p = entity->GetPropertyNo(i);
        if (p->GetType() == PT_CUSTOM)
            tags.emplace_back(p->GetNameValue().c_str());
    }
    return tags;
}

// The height at which a ray straight down from the point meets the
// entity's triangles, as the collision detector tests a floor node (a shape
// over the geometry's own triangles, in its world transform); NaN for a miss.
float DownHit(XoEntity* entity, const Vector3& from)
{
    auto* geometry = zeph_cast<XoGeometry>(entity);
    if (!geometry)
        return NAN;
    StrongPtr<XoGeometryShape> shape = new XoGeometryShape(geometry);
    float t = 0;
    if (shape->CheckWithRay(Line3(from, Vector3(0, -1, 0)), t, &entity->GetWorldTransform()) != 3)
        return NAN;
    return from.y - t;
}

std::string TextureOf(XoRenderState* state)
{
    for (int32_t i = 0; state && i < state->GetCount(); ++i)
        if (auto* textures = zeph_cast<XoTextureProperty>(state->GetPropertyNo(i)))
            if (TexStage_t* stage = textures->GetTextureStageNo(0); stage && stage->texture)
                return stage->texture->GetFilename();
    return "";
}

XoMaterialProperty* MaterialOf(XoRenderState* state)
{
    for (int32_t i = 0; state && i < state->GetCount(); ++i)
        if (auto* material = zeph_cast<XoMaterialProperty>(state->GetPropertyNo(i)))
            return material;
    return nullptr;
}

// Runs a command and gives what it printed.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

} // namespace

TEST(SampleProject, EveryRunWritesTheSameFiles)
{
    const std::vector<std::string> expected = {
        "CustomSettings.set",  "guidelines/rooms.gl",  "maps/plan.bmp",        "maps/plan.bmp.dat",
        "models/CloakRoom.tre", "models/house.tre",    "models/man.tre",       "models/oddman.tre",
        "models/skinman.tre",  "osk/osk_btn_hide.tga", "osk/osk_btn_show.tga", "osk/osk_hide_gline.tga",
        "osk/osk_hide_map.tga", "osk/osk_image.tga",   "osk/osk_image.xml",    "osk/osk_lamp_off.tga",
        "osk/osk_lamp_on.tga", "osk/osk_show_gline.tga", "osk/osk_show_map.tga",
        "project.sql",         "session_logon.txt",    "sounds/pick.wav",      "sounds/wrong.wav",
        "textures/ShadowFont128.tga", "textures/beam.bmp", "textures/blue-coat.tga", "textures/carpet.bmp",
        "textures/checker.tga", "textures/door.bmp",   "textures/oak.bmp",     "textures/planks.bmp",
        "textures/plaster.bmp", "textures/red-coat.tga", "textures/sand.bmp",  "textures/stone.bmp",
        "textures/tiles.bmp",  "textures/wallpaper.bmp", "ui/ViewFlv.html",    "ui/ViewImage.html",
        "ui/ViewSwf.html",     "ui/Waiting.html",     "ui/door.html",          "ui/guideline.html"};
    EXPECT_EQ(FileList(Project()), expected);

    bitmap_test::TempDir again;
    ASSERT_TRUE(Generate(again.path()));
    ASSERT_EQ(FileList(again.path()), expected);
    for (const std::string& file : expected)
        EXPECT_EQ(bitmap_test::ReadBytes((Project() / file).string()), bitmap_test::ReadBytes(again / file)) << file;
}

// Where the avatar's floor test, looking down from a point, lands: floors at
// their heights, steps 0.3 m apart (climbable: at most 0.5), the 0.51 m step
// and the 0.6 m ledge beyond that limit, the beam found by the probe 0.3 m
// above an eye of 1.7 m but not from the eye itself, and walls found from a
// point inside them below the eye, on either floor.
TEST(SampleProject, FloorsAndWallsWhereTheAvatarLooksForThem)
{
    StrongPtr<XoGroup> house = Load("house.tre");
    const struct {
        const char* entity;
        Vector3 from;
        float height; // NaN: no hit
    } cases[] = {
        {"Floor_Hall", {2, 1.7f, 6}, 0},
        {"Floor_Living", {8, 1.7f, 2}, 0},
        {"Step01", {0.6f, 1.7f, 2.15f}, 0.3f},
        {"Step02", {0.6f, 2.0f, 2.45f}, 0.6f},
        {"Step05", {0.6f, 2.9f, 3.35f}, 1.5f},
        {"Step09", {0.6f, 4.1f, 4.55f}, 2.7f},
        {"Floor_Landing", {0.6f, 4.4f, 4.85f}, 3.0f},
        {"Floor_Landing", {2, 4.7f, 1}, 3.0f},
        {"Floor_Landing", {0.6f, 4.7f, 3.0f}, NAN},
        {"Floor_Bedroom", {8, 4.7f, 4}, 3.0f},
        {"HighStep", {5.5f, 1.7f, 6.9f}, 0.51f},
        {"LedgeStep", {10, 1.7f, 1.2f}, 0.3f},
        {"Ledge", {11, 2.0f, 1.2f}, 0.6f},
        {"QuickSand", {9.8f, 1.7f, 5.8f}, 0.01f},
        {"Podium", {10, 1.7f, 3.4f}, 0.2f},
        {"Beam", {7, 2.0f, 4}, 1.95f},
        {"Beam", {7, 1.7f, 4}, NAN},
        {"Wall_Hall_Living_South", {4, 1.7f, 1.5f}, 1.0f},
        {"Wall_Hall_Living_North", {4, 1.7f, 6}, 1.0f},
        {"Wall_Landing_Bedroom_South", {4, 4.7f, 3}, 4.0f},
        {"Wall_West", {-0.1f, 1.7f, 4}, 1.0f},
        {"Wall_West", {-0.1f, 3.2f, 4}, 1.0f},
        {"Wall_West", {-0.1f, 4.7f, 4}, 4.0f},
        {"Wall_East", {12.1f, 2.3f, 1.2f}, 1.0f},
        {"Wall_South", {6, 1.7f, -0.1f}, 1.0f},
        {"Wall_North", {6, 4.7f, 8.1f}, 4.0f},
        // The doorways are open: nothing of the wall below the eye there.
        {"Wall_Hall_Living_South", {4, 1.7f, 3.5f}, NAN},
        {"Lintel_Door", {4, 1.7f, 3.5f}, NAN},
        {"Wall_Landing_Bedroom_North", {4, 4.7f, 6.5f}, NAN},
    };
    for (const auto& c : cases) {
        XoEntity* entity = house->FindChildByName(c.entity);
        ASSERT_NE(entity, nullptr) << c.entity;
        const float y = DownHit(entity, c.from);
        if (std::isnan(c.height))
            EXPECT_TRUE(std::isnan(y)) << c.entity << " hit at " << y;
        else
            EXPECT_NEAR(y, c.height, 1e-4f) << c.entity;
    }
}

// The guideline the project database names, as the viewer's player reads
// it: a frame count and that many frames of 14 floats. It starts where the
// start camera stands, moves the eye in small steps at its height over the
// ground floor's floors, keeps an upright rotation, and goes from the hall
// into the living room through the doorway (x 4, z 3 to 4), not a wall.
TEST(SampleProject, TheGuidelineWalksFromTheHallThroughTheDoorway)
{
    const std::vector<unsigned char> bytes = bitmap_test::ReadBytes((Project() / "guidelines" / "rooms.gl").string());
    ASSERT_GE(bytes.size(), 4u);
    uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | static_cast<uint8_t>(bytes[i]);
    ASSERT_GT(count, 100u);
    ASSERT_EQ(bytes.size(), 4 + 56 * static_cast<size_t>(count));
    const auto frame = [&](uint32_t n) {
        std::vector<float> values(14);
        std::memcpy(values.data(), bytes.data() + 4 + 56 * n, 56);
        return values;
    };
    StrongPtr<XoGroup> house = Load("house.tre");
    XoEntity* camera = house->FindChildByName("Cam_Hall");
    ASSERT_NE(camera, nullptr);
    const Vector3 start = camera->GetWorldPosition();
    const std::vector<float> first = frame(0);
    EXPECT_NEAR(first[0], start.x, 1e-4f);
    EXPECT_NEAR(first[1], start.y, 1e-4f);
    EXPECT_NEAR(first[2], start.z, 1e-4f);
    XoEntity* floors[] = {house->FindChildByName("Floor_Hall"), house->FindChildByName("Floor_Living")};
    std::vector<float> last = first;
    bool living = false;
    for (uint32_t n = 0; n < count; ++n) {
        const std::vector<float> f = frame(n);
        SCOPED_TRACE("frame " + std::to_string(n));
        const Vector3 eye(f[0], f[1], f[2]);
        EXPECT_FLOAT_EQ(eye.y, 1.7f);
        const bool onFloor = DownHit(floors[0], eye) == 0.0f || DownHit(floors[1], eye) == 0.0f;
        EXPECT_TRUE(onFloor) << eye.x << "," << eye.z;
        EXPECT_LE(std::hypot(eye.x - last[0], eye.z - last[2]), 0.05f);
        if ((last[0] < 4.0f) != (eye.x < 4.0f)) {
            EXPECT_TRUE(eye.z > 3.2f && eye.z < 3.8f) << "crossed the wall at z " << eye.z;
        }
        living = living || eye.x > 5.0f;
        // Rows of a rotation about the vertical: unit, at right angles.
        const Vector3 rows[3] = {{f[3], f[4], f[5]}, {f[6], f[7], f[8]}, {f[9], f[10], f[11]}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rows[i].Length(), 1.0f, 1e-4f);
            EXPECT_NEAR(rows[i] ^ rows[(i + 1) % 3], 0.0f, 1e-4f);
        }
        EXPECT_FLOAT_EQ(rows[1].y, 1.0f) << "upright";
        if (::testing::Test::HasFailure())
            return;
        last = f;
    }
    EXPECT_TRUE(living) << "the walk reaches the living room";
}

TEST(SampleProject, TagsOfFloorsWallsAndTheDoor)
{
    StrongPtr<XoGroup> house = Load("house.tre");
    const auto floor = [](const char* level, const char* area, const char* floor_tag = "HxIsFloor") {
        return std::vector<std::string>{floor_tag, "HxTrigger collide updateText Building B1",
                                        std::string("HxTrigger collide updateText Level ") + level,
                                        std::string("HxTrigger collide updateText Area ") + area,
                                        "HxTrigger collide loadPlan plan.bmp"};
    };
    std::vector<std::string> quicksand = floor("L1", "Living");
    quicksand.push_back("QuickSand=1");
    std::vector<std::string> podium = floor("L1", "Living");
    podium.push_back("HxKeepHeight");
    std::vector<std::string> hall = floor("L1", "Hall");
    hall.push_back("HxTrigger uncollide frontend LEFT Hall");
    const struct {
        const char* entity;
        std::vector<std::string> tags;
    } cases[] = {
        {"Floor_Hall", hall},
        {"Floor_Living", floor("L1", "Living")},
        {"Step01", floor("L1", "Stairs")},
        {"Step09", floor("L1", "Stairs")},
        {"HighStep", floor("L1", "Living")},
        {"LedgeStep", floor("L1", "Living")},
        {"Ledge", floor("L1", "Living")},
        {"QuickSand", quicksand},
        {"Podium", podium},
        {"Floor_Landing", floor("L2", "Landing")},
        {"Floor_Bedroom", floor("L2", "Bedroom", "HxIsFloor=1800")},
        {"Beam", {"HxIsObstruction"}},
        {"Wall_West", {"HxIsObstruction"}},
        {"Wall_East", {"HxIsObstruction"}},
        {"Wall_South", {"HxIsObstruction"}},
        {"Wall_North", {"HxIsObstruction"}},
        {"Wall_Hall_Living_South", {"HxIsObstruction"}},
        {"Wall_Hall_Living_North", {"HxIsObstruction"}},
        {"Wall_Landing_Bedroom_South", {"HxIsObstruction"}},
        {"Wall_Landing_Bedroom_North", {"HxIsObstruction"}},
        {"Door", {"HxTrigger select togglekf ."}},
        {"Lintel_Door", {}},
        {"Ceiling_Ground", {}},
        {"Cam_Hall", {}},
    };
    std::set<std::string> named;
    for (const auto& c : cases) {
        XoEntity* entity = house->FindChildByName(c.entity);
        ASSERT_NE(entity, nullptr) << c.entity;
        EXPECT_EQ(Tags(entity), c.tags) << c.entity;
        named.insert(c.entity);
    }
    // Every step is a floor of the stairs; no other entity carries a tag.
    Walk(house, [&](XoEntity* e) {
        const std::string name = e->GetName() ? e->GetName() : "";
        if (name.rfind("Step0", 0) == 0) {
            EXPECT_EQ(Tags(e), floor("L1", "Stairs")) << name;
        } else if (named.count(name) == 0) {
            EXPECT_TRUE(Tags(e).empty()) << name;
        }
    });
}

// The door turns about its hinge by a quarter turn in 1.5 s, into the
// living room, when its key-frame controller runs; its select trigger runs
// the controller back and forth.
TEST(SampleProject, TheDoorOpensIntoTheLivingRoom)
{
    StrongPtr<XoGroup> house = Load("house.tre");
    auto* door = zeph_cast<XoGeometry>(house->FindChildByName("Door"));
    ASSERT_NE(door, nullptr);
    auto* keys = zeph_cast<XoKeyFrameController>(door->GetController());
    ASSERT_NE(keys, nullptr);
    XoQuatTrack* swing = keys->GetRotationTrack();
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(keys->GetPositionTrack(), nullptr) << "the door stays on its hinge";
    ASSERT_EQ(swing->GetKeyCount(), 2);

    const Vector3 hinge = door->GetWorldPosition();
    EXPECT_NEAR((hinge - Vector3(4, 0, 3)).Length(), 0, 1e-5f);
    const Vector3 edge(0, 1, 0.98f); // the leaf's free edge, in the door's space
    for (const auto& [time, expected] : {std::pair{0, Vector3(4, 1, 3.98f)}, std::pair{1500, Vector3(4.98f, 1, 3)}}) {
        zephTypes::DTransform pose = door->GetTransform();
        pose.SetQuat(swing->_Interpolate(time, swing->FindKeyFast(time, 0)));
        EXPECT_NEAR((pose.TransformPoint(edge) - expected).Length(), 0, 1e-4f) << "at " << time << " ms";
    }
}

// The avatar starts at the first camera: 1.7 m above the floor below it.
// The house brings no lights: the application adds its default lights.
TEST(SampleProject, TheFirstCameraAndNoLights)
{
    StrongPtr<XoGroup> house = Load("house.tre");
    std::vector<XoCamera*> cameras;
    int lights = 0;
    Walk(house, [&](XoEntity* e) {
        if (auto* camera = zeph_cast<XoCamera>(e))
            cameras.push_back(camera);
        if (zeph_cast<XoLight>(e))
            ++lights;
    });
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_STREQ(cameras[0]->GetName(), "Cam_Hall");
    const Vector3 eye = cameras[0]->GetWorldPosition();
    EXPECT_NEAR(DownHit(house->FindChildByName("Floor_Hall"), eye), 0, 1e-5f);
    EXPECT_NEAR(eye.y, 1.7f, 1e-5f);
    EXPECT_EQ(lights, 0);
    ASSERT_EQ(house->GetChildCount(), 1);
    EXPECT_STREQ(house->GetChildNo(0)->GetName(), "house");
}

// Every texture a model names is a file of textures/, every file there is
// used (checker.tga is the host's default texture, blue-coat.tga the coat's
// second skin and ShadowFont128.tga the HUD's font), and every surface of
// the house is textured.
TEST(SampleProject, TexturesNamedByTheModelsAreThere)
{
    std::set<std::string> named;
    for (const char* model : {"house.tre", "CloakRoom.tre", "man.tre", "oddman.tre", "skinman.tre"}) {
        StrongPtr<XoGroup> tree = Load(model);
        Walk(tree, [&](XoEntity* e) {
            std::vector<XoRenderState*> states = {e->GetRenderState()};
            if (auto* parts = zeph_cast<XoMultiMtlGeometry>(e))
                for (int32_t i = 0; i < parts->GetRenderStateCount(); ++i)
                    states.push_back(parts->GetRenderStateNo(i));
            for (XoRenderState* state : states)
                if (const std::string file = TextureOf(state); !file.empty())
                    named.insert(file);
            if (std::string(model) == "house.tre" && zeph_cast<XoGeometry>(e)) {
                EXPECT_NE(TextureOf(e->GetRenderState()), "") << e->GetName();
            }
        });
    }
    named.insert("checker.tga");
    named.insert("blue-coat.tga");
    named.insert("ShadowFont128.tga");
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(Project() / "textures"))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(named, files);
}

// man.tre: frames man_L1 to man_L8 at the file's top level, the first
// marked with the rest frame 3; every frame has the same vertex layout (so
// the avatar can blend them), its feet 1.7 m below the origin (the eye), and
// shows its own colour from every side.
TEST(SampleProject, WalkCycleBody)
{
    StrongPtr<XoGroup> body = Load("man.tre");
    ASSERT_EQ(body->GetChildCount(), 8);
    EXPECT_EQ(Tags(body->GetChildNo(0)), std::vector<std::string>{"HxPuppet=3"});
    std::set<uint32_t> colours;
    int32_t vertices = -1, indices = -1;
    for (int32_t f = 1; f <= 8; ++f) {
        auto* frame = zeph_cast<XoGeometry>(body->GetChildNo(f - 1));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(std::string(frame->GetName()), "man_L" + std::to_string(f));
        if (f > 1) {
            EXPECT_TRUE(Tags(frame).empty());
        }
        EXPECT_EQ(frame->GetRenderState(), nullptr) << "the vertex colours show";
        ASSERT_EQ(frame->GetVertexDataCount(), 1);
        XoVertexData* data = frame->GetVertexDataNo(0);
        if (vertices < 0) {
            vertices = data->GetVertexCount();
            indices = data->GetIndexCount();
        }
        EXPECT_EQ(data->GetVertexCount(), vertices);
        EXPECT_EQ(data->GetIndexCount(), indices);
        EXPECT_NEAR(data->CalculateBounds()->min.y, -1.7f, 1e-5f);
        ASSERT_NE(data->GetColors(), nullptr);

        // The torso seen from the front, the back and a side shows one colour.
        std::set<uint32_t> seen;
        for (const Line3& ray : {Line3(Vector3(2, -0.6f, 0), Vector3(-1, 0, 0)), Line3(Vector3(-2, -0.6f, 0.05f), Vector3(1, 0, 0)),
                                 Line3(Vector3(0.05f, -0.93f, 2), Vector3(0, 0, -1))}) {
            float t = 0;
            int32_t triangle[3];
            ASSERT_EQ(DTreePicker::CheckWithRay(data, ray, t, nullptr, triangle), 3) << "frame " << f;
            seen.insert(zephTypes::Color32(zephTypes::DColor(data->GetColors()[triangle[0]].r,
                                                             data->GetColors()[triangle[0]].g,
                                                             data->GetColors()[triangle[0]].b)));
        }
        EXPECT_EQ(seen.size(), 1u) << "frame " << f;
        colours.insert(*seen.begin());
    }
    EXPECT_EQ(colours.size(), 8u) << "each frame its own colour";

    // The avatar turns its body by -pi/2 about the vertical: the frames'
    // walking direction +x then runs along the view of azimuth 0.
    zephTypes::DTransform turn;
    turn.SetEuler(-1.5707964f, 0, 0);
    const zephTypes::DTransform view;
    EXPECT_NEAR((turn.TransformPoint(Vector3(1, 0, 0)) - view.GetDirection()).Length(), 0, 1e-5f);
}

// oddman.tre: four frames, rest frame 1, the third with a part more (its
// vertex and index counts differ from the others').
TEST(SampleProject, BodyWithMismatchedFrames)
{
    StrongPtr<XoGroup> body = Load("oddman.tre");
    ASSERT_EQ(body->GetChildCount(), 4);
    EXPECT_EQ(Tags(body->GetChildNo(0)), std::vector<std::string>{"HxPuppet=1"});
    std::vector<int32_t> indices;
    for (int32_t f = 1; f <= 4; ++f) {
        auto* frame = zeph_cast<XoGeometry>(body->GetChildNo(f - 1));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(std::string(frame->GetName()), "oddman_L" + std::to_string(f));
        ASSERT_EQ(frame->GetVertexDataCount(), 1);
        indices.push_back(frame->GetVertexDataNo(0)->GetIndexCount());
    }
    EXPECT_EQ(indices[0], indices[1]);
    EXPECT_EQ(indices[0], indices[3]);
    EXPECT_GT(indices[2], indices[0]);
}

// skinman.tre: one skinned geometry offering the skins red and blue, its
// coat textured "red-coat.tga"; legs on bones whose tracks swing them over
// one walk cycle of 1000 ms, standing straight at 0.
TEST(SampleProject, SkinnedBody)
{
    StrongPtr<XoGroup> tree = Load("skinman.tre");
    ASSERT_EQ(tree->GetChildCount(), 1);
    auto* body = zeph_cast<XoSkinnedGeometry>(tree->GetChildNo(0));
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetName(), "skinman");
    EXPECT_EQ(Tags(body), std::vector<std::string>{"HxPuppetSkins=red;blue"});
    ASSERT_EQ(body->GetVertexDataCount(), 3);
    EXPECT_EQ(TextureOf(body->GetRenderStateNo(0)), "red-coat.tga");
    EXPECT_EQ(TextureOf(body->GetRenderStateNo(1)), "");
    XoSkinData* skin = body->GetSkinData();
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetBoneCount(), 5);
    EXPECT_STREQ(skin->GetBoneNo(1)->name.c_str(), "LeftLeg");
    ASSERT_NE(skin->GetBoneNo(1)->rotation, nullptr);
    EXPECT_EQ(skin->GetBoneNo(1)->rotation->GetKeyCount(), 9) << "one cycle, a key every 125 ms";

    ASSERT_NE(skin->GetBoneNo(0)->position, nullptr) << "the hips sink as the legs part";

    // The pose at a time: the lowest point, and how far the trousers reach
    // forward (+x, the walking direction).
    const auto pose = [&](int32_t ms, float& lowest, float& reach) {
        body->SetTime(ms);
        body->UpdateBones();
        body->UpdateCurrentDatas();
        lowest = 0;
        for (int32_t i = 0; i < body->GetVertexDataCount(); ++i)
            if (XoVertexData* posed = body->GetCurrentData(i))
                lowest = std::min(lowest, posed->CalculateBounds()->min.y);
        reach = body->GetCurrentData(2)->CalculateBounds()->max.x;
    };
    for (int32_t ms = 0; ms <= 1000; ms += 125) {
        float lowest = 0, reach = 0;
        pose(ms, lowest, reach);
        EXPECT_NEAR(lowest, -1.7f, 1e-4f) << "the feet on the ground at " << ms << " ms";
        if (ms % 500 == 0) {
            EXPECT_LT(reach, 0.1f) << "legs together at " << ms << " ms";
        } else if (ms % 250 == 0) {
            EXPECT_GT(reach, 0.4f) << "a leg forward at " << ms << " ms";
        }
    }
}

// CloakRoom.tre: every node the selection screen looks up by name.
TEST(SampleProject, CloakRoom)
{
    StrongPtr<XoGroup> tree = Load("CloakRoom.tre");
    XoEntity* room = tree->FindChildByName("CloakRoom");
    ASSERT_NE(room, nullptr);
    for (const char* name : {"Box01", "Plane01", "NEXT_KEY", "PREV_KEY", "SELECT_KEY"})
        EXPECT_NE(zeph_cast<XoGeometry>(room->FindChildByName(name)), nullptr) << name;
    EXPECT_NE(zeph_cast<XoCamera>(room->FindChildByName("Camera01")), nullptr);
    auto* lamp = zeph_cast<XoLight>(room->FindChildByName("Omni02"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetType(), LIGHT_POINT);

    XoEntity* marker = room->FindChildByName("puppet");
    ASSERT_NE(marker, nullptr);
    EXPECT_NE(MaterialOf(marker->GetRenderState()), nullptr) << "pushed onto the models";

    // Each button has a material of its own.
    std::set<XoMaterialProperty*> materials;
    for (const char* name : {"NEXT_KEY", "PREV_KEY", "SELECT_KEY"})
        materials.insert(MaterialOf(room->FindChildByName(name)->GetRenderState()));
    EXPECT_EQ(materials.size(), 3u);
    EXPECT_EQ(materials.count(nullptr), 0u);

    auto* bar = zeph_cast<XoGroup>(room->FindChildByName("PROGRESS_BAR"));
    ASSERT_NE(bar, nullptr);
    XoEntity* full = bar->FindChildByName("pb1");
    XoEntity* empty = bar->FindChildByName("pb10");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(full->IsHidden());
    EXPECT_TRUE(empty->IsHidden());
    EXPECT_NE(full->GetRenderState(), empty->GetRenderState());
    for (int i = 1; i <= 10; ++i) {
        XoEntity* segment = bar->FindChildByName(("p" + std::to_string(i)).c_str());
        ASSERT_NE(segment, nullptr) << i;
        EXPECT_FALSE(segment->IsHidden());
        EXPECT_EQ(segment->GetRenderState(), empty->GetRenderState()) << "p" << i << " starts empty";
    }
}

// The selection screen asks the scene cache for "CloakRoom" without an
// extension, along the project's model folder.
TEST(SampleProject, TheRoomIsFoundByItsBareName)
{
    zeph_SetScenePath((Project() / "models").c_str());
    StrongPtr<XoGroup> target = new XoGroup;
    EXPECT_TRUE(zeph_LoadScene(target, "CloakRoom", 1.0f, false));
    EXPECT_NE(target->FindChildByName("Camera01"), nullptr);
    zeph_SetScenePath(nullptr);
}

TEST(SampleProject, SettingsReadBack)
{
    bitmap_test::TempDir registry;
    setenv("ZEPH_REGISTRY_ROOT", registry.path().c_str(), 1);
    std::string folder = Project().string() + "/";
    HxSettings settings;
    ASSERT_TRUE(settings.Read(folder.c_str()));
    unsetenv("ZEPH_REGISTRY_ROOT");

    std::replace(folder.begin(), folder.end(), '/', '\\');
    const auto value = [&](const char* name) {
        const char* v = settings.GetVariable(name);
        return std::string(v ? v : "(none)");
    };
    EXPECT_EQ(value("MainModel"), "house.tre");
    EXPECT_EQ(value("ModelDir"), folder + "models\\");
    EXPECT_EQ(value("TextureDir"), folder + "textures\\");
    EXPECT_EQ(value("SoundDir"), folder + "sounds\\");
    EXPECT_EQ(value("PuppetModels"), "man.tre;skinman.tre");
    EXPECT_EQ(value("PuppetSelected"), "0");
    EXPECT_EQ(value("MapDir"), folder + "maps\\");
    EXPECT_EQ(value("Modules"), "HxPuppetSelection2 HxOnScreenBall w9_FloorMap HxDebugHUD HxImageSaver Sys_PrintScreenKey");
    EXPECT_EQ(value("Plugins"), "Audex HxFeatures");

    // The files the Parts name are where the folders say, as the toolkit's
    // file layer resolves the project's "\" paths.
    const struct {
        const char* folder;
        const char* file;
    } files[] = {{"ModelDir", "house.tre"},  {"ModelDir", "man.tre"},      {"ModelDir", "skinman.tre"},
                 {"ModelDir", "CloakRoom.tre"}, {"TextureDir", "checker.tga"}, {"SoundDir", "pick.wav"},
                 {"SoundDir", "wrong.wav"},
                 {"MapDir", "plan.bmp"},      {"MapDir", "plan.bmp.dat"}};
    for (const auto& f : files) {
        DFile file;
        EXPECT_TRUE(file.Open((value(f.folder) + f.file).c_str(), false)) << f.file;
    }
}

// The images as ImageMagick reads them: the generator's pixels exactly.
TEST(SampleProject, ImagesAsImageMagickReadsThem)
{
    if (!bitmap_test::HaveConvert())
        GTEST_SKIP() << "no ImageMagick";
    bitmap_test::TempDir scratch;
    for (const std::string& name : mksample::PictureNames()) {
        const std::string pam = scratch / (name + ".pam");
        ASSERT_TRUE(bitmap_test::Convert((Project() / "textures" / name).string() + " -auto-orient -depth 8 -type TrueColor pam:" + pam))
            << name;
        std::unique_ptr<zephTypes::DBitmap> read = bitmap_test::ReadPam(pam);
        std::unique_ptr<zephTypes::DBitmap> made = mksample::MakePicture(name);
        ASSERT_NE(read, nullptr) << name;
        ASSERT_EQ(read->GetWidth(), made->GetWidth()) << name;
        ASSERT_EQ(read->GetHeight(), made->GetHeight()) << name;
        int wrong = 0;
        for (int32_t y = 0; y < made->GetHeight(); ++y)
            for (int32_t x = 0; x < made->GetWidth(); ++x)
                wrong += (read->GetPixel(x, y).argb & 0xFFFFFFu) != (made->GetPixel(x, y).argb & 0xFFFFFFu);
        EXPECT_EQ(wrong, 0) << name;
    }
}

// The HUD's font as ImageMagick reads it: 128 x 128 with alpha, the glyphs
// in their cells down the columns (code c in column (c - 32) / 10, row
// (c - 32) % 10), white over a dark shadow, the space and the cell of the
// code 127 empty, nothing drawn across a cell's border.
TEST(SampleProject, TheHudFontAsImageMagickReadsIt)
{
    if (!bitmap_test::HaveConvert())
        GTEST_SKIP() << "no ImageMagick";
    bitmap_test::TempDir scratch;
    const std::string font = (Project() / "textures" / "ShadowFont128.tga").string();
    const std::string format = Output("identify -format '%w %h %A' '" + font + "'");
    EXPECT_TRUE(format == "128 128 True" || format == "128 128 Blend") << format << ": no alpha";
    const std::string pam = scratch / "font.pam";
    ASSERT_TRUE(bitmap_test::Convert(font + " -auto-orient -depth 8 -type TrueColorAlpha pam:" + pam));
    std::unique_ptr<zephTypes::DBitmap> read = bitmap_test::ReadPam(pam);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetWidth(), 128);
    // Opaque white and dark pixels in a cell.
    const auto cell = [&](int code, int& white, int& dark) {
        const int k = code - 32, x0 = (k / 10) * 12, y0 = (k % 10) * 12;
        white = dark = 0;
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = x0; x < x0 + 12; ++x) {
                const zephTypes::Color32 c = read->GetPixel(x, y);
                if (c.A() > 200 && c.R() > 220 && c.G() > 220 && c.B() > 220)
                    ++white;
                else if (c.A() > 100 && c.R() < 60)
                    ++dark;
            }
    };
    for (int code : {'A', 'W', 'g', '0', '9', '?', '#'}) {
        int white = 0, dark = 0;
        cell(code, white, dark);
        EXPECT_GT(white, 3) << static_cast<char>(code);
        EXPECT_GT(dark, 3) << static_cast<char>(code);
    }
    for (int code : {32, 127}) {
        int white = 0, dark = 0;
        cell(code, white, dark);
        EXPECT_EQ(white + dark, 0) << code;
    }
    // The tenth row and column of cells end at 120: beyond is empty.
    for (int y = 0; y < 128; ++y)
        for (int x = 120; x < 128; ++x)
            ASSERT_EQ(read->GetPixel(x, y).A(), 0) << x << "," << y;
    // "A" is wider than "i": the glyphs are proportional.
    const auto width = [&](int code) {
        const int k = code - 32, x0 = (k / 10) * 12, y0 = (k % 10) * 12;
        int left = 12, right = -1;
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = 0; x < 12; ++x)
                if (read->GetPixel(x0 + x, y).A() >= 50) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    };
    EXPECT_GT(width('W'), width('i') + 3);
}

// The sounds as sox reads them: 16-bit mono at 22,050 Hz, the samples made.
TEST(SampleProject, SoundsAsSoxReadsThem)
{
    if (!Have("sox"))
        GTEST_SKIP() << "no sox";
    for (const char* name : {"pick.wav", "wrong.wav"}) {
        const std::string file = (Project() / "sounds" / name).string();
        EXPECT_EQ(Output("soxi -r '" + file + "'"), "22050\n") << name;
        EXPECT_EQ(Output("soxi -c '" + file + "'"), "1\n") << name;
        EXPECT_EQ(Output("soxi -b '" + file + "'"), "16\n") << name;
        const std::string raw = Output("sox '" + file + "' -t raw -e signed -b 16 -L -");
        const std::vector<int16_t> made = mksample::MakeTone(name);
        ASSERT_EQ(raw.size(), made.size() * 2) << name;
        EXPECT_EQ(std::memcmp(raw.data(), made.data(), raw.size()), 0) << name;
    }
    EXPECT_LT(mksample::MakeTone("pick.wav").size(), mksample::MakeTone("wrong.wav").size());
}
