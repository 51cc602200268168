// The user's picking: the viewport under a point, the pick line through it,
// pick zones taking a point before the scene, the pick into the scene (hit
// point, normal), the pick cached under the mouse for one frame, the picked
// group, and a pick from inside a frame. The session's camera stands at
// (0, 0, -10) and looks along +z with a horizontal field of view of 60
// degrees on a 4:3 surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PickScene.h"
#include "core/kernel/ZephUpdates.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoCamera.h"
#include "core/testing/Watchdog.h"
#include "core/types/Line3.h"
#include "framework/onscreen/Hx2DPickZone.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::Session;
using picktest::CountingGroup;
using picktest::Square;
using zephTypes::Line3;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

constexpr float kPi = 3.14159265358979f;
// tan of half the horizontal field of view.
const float kTan = std::tan(30.0f * kPi / 180.0f);

// The screen point at which the camera sees the world point (x, y, 0).
float ScreenX(float x) { return x / (10.0f * kTan); }
float ScreenY(float y) { return y / (10.0f * kTan * 0.75f); }

::testing::AssertionResult Close(const Vector3& a, const Vector3& b, float tolerance = 1e-3f)
{
    if ((a - b).Length() <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// A session whose world holds a square of side 4 at z = 0, drawn once so
// that the view is known.
struct PickSession {
    PickSession()
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        square = Square(session.World(), "square", 2.0f);
        session.Run("frames 1");
    }
    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    XoGeometry* square = nullptr;
};

} // namespace

TEST(UserPick, TheSceneUnderAPoint)
{
    PickSession s;
    ASSERT_TRUE(s.ok);
    // Where the camera sees these points of the square's plane.
    const struct {
        const char* name;
        Vector3 world;
        bool hit;
    } cases[] = {
        {"centre", {0.0f, 0.0f, 0.0f}, true},
        {"upper right", {1.5f, 1.2f, 0.0f}, true},
        {"lower left near the corner", {-1.95f, -1.95f, 0.0f}, true},
        {"beside the square", {2.1f, 0.0f, 0.0f}, false},
        {"above the square", {0.0f, 2.1f, 0.0f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 point(9, 9, 9);
        Vector3 normal(9, 9, 9);
        XoRenderState* state = reinterpret_cast<XoRenderState*>(1);
        XoVertexData* data = reinterpret_cast<XoVertexData*>(1);
        int32_t triangle[3] = {-1, -1, -1};
        XoEntity* hit = s.user->GetPick(ScreenX(c.world.x), ScreenY(c.world.y), &point, &state, &data, triangle,
                                        &normal);
        if (!c.hit) {
            EXPECT_EQ(hit, nullptr);
            EXPECT_EQ(state, nullptr);
            EXPECT_EQ(data, nullptr);
            continue;
        }
        EXPECT_EQ(hit, s.square);
        EXPECT_TRUE(Close(point, c.world));
        EXPECT_TRUE(Close(normal, Vector3(0.0f, 0.0f, -1.0f))) << "towards the camera";
        EXPECT_EQ(data, s.square->GetVertexDataNo(0));
        EXPECT_EQ(triangle[0], 0) << "both triangles of the square start at corner 0";
    }
}

TEST(UserPick, HitPointAndNormalOfATurnedAndMovedEntity)
{
    PickSession s;
    ASSERT_TRUE(s.ok);
    s.square->MoveTo(1.0f, 0.5f, 2.0f);
    s.square->SetEuler(0.5f, 0.0f, 0.0f); // turned about the vertical axis
    s.session.Run("frames 1");
    Vector3 point;
    Vector3 normal;
    // The ray through the screen centre meets the turned square left of its
    // centre.
    XoEntity* hit = s.user->GetPick(0.0f, 0.0f, &point, nullptr, nullptr, nullptr, &normal);
    ASSERT_EQ(hit, s.square);
    EXPECT_NEAR(point.z, 0.0f, 1e-4f) << "in the square's own plane";
    const Vector3 world = s.square->TransformToWorld(point);
    EXPECT_NEAR(world.x, 0.0f, 1e-4f) << "on the ray";
    EXPECT_NEAR(world.y, 0.0f, 1e-4f);
    // The normal stands on the square's edges in the world and faces the camera.
    const Vector3 across = s.square->TransformToWorld(Vector3(1, 0, 0)) - s.square->TransformToWorld(Vector3(0, 0, 0));
    const Vector3 up = s.square->TransformToWorld(Vector3(0, 1, 0)) - s.square->TransformToWorld(Vector3(0, 0, 0));
    EXPECT_NEAR(normal.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(normal ^ across, 0.0f, 1e-5f);
    EXPECT_NEAR(normal ^ up, 0.0f, 1e-5f);
    EXPECT_GT(normal ^ (Vector3(0, 0, -10) - world), 0.0f);
}

TEST(UserPick, AZoneTakesItsPointsBeforeTheScene)
{
    PickSession s;
    ASSERT_TRUE(s.ok);
    StrongPtr<XoGroup> anchor = new XoGroup("anchor");
    StrongPtr<Hx2DPickZone> zone = new Hx2DPickZone;
    zone->entity = anchor.get();
    zone->min_x = -0.1f;
    zone->max_x = 0.1f;
    zone->min_y = -0.2f;
    zone->max_y = 0.2f;
    StrongPtr<Hx2DPickZone> button_zone = new Hx2DPickZone; // no entity
    button_zone->min_x = 0.3f;
    button_zone->max_x = 0.5f;
    button_zone->min_y = -0.1f;
    button_zone->max_y = 0.1f;
    StrongPtr<Hx2DPickZone> empty = new Hx2DPickZone;

    s.user->AddPickZone(nullptr);
    s.user->AddPickZone(empty);
    s.user->AddPickZone(zone);
    s.user->AddPickZone(zone);
    s.user->AddPickZone(button_zone);
    EXPECT_EQ(s.user->GetPickZoneCount(), 3) << "null and the second registration ignored";
    EXPECT_NE(anchor->GetPropertyByName("PICKZONE"), nullptr) << "the zone's entity is marked";

    const struct {
        const char* name;
        float x, y;
        XoEntity* expected; // null: the zone without entity
        bool zone;
    } cases[] = {
        {"inside", 0.05f, 0.1f, anchor.get(), true},
        {"on the corner", 0.1f, -0.2f, anchor.get(), true},
        {"a button's zone", 0.4f, 0.0f, nullptr, true},
        {"between the zones: the square behind", 0.2f, 0.0f, s.square, false},
        {"NaN lies in no zone", std::numeric_limits<float>::quiet_NaN(), 0.0f, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 point(9, 9, 9);
        Vector3 normal(9, 9, 9);
        XoRenderState* state = reinterpret_cast<XoRenderState*>(1);
        XoVertexData* data = reinterpret_cast<XoVertexData*>(1);
        int32_t triangle[3] = {7, 7, 7};
        EXPECT_EQ(s.user->GetPick(c.x, c.y, &point, &state, &data, triangle, &normal), c.expected);
        if (!c.zone)
            continue;
        EXPECT_TRUE(Close(point, Vector3(0, 0, 0)));
        EXPECT_TRUE(Close(normal, Vector3(0, 0, -1)));
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(triangle[0], 7) << "left as it was";
    }

    // A zone whose entity was deleted still takes its points, and names no
    // entity.
    anchor = nullptr;
    EXPECT_EQ(zone->entity.get(), nullptr);
    EXPECT_EQ(s.user->GetPick(0.05f, 0.1f), nullptr);

    // A deleted zone leaves the user, and the scene is seen there again.
    zone = nullptr;
    EXPECT_EQ(s.user->GetPickZoneCount(), 2);
    EXPECT_EQ(s.user->GetPick(0.05f, 0.1f), s.square);
    // The user's end reaches the zones it still holds.
    s.session.End();
    button_zone = nullptr;
    empty = nullptr;
}

TEST(UserPick, ViewportsUnderAPoint)
{
    PickSession s;
    ASSERT_TRUE(s.ok);
    DViewport& own = s.user->GetSpectator()->GetViewport();
    XoCamera overview_camera("overview");
    DViewport overview;
    overview.SetCamera(&overview_camera);
    overview.SetViewportRect(0.2f, 0.2f, 0.6f, 0.6f);
    DViewport blind; // no camera: never a candidate
    blind.SetViewportRect(-1.0f, -1.0f, 1.0f, 1.0f);
    s.user->GetFurtherViewports().Add(&blind);
    s.user->GetFurtherViewports().Add(&overview);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float x, y;
        DViewport* expected;
    } cases[] = {
        {"inside the overview", 0.4f, 0.4f, &overview},
        {"on its left edge", 0.2f, 0.4f, &overview},
        {"on its top right corner", 0.6f, 0.6f, &overview},
        {"just beside it", 0.19f, 0.4f, &own},
        {"on the screen's corner", 1.0f, -1.0f, &own},
        {"right of the screen", 1.01f, 0.0f, nullptr},
        {"below the screen", 0.0f, -1.5f, nullptr},
        {"NaN", nan, 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.user->GetViewport(c.x, c.y), c.expected);
        if (c.expected)
            continue;
        Line3 line;
        XoGroup* root = reinterpret_cast<XoGroup*>(1);
        EXPECT_FALSE(s.user->GetPickline(c.x, c.y, line, &root));
        EXPECT_EQ(root, reinterpret_cast<XoGroup*>(1)) << "untouched without a line";
        EXPECT_EQ(s.user->GetPick(c.x, c.y), nullptr);
    }
    s.user->GetFurtherViewports().SetCount(0);
}

TEST(UserPick, PickLinesOfAPerspectiveAndAnOrthographicCamera)
{
    PickSession s;
    ASSERT_TRUE(s.ok);
    XoCamera* camera = s.user->GetCamera();
    ASSERT_NE(camera, nullptr);
    const Vector3 eye(0.0f, 0.0f, -10.0f);
    const float near_dist = static_cast<float>(camera->GetNearDist());
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {0.5f, 0.3f}, {-0.9f, 0.7f}, {1.0f, -1.0f}}) {
        SCOPED_TRACE(testing::Message() << "perspective at " << x << ", " << y);
        Line3 line;
        XoGroup* root = nullptr;
        XoCamera* seen = nullptr;
        ASSERT_TRUE(s.user->GetPickline(x, y, line, &root, &seen));
        EXPECT_EQ(root, s.square->GetRoot());
        EXPECT_EQ(seen, camera);
        // The start lies on the ray from the eye, n cos(angle) away from it.
        const Vector3 from_eye = line.Pos - eye;
        EXPECT_LT(zephTypes::Cross(from_eye, line.Dir).Length(), 1e-5f * line.Dir.Length());
        const float cos_angle = line.Dir.Normalized() ^ Vector3(0, 0, 1);
        EXPECT_NEAR(from_eye.Length(), near_dist * cos_angle, 1e-5f);
        // It meets the plane z = 0 where the camera sees the point.
        const float t = -line.Pos.z / line.Dir.z;
        const Vector3 meet = line.Pos + line.Dir * t;
        EXPECT_NEAR(meet.x, x * 10.0f * kTan, 1e-3f);
        EXPECT_NEAR(meet.y, y * 10.0f * kTan * 0.75f, 1e-3f);
    }

    // Orthographic: the field of view is the width of the view.
    camera->SetPerspective(false);
    camera->SetFOV(8.0f);
    s.session.Run("frames 1");
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {0.5f, 0.3f}, {-1.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "orthographic at " << x << ", " << y);
        Line3 line;
        ASSERT_TRUE(s.user->GetPickline(x, y, line));
        EXPECT_TRUE(Close(line.Dir, Vector3(0, 0, 1), 1e-5f)) << "the view direction";
        EXPECT_NEAR(line.Pos.z, eye.z, 1e-4f) << "starts in the camera's plane";
        EXPECT_NEAR(line.Pos.x, x * 4.0f, 1e-3f);
        EXPECT_NEAR(line.Pos.y, y * 3.0f, 1e-3f);
    }
    camera->SetPerspective(true);
    camera->SetFOV(60.0f);
}

TEST(UserPick, TheMousePickIsMadeOnceAFrame)
{
    PickSession s;
    ASSERT_TRUE(s.ok);
    auto* counter = new CountingGroup("counter", s.session.World());
    XoGeometry* near_square = Square(counter, "near", 1.0f);
    near_square->MoveTo(0.0f, 0.0f, -1.0f);
    s.session.Run("mouse 0 0\nframes 1");
    counter->walks = 0;

    Vector3 point(9, 9, 9);
    EXPECT_EQ(s.user->GetPick(&point), near_square);
    EXPECT_TRUE(Close(point, Vector3(0, 0, 0)));
    EXPECT_EQ(s.user->GetPick(), near_square);
    EXPECT_EQ(s.user->GetPickedGroup(), near_square);
    EXPECT_EQ(counter->walks, 1) << "three callers, one walk";

    // Within the frame the answer stands, wherever the mouse goes.
    s.session.Run("mouse 0.9 0.9");
    EXPECT_EQ(s.user->GetPick(), near_square);
    EXPECT_EQ(counter->walks, 1);
    // The next frame picks anew.
    s.session.Run("frames 1");
    EXPECT_EQ(s.user->GetPick(), nullptr);
    EXPECT_EQ(counter->walks, 2);
    EXPECT_EQ(s.user->GetPick(), nullptr);
    EXPECT_EQ(counter->walks, 2);
}

TEST(UserPick, ThePickedGroupSkipsWhatPassesPicksOn)
{
    constexpr uint32_t kPassOn = 0x80;
    PickSession s;
    ASSERT_TRUE(s.ok);
    auto* outer = new XoGroup("outer", s.session.World());
    auto* inner = new XoGroup("inner", outer);
    XoGeometry* part = Square(inner, "part", 1.0f);
    part->MoveTo(0.0f, 0.0f, -1.0f);
    XoGroup* world = s.session.World();

    const struct {
        const char* name;
        uint32_t part_hints, inner_hints, outer_hints, world_hints;
        XoEntity* expected;
    } cases[] = {
        {"the part itself", 0, 0, 0, 0, part},
        {"its group", kPassOn, 0, 0, 0, inner},
        {"two levels up", kPassOn, kPassOn, 0, 0, outer},
        {"every ancestor passes it on", kPassOn, kPassOn, kPassOn, kPassOn, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XoEntity* entities[] = {part, inner, outer, world};
        const uint32_t hints[] = {c.part_hints, c.inner_hints, c.outer_hints, c.world_hints};
        for (int i = 0; i < 4; ++i) {
            entities[i]->ClearHint(kPassOn);
            entities[i]->SetHint(hints[i]);
        }
        s.session.Run("mouse 0 0\nframes 1");
        EXPECT_EQ(s.user->GetPickedGroup(), c.expected);
    }
    world->ClearHint(kPassOn);
}

namespace {

// Picks from an update callback, inside the engine's frame.
class FramePicker : public XoAggregated {
public:
    explicit FramePicker(HxUser* user) : user_(user) {}
    void Tick(int32_t)
    {
        picked = user_->GetPick(0.0f, 0.0f);
        ++ticks;
    }
    HxUser* user_;
    XoEntity* picked = nullptr;
    int32_t ticks = 0;
};

} // namespace

TEST(UserPick, APickFromInsideAFrame)
{
    PickSession s;
    ASSERT_TRUE(s.ok);
    FramePicker picker(s.user);
    zeph_AddUpdate(&picker, static_cast<UpdateCallback>(&FramePicker::Tick), 0, 1);
    // The frame holds the engine's lock while the callback picks.
    zeph::testing::RunWithWatchdog("a pick inside a frame", [&] { s.session.Run("frames 1"); });
    EXPECT_EQ(picker.ticks, 1);
    EXPECT_EQ(picker.picked, s.square);
}
