// The scene service loading models: at once with a progress display, at
// once through the core's loader (package paths, files that are no object
// stream), and spread over the frames of the test timer; the tree processor
// the application names; on-demand content converted where it arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoOnDemand.h"
#include "core/stream/FileStream.h"
#include "framework/scene/HxScene.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/unrar/tests/RarWriter.h"
#include "plugins/utils/tree/HxTreeProcessor.h"
#include "support/WorldTestSupport.h"

using hxtest::Session;
using hxtest::SessionOptions;
using worldtest::MakeCube;
using worldtest::Recording;
using worldtest::TempDir;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// Writes the user's scene-loaded events into the recording, so that their
// place among the notifications shows.
class SceneLoadedListener : public HxUserInputHandler {
public:
    explicit SceneLoadedListener(worldtest::Notifications& log) : log_(log) {}
    bool OnInput(int32_t id, const void* data) override
    {
        if (id == MSG_SCENE_LOADED)
            log_.lines.push_back(std::string("INPUT SCENE_LOADED ") + static_cast<const char*>(data));
        return false;
    }

private:
    worldtest::Notifications& log_;
};

// A model of n cubes under a group of that name.
StrongPtr<XoGroup> Model(const char* name, int n = 3)
{
    StrongPtr<XoGroup> model = new XoGroup(name);
    for (int i = 0; i < n; ++i)
        MakeCube(("cube" + std::to_string(i)).c_str(), model, 1.0f, zephTypes::DColorA(1, 1, 1, 1),
                 zephTypes::Vector3(static_cast<float>(i) * 2.0f, 0, 0));
    return model;
}

bool LogHas(const std::string& text)
{
    const auto& log = hxtest::Log();
    return std::find(log.begin(), log.end(), text) != log.end();
}

// The number of top-level chunks of an object file.
int ChunkCount(const std::string& file)
{
    FileStream stream;
    if (!stream.OpenFile(file.c_str()))
        return -1;
    const int64_t end = stream.ReadFirstChunk(nullptr);
    int n = 0;
    while (end >= 0 && stream.ReadNextChunk(end) >= 0)
        ++n;
    return n + 1;
}

class SceneLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded before the scene cache makes its importer, which keeps the
        // importers of that moment.
        static const bool unrar = zeph_LoadPlugIn("zephUnrar") != nullptr;
        ASSERT_TRUE(unrar);
        worldtest::SetModelPath(dir_.Path().string());
        ASSERT_TRUE(session_.Begin());
        scene_ = session_.Scene();
        ASSERT_NE(scene_, nullptr);
        listener_ = new SceneLoadedListener(*record_);
        session_.User()->AddInputHandler(listener_);
        hxtest::Log().clear();
        // The session's start notes (no start scripts) are not the test's.
        record_->lines.clear();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            session_.App()->DoFrame();
    }

    TempDir dir_;
    Session session_;
    HxScene* scene_ = nullptr;
    Recording record_;
    StrongPtr<SceneLoadedListener> listener_;
};

} // namespace

TEST_F(SceneLoading, AtOnceWithProgressInOrder)
{
    ASSERT_TRUE(worldtest::Save(Model("house"), dir_ / "models/house.tre"));
    XoGroup* tree = scene_->LoadScene("models\\house.tre");
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->GetName(), "models\\house.tre") << "named after the caller's text";
    EXPECT_EQ(tree->GetParent(), scene_->GetWorld());
    EXPECT_TRUE(tree->GetHints() & XoEntity::HINT_NO_PROPAGATE);
    EXPECT_TRUE(tree->IsProcessPoint());
    ASSERT_EQ(tree->GetChildCount(), 1) << "the file's root, moved into the empty group";
    EXPECT_STREQ(tree->GetChildNo(0)->GetName(), "house");

    EXPECT_EQ(record_->lines, (std::vector<std::string>{
                                  "TEXT LOADING models\\house.tre",
                                  "PROGRESS Loading scene models\\house.tre",
                                  "PERCENT",
                                  "PROGRESS END",
                                  "TEXT LOADED models\\house.tre",
                                  "INPUT SCENE_LOADED models\\house.tre",
                                  "SCENE_LOADED models\\house.tre",
                              }));
    ASSERT_FALSE(record_->percents.empty());
    EXPECT_TRUE(std::is_sorted(record_->percents.begin(), record_->percents.end()));
    EXPECT_GE(record_->percents.front(), 0);
    EXPECT_EQ(record_->percents.back(), 100) << "the last chunk ends where the header chunk ends";
}

TEST_F(SceneLoading, PathsThroughPackagesGoToTheCoreLoader)
{
    // An archive holds its model under its own name: pack.rar, pack.tre.
    StrongPtr<XoGroup> model = Model("house", 1);
    ASSERT_TRUE(worldtest::Save(model, dir_ / "house.tre"));
    std::ifstream in(dir_ / "house.tre", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> archive = rartest::RarWriter::Write(rartest::Format::Rar4, {{"pack.tre", bytes}});
    std::filesystem::create_directories(dir_.Path() / "models");
    std::ofstream(dir_ / "models/pack.rar", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    std::filesystem::copy_file(dir_ / "models/pack.rar", dir_ / "scene.tre.rar");

    // The core loader takes the sub-group out of the archive, and a match
    // through ".rar" is read by its stream with the progress. (Without the
    // plug-in: the libraries' tests.)
    record_->lines.clear();
    XoGroup* tree = scene_->LoadScene("models\\pack.rar\\house");
    ASSERT_NE(tree, nullptr) << ::testing::PrintToString(hxtest::Log());
    EXPECT_STREQ(tree->GetName(), "models\\pack.rar\\house");
    EXPECT_NE(tree->FindChildByName("cube0"), nullptr);
    EXPECT_EQ(record_->lines.front(), "TEXT LOADING house@models\\pack.rar");
    EXPECT_TRUE(record_->Has("SCENE_LOADED models\\pack.rar\\house"));

    record_->lines.clear();
    record_->percents.clear();
    tree = scene_->LoadScene("scene.tre.rar");
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->FindChildByName("cube0"), nullptr);
    EXPECT_TRUE(record_->Has("PROGRESS Loading scene scene.tre.rar"));
    ASSERT_FALSE(record_->percents.empty());
    EXPECT_EQ(record_->percents.back(), 100);
}

TEST_F(SceneLoading, MissingFilesAndFilesThatAreNoObjectStream)
{
    EXPECT_EQ(scene_->LoadScene("nothing here.tre"), nullptr);
    EXPECT_TRUE(LogHas("No file found: nothing here.tre"));
    EXPECT_EQ(scene_->LoadScene(""), nullptr);
    EXPECT_TRUE(LogHas("No file found:")) << "the log trims the text";
    EXPECT_TRUE(record_->lines.empty()) << "no progress before a stream opened";

    // An XML scene is found along the path and loaded by the core loader.
    std::ofstream(dir_ / "lamp.xml") << "<Skylume><object Name='lamp'></object></Skylume>";
    XoGroup* tree = scene_->LoadScene("lamp.xml");
    ASSERT_NE(tree, nullptr) << ::testing::PrintToString(hxtest::Log());
    EXPECT_NE(tree->FindChildByName("lamp"), nullptr);
    EXPECT_STREQ(tree->GetName(), "lamp.xml");
    EXPECT_TRUE(record_->Has("SCENE_LOADED lamp.xml"));
}

TEST_F(SceneLoading, ParentlessEntitiesGoIntoAnEmptyGroupOnly)
{
    // The group's own data goes to the loading group, which so receives
    // the group's children; a lone entity of the file stays outside.
    StrongPtr<XoGroup> model = Model("house", 2);
    StrongPtr<XoGroup> lone = new XoGroup("lone");
    {
        FileStream stream;
        stream.SetLevelOfDetail(0x27);
        ASSERT_TRUE(stream.CreateStream((dir_ / "data.tre").c_str()));
        stream.WriteObjectData(model);
        stream.WriteObject(lone);
        ASSERT_TRUE(stream.CloseStream());
    }
    XoGroup* tree = scene_->LoadScene("data.tre");
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->FindChildByName("cube1"), nullptr) << "the children the file gave the group";
    EXPECT_EQ(tree->FindChildByName("lone"), nullptr) << "not moved: the group was not empty";

    // The same lone entity written alone lands in the empty group.
    ASSERT_TRUE(worldtest::Save(lone, dir_ / "lone.tre"));
    tree = scene_->LoadScene("lone.tre");
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->FindChildByName("lone"), nullptr);
}

TEST_F(SceneLoading, AFileAbove21MegabytesReportsZeroToHundred)
{
    StrongPtr<XoGroup> model = new XoGroup("big");
    StrongPtr<XoVertexData> data = new XoVertexData;
    const int32_t vertices = 2'000'000;
    data->SetVertexCount(vertices);
    zephTypes::Vector3* v = data->GetVectors();
    for (int32_t i = 0; i < vertices; ++i)
        v[i] = zephTypes::Vector3(static_cast<float>(i % 100), static_cast<float>(i / 100 % 100), 0.0f);
    data->SetGeomType(VD_GEOM_TRIANGLES);
    (new XoGeometry("points", model))->Add(data);
    ASSERT_TRUE(worldtest::Save(model, dir_ / "big.tre"));
    ASSERT_GT(std::filesystem::file_size(dir_ / "big.tre"), 21'500'000u);

    ASSERT_NE(scene_->LoadScene("big.tre"), nullptr);
    ASSERT_FALSE(record_->percents.empty());
    for (int64_t percent : record_->percents) {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
    EXPECT_EQ(record_->percents.back(), 100);
}

TEST_F(SceneLoading, OverFramesQueuedAndRefused)
{
    // The flat layout puts every object into a chunk of its own.
    StrongPtr<XoGroup> house = Model("house", 2000);
    ASSERT_TRUE(house->SaveTree((dir_ / "house.tre").c_str(), 0x27 | 0x8000));
    ASSERT_TRUE(worldtest::Save(Model("tower", 2), dir_ / "tower.tre"));
    ASSERT_GT(ChunkCount(dir_ / "house.tre"), 10000);

    ASSERT_TRUE(scene_->AsyncLoadScene("house.tre", 0));
    EXPECT_EQ(record_->lines, (std::vector<std::string>{"TEXT LOADING house"}));
    EXPECT_FALSE(scene_->AsyncLoadScene("HOUSE.TRE", 0)) << "queued already, whatever the case";
    ASSERT_TRUE(scene_->AsyncLoadScene("tower.tre", 0));
    EXPECT_EQ(record_->lines.back(), "TEXT QUEUED tower");
    ASSERT_TRUE(scene_->AsyncLoadScene("house", 0)) << "another name";
    EXPECT_EQ(record_->lines.back(), "TEXT QUEUED house");
    EXPECT_EQ(scene_->GetQueuedLoadCount(), 3);

    // 20 ms frames: the first file takes about 4000 ms (a frame reads on
    // to the end of a chunk, a little more than its share).
    int frames = 0;
    while (!record_->Has("TEXT LOADED house.tre") && frames < 400) {
        Frames(1);
        ++frames;
    }
    EXPECT_GE(frames * 20, 3700);
    EXPECT_LE(frames * 20, 4040);
    XoEntity* tree = scene_->GetWorld()->FindChildByName("house.tre");
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree->FindChildByName("cube1999"), nullptr);

    Frames(400);
    EXPECT_EQ(scene_->GetQueuedLoadCount(), 0);
    const std::vector<std::string> texts = record_->With("TEXT");
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "TEXT LOADING house",
                         "TEXT QUEUED tower",
                         "TEXT QUEUED house",
                         "TEXT LOADED house.tre",
                         "TEXT LOADING tower.tre",
                         "TEXT LOADED tower.tre",
                         "TEXT LOADING house",
                         "TEXT LOADED house",
                     }));
    // The scene-loaded event comes twice for each: once as the tree is
    // attached, once after "LOADED".
    EXPECT_EQ(record_->With("SCENE_LOADED house.tre").size(), 2u);
    EXPECT_EQ(record_->With("INPUT SCENE_LOADED tower.tre").size(), 2u);
}

TEST_F(SceneLoading, AtLeastOneChunkEveryFrame)
{
    ASSERT_TRUE(Model("house", 20)->SaveTree((dir_ / "slow.tre").c_str(), 0x27 | 0x8000));
    const int chunks = ChunkCount(dir_ / "slow.tre");
    ASSERT_TRUE(scene_->AsyncLoadScene("slow.tre", 0x7FFFFFFF));
    int frames = 0;
    while (!record_->Has("TEXT LOADED slow.tre") && frames < 1000) {
        Frames(1);
        ++frames;
    }
    EXPECT_LE(frames, chunks + 1);
    EXPECT_FALSE(scene_->AsyncLoadScene("nowhere.tre", 0));
    EXPECT_TRUE(LogHas("No readable File found: nowhere.tre"));
    EXPECT_FALSE(scene_->AsyncLoadScene("", 0));
    EXPECT_TRUE(LogHas("No File found:"));
}

TEST(SceneTreeProcessor, TheApplicationNamesItsClassAndProperties)
{
    // The utilities' grid processor is not in its plug-in's class list: a
    // program that wants it registers it.
    zeph_RegisterClass(&HxTreeProcessor::_CD);
    const struct {
        const char* setting;
        bool made;
    } cases[] = {
        {"HxTreeProcessor  Levels=3;  SubDivs=2 ;;OctTree=0", true},
        {"XoGroup Levels=3", false},
        {"NoSuchClass", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SessionOptions options;
        options.variables = {{"TreeProcessor", c.setting}};
        Session session(options);
        ASSERT_TRUE(session.Begin());
        auto* processor = zeph_cast<HxTreeProcessor>(session.Scene()->GetTreeProcessor());
        EXPECT_EQ(processor != nullptr, c.made);
        if (!processor)
            continue;
        EXPECT_EQ(processor->GetTree(), session.World());
        EXPECT_EQ(processor->GetLevels(), 3);
        EXPECT_EQ(processor->GetPropertyByName("SubDivs")->ToInt(), 2);
        EXPECT_EQ(processor->GetPropertyByName("OctTree")->ToInt(), 0);
        DProperty* property = session.Scene()->GetPropertyByName("TreeProcessor");
        ASSERT_NE(property, nullptr);
    }
}

TEST_F(SceneLoading, OnDemandContentIsConvertedWithoutOnloadTriggers)
{
    StrongPtr<XoGroup> content = new XoGroup("content");
    XoGeometry* hidden = MakeCube("hidden", content, 1.0f);
    worldtest::Tag(hidden, "HxHide");
    worldtest::Tag(content, "HxTrigger onload invisible lamp");
    ASSERT_TRUE(worldtest::Save(content, dir_ / "content.tre"));
    MakeCube("lamp", scene_->GetWorld(), 1.0f);

    StrongPtr<XoOnDemandLoad> loader = new XoOnDemandLoad("od");
    loader->SetFilename((dir_ / "content.tre").c_str());
    loader->MakeRef(scene_);
    loader->SetParent(scene_->GetWorld());
    ASSERT_TRUE(loader->Load());
    XoEntity* loaded = loader->FindChildByName("hidden");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsHidden()) << "the tags apply";
    EXPECT_FALSE(scene_->GetWorld()->FindChildByName("lamp")->IsHidden()) << "no onload trigger fired";
    EXPECT_EQ(loaded->GetRoot(), scene_->GetWorld()) << "converted where it is";
}
