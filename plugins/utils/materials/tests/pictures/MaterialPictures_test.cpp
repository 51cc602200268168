// Abstract materials drawn by the OpenGL device (RT_GL.plug, loaded by name,
// on Xvfb with Mesa's software renderer, 800 x 600): a textured box in its
// own look, in the flat abstract colour once every material shows its
// abstract look, and in its own look again. The world's white ambient light
// makes both looks show their colours as they are. The pictures are kept in
// build/screenshots as materials_*.png.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>

#include "core/kernel/ZephEngine.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoVisual.h"
#include "core/testing/CellTexture.h"
#include "core/types/DBitmap.h"
#include "plugins/utils/materials/XoAbstractMaterial.h"
#include "plugins/utils/tests/PictureSupport.h"
#include "plugins/utils/tests/UtilsTestSupport.h"

using utilstest::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

// After the core's environment (registered by the support file first).
[[maybe_unused]] const bool core = utilstest::AddEnvironment();
[[maybe_unused]] const bool plugins = utilstest::AddPictureEnvironment();

constexpr uint32_t kChecker[2] = {0xFFE03020u, 0xFFF0E040u};

// 2 x 2 cells of 8 x 8 texels, the two colours on the diagonals.
StrongPtr<XoTexture> Checker() { return zeph::testing::CheckerTexture(kChecker[0], kChecker[1]); }

// The centres of the four quarters of the box's front face on the screen
// (the face spans 4 units at 8 units from the camera).
constexpr int32_t kQuarters[4][2] = {{300, 200}, {500, 200}, {300, 400}, {500, 400}};

} // namespace

TEST(MaterialPictures, ATexturedBoxInItsOwnLookAndInTheFlatAbstractColour)
{
    XoAbstractMaterial::OrigAll();
    utilstest::PictureStage stage("materials_");
    auto* box = new XoDrawable("box", stage.world);
    box->SetShape(new XoBox(Vector3(4, 4, 4)));
    StrongPtr<XoTexture> texture = Checker();
    StrongPtr<XoTextureProperty> maps = new XoTextureProperty;
    maps->SetMap(0, texture.get());
    StrongPtr<XoMaterialProperty> white = new XoMaterialProperty;
    white->SetColor(DColor(1, 1, 1));
    XoRenderState* own = box->CreateRenderState();
    own->Push(white.get());
    own->Push(maps.get());
    auto* ambient = new XoLight("ambient", stage.world);
    ambient->SetType(LIGHT_AMBIENT);
    ambient->SetColor(DColor(1, 1, 1));
    ambient->IncludeObject(stage.world);

    XoAbstractMaterial* material = XoAbstractMaterial::CreateFor(box, DColor(0.2f, 0.6f, 0.9f));
    ASSERT_NE(material, nullptr);

    const auto own_look = [&](const char* name) {
        zeph_DoFrame();
        auto picture = stage.Picture(name);
        ASSERT_NE(picture, nullptr);
        // The checker: diagonal quarters alike, neighbours different, each
        // one of the texture's two colours.
        std::set<uint32_t> seen;
        for (const auto& q : kQuarters) {
            const Color32 c = picture->GetPixel(q[0], q[1]);
            const bool first = Near(c, 0xE0, 0x30, 0x20, 3);
            EXPECT_TRUE(first || Near(c, 0xF0, 0xE0, 0x40, 3)) << Near(c, 0xF0, 0xE0, 0x40, 3).message();
            seen.insert(first ? 0u : 1u);
        }
        EXPECT_EQ(seen.size(), 2u);
        EXPECT_EQ(picture->GetPixel(kQuarters[0][0], kQuarters[0][1]),
                  picture->GetPixel(kQuarters[3][0], kQuarters[3][1]));
        EXPECT_NE(picture->GetPixel(kQuarters[0][0], kQuarters[0][1]),
                  picture->GetPixel(kQuarters[1][0], kQuarters[1][1]));
    };

    own_look("own");

    XoAbstractMaterial::AbstractAll();
    zeph_DoFrame();
    auto flat = stage.Picture("abstract");
    ASSERT_NE(flat, nullptr);
    for (const auto& q : kQuarters)
        EXPECT_TRUE(Near(flat->GetPixel(q[0], q[1]), 51, 153, 230, 2)) << q[0] << ", " << q[1];
    EXPECT_TRUE(utilstest::IsBackground(flat->GetPixel(10, 10)));

    XoAbstractMaterial::OrigAll();
    own_look("own_again");
    EXPECT_EQ(box->GetRenderState(), own);
}
