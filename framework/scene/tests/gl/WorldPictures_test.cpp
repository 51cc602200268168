// Converted models drawn by the OpenGL device in an 800 x 600 window (under
// with-xvfb.sh), pixels read back and kept as PNG files: a level of detail
// switching with the distance, an on-demand group that comes when the
// camera is near and goes after its time to live unseen, a sky that stays
// with the camera, a billboard that faces the camera from both sides, and
// the background the trigger command sets.
#include <gtest/gtest.h>

#include <cmath>

#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoOnDemand.h"
#include "core/testing/Pictures.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/tests/support/WorldTestSupport.h"
#include "framework/user/HxUser.h"

using hxtest::ScriptResult;
using worldtest::MakeCube;
using worldtest::Tag;
using zeph::testing::At;
using zeph::testing::Near;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const zephTypes::DColorA kRed(1, 0, 0, 1);
const zephTypes::DColorA kBlue(0, 0, 1, 1);
const zephTypes::DColorA kGreen(0, 1, 0, 1);
const zephTypes::DColorA kGrey(0.5f, 0.5f, 0.5f, 1);

// The on-demand library, in the folder the scene cache searches from the
// start of the program (its indexes are built once).
class Pictures : public worldtest::WorldSession {
protected:
    static const worldtest::TempDir& Folder()
    {
        static worldtest::TempDir dir;
        return dir;
    }
    std::string ModelPath() const override { return Folder().Path().string(); }
    void SetUp() override
    {
        static bool library = [] {
            StrongPtr<XoGroup> hut = new XoGroup("hut");
            MakeCube("hut cube", hut, 1.0f, kGreen);
            return worldtest::Save(hut, Folder() / "hut.tre");
        }();
        ASSERT_TRUE(library);
        worldtest::WorldSession::SetUp();
        session_.User()->GetSpectator()->GetViewport().SetBackgroundColor(zephTypes::Color32(0xFF000000u));
    }
    // The avatar's root, whose camera looks along its +z.
    XoGroup* Eye() const { return session_.User()->GetPuppet()->GetRoot(); }
    // A picture after n frames.
    std::unique_ptr<zephTypes::DBitmap> Shot(const std::string& name, int frames = 2)
    {
        ScriptResult result = session_.Run("frames " + std::to_string(frames) + "\nscreenshot " + name);
        auto found = result.pictures.find(name);
        if (found == result.pictures.end())
            return nullptr;
        return std::move(found->second);
    }
    XoGroup* LoadModel(XoGroup* model, const char* file)
    {
        EXPECT_TRUE(worldtest::Save(model, Folder() / file));
        return scene_->LoadScene(file);
    }
};

} // namespace

TEST_F(Pictures, ALevelOfDetailBySight)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    Tag(MakeCube("near", model, 0.5f, kRed), "HxLOD=5000 far 1000000");
    Tag(MakeCube("far", model, 0.5f, kBlue, {3, 3, 3}), "HxIsLOD");
    ASSERT_NE(LoadModel(model, "lod.tre"), nullptr);

    Eye()->MoveTo(0, 0, -1);
    auto close = Shot("world_lod_near", 40);
    Eye()->MoveTo(0, 0, -10);
    auto distant = Shot("world_lod_far", 40);
    ASSERT_TRUE(close && distant);
    EXPECT_TRUE(Near(At(*close, 400, 300), 255, 0, 0)) << "red at 1 m";
    EXPECT_TRUE(Near(At(*distant, 400, 300), 0, 0, 255)) << "its far level, blue, at 10 m";
    EXPECT_TRUE(Near(At(*distant, 5, 5), 0, 0, 0));
}

TEST_F(Pictures, AnOnDemandGroupComesNearAndGoesUnseen)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    Tag(MakeCube("site", model, 0.5f, kGrey), "HxOnDemand=hut 3000 2");
    XoGroup* tree = LoadModel(model, "site.tre");
    ASSERT_NE(tree, nullptr);
    auto* loader = zeph_cast<XoOnDemandLoad>(tree->FindChildByName("od.org"));
    ASSERT_NE(loader, nullptr);

    Eye()->MoveTo(0, 0, -10);
    auto away = Shot("world_ondemand_away", 30);
    EXPECT_FALSE(loader->IsLoaded()) << "not seen yet";
    Eye()->MoveTo(0, 0, -2);
    auto near = Shot("world_ondemand_near", 30);
    EXPECT_TRUE(loader->IsLoaded());
    Eye()->MoveTo(0, 0, -10);
    // Frames of 20 ms until it is released: after its 2 s unseen and the
    // next check, and within the wait.
    int frames = 0;
    while (loader->IsLoaded() && frames < 1000) {
        Shot("world_ondemand_wait", 10);
        frames += 10;
    }
    auto gone = Shot("world_ondemand_gone", 2);
    EXPECT_FALSE(loader->IsLoaded()) << "released after its time to live unseen";
    EXPECT_GE(frames * 20, 2000) << "kept for its time to live";
    EXPECT_LE(frames * 20, 4000) << "released soon after it";
    ASSERT_TRUE(away && near && gone);
    EXPECT_TRUE(Near(At(*away, 400, 300), 128, 128, 128)) << "the stand-in";
    EXPECT_TRUE(Near(At(*near, 400, 300), 0, 255, 0)) << "the library's hut";
    EXPECT_TRUE(Near(At(*gone, 400, 300), 128, 128, 128));
}

TEST_F(Pictures, TheSkyStaysWithTheCamera)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    auto* sky = new XoGroup("sky model", model);
    MakeCube("sun", sky, 1.0f, kRed, {0, 0, 8});
    Tag(sky, "HxSky");
    MakeCube("post", model, 0.5f, kBlue, {1.5f, 0, 0});
    ASSERT_NE(LoadModel(model, "sky.tre"), nullptr);

    const struct {
        const char* name;
        float x, z;
    } places[] = {{"world_sky_a", 0, -10}, {"world_sky_b", 3, -10}, {"world_sky_c", -2, -4}};
    std::vector<std::unique_ptr<zephTypes::DBitmap>> shots;
    for (const auto& p : places) {
        Eye()->MoveTo(p.x, 0, p.z);
        shots.push_back(Shot(p.name));
        ASSERT_NE(shots.back(), nullptr);
    }
    // The sun, 8 m ahead of the camera at the height of the ground, fills
    // the middle of every picture; the post stands where it stands.
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(places[i].name);
        EXPECT_TRUE(Near(At(*shots[i], 400, 300), 255, 0, 0));
        EXPECT_TRUE(Near(At(*shots[i], 360, 260), 255, 0, 0));
    }
    // 1.5 m to the right of a camera 10 m away, the post is right of the
    // middle; from 3 m further right it is left of it.
    EXPECT_TRUE(Near(At(*shots[0], 502, 300), 0, 0, 255));
    EXPECT_TRUE(Near(At(*shots[1], 292, 300), 0, 0, 255));
}

TEST_F(Pictures, ABillboardShowsItsFaceFromBothSides)
{
    // A square that shows only one side, the side its +z looks at: the side
    // the billboard turns to the camera.
    StrongPtr<XoGroup> model = new XoGroup("m");
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(4);
    zephTypes::Vector3* v = data->GetVectors();
    v[0] = {-1, 1, 0};
    v[1] = {1, 1, 0};
    v[2] = {1, -1, 0};
    v[3] = {-1, -1, 0};
    const uint16_t corners[6] = {0, 2, 3, 0, 1, 2};
    uint16_t* index = data->CreateIndices(6);
    for (int i = 0; i < 6; ++i)
        index[i] = corners[i];
    data->SetGeomType(VD_GEOM_TRIANGLES);
    data->CreateColors();
    data->SetColors(kGreen);
    auto* sign = new XoGeometry("sign", model);
    sign->Add(data);
    Tag(sign, "billboard");
    ASSERT_NE(LoadModel(model, "sign.tre"), nullptr);

    Eye()->MoveTo(0, 0, -10);
    Eye()->SetAz(0.0f);
    auto front = Shot("world_billboard_front");
    Eye()->MoveTo(0, 0, 10);
    Eye()->SetAz(3.14159265f);
    auto back = Shot("world_billboard_back");
    ASSERT_TRUE(front && back);
    EXPECT_TRUE(Near(At(*front, 400, 300), 0, 255, 0));
    EXPECT_TRUE(Near(At(*back, 400, 300), 0, 255, 0)) << "turned to the camera, never its back";
}

TEST_F(Pictures, TheBackgroundCommand)
{
    const struct {
        const char* command;
        const char* name;
        int r, g, b;
    } cases[] = {
        {"background 1 0 0", "world_background_red", 255, 0, 0},
        {"background 0 1 0", "world_background_blue", 0, 0, 255},
        {"background 0 0 1", "world_background_green", 0, 255, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(triggers_->Event(nullptr, c.command));
        auto shot = Shot(c.name);
        ASSERT_NE(shot, nullptr);
        EXPECT_TRUE(Near(At(*shot, 400, 300), c.r, c.g, c.b));
        EXPECT_TRUE(Near(At(*shot, 5, 595), c.r, c.g, c.b));
    }
}
