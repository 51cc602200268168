// The model avatar in the sample house drawn by the OpenGL device in an
// 800 x 600 window (under with-xvfb.sh), with the three default lights the
// project application gives a house without lights. Pictures go to
// build/screenshots as avatar_*.png: the first view and the same view in
// wire frame (the wall's face is gone, the background shows), the body
// seen over the shoulder after Home, the walk cycle's frame colours as the
// body walks one stride, and a message line in the HUD's font.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "core/render/XoBasicSpectator.h"
#include "core/render/XoLight.h"
#include "core/testing/Pictures.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/user/HxUser.h"

using avatartest::SampleSession;
using zeph::testing::At;
using zeph::testing::Near;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::DColor;
using zephTypes::Vector3;

namespace {

constexpr int kBackground[3] = {0x20, 0x30, 0x40};

// The walk cycle's shell colours, frame 1 to 8 (tools/mksample).
const DColor kShells[8] = {{0.90f, 0.10f, 0.10f}, {1.00f, 0.55f, 0.00f}, {0.95f, 0.90f, 0.10f},
                           {0.10f, 0.80f, 0.20f}, {0.10f, 0.80f, 0.90f}, {0.15f, 0.30f, 0.95f},
                           {0.60f, 0.20f, 0.90f}, {0.95f, 0.20f, 0.70f}};

int Count(const DBitmap& picture, const std::function<bool(Color32)>& test, int x0 = 0, int y0 = 0, int x1 = -1,
          int y1 = -1)
{
    if (x1 < 0)
        x1 = picture.GetWidth();
    if (y1 < 0)
        y1 = picture.GetHeight();
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += test(picture.GetPixel(x, y));
    return n;
}

int ShellPixels(const DBitmap& picture, int frame)
{
    const Color32 want(kShells[frame]);
    return Count(picture, [want](Color32 c) {
        return std::abs(c.R() - want.R()) <= 2 && std::abs(c.G() - want.G()) <= 2 && std::abs(c.B() - want.B()) <= 2;
    });
}

// The frame whose colour the picture shows most.
int ShownFrame(const DBitmap& picture)
{
    int best = -1, most = 0;
    for (int f = 0; f < 8; ++f)
        if (const int n = ShellPixels(picture, f); n > most) {
            most = n;
            best = f;
        }
    return best;
}

// The sample house with the default lights and the background known.
struct HouseSession : SampleSession {
    HouseSession()
    {
        XoGroup* world = Session().World();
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
        User()->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF203040u));
    }
    // The picture after the script, kept until the session ends.
    const DBitmap* Shot(const std::string& script, const std::string& name)
    {
        hxtest::ScriptResult result = Run(script + "\nscreenshot " + name);
        const DBitmap* picture = result.Picture(name);
        if (!picture)
            return nullptr;
        shots_.push_back(std::make_unique<DBitmap>(*picture));
        return shots_.back().get();
    }
    std::vector<std::unique_ptr<DBitmap>> shots_;
};

} // namespace

TEST(AvatarPictures, TheFirstViewAndTheSameInWireFrame)
{
    HouseSession s;
    ASSERT_TRUE(s.Started());
    const DBitmap* solid = s.Shot("frames 2", "avatar_first_view");
    ASSERT_NE(solid, nullptr);
    const Color32 wall = At(*solid, 400, 300);
    EXPECT_GT(wall.R(), 100) << "the plastered wall ahead";
    EXPECT_LT(std::abs(wall.R() - wall.B()), 40);
    EXPECT_EQ(Count(*solid, [](Color32 c) { return (c.argb & 0xFFFFFFu) == 0x203040u; }), 0) << "no hole";

    const DBitmap* wire = s.Shot("WIREFRAME\nframes 2", "avatar_wireframe");
    ASSERT_NE(wire, nullptr);
    EXPECT_TRUE(Near(At(*wire, 400, 300), kBackground[0], kBackground[1], kBackground[2]))
        << "the wall's face is not filled";
    EXPECT_GT(Count(*wire, [](Color32 c) { return (c.argb & 0xFFFFFFu) == 0x203040u; }),
              wire->GetWidth() * wire->GetHeight() / 2)
        << "only edges are drawn";
    const DBitmap* again = s.Shot("WIREFRAME 0\nframes 2", "avatar_wireframe_off");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(Near(At(*again, 400, 300), wall.R(), wall.G(), wall.B(), 4));
}

TEST(AvatarPictures, HomeShowsTheBodyOverTheShoulder)
{
    HouseSession s;
    ASSERT_TRUE(s.Started());
    // In the middle of the hall, looking along it.
    s.GoTo(2, 3.5f);
    const DBitmap* eye = s.Shot("LOADPUPPET man.tre\nframes 2", "avatar_eye");
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(ShellPixels(*eye, 2), 0) << "from the eye the body is not seen";
    const DBitmap* shoulder = s.Shot("key down 36\nkey up 36\nframes 20", "avatar_shoulder");
    ASSERT_NE(shoulder, nullptr);
    EXPECT_GT(ShellPixels(*shoulder, 2), 2000) << "the rest frame's yellow, ahead of the camera";
    EXPECT_EQ(ShownFrame(*shoulder), 2);
}

TEST(AvatarPictures, OneStrideWalksOneCycleOfFrameColours)
{
    HouseSession s;
    ASSERT_TRUE(s.Started());
    s.GoTo(2, 2.5f);
    s.Run("LOADPUPPET man.tre\nparrot\nframes 3");
    HxModelPuppet* puppet = s.Puppet();
    // A speed of one eighth of the stride a frame: every picture shows the
    // next frame.
    const float speed = puppet->GetStride() / 8.0f / 0.02f;
    s.Run("PUPPET SPEED " + std::to_string(speed) + "\nkey down 38");
    std::string frames;
    for (int i = 0; i <= 8; ++i) {
        const DBitmap* picture = s.Shot("frames 1", "avatar_walk_" + std::to_string(i));
        ASSERT_NE(picture, nullptr);
        frames += std::to_string(ShownFrame(*picture) + 1);
    }
    s.Run("key up 38");
    // Whatever frame the first picture shows, the next ones follow it round
    // the cycle once.
    ASSERT_EQ(frames.size(), 9u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ((frames[i - 1] - '1' + 1) % 8, frames[i] - '1') << frames;
    EXPECT_EQ(frames.front(), frames.back()) << "one cycle: " << frames;
}

TEST(AvatarPictures, AMessageLineInTheHudsFont)
{
    HouseSession s;
    ASSERT_TRUE(s.Started());
    const DBitmap* before = s.Shot("frames 1", "avatar_hud_before");
    ASSERT_NE(before, nullptr);
    const DBitmap* after = s.Shot("PUPPET SPEED 50%\nframes 12", "avatar_hud");
    ASSERT_NE(after, nullptr);
    // The line stands at the lower left (x from -0.8, y from -0.8 of the
    // view, the newest line lowest): white glyphs with dark shadows, so
    // pixels there turn lighter and others darker than the floor was.
    int lighter = 0, darker = 0;
    for (int y = 510; y < 545; ++y)
        for (int x = 75; x < 330; ++x) {
            const Color32 a = At(*before, x, y), b = At(*after, x, y);
            const int change = (b.R() + b.G() + b.B()) - (a.R() + a.G() + a.B());
            lighter += change > 90;
            darker += change < -90;
        }
    EXPECT_GT(lighter, 150);
    EXPECT_GT(darker, 60) << "the shadows";
    // Elsewhere the picture is the same.
    EXPECT_TRUE(Near(At(*after, 400, 100), At(*before, 400, 100).R(), At(*before, 400, 100).G(),
                     At(*before, 400, 100).B(), 2));
}
