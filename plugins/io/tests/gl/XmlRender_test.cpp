// An XML scene drawn by the OpenGL device: a project folder with a box model,
// a scene file that places a light, the box found through the model index,
// a room holding a second box and no light, and a camera; both plug-ins are
// loaded by name as the host loads them, and the camera's spectator renders
// on a private Xvfb (plugins/opengl/tests/with-xvfb.sh). The picture is kept
// as build/screenshots/xml_scene.png.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/object/SmartRegistry.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoImportExport.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/KeepMapped.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "platform/MessageBox.h"

using zephTypes::Color32;
using zephTypes::Vector3;

namespace {

bitmap_test::TempDir& Folder()
{
    static bitmap_test::TempDir dir;
    return dir;
}

// The core with its log captured, the settings file in a folder of its own,
// and the two plug-ins from the output folder.
class Environment : public zeph::testing::CoreEnvironment {
public:
    Environment() : zeph::testing::CoreEnvironment(zeph::testing::Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        DSmartRegistry::SetDefaultKey((Folder() / "zeph.ini").c_str());
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-xvfb.sh";
        ASSERT_NE(zeph_LoadPlugIn("zephIO"), nullptr);
        ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr);
    }
    void TearDown() override
    {
        zeph::testing::KeepMesaMapped();
        zeph::testing::CoreEnvironment::TearDown();
        DSmartRegistry::SetDefaultKey(nullptr);
    }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// A unit cube centred on the origin, one normal per face, light grey.
void SaveBox(const std::string& path)
{
    StrongPtr<XoGroup> model = new XoGroup("box model");
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(24);
    Vector3* positions = data->GetVectors();
    Vector3* normals = data->CreateNormals();
    uint16_t* indices = data->CreateIndices(36);
    const std::array<Vector3, 6> axes = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0),
                                         Vector3(0, -1, 0), Vector3(0, 0, 1), Vector3(0, 0, -1)};
    for (int face = 0; face < 6; ++face) {
        const Vector3 n = axes[face];
        // Two axes across the face with u x v = n.
        const Vector3 u = face < 2 ? Vector3(0, n.x, 0) : face < 4 ? Vector3(0, 0, n.y) : Vector3(n.z, 0, 0);
        const Vector3 v = zephTypes::Cross(n, u);
        const Vector3 corners[4] = {n * 0.5f - u * 0.5f - v * 0.5f, n * 0.5f + u * 0.5f - v * 0.5f,
                                    n * 0.5f + u * 0.5f + v * 0.5f, n * 0.5f - u * 0.5f + v * 0.5f};
        for (int k = 0; k < 4; ++k) {
            positions[face * 4 + k] = corners[k];
            normals[face * 4 + k] = n;
        }
        const int quad[6] = {0, 2, 1, 0, 3, 2};
        for (int k = 0; k < 6; ++k)
            indices[face * 6 + k] = static_cast<uint16_t>(face * 4 + quad[k]);
    }
    data->SetGeomType(VD_GEOM_TRIANGLES);
    auto* geometry = new XoGeometry("box", model.get());
    geometry->Add(data.get());
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetDiffuse(zephTypes::DColor(0.9f, 0.9f, 0.9f));
    material->SetAmbient(zephTypes::DColor(0.2f, 0.2f, 0.2f));
    geometry->CreateRenderState()->Push(material.get());
    ASSERT_TRUE(model->SaveTree(path.c_str(), 0x27));
}

int Brightness(Color32 c) { return c.R() + c.G() + c.B(); }

} // namespace

TEST(XmlSceneRender, ALitBoxFoundThroughTheModelIndex)
{
    std::filesystem::create_directories(Folder().path() / "Models");
    SaveBox(Folder() / "Models/Box.tre");
    zeph_SetScenePath((Folder() / "Models").c_str());

    // File vectors are (x, y, z) with z up: the camera stands 4 m in front of
    // the boxes and looks along +y, the sun shines from behind it, from above
    // and the right.
    const std::string scene = Folder() / "scene.xml";
    std::ofstream(scene) << R"(<?xml version="1.0" encoding="UTF-8"?>
<Skylume>
  <light Name="sun">
    <Rotation DIR="-0.3, 1, -0.5"/>
    <Color RGB="1 0.9 0.7"/>
  </light>
  <object Name="lit box">
    <Position XYZ="-80, 0, 0" Units="CM"/>
    <Rotation DIR="1, 1, 0" UP="0, 0, 1"/>
    <Reference File="models\box.tre"/>
  </object>
  <room Name="dark room">
    <object Name="unlit box">
      <Position XYZ="0.8, 0, 0"/>
      <Reference File="Box"/>
    </object>
  </room>
  <camera Name="eye">
    <Position XYZ="0, -4, 1"/>
    <Rotation DIR="0, 1, -0.25"/>
  </camera>
</Skylume>
)";

    StrongPtr<XoGroup> world = new XoGroup("world");
    StrongPtr<Xo3DImport> importer = zeph_cast<Xo3DImport>(zeph_CreateClassByName("XoHxXMLImport"));
    ASSERT_NE(importer, nullptr);
    importer->SetRoot(world.get());
    ASSERT_TRUE(importer->Import(scene.c_str())) << (zeph::testing::Log().empty() ? "" : zeph::testing::Log().back());
    importer->SetRoot(nullptr);
    auto* eye = zeph_cast<XoCamera>(world->FindChildByName("eye"));
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(world->FindChildByName("lit box")->FindChildByName("box"), nullptr);
    ASSERT_NE(world->FindChildByName("unlit box")->FindChildByName("box"), nullptr);

    StrongPtr<XoBasicSpectator> spectator = new XoBasicSpectator;
    spectator->SetCamera(eye);
    spectator->GetViewport().SetBackgroundColor(Color32(0xFF203040u));
    ASSERT_TRUE(spectator->RegisterWithService());
    {
        zeph::platform::MessageBoxCapture boxes;
        ASSERT_TRUE(spectator->Enable());
    }
    zeph_DoFrame();
    XoRenderTarget* device = spectator->GetVideoDevice();
    ASSERT_NE(device, nullptr);
    std::unique_ptr<zephTypes::DBitmap> picture = device->GrabBitmapFull();
    ASSERT_NE(picture, nullptr);
    const std::filesystem::path shots(ZEPH_SCREENSHOT_DIR);
    std::filesystem::create_directories(shots);
    zephTypes::DBitmap opaque(*picture);
    opaque.SetAlpha(false);
    const std::string pam = (shots / "xml_scene.pam").string();
    ASSERT_TRUE(bitmap_test::WritePam(pam, opaque));
    EXPECT_TRUE(bitmap_test::Convert(pam + " " + (shots / "xml_scene.png").string()));
    std::filesystem::remove(pam);

    // In the picture the lit box stands left of the middle, turned so that
    // its brighter face looks right, and the room's box right of it.
    const int32_t w = picture->GetWidth();
    const int32_t h = picture->GetHeight();
    const Color32 background = picture->GetPixel(w / 2, h / 10);
    const Color32 lit = picture->GetPixel(w * 40 / 100, h * 55 / 100);
    const Color32 unlit = picture->GetPixel(w * 68 / 100, h / 2);
    EXPECT_EQ(background.argb & 0xFFFFFFu, 0x203040u);
    EXPECT_NE(lit.argb & 0xFFFFFFu, 0x203040u) << "the lit face is drawn";
    EXPECT_GT(Brightness(lit), 3 * 128) << "and lit by the sun";
    EXPECT_NE(unlit.argb & 0xFFFFFFu, 0x203040u) << "the box in the room is drawn";
    EXPECT_LT(Brightness(unlit), Brightness(lit) / 2) << "but no light reaches into the room";

    spectator->Disable();
    spectator->UnregisterWithService();
}
