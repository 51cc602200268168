// The sample project opened by the project application and drawn by the
// OpenGL device in an 800 x 600 window (under with-xvfb.sh): the first
// frame is the view from the avatar's eye, placed at the model's first
// camera and lit by the default lights. Kept as
// build/screenshots/project_first_frame.png and project_cam_hall.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/Pictures.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/project/app/HxProjectApplication.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

using zephTypes::Color32;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

// The model's own camera as the view.
class CameraView : public HxUserOutputHandler {
public:
    explicit CameraView(XoCamera* camera) : camera_(camera) {}
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return nullptr; }
    using HxUserOutputHandler::Activate;
    using HxUserOutputHandler::Deactivate;

private:
    XoCamera* camera_;
};

std::string Rgb(Color32 c)
{
    return "(" + std::to_string(c.R()) + ", " + std::to_string(c.G()) + ", " + std::to_string(c.B()) + ")";
}

} // namespace

TEST(SamplePictures, TheFirstFrameLooksAtTheHallsFarWall)
{
    ASSERT_TRUE(projecttest::LoadProjectPlugIn());
    hxtest::Session session(projecttest::ProjectOptions());
    ASSERT_TRUE(session.Begin());
    const hxtest::ScriptResult first = session.Run("frames 1\nscreenshot project_first_frame");
    ASSERT_TRUE(first.ok) << first.Text();
    const zephTypes::DBitmap* picture = first.Picture("project_first_frame");
    ASSERT_NE(picture, nullptr);
    const int32_t w = picture->GetWidth(), h = picture->GetHeight();
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // The plastered wall at the end of the hall, lit by the default lights:
    // a pale warm grey, not the teal door or the terracotta tiles.
    const Color32 middle = picture->GetPixel(w / 2, h / 2);
    EXPECT_GT(middle.R(), 100) << Rgb(middle);
    EXPECT_GE(middle.R(), middle.G()) << Rgb(middle);
    EXPECT_GT(middle.G(), middle.B()) << Rgb(middle);
    EXPECT_LT(middle.R() - middle.B(), 40) << Rgb(middle);

    // The same point seen through the model's camera: the eye is where the
    // camera is and looks the same way.
    auto* app = zeph_cast<HxProjectApplication>(session.Application());
    auto* camera = zeph_cast<XoCamera>(app->GetModelGroup()->FindChildByName("Cam_Hall"));
    ASSERT_NE(camera, nullptr);
    StrongPtr<CameraView> view = new CameraView(camera);
    session.User()->AddInputHandler(view);
    ASSERT_TRUE(view->Activate());
    const hxtest::ScriptResult through = session.Run("frames 1\nscreenshot project_cam_hall");
    view->Deactivate();
    const zephTypes::DBitmap* reference = through.Picture("project_cam_hall");
    ASSERT_NE(reference, nullptr);
    const Color32 expected = reference->GetPixel(w / 2, h / 2);
    EXPECT_TRUE(zeph::testing::Near(middle, expected.R(), expected.G(), expected.B(), 6));
}
