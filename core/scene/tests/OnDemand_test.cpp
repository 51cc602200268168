// On-demand nodes: a group that loads a scene file through the scene service
// when a render pass sees it and unloads it once it has been out of view for
// longer than its time to live, leaving nothing behind that points into the
// unloaded content; a failed load tried again after the time to live; the
// entity form with its own scene group; copies; the stored forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephResources.h"
#include "core/render/DRenderContext.h"
#include "core/render/DefSceneCacheManager.h"
#include "core/render/XoGeometry.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoOnDemand.h"
#include "core/testing/FixedFrames.h"
#include "core/testing/RecordingRenderTarget.h"

using scenetest::MessageCounter;
using scenetest::Near;
using scenetest::TempDir;
using zeph::testing::FixedFrames;
using zephTypes::Line3;
using zephTypes::Plane3;
using zephTypes::Vector3;

namespace {

// A render pass looking down +z from the origin (z >= 1, |x| <= z, |y| <= z).
struct Pass {
    // Holds the reference that keeps the target alive, since the context is handed only the bare
    // pointer from get().
    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    DRenderContext context;
    explicit Pass(XoProcess* root)
    {
        target->Open();
        context.root = root;
        context.target = target.get();
        context.frustum = zeph::testing::FrustumDownZ();
    }
    // Renders once and advances no time itself, so the tests interleave it with FixedFrames. The
    // same context serves every call; moving a node between calls is what changes whether the pass
    // sees it.
    void Run() { EXPECT_TRUE(zeph_DoRenderContext(&context)); }
};

// A model file: a group "model" holding a triangle "panel" in the plane
// z = 0 and an entity "lamp" at (1, 2, 3).
std::string SaveModel(const TempDir& dir, const std::string& name)
{
    // This reference keeps the group alive until the file is written. Panel and lamp are attached
    // through their parent argument and need no owner of their own here.
    StrongPtr<XoGroup> model = new XoGroup("model");
    auto* panel = new XoGeometry("panel", model);
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(3);
    vd->GetVectors()[0] = Vector3(-1, -1, 0);
    vd->GetVectors()[1] = Vector3(1, -1, 0);
    vd->GetVectors()[2] = Vector3(0, 1, 0);
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    panel->Add(vd);
    auto* lamp = new XoEntity("lamp", model);
    lamp->MoveTo(1, 2, 3);
    const std::string path = dir.File(name);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The path is
    // therefore returned even when saving fails.
    EXPECT_TRUE(model->SaveTree(path.c_str(), 0x27 | XoEntity::WRITE_BOUNDING_VOLUMES));
    return path;
}

// Picks along the z axis from z = -10 towards +z. The one-sided switch is static and shared by all
// pickers, so it is turned off for this pick, whichever way the triangle faces, and then put back.
// Returns null when nothing is hit.
XoEntity* PickThroughOrigin(XoGroup* root)
{
    DTreePicker picker;
    const bool culling = DTreePicker::Culling;
    DTreePicker::Culling = false;
    XoEntity* hit = picker.Pick(Line3(Vector3(0, 0, -10), Vector3(0, 0, 1)), root);
    DTreePicker::Culling = culling;
    return hit;
}

int Count(const std::string& line)
{
    const auto& log = tracktest::Log();
    // Compares whole lines, so the text passed in must match a log entry exactly and not just
    // occur in it.
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

DefSceneCacheManager* SceneCache()
{
    return zeph_cast<DefSceneCacheManager>(zeph_GetService(&XoSceneCacheManager::_CD));
}

// A loader at (0, 0, 5) standing in with a box until it is seen.
struct LoaderScene {
    // The world is declared first because the loader's initializer uses it as parent. The loader
    // is a plain pointer and lives as long as the world holds it.
    StrongPtr<XoGroup> world = new XoGroup("world");
    XoOnDemandLoad* loader = new XoOnDemandLoad("loader", world);
    MessageCounter messages;

    explicit LoaderScene(const std::string& file)
    {
        loader->MoveTo(0, 0, 5);
        loader->SetFilename(file.c_str());
        loader->SetUseCache(true);
        loader->PresetBoundingVolume(new XoBox(2.0f), XoProcess::KIND_VISUAL);
        loader->AddSubscriber(&messages);
    }
    // Members are destroyed in reverse order, so the counter would go before the world and its
    // loader. Unsubscribing here, while both still exist, keeps the loader from being left with a
    // dead subscriber.
    ~LoaderScene() { loader->RemoveSubscriber(&messages); }
};

TEST(OnDemandLoad, LoadsWhenSeenAndUnloadsAfterItsTimeToLive)
{
    TempDir dir;
    const std::string file = SaveModel(dir, "model.tre");
    LoaderScene s(file);
    DefSceneCacheManager* cache = SceneCache();
    ASSERT_NE(cache, nullptr);
    // The cache is a shared service that may already hold scenes, so later checks compare with
    // this starting count and not with zero.
    const int32_t items = cache->GetItems();
    Pass pass(s.world);
    FixedFrames frames(100);

    EXPECT_EQ(s.loader->GetChildNo(0), s.loader->GetPreset());
    pass.Run();
    ASSERT_TRUE(s.loader->IsLoaded());
    EXPECT_EQ(s.messages.Count(XoOnDemandLoad::MSG_LOADED), 1);
    EXPECT_EQ(s.loader->GetPreset()->GetParent(), nullptr) << "the preset steps aside";
    EXPECT_EQ(cache->GetItems(), items + 1);

    // The content as stored.
    XoEntity* panel = s.loader->FindChildByName("panel");
    XoEntity* lamp = s.loader->FindChildByName("lamp");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(Near(lamp->GetPosition(), Vector3(1, 2, 3)));
    ASSERT_NE(zeph_cast<XoGeometry>(panel), nullptr);
    EXPECT_EQ(static_cast<XoGeometry*>(panel)->GetVertexDataNo(0)->GetVertexCount(), 3);
    EXPECT_EQ(PickThroughOrigin(s.world), panel);
    // Taken while the lamp still exists. It does not keep the lamp alive and reads null after
    // deletion, which a plain pointer could not show.
    SafePtr<XoEntity> watched = lamp;

    // Seen every frame: it stays.
    for (int i = 0; i < 30; ++i) {
        // Thirty frames of 100 ms make 3 s, more than the 2.2 s after which an unseen loader is
        // gone, so only the repeated passes explain its staying.
        frames.Run();
        pass.Run();
    }
    EXPECT_TRUE(s.loader->IsLoaded());

    // Out of view: gone at the second check (1000 to 1099 ms apart), so
    // after 1.1 to 2.2 s.
    s.loader->MoveTo(0, 0, -5);
    // The view begins at z = 1, so the box around z = -5 lies outside it and this pass does not
    // count as a sighting.
    pass.Run();
    int waited = 0;
    // The limit of 40 frames ends the loop even if the loader never unloads. At 100 ms a frame,
    // the bounds 11 and 22 below stand for 1.1 s and 2.2 s.
    for (; waited < 40 && s.loader->IsLoaded(); ++waited)
        frames.Run();
    EXPECT_GE(waited, 11);
    EXPECT_LE(waited, 22);
    ASSERT_FALSE(s.loader->IsLoaded());
    EXPECT_EQ(s.messages.Count(XoOnDemandLoad::MSG_UNLOADED), 1);
    EXPECT_EQ(watched.get(), nullptr) << "the content was deleted";
    ASSERT_EQ(s.loader->GetChildCount(), 1);
    EXPECT_EQ(s.loader->GetChildNo(0), s.loader->GetPreset());
    EXPECT_EQ(cache->GetItems(), items) << "the cached tree left with its last copy";
    EXPECT_EQ(cache->FindCachedScene(file.c_str()), nullptr);
    s.loader->MoveTo(0, 0, 5);
    // The loader is back in view, but no pass has run since, so it holds only its preset. The ray
    // that hit the panel before now finds nothing.
    EXPECT_EQ(PickThroughOrigin(s.world), nullptr);
    frames.Run(30);

    // Seen again: loaded again, from the file.
    pass.Run();
    EXPECT_TRUE(s.loader->IsLoaded());
    EXPECT_NE(s.loader->FindChildByName("lamp"), nullptr);
    EXPECT_EQ(s.messages.Count(XoOnDemandLoad::MSG_LOADED), 2);
}

TEST(OnDemandLoad, AFailedLoadIsTriedAgainAfterItsTimeToLive)
{
    TempDir dir;
    // Only a path so far: no file is written there until SaveModel is called further down, so the
    // first attempts must fail.
    const std::string file = dir.File("late.tre");
    LoaderScene s(file);
    s.loader->SetTTL(1500);
    Pass pass(s.world);
    FixedFrames frames(100);
    // The log is shared, so lines left by earlier tests would upset the counts.
    tracktest::Log().clear();
    const std::string failure = "Failed to import: " + file;

    pass.Run();
    EXPECT_FALSE(s.loader->IsLoaded());
    EXPECT_TRUE(s.loader->IsWaitingToRetry());
    EXPECT_EQ(s.loader->GetChildNo(0), s.loader->GetPreset()) << "the preset stands in again";
    EXPECT_EQ(s.messages.Count(XoOnDemandLoad::MSG_LOADED), 0);
    EXPECT_EQ(Count(failure), 1);

    // Twelve frames are 1200 ms, short of the 1500 ms time to live, so repeated sightings must not
    // cause a second attempt.
    for (int i = 0; i < 12; ++i) {
        frames.Run();
        pass.Run();
    }
    EXPECT_EQ(Count(failure), 1) << "not before the time to live has passed";
    // Brings the total to 2400 ms: past 1500 ms, when one retry is due, but short of 3000 ms, when
    // another would be. Hence exactly two failures.
    for (int i = 0; i < 12; ++i) {
        frames.Run();
        pass.Run();
    }
    EXPECT_EQ(Count(failure), 2) << "tried again";

    SaveModel(dir, "late.tre");
    // The next retry finds the file. The loop allows another 2400 ms and stops at success, and the
    // failure count below stays at 2.
    for (int i = 0; i < 24 && !s.loader->IsLoaded(); ++i) {
        frames.Run();
        pass.Run();
    }
    EXPECT_TRUE(s.loader->IsLoaded());
    EXPECT_FALSE(s.loader->IsWaitingToRetry());
    EXPECT_EQ(s.messages.Count(XoOnDemandLoad::MSG_LOADED), 1);
    EXPECT_NE(s.loader->FindChildByName("lamp"), nullptr);
    EXPECT_EQ(Count(failure), 2);
}

TEST(OnDemandLoad, StoredWithoutItsContent)
{
    TempDir dir;
    LoaderScene s(SaveModel(dir, "stored.tre"));
    s.loader->SetTTL(4000);
    // Loads directly, without a render pass, so the loader is written while it holds content.
    ASSERT_TRUE(s.loader->Load());
    const std::vector<uint8_t> bytes = tracktest::Write(s.loader);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("lamp"), std::end("lamp") - 1), bytes.end())
        << "no loaded child in the file";
    StrongPtr<XoStreamed> back = tracktest::Read(bytes);
    auto* read = zeph_cast<XoOnDemandLoad>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->IsLoaded());
    EXPECT_EQ(read->GetTTL(), 4000);
    EXPECT_TRUE(read->GetUseCache());
    EXPECT_STREQ(read->GetFilename(), s.loader->GetFilename());
    ASSERT_EQ(read->GetChildCount(), 1);
    EXPECT_EQ(read->GetChildNo(0), read->GetPreset());
    EXPECT_EQ(read->GetPreset()->GetKindBits(), XoProcess::KB_VISUAL);
    ASSERT_TRUE(read->Load());
    EXPECT_NE(read->FindChildByName("panel"), nullptr);
    read->Unload();
}

TEST(OnDemandCopy, CopiesItsSourceAndNeverUnloadsWithoutATimeToLive)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    auto* copier = new XoOnDemandCopy("copier", world);
    MessageCounter messages;
    copier->AddSubscriber(&messages);
    EXPECT_FALSE(copier->Load()) << "no source";
    EXPECT_FALSE(copier->IsLoaded());
    EXPECT_EQ(copier->GetChildNo(0), copier->GetPreset());
    EXPECT_EQ(messages.Count(XoOnDemandCopy::MSG_LOADED), 0);

    StrongPtr<XoEntity> source = new XoEntity("statue");
    // The source is hidden so that the check on the copy below proves loading clears the mask.
    source->Hide();
    copier->SetSource(source);
    // For this copying node, 0 means no unloading. The entity form at the end of these tests
    // differs: there 0 unloads at the second check and a negative value keeps the scene.
    copier->SetTTL(0);
    ASSERT_TRUE(copier->Load());
    XoEntity* copy = copier->FindChildByName("statue");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source.get());
    EXPECT_FALSE(copy->IsHidden()) << "masks cleared";
    FixedFrames frames(500);
    // Ten frames of 500 ms are 5 s without a pass, and the copy must still be there.
    frames.Run(10);
    EXPECT_TRUE(copier->IsLoaded());

    // Copied while loaded, yet the twin starts unloaded with a preset of its own. Only the source
    // is shared.
    StrongPtr<XoOnDemandCopy> twin = static_cast<XoOnDemandCopy*>(copier->Copy());
    twin->SetParent(nullptr);
    EXPECT_FALSE(twin->IsLoaded());
    EXPECT_EQ(twin->GetSource(), source.get());
    ASSERT_EQ(twin->GetChildCount(), 1);
    EXPECT_EQ(twin->GetChildNo(0), twin->GetPreset());
    EXPECT_NE(twin->GetPreset(), copier->GetPreset());
    copier->Unload();
    // The counter is declared after the world and so destroyed before it; it must be unsubscribed
    // first.
    copier->RemoveSubscriber(&messages);
}

// An entity node whose scene holds one entity "inner".
class InnerOnDemand : public XoOnDemand {
public:
    using XoOnDemand::XoOnDemand;
    bool OnLoad() override
    {
        // Relies on the scene group existing by the time this runs. The group becomes the parent,
        // so the new entity goes away with it.
        new XoEntity("inner", GetLoadedScene());
        return true;
    }
};

TEST(OnDemandEntity, TimeToLiveAndNames)
{
    StrongPtr<XoGroup> world = new XoGroup("world");
    auto* node = new InnerOnDemand("node", world);
    node->MoveTo(0, 0, 5);
    node->PresetKind(XoProcess::KB_VISUAL);
    node->PresetBoundingVolume(new XoBox(1.0f), XoProcess::KIND_VISUAL);
    EXPECT_EQ(node->FindChildByName("node"), node);
    EXPECT_EQ(node->FindChildByName("inner"), nullptr);

    Pass pass(world);
    FixedFrames frames(250);
    pass.Run();
    ASSERT_NE(node->GetLoadedScene(), nullptr);
    XoEntity* inner = node->FindChildByNameIC("INNER");
    ASSERT_NE(inner, nullptr);
    // For a nested entity, FindChild answers with the node's own child that contains it, here the
    // scene group, and not with the entity itself.
    EXPECT_EQ(node->FindChild(inner), node->GetLoadedScene()) << "the scene holds it";
    EXPECT_EQ(node->FindChild(node), node);
    EXPECT_TRUE(Near(node->GetLoadedScene()->GetTransform().GetPosition(), Vector3(0, 0, 5)))
        << "the scene stands where the node does";
    // Forty frames of 250 ms are 10 s without a pass.
    frames.Run(40);
    EXPECT_NE(node->GetLoadedScene(), nullptr) << "a negative time to live never unloads";

    node->SetTTL(0);
    pass.Run();
    // Four frames of 250 ms cover one check. Idle time must exceed the time to live: 0 ms does not
    // exceed 0, but the roughly 1000 ms found by the next check does.
    frames.Run(4);
    EXPECT_NE(node->GetLoadedScene(), nullptr) << "the first check finds it idle for 0 ms";
    frames.Run(4);
    EXPECT_EQ(node->GetLoadedScene(), nullptr) << "the second unloads it";
    EXPECT_EQ(node->FindChildByName("inner"), nullptr);
}

} // namespace
