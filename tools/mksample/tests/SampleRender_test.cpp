// The build's sample project drawn by the OpenGL device on a private Xvfb
// (plugins/opengl/tests/with-xvfb.sh), with the image plug-in reading its
// textures from the project's texture folder and the three default lights
// the project application adds to a model without lights. Pictures are kept
// in build/screenshots/: sample_house.png (the view from the first camera:
// the hall, the stairs and the door), sample_living.png (the living room:
// the beam, the ledge, the high step and the sand) and sample_bodies.png
// (the eight frames of the walk-cycle body and the skinned body at rest and
// in stride).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/kernel/XoRenderServices.h"
#include "core/object/SmartRegistry.h"
#include "core/render/Xo3DText.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoLight.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/KeepMapped.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "platform/MessageBox.h"

namespace fs = std::filesystem;
using zephTypes::Color32;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

constexpr uint32_t kBackground = 0x203040u;

bitmap_test::TempDir& Folder()
{
    static bitmap_test::TempDir dir;
    return dir;
}

const fs::path kSample = ZEPH_SAMPLE_DIR;

// The core with its log captured, its settings file in a folder of its
// own, the two plug-ins loaded by name and the project's texture folder.
class Environment : public zeph::testing::CoreEnvironment {
public:
    Environment() : zeph::testing::CoreEnvironment(zeph::testing::Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        std::ofstream(Folder() / "zeph.ini") << "[XoOpenGLRenderer]\nWidth=800\nHeight=600\n";
        DSmartRegistry::SetDefaultKey((Folder() / "zeph.ini").c_str());
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-xvfb.sh";
        ASSERT_NE(zeph_LoadPlugIn("zephIO"), nullptr);
        ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr);
        auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD));
        ASSERT_NE(textures, nullptr);
        textures->SetTexturePath((kSample / "textures").c_str());
    }
    void TearDown() override
    {
        zeph::testing::KeepMesaMapped();
        zeph::testing::CoreEnvironment::TearDown();
        DSmartRegistry::SetDefaultKey(nullptr);
    }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// The lights the project application gives a model that brings none.
void AddDefaultLights(XoGroup* world)
{
    auto* fill = new XoLight("DefaultFillLight", world);
    fill->SetType(LIGHT_DIRECTIONAL);
    fill->SetDirection(Vector3(0.9f, -1.5f, 1.0f));
    auto* key = new XoLight("DefaultKeyLight", world);
    key->SetType(LIGHT_DIRECTIONAL);
    key->SetDirection(Vector3(-0.9f, 1.5f, -1.0f));
    key->SetColor(DColor(0.94f, 0.94f, 0.94f));
    key->SetSpecularColor(DColor(0, 0, 0));
    auto* ambient = new XoLight("DefaultAmbientLight", world);
    ambient->SetType(LIGHT_AMBIENT);
    ambient->SetColor(DColor(0.2f, 0.2f, 0.2f));
    ambient->SetSpecularColor(DColor(0, 0, 0));
    for (XoLight* light : {fill, key, ambient})
        light->IncludeObject(world);
}

StrongPtr<XoGroup> LoadModel(const char* file)
{
    StrongPtr<XoGroup> group = new XoGroup(file);
    EXPECT_TRUE(zeph_LoadSceneFile(group, (kSample / "models" / file).c_str(), 1.0f, false)) << file;
    return group;
}

// One frame of the world seen by the camera, kept as
// build/screenshots/<name>.png.
std::unique_ptr<zephTypes::DBitmap> Picture(XoGroup* world, XoCamera* camera, const std::string& name)
{
    world->UpdateTreeWorldSpace();
    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    spectator->SetCamera(camera);
    spectator->GetViewport().SetBackgroundColor(Color32(0xFF000000u | kBackground));
    EXPECT_TRUE(spectator->RegisterWithService());
    {
        zeph::platform::MessageBoxCapture boxes;
        EXPECT_TRUE(spectator->Enable());
    }
    zeph_DoFrame();
    XoRenderTarget* device = spectator->GetVideoDevice();
    std::unique_ptr<zephTypes::DBitmap> picture = device ? device->GrabBitmapFull() : nullptr;
    spectator->Disable();
    spectator->UnregisterWithService();
    if (!picture)
        return nullptr;
    picture->SetAlpha(false);
    const fs::path shots(ZEPH_SCREENSHOT_DIR);
    fs::create_directories(shots);
    const std::string pam = (shots / (name + ".pam")).string();
    EXPECT_TRUE(bitmap_test::WritePam(pam, *picture));
    EXPECT_TRUE(bitmap_test::Convert(pam + " " + (shots / (name + ".png")).string()));
    fs::remove(pam);
    return picture;
}

int Count(const zephTypes::DBitmap& picture, const std::function<bool(Color32)>& test)
{
    int n = 0;
    for (int32_t y = 0; y < picture.GetHeight(); ++y)
        for (int32_t x = 0; x < picture.GetWidth(); ++x)
            n += test(picture.GetPixel(x, y));
    return n;
}

bool IsTeal(Color32 c) { return c.G() > c.R() + 40 && c.B() > c.R() + 40; }
bool IsTerracotta(Color32 c) { return c.R() > c.G() + 40 && c.R() > c.B() + 50; }

} // namespace

// From the first camera: the hall's tiled floor, the plastered wall ahead in
// the middle, the teal door to the right; the house has no hole through
// which the background shows.
TEST(SampleRender, TheHouseFromTheFirstCamera)
{
    StrongPtr<XoGroup> world = new XoGroup("$$SCENE");
    StrongPtr<XoGroup> model = LoadModel("house.tre");
    model->SetParent(world);
    AddDefaultLights(world);
    auto* camera = zeph_cast<XoCamera>(world->FindChildByName("Cam_Hall"));
    ASSERT_NE(camera, nullptr);
    std::unique_ptr<zephTypes::DBitmap> picture = Picture(world, camera, "sample_house");
    ASSERT_NE(picture, nullptr);
    const int32_t w = picture->GetWidth(), h = picture->GetHeight();
    const int total = w * h;

    EXPECT_EQ(Count(*picture, [](Color32 c) { return (c.argb & 0xFFFFFFu) == kBackground; }), 0);
    // The middle: plaster (226, 218, 200) in the light of a wall facing -x.
    const Color32 middle = picture->GetPixel(w / 2, h / 2);
    EXPECT_GT(middle.R(), 100);
    EXPECT_GE(middle.R(), middle.G());
    EXPECT_GT(middle.G(), middle.B());
    EXPECT_LT(middle.R() - middle.B(), 40) << "a pale wall, not the door or the floor";
    EXPECT_GT(Count(*picture, IsTeal), total / 50) << "the door is in sight";
    EXPECT_GT(Count(*picture, IsTerracotta), total / 50) << "the hall's tiles";
    std::set<uint32_t> floor_colours;
    for (int32_t y = h * 85 / 100; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            floor_colours.insert(picture->GetPixel(x, y).argb);
    EXPECT_GT(floor_colours.size(), 100u) << "textured, not flat";
}

TEST(SampleRender, TheLivingRoom)
{
    StrongPtr<XoGroup> world = new XoGroup("$$SCENE");
    StrongPtr<XoGroup> model = LoadModel("house.tre");
    model->SetParent(world);
    AddDefaultLights(world);
    auto* camera = new XoCamera("living", world);
    camera->MoveTo(5.0f, 1.7f, 7.5f);
    camera->SetEuler(130.0f * 3.14159265f / 180.0f, 0.3f, 0);
    camera->SetFOV(75);
    std::unique_ptr<zephTypes::DBitmap> picture = Picture(world, camera, "sample_living");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Count(*picture, [](Color32 c) { return (c.argb & 0xFFFFFFu) == kBackground; }), 0);
    EXPECT_GT(Count(*picture, [](Color32 c) { return c.R() > 150 && c.G() > 120 && c.B() < c.G() - 30; }),
              picture->GetWidth() * picture->GetHeight() / 200)
        << "the sand";
}

// The walk-cycle frames side by side (seen from their left, walking to the
// right) and the skinned body at rest and one quarter into its cycle: every
// frame shows its own colour; the bodies draw with their vertex colours.
TEST(SampleRender, TheBodies)
{
    StrongPtr<XoGroup> world = new XoGroup("$$SCENE");
    AddDefaultLights(world);
    StrongPtr<XoGroup> frames = LoadModel("man.tre");
    ASSERT_EQ(frames->GetChildCount(), 8);
    for (int32_t i = 7; i >= 0; --i) {
        XoEntity* frame = frames->GetChildNo(i);
        frame->SetParent(world);
        frame->MoveTo(-3.2f + 0.8f * static_cast<float>(i), 1.7f, 0);
    }
    for (int32_t ms : {0, 250}) {
        StrongPtr<XoGroup> tree = LoadModel("skinman.tre");
        auto* body = zeph_cast<XoSkinnedGeometry>(tree->GetChildNo(0));
        ASSERT_NE(body, nullptr);
        body->SetParent(world);
        body->MoveTo(ms == 0 ? 3.4f : 4.4f, 1.7f, 0);
        body->SetTime(ms);
    }
    auto* camera = new XoCamera("studio", world);
    camera->MoveTo(0.6f, 1.0f, -5.5f);
    camera->SetFOV(75);
    std::unique_ptr<zephTypes::DBitmap> picture = Picture(world, camera, "sample_bodies");
    ASSERT_NE(picture, nullptr);

    const DColor shells[8] = {{0.90f, 0.10f, 0.10f}, {1.00f, 0.55f, 0.00f}, {0.95f, 0.90f, 0.10f},
                              {0.10f, 0.80f, 0.20f}, {0.10f, 0.80f, 0.90f}, {0.15f, 0.30f, 0.95f},
                              {0.60f, 0.20f, 0.90f}, {0.95f, 0.20f, 0.70f}};
    for (const DColor& shell : shells) {
        const Color32 want(shell);
        const int n = Count(*picture, [want](Color32 c) {
            return std::abs(c.R() - want.R()) <= 2 && std::abs(c.G() - want.G()) <= 2 && std::abs(c.B() - want.B()) <= 2;
        });
        EXPECT_GT(n, 200) << std::hex << want.argb;
    }
}

// The cloak room from its camera, lit by its lamp as the selection screen
// lights it, with the walk-cycle body standing at the marker: the three
// buttons and the ten segments of the progress bar are in sight.
TEST(SampleRender, TheCloakRoom)
{
    StrongPtr<XoGroup> world = new XoGroup("$$SCENE");
    StrongPtr<XoGroup> model = LoadModel("CloakRoom.tre");
    model->SetParent(world);
    XoEntity* room = world->FindChildByName("CloakRoom");
    ASSERT_NE(room, nullptr);
    auto* lamp = zeph_cast<XoLight>(room->FindChildByName("Omni02"));
    ASSERT_NE(lamp, nullptr);
    lamp->IncludeObject(room);
    XoEntity* marker = room->FindChildByName("puppet");
    ASSERT_NE(marker, nullptr);
    StrongPtr<XoGroup> body = LoadModel("man.tre");
    auto* stand = new XoGroup("body", zeph_cast<XoGroup>(room));
    stand->MoveTo(marker->GetPosition() + Vector3(0, 1.7f, 0));
    stand->SetRenderState(marker->GetRenderState());
    body->GetChildNo(2)->SetParent(stand);
    auto* camera = zeph_cast<XoCamera>(room->FindChildByName("Camera01"));
    ASSERT_NE(camera, nullptr);
    std::unique_ptr<zephTypes::DBitmap> picture = Picture(world, camera, "sample_cloakroom");
    ASSERT_NE(picture, nullptr);
    const int total = picture->GetWidth() * picture->GetHeight();
    EXPECT_EQ(Count(*picture, [](Color32 c) { return (c.argb & 0xFFFFFFu) == kBackground; }), 0);
    EXPECT_GT(Count(*picture, [](Color32 c) { return c.B() > c.R() + 60 && c.B() > c.G() + 30; }), total / 400)
        << "the arrow buttons";
    EXPECT_GT(Count(*picture, [](Color32 c) { return c.G() > c.R() + 60 && c.G() > c.B() + 60; }), total / 400)
        << "the select button and the filled look of the bar are green";
}

// The HUD's font in a 3D text, read from the project's texture folder by
// name as the message HUD reads it: big white glyphs with their dark
// shadows, proportional ("W" wider than "i"), every code from 32 to 131 in
// its cell. Kept as build/screenshots/sample_font.png.
TEST(SampleRender, TheHudFontInA3DText)
{
    StrongPtr<XoGroup> world = new XoGroup("$$SCENE");
    auto* text = new Xo3DText("label", world);
    ASSERT_TRUE(text->Load("ShadowFont128", true));
    ASSERT_NE(text->GetGlyph('W'), nullptr);
    ASSERT_NE(text->GetGlyph('i'), nullptr);
    EXPECT_GT(text->GetGlyph('W')->width, text->GetGlyph('i')->width * 2) << "proportional";
    EXPECT_EQ(text->GetGlyph(' '), nullptr) << "nothing drawn in the space's cell";
    for (int c = 33; c <= 126; ++c)
        EXPECT_NE(text->GetGlyph(static_cast<unsigned char>(c)), nullptr) << static_cast<char>(c);
    text->SetDoubleSided(true);
    text->SetFontSize(0.5f, 0.5f);
    text->HorAlignCenter();
    text->VerAlignCenter();
    text->SetText("Hx Walk 0123");
    text->MoveTo(0, 0, 4);
    auto* camera = new XoCamera("eye", world);
    camera->SetFOV(75);
    std::unique_ptr<zephTypes::DBitmap> picture = Picture(world, camera, "sample_font");
    ASSERT_NE(picture, nullptr);
    const int total = picture->GetWidth() * picture->GetHeight();
    const int white = Count(*picture, [](Color32 c) { return c.R() > 200 && c.G() > 200 && c.B() > 200; });
    const int shadow = Count(*picture, [](Color32 c) { return c.R() < 0x18 && c.G() < 0x20 && c.B() < 0x30; });
    EXPECT_GT(white, total / 400) << "the glyphs";
    EXPECT_GT(shadow, total / 1000) << "their shadows, darker than the background";
    EXPECT_GT(Count(*picture, [](Color32 c) { return (c.argb & 0xFFFFFFu) == kBackground; }), total / 2);
}
