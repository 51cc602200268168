// The 3D overview map: which triangles count as walls, the clip to the
// map's square, and the map in scripted sessions (recording render target,
// frames of 20 ms): its commands, the rebuilds when the world changes, the
// wall lines and the own arrow in the avatar's frame, and a world without
// walls, where the map removes itself during its own frame while the other
// handlers still get theirs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/puppetviz/HxPuppetViz.h"
#include "framework/scene/HxScene.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/features/map/Hx3dMap.h"

using hxfeatures::ClipToSquare;
using hxfeatures::IsMapWall;
using hxtest::Session;
using zephTypes::Vector3;

// Handlers of two classes that count their frames.
ZEPH_CLASS_DESC(FirstCounter)
class FirstCounter : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(FirstCounter)
    void OnFrame(float) override { ++frames; }
    int frames = 0;
};
ZEPH_IMPLEMENT_CLASS(FirstCounter, HxUserInputHandler, "First frame counter", "HxFeatures Test")

ZEPH_CLASS_DESC(SecondCounter)
class SecondCounter : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(SecondCounter)
    void OnFrame(float) override { ++frames; }
    int frames = 0;
};
ZEPH_IMPLEMENT_CLASS(SecondCounter, HxUserInputHandler, "Second frame counter", "HxFeatures Test")

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

constexpr float kMinHeight = 0.05f, kShade = 0.16806723f;

struct MapSession {
    explicit MapSession(bool with_wall = true)
    {
        EXPECT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        if (with_wall) {
            // Upright, 10 x 10, 3 m ahead of the avatar at (0, 0, -10).
            auto* place = new XoGroup("WallPlace", session.World());
            place->MoveTo(0.0f, 0.0f, -7.0f);
            picktest::Square(place, "Wall", 5.0f);
        }
    }
    Hx3dMap* AddMap()
    {
        StrongPtr<Hx3dMap> map = zeph_create<Hx3dMap>(&Hx3dMap::_CD);
        user->AddInputHandler(map.get());
        return static_cast<Hx3dMap*>(user->FindHandler(&Hx3dMap::_CD));
    }
    bool Consumed(const std::string& line)
    {
        const hxtest::ScriptResult result = session.Run(line);
        for (const std::string& heard : result.transcript)
            if (heard == "consumed")
                return true;
        return false;
    }

    Session session;
    bool ok = false;
    HxUser* user = nullptr;
};

} // namespace

TEST(Map, WhichTrianglesAreWalls)
{
    const float tiny = std::ldexp(1.0f, -17), small = std::ldexp(1.0f, -15);
    const struct {
        const char* what;
        Vector3 a, b, c;
        bool wall;
    } cases[] = {
        {"upright, 1 m tall", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
        {"upright, 0.04 m tall", {0, 0, 0}, {1, 0, 0}, {0, 0.04f, 0}, false},
        {"upright, exactly 0.05 m tall", {0, 0, 0}, {1, 0, 0}, {0, 0.05f, 0}, false},
        {"a floor", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, false},
        {"normal y of 2^-17", {0, 0, 0}, {1, 0, 0}, {0, 1, tiny}, true},
        {"normal y of 2^-15", {0, 0, 0}, {1, 0, 0}, {0, 1, small}, false},
        {"no area", {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMapWall(c.a, c.b, c.c, kMinHeight, kShade), c.wall) << c.what;
}

TEST(Map, SegmentsClippedToTheSquare)
{
    const float h = 0.95f;
    const struct {
        const char* what;
        Vector3 a, b;
        bool kept;
        Vector3 ca, cb;
    } cases[] = {
        {"inside", {-0.5f, 0, 0}, {0.5f, 0.2f, 0}, true, {-0.5f, 0, 0}, {0.5f, 0.2f, 0}},
        {"across left and right", {-2, 0.5f, 0}, {2, 0.5f, 0}, true, {-h, 0.5f, 0}, {h, 0.5f, 0}},
        {"out at the top", {0, 0, 0}, {0, 1.9f, 0}, true, {0, 0, 0}, {0, h, 0}},
        {"out at the bottom, slanted", {0, 0.05f, 0}, {1, -1.95f, 0}, true, {0, 0.05f, 0}, {0.5f, -h, 0}},
        {"both beyond the right", {1, -2, 0}, {3, 2, 0}, false, {}, {}},
        {"both below", {-3, -1, 0}, {3, -2, 0}, false, {}, {}},
    };
    for (const auto& c : cases) {
        Vector3 a = c.a, b = c.b;
        EXPECT_EQ(ClipToSquare(a, b, h), c.kept) << c.what;
        if (!c.kept)
            continue;
        EXPECT_NEAR(a.x, c.ca.x, 1e-5f) << c.what;
        EXPECT_NEAR(a.y, c.ca.y, 1e-5f) << c.what;
        EXPECT_NEAR(b.x, c.cb.x, 1e-5f) << c.what;
        EXPECT_NEAR(b.y, c.cb.y, 1e-5f) << c.what;
    }
}

TEST(Map, WallLinesAndTheOwnArrowInTheAvatarsFrame)
{
    MapSession t;
    ASSERT_TRUE(t.ok);
    Hx3dMap* map = t.AddMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(t.session.Run("frames 1").ok);
    ASSERT_NE(map->GetMapGeometry(), nullptr);
    EXPECT_STREQ(map->GetMapGeometry()->GetName(), "3d Map Geom");
    EXPECT_EQ(map->GetWallCount(), 2) << "the square's two triangles";
    // Frame, arrows and wall lines.
    EXPECT_EQ(map->GetMapGeometry()->GetVertexDataCount(), 3);

    // Both triangles give the wall's foot from x -5 to 5, 3 m ahead.
    const XoVertexData* lines = map->GetWallLines();
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->GetVertexCount(), 4);
    const float aspect = static_cast<float>(t.user->GetSpectator()->GetViewport().GetAspectRatio());
    for (int i = 0; i < 4; i += 2) {
        const Vector3 a = lines->GetVectors()[i], b = lines->GetVectors()[i + 1];
        EXPECT_NEAR(std::fabs(a.x - b.x), 1.0f, 1e-4f);
        EXPECT_NEAR(a.y, 0.3f * aspect, 1e-4f);
        EXPECT_NEAR(b.y, 0.3f * aspect, 1e-4f);
    }
    // The own arrow at the centre, pointing up (ahead), red and dark red.
    const XoVertexData* markers = map->GetMarkers();
    ASSERT_NE(markers, nullptr);
    ASSERT_EQ(markers->GetVertexCount(), 6);
    const Vector3 tip = markers->GetVectors()[0];
    EXPECT_NEAR(tip.x, 0.0f, 1e-5f);
    EXPECT_NEAR(tip.y, 0.03f, 1e-5f);
    EXPECT_NEAR(markers->GetVectors()[1].Length(), 0.0f, 1e-5f);

    // A scale of 0.05 is taken as 0.1: ten viewport units a metre, which
    // puts the wall beyond the square.
    EXPECT_TRUE(t.Consumed("3DMAP SCALE 0.05"));
    EXPECT_FLOAT_EQ(map->GetMapScale(), 10.0f);
    t.session.Run("frames 1");
    EXPECT_EQ(map->GetMapGeometry()->GetVertexDataCount(), 2) << "no wall line left to draw";
    EXPECT_TRUE(t.Consumed("3DMAP SCALE x"));
    EXPECT_FLOAT_EQ(map->GetMapScale(), 1.0f);
    EXPECT_TRUE(t.Consumed("3DMAP SCALE 20"));
    EXPECT_FLOAT_EQ(map->GetMapScale(), 0.05f);
}

// A member's avatar listed by the user's avatar display handler gets its
// arrow too, before the own one: 1 m to the side of the own avatar, it lies
// one map scale from the centre.
TEST(Map, EveryListedAvatarGetsAnArrow)
{
    MapSession t;
    ASSERT_TRUE(t.ok);
    Hx3dMap* map = t.AddMap();
    ASSERT_NE(map, nullptr);
    t.user->AddInputHandler(StrongPtr<HxPuppetViz>(new HxPuppetViz).get());
    StrongPtr<HxPuppet> other = zeph_create<HxPuppet>(&HxModelPuppet::_CD);
    ASSERT_TRUE(other);
    other->SetWorld(t.session.World());
    zephTypes::DTransform pose = t.user->GetPuppet()->GetWorldTransform();
    const Vector3 aside = pose.GetRotationMatrix()[0];
    pose.SetPosition(pose.GetPosition() + aside);
    other->SetWorldTransform(pose);
    t.user->Notify(HXMSG_NEW_PUPPET, other.get());
    ASSERT_TRUE(t.session.Run("frames 1").ok);

    const XoVertexData* markers = map->GetMarkers();
    ASSERT_NE(markers, nullptr);
    ASSERT_EQ(markers->GetVertexCount(), 12) << "two arrows";
    EXPECT_NEAR(markers->GetVectors()[1].Length(), map->GetMapScale(), 1e-4f) << "the member's, to the side";
    EXPECT_NEAR(markers->GetVectors()[7].Length(), 0.0f, 1e-5f) << "the own, at the centre";
}

TEST(Map, CommandsAndRebuilds)
{
    MapSession t;
    ASSERT_TRUE(t.ok);
    Hx3dMap* map = t.AddMap();
    ASSERT_NE(map, nullptr);
    t.session.Run("frames 2");
    const int built = map->GetRebuildCount();
    EXPECT_EQ(built, 1);

    // "3DMAP " as written; the rest without regard to case.
    EXPECT_FALSE(t.Consumed("3dmap update"));
    EXPECT_EQ(map->GetRebuildCount(), built);
    EXPECT_TRUE(t.Consumed("3DMAP UPDATE"));
    EXPECT_EQ(map->GetRebuildCount(), built + 1);
    EXPECT_TRUE(t.Consumed("3DMAP updates"));
    EXPECT_TRUE(t.Consumed("3DMAP scale 5"));
    EXPECT_EQ(map->GetRebuildCount(), built + 1);
    EXPECT_FLOAT_EQ(map->GetMapScale(), 0.1f);

    // A new child of the world.
    picktest::Square(t.session.World(), "Second", 1.0f);
    t.session.Run("frames 1");
    EXPECT_EQ(map->GetRebuildCount(), built + 2);
    EXPECT_EQ(map->GetWallCount(), 4);
    t.session.Run("frames 1");
    EXPECT_EQ(map->GetRebuildCount(), built + 2);

    // The entity service's message for the world's content; not for
    // another group.
    auto* entities = zeph_cast<XoEntityManager>(zeph_FindService(&XoEntityManager::_CD));
    ASSERT_NE(entities, nullptr);
    entities->OnMessage(XoEntityManager::MSG_ROOT_CONTENT_CHANGED, t.session.World());
    EXPECT_EQ(map->GetRebuildCount(), built + 3);
    StrongPtr<XoGroup> other = new XoGroup("Other");
    map->OnMessage(XoEntityManager::MSG_ROOT_CONTENT_CHANGED, other.get());
    EXPECT_EQ(map->GetRebuildCount(), built + 3);
    // The scene-loaded event, passed on.
    EXPECT_FALSE(t.user->OnInput(MSG_SCENE_LOADED, t.session.Scene()));
    EXPECT_EQ(map->GetRebuildCount(), built + 4);
}

TEST(Map, AnEmptyWorldRemovesTheMapWhileTheOtherHandlersGetTheirFrame)
{
    MapSession t(false);
    ASSERT_TRUE(t.ok);
    // The map first, so that removing it moves the last handler into its
    // place during the walk.
    {
        StrongPtr<Hx3dMap> map = zeph_create<Hx3dMap>(&Hx3dMap::_CD);
        t.user->AddInputHandler(map.get());
    }
    StrongPtr<FirstCounter> first = new FirstCounter;
    StrongPtr<SecondCounter> second = new SecondCounter;
    t.user->AddInputHandler(first.get());
    t.user->AddInputHandler(second.get());
    const int32_t handlers = t.user->GetHandlerCount();
    ASSERT_NE(t.user->FindHandler(&Hx3dMap::_CD), nullptr);

    t.session.Frame();
    EXPECT_EQ(t.user->FindHandler(&Hx3dMap::_CD), nullptr);
    EXPECT_EQ(t.user->GetHandlerCount(), handlers - 1);
    EXPECT_EQ(first->frames, 1);
    EXPECT_EQ(second->frames, 1);
    t.session.Frame();
    EXPECT_EQ(first->frames, 2);
    EXPECT_EQ(second->frames, 2);

    // With the model loaded, a new map stays.
    auto* place = new XoGroup("Loaded", t.session.World());
    picktest::Square(place, "Wall", 1.0f);
    Hx3dMap* map = t.AddMap();
    ASSERT_NE(map, nullptr);
    t.session.Frame();
    EXPECT_EQ(t.user->FindHandler(&Hx3dMap::_CD), map);
    EXPECT_EQ(map->GetWallCount(), 2);
}
