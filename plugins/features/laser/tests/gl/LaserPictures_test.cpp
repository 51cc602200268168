// Lasers drawn by the OpenGL device in an 800 x 600 window (under
// with-xvfb.sh): Anna, a scripted session logged on to the loopback session
// server, switches her laser on; Bob, a member played on a raw socket whose
// avatar stands to her right, sends his laser fixed on the wall ahead. Her
// view shows both beams and the glow at the end of Bob's. Kept as
// build/screenshots/laser_before.png and laser_beams.png.
#include <gtest/gtest.h>

#include <cmath>

#include "core/kernel/ZephPlugIns.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/multiuser/tests/MultiUserSupport.h"
#include "framework/session/SessionPackets.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/features/laser/HxLaserPointer.h"

using namespace hxsession;
using namespace mutest;
using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

nettest::Bytes B(const PacketBytes& packet) { return nettest::Bytes(packet.begin(), packet.end()); }

// Pixels of the rectangle where the second picture is redder than the
// first: red up by 30 at least, and more than green and blue went up.
int Redder(const DBitmap& before, const DBitmap& after, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, after.GetHeight()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, after.GetWidth()); ++x) {
            const Color32 b = before.GetPixel(x, y), a = after.GetPixel(x, y);
            const int dr = a.R() - b.R(), dg = a.G() - b.G(), db = a.B() - b.B();
            n += dr >= 30 && dr > dg && dr > db;
        }
    return n;
}

} // namespace

TEST(LaserPictures, BothBeamsAndTheGlowOnTheWall)
{
    AvatarClasses classes;
    nettest::LoadPlugIns();
    ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
    Loopback session{{}, {"HELLO"}};
    RawMember bob{session.Server().Port(), "Bob"};
    HxMultiUser* client = session.Client();
    ASSERT_TRUE(session.Logon());
    ASSERT_TRUE(session.FramesUntil([&] { return client->IsLoggedOn(); }));
    const uint32_t anna = client->GetOwnID();
    HxUser* user = session.Session().User();
    user->GetSpectator()->GetViewport().SetBackgroundColor(Color32(0xFF102030u));

    // A grey wall 10 m ahead of Anna's avatar at (0, 0, -10).
    picktest::Square(session.Session().World(), "Wall", 4.0f, {0.35f, 0.35f, 0.35f, 1.0f});
    session.Session().World()->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    StrongPtr<HxLaserPointer> added = zeph_create<HxLaserPointer>(&HxLaserPointer::_CD);
    user->AddInputHandler(added.get());
    auto* laser = static_cast<HxLaserPointer*>(user->FindHandler(&HxLaserPointer::_CD));
    ASSERT_NE(laser, nullptr);
    bob.Send(anna, B(BuildUserInfo(bob.Id(), HxTestRemotePuppet::_ID, "Bob", "")));
    ASSERT_TRUE(session.FramesUntil([&] { return client->FindClientByID(bob.Id()) != nullptr; }));
    HxPuppet* bobs = client->FindClientByID(bob.Id());
    bobs->GetRoot()->MoveTo(2.0f, 0.0f, -6.0f);

    const hxtest::ScriptResult plain = session.Session().Run("frames 2\nscreenshot laser_before");
    ASSERT_TRUE(plain.ok) << plain.Text();

    // Bob fixes his laser on the wall, left of the middle.
    const Vector3 target(-1.5f, 0.5f, 0.0f);
    const auto bytes = hxfeatures::EncodeLaserState(true, target);
    bob.Send(anna, B(BuildHandlerData(HxLaserPointer::_ID, bob.Id(), hxfeatures::kLaserStateKind, bytes.data(),
                                      static_cast<int32_t>(bytes.size()))));
    ASSERT_TRUE(session.FramesUntil([&] { return laser->FindLaser(bobs) != nullptr; }));
    const hxtest::ScriptResult shown = session.Session().Run("LASER ON\nframes 2\nscreenshot laser_beams");
    ASSERT_TRUE(shown.ok) << shown.Text();
    const DBitmap* before = plain.Picture("laser_before");
    const DBitmap* after = shown.Picture("laser_beams");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);

    // Where a world point is on the screen.
    DViewport& viewport = user->GetSpectator()->GetViewport();
    const float near = static_cast<float>(user->GetCamera()->GetNearDist());
    auto screen = [&](const Vector3& p, int& x, int& y) {
        const Vector3 v = viewport.GetWorldToViewTransform().TransformPoint(p);
        const float d = v.z + near;
        x = static_cast<int>(std::lround((v.x / d + 1.0f) * 400.0f));
        y = static_cast<int>(std::lround((1.0f - v.y / d) * 300.0f));
    };
    int tx = 0, ty = 0;
    screen(target, tx, ty);
    // The glow at Bob's target: a red spot around it.
    EXPECT_GT(Redder(*before, *after, tx - 6, ty - 6, tx + 7, ty + 7), 30) << "glow at " << tx << "," << ty;
    // Bob's beam between his avatar and the target, Anna's from below right
    // of her eye to the wall's middle: red pixels on the way of each.
    const HxLaserPointer::Laser* his = laser->FindLaser(bobs);
    ASSERT_NE(his, nullptr);
    int bx = 0, by = 0;
    screen((his->group->GetPosition() + target) * 0.5f, bx, by);
    EXPECT_GT(Redder(*before, *after, bx - 8, by - 8, bx + 9, by + 9), 3) << "Bob's beam at " << bx << "," << by;
    const HxLaserPointer::Laser* mine = laser->FindLaser(user->GetPuppet());
    ASSERT_NE(mine, nullptr);
    int ax = 0, ay = 0;
    screen(mine->group->GetPosition() + Vector3(0.0f, 0.0f, 3.0f), ax, ay);
    EXPECT_GT(Redder(*before, *after, ax - 8, ay - 8, ax + 9, ay + 9), 3) << "Anna's beam at " << ax << "," << ay;
    // Nowhere else.
    EXPECT_EQ(Redder(*before, *after, 0, 0, 300, 100), 0);
    client->Logoff();
}
