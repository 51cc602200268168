// Whole engine frames: a scene rendered by a spectator through its viewport
// onto the device, presented, and read back.
#include "GLTestSupport.h"

#include "core/kernel/ZephEngine.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/BoxStage.h"
#include "platform/MessageBox.h"

using namespace gltest;
using zephTypes::Color32;
using zephTypes::Vector3;

namespace {

// The box stage with the OpenGL device it draws on.
struct Stage : zeph::testing::BoxStage {
    // Hides the base's Device() and narrows its result to the OpenGL class; the tests check it for
    // null before using it.
    XoOpenGLRenderer* Device() const { return zeph_cast<XoOpenGLRenderer>(BoxStage::Device()); }
};

} // namespace

TEST(Engine, ASpectatorRendersABoxOntoTheDevice)
{
    Stage stage;
    zeph_DoFrame();
    XoOpenGLRenderer* device = stage.Device();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->IsOpen());
    auto picture = Grab(device, "engine_box");
    ASSERT_NE(picture, nullptr);
    const int32_t w = picture->GetWidth();
    const int32_t h = picture->GetHeight();
    EXPECT_TRUE(Near(At(*picture, w / 2, h / 2), 255, 255, 255)) << "the box, unlit and white";
    EXPECT_TRUE(Near(At(*picture, 2, 2), 0x20, 0x30, 0x40)) << "the background";
    // Six faces of two triangles each.
    EXPECT_EQ(device->GetTriangleCount(), 12);
    // Presented at the start of the next frame.
    zeph_DoFrame();
    // The box is drawn again in this frame and the count is still 12: it belongs to one frame,
    // where a running total would have reached 24.
    EXPECT_EQ(device->GetTriangleCount(), 12);
}

TEST(Engine, TheBackgroundPictureShowsInTheFrame)
{
    Stage stage;
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    // Opaque green of 0xC0, which differs from the stage's clear colour (0x20, 0x30, 0x40), so the
    // corner pixel tells whether the picture or the clear was seen.
    bitmap->Create(8, 8, Color32(0xFF00C000u));
    StrongPtr<XoTexture> picture = new XoTexture;
    picture->SetData(std::move(bitmap));
    stage.spectator->GetViewport().SetBackgroundPicture(picture.get());
    zeph_DoFrame();
    XoOpenGLRenderer* device = stage.Device();
    ASSERT_NE(device, nullptr);
    auto grab = Grab(device, "engine_background_picture");
    ASSERT_NE(grab, nullptr);
    // Pixel (2, 2) is in the corner, outside the box, and the centre pixel is on it; together they
    // show that the picture fills the background and stays behind the scene.
    EXPECT_TRUE(Near(At(*grab, 2, 2), 0, 0xC0, 0)) << "the picture, not the clear colour";
    EXPECT_TRUE(Near(At(*grab, grab->GetWidth() / 2, grab->GetHeight() / 2), 255, 255, 255)) << "the box over it";
    // The local picture is declared after the stage and so goes first; the viewport is told to
    // drop it before that.
    stage.spectator->GetViewport().SetBackgroundPicture(nullptr);
}
