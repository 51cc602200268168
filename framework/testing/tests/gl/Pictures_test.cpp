// Sessions drawn by the OpenGL device in an 800 x 600 window (under
// with-xvfb.sh): the picture comes from the camera of the user's active
// output handler, and a script's screenshot hands its pixels to the test.
#include <gtest/gtest.h>

#include <cmath>

#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/Pictures.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::ScriptResult;
using hxtest::Session;
using zeph::testing::At;
using zeph::testing::Near;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::string kBoxes = std::string(ZEPH_TEST_DATA_DIR) + "/boxes.tre";

// A viewer 3 m to the puppet's right, looking at the tower the way the
// puppet looks at the cube.
class TowerViewer : public HxUserOutputHandler {
public:
    explicit TowerViewer(XoGroup* world)
        : camera_(new XoCamera("tower view", world)), microphone_(new XoMicrophone("ear", world))
    {
        camera_->MoveTo(3.0f, 0.0f, -10.0f);
    }
    XoCamera* GetCamera() override { return camera_; }
    XoMicrophone* GetMicrophone() override { return microphone_; }
    using HxUserOutputHandler::Activate;
    using HxUserOutputHandler::Deactivate;

private:
    XoCamera* camera_;
    XoMicrophone* microphone_;
};

} // namespace

TEST(SessionPictures, TheActiveOutputHandlersCameraMakesThePicture)
{
    hxtest::SessionOptions options;
    options.model = kBoxes;
    Session session(options);
    ASSERT_TRUE(session.Begin());
    HxUser* user = session.User();
    user->GetSpectator()->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF203040u));
    StrongPtr<TowerViewer> viewer = new TowerViewer(session.World());
    user->AddInputHandler(viewer);

    ScriptResult puppet_view = session.Run("frames 2\nscreenshot session_puppet_view");
    ASSERT_TRUE(puppet_view.ok) << puppet_view.Text();
    ASSERT_TRUE(viewer->Activate());
    ScriptResult tower_view = session.Run("frames 2\nscreenshot session_viewer_view");
    viewer->Deactivate();
    ScriptResult back_view = session.Run("frames 2\nscreenshot session_puppet_view_again");

    const zephTypes::DBitmap* puppet = puppet_view.Picture("session_puppet_view");
    const zephTypes::DBitmap* tower = tower_view.Picture("session_viewer_view");
    const zephTypes::DBitmap* back = back_view.Picture("session_puppet_view_again");
    ASSERT_TRUE(puppet && tower && back);
    EXPECT_EQ(puppet->GetWidth(), 800);
    EXPECT_EQ(puppet->GetHeight(), 600);
    EXPECT_EQ(puppet_view.transcript.back(), "picture session_puppet_view 800x600");
    // Unlit boxes are white. The puppet has the cube in the middle; the
    // viewer has the tower there and the cube on its left.
    const struct {
        const char* view;
        const zephTypes::DBitmap* picture;
        bool cube_middle, cube_left;
    } views[] = {
        {"puppet", puppet, true, false},
        {"viewer", tower, false, true},
        {"puppet again", back, true, false},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.view);
        auto check = [&](int32_t x, int32_t y, bool on) {
            return on ? Near(At(*v.picture, x, y), 255, 255, 255) : Near(At(*v.picture, x, y), 0x20, 0x30, 0x40);
        };
        EXPECT_TRUE(check(450, 300, v.cube_middle)) << "right half of the middle";
        EXPECT_TRUE(check(180, 300, v.cube_left)) << "left of the middle";
        EXPECT_TRUE(check(400, 250, true)) << "the cube or the tower in the middle";
        EXPECT_TRUE(check(5, 5, false)) << "the background";
    }
}
