// The abstract-materials handler drawn by the OpenGL device in an 800 x 600
// window (under with-xvfb.sh): a textured box marked with a colour, in its
// own look, in the flat colour after "ABSTRACTMATERIALS ABSTRACTALL" and in
// its own look again after "ABSTRACTMATERIALS ORIGALL". The world's white
// ambient light shows both looks' colours as they are. The pictures are kept
// as build/screenshots/materials_session_*.png.
#include <gtest/gtest.h>

#include <memory>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/CellTexture.h"
#include "core/testing/Pictures.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/materials/XoAbstractMaterial.h"

using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

// 2 x 2 cells of 8 x 8 texels: orange-red and yellow on the diagonals.
StrongPtr<XoTexture> Checker()
{
    return zeph::testing::CheckerTexture(0xFFE03020u, 0xFFF0E040u);
}

// Points inside the four cells of the box's front face, around the middle
// of the picture.
constexpr int32_t kCells[4][2] = {{340, 240}, {460, 240}, {340, 360}, {460, 360}};

} // namespace

TEST(MaterialsSession, AMarkedTexturedBoxSwitchesToItsFlatColourAndBack)
{
    XoAbstractMaterial::OrigAll();
    hxtest::SessionOptions options;
    options.variables = {{"Modules", "HxAbstractMaterials"}};
    hxtest::Session session(options);
    ASSERT_TRUE(session.Begin());
    session.User()->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF203040u));

    // Marked before it joins the world, as a model's objects are.
    StrongPtr<XoDrawable> box = new XoDrawable("box");
    box->SetShape(new XoBox(Vector3(4, 4, 4)));
    StrongPtr<XoTexture> texture = Checker();
    StrongPtr<XoTextureProperty> maps = new XoTextureProperty;
    maps->SetMap(0, texture.get());
    StrongPtr<XoMaterialProperty> white = new XoMaterialProperty;
    white->SetColor(DColor(1, 1, 1));
    XoRenderState* own = box->CreateRenderState();
    own->Push(white.get());
    own->Push(maps.get());
    box->SetProperty("HxAbstractColor", "51 153 230");
    XoGroup* world = session.World();
    auto* ambient = new XoLight("ambient", world);
    ambient->SetType(LIGHT_AMBIENT);
    ambient->SetColor(DColor(1, 1, 1));
    ambient->IncludeObject(world);
    box->SetParent(world);

    const hxtest::ScriptResult result = session.Run("frames 2\n"
                                                    "screenshot materials_session_own\n"
                                                    "ABSTRACTMATERIALS ABSTRACTALL\n"
                                                    "frames 1\n"
                                                    "screenshot materials_session_abstract\n"
                                                    "ABSTRACTMATERIALS ORIGALL\n"
                                                    "frames 1\n"
                                                    "screenshot materials_session_own_again\n");
    ASSERT_TRUE(result.ok) << result.Text();
    EXPECT_EQ(box->GetRenderState(), own);

    for (const char* name : {"materials_session_own", "materials_session_own_again"}) {
        SCOPED_TRACE(name);
        const DBitmap* picture = result.Picture(name);
        ASSERT_NE(picture, nullptr);
        // The checker: diagonal cells alike, neighbours different.
        for (const auto& cell : kCells) {
            const Color32 c = At(*picture, cell[0], cell[1]);
            EXPECT_TRUE(Near(c, 0xE0, 0x30, 0x20, 3) || Near(c, 0xF0, 0xE0, 0x40, 3)) << cell[0] << ", " << cell[1];
        }
        EXPECT_EQ(At(*picture, kCells[0][0], kCells[0][1]), At(*picture, kCells[3][0], kCells[3][1]));
        EXPECT_NE(At(*picture, kCells[0][0], kCells[0][1]), At(*picture, kCells[1][0], kCells[1][1]));
        EXPECT_TRUE(Near(At(*picture, 10, 10), 0x20, 0x30, 0x40, 2)) << "the background";
    }
    const DBitmap* flat = result.Picture("materials_session_abstract");
    ASSERT_NE(flat, nullptr);
    for (const auto& cell : kCells)
        EXPECT_TRUE(Near(At(*flat, cell[0], cell[1]), 51, 153, 230, 2)) << cell[0] << ", " << cell[1];
    EXPECT_TRUE(Near(At(*flat, 10, 10), 0x20, 0x30, 0x40, 2)) << "the background";
    XoAbstractMaterial::OrigAll();
}
