// Levels of detail, on-demand groups and cross-referenced libraries. The
// model-file indexes are built once per process from the scene cache's path
// of that moment, so this program keeps one library folder for all its
// tests, made before the first lookup. It never loads the RAR plug-in: a
// ".rar" path shows what happens without it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/scene/XoLODGroup.h"
#include "core/scene/XoOnDemand.h"
#include "framework/scene/SkylumeScene.h"
#include "framework/scene/tests/support/WorldTestSupport.h"

using worldtest::MakeCube;
using worldtest::Tag;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

// The library folder: house.tre with house.lod.tre, shed.tre alone,
// barn.3dxml beside barn.tre, lib.tre with a roof group and a chimney,
// crate.box.tre beside crate.tre.
class Library {
public:
    // The folder is written on the first call, inside the first test's SetUp, and the same object
    // serves the later tests. The static lives until the program ends, so the files outlast each
    // session that searches them.
    static Library& Get()
    {
        static Library library;
        return library;
    }
    std::string Path() const { return dir_.Path().string(); }
    std::string File(const std::string& name) const { return dir_ / name; }

private:
    Library()
    {
        Write("house.tre", "house full");
        Write("house.lod.tre", "house low");
        Write("shed.tre", "shed");
        Write("barn.tre", "barn");
        // The content is a stub. The barn case compares the name of the chosen file and expects
        // its loader to be unloaded, so the test needs no real model here.
        std::ofstream(dir_ / "barn.3dxml") << "<model/>";
        Write("crate.tre", "crate full");
        Write("crate.box.tre", "crate box");

        StrongPtr<XoGroup> lib = new XoGroup("lib");
        // The roof holds exactly two tiles, which CrossReferences counts again under a group that
        // refers to it.
        auto* roof = new XoGroup("roof", lib);
        MakeCube("tile1", roof, 1.0f);
        MakeCube("tile2", roof, 1.0f, {1, 1, 1, 1}, {1, 0, 0});
        // The chimney stands off the origin so that a reset transform shows: its y is 3 here and
        // must be 0 once it is referenced.
        MakeCube("chimney", lib, 1.0f, {1, 1, 1, 1}, {2, 3, 4});
        // Each conversion of the library says this once.
        Tag(new XoGroup("marker", lib), "HxInst=nothing");
        EXPECT_TRUE(worldtest::Save(lib, File("lib.tre")));
    }
    // The part's name tells the files apart after loading. Finding "crate box" under a reference
    // to crate, for example, proves that crate.box.tre was taken and not crate.tre.
    void Write(const std::string& file, const char* part)
    {
        StrongPtr<XoGroup> model = new XoGroup("model");
        MakeCube(part, model, 1.0f);
        EXPECT_TRUE(worldtest::Save(model, File(file)));
    }

    worldtest::TempDir dir_;
};

class Libraries : public worldtest::WorldSession {
protected:
    // SetUp asks for this path before it begins the session, so the library is complete by the
    // time the cache is pointed at it. Load also saves each test's model here, so a test must not
    // reuse a library file's name or it would overwrite that file.
    std::string ModelPath() const override { return Library::Get().Path(); }

    // The entity's level group after conversion of a model holding it.
    XoLODGroup* Converted(XoEntity* entity)
    {
        StrongPtr<XoGroup> model = new XoGroup("m");
        entity->SetParent(model);
        // The counter gives each case a file of its own, case0.tre, case1.tre and so on, so a
        // later case does not overwrite an earlier one.
        XoGroup* tree = Load(model, "case" + std::to_string(n_++) + ".tre");
        EXPECT_NE(tree, nullptr);
        tree_ = tree;
        XoEntity* found = tree ? tree->FindChildByName(entity->GetName()) : nullptr;
        return found ? zeph_cast<XoLODGroup>(found) : nullptr;
    }

    XoGroup* tree_ = nullptr;
    int n_ = 0;
};

// Null means that the group has no such level, which the cases compare with the null file names of
// their table.
XoOnDemandLoad* Loader(XoLODGroup* group, const char* name)
{
    return group ? zeph_cast<XoOnDemandLoad>(group->FindChildByName(name)) : nullptr;
}

int Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

TEST_F(Libraries, OnDemandGroups)
{
    // Distances in a tag are thousandths of the group's unit and the time to live is in seconds:
    // 10000 becomes 10.0 and 3 becomes 3000 ms. Without a distance, or with "nan", 5.0 is
    // expected. 30000 would be 30.0, but 16.0 is expected. The word nolib turns the cache off.
    const struct {
        const char* tag;
        const char* lod;      // "od.lod" file, or null for none
        const char* org;      // "od.org" file, or null for none
        float distance;       // of the first level
        int32_t ttl;
        bool cache;
    } cases[] = {
        {"HxOnDemand=shed", nullptr, "shed.tre", 5.0f, 20000, true},
        {"HxOnDemand=shed 30000 3 nolib", nullptr, "shed.tre", 16.0f, 3000, false},
        {"HxOnDemand=house 10000", "house.lod.tre", "house.tre", 10.0f, 20000, true},
        {"HxOnDemand=house.tre 10000", "house.lod.tre", "house.tre", 10.0f, 20000, true},
        {"HxOnDemand=barn", nullptr, "barn.3dxml", 5.0f, 20000, true},
        {"HxOnDemand=nowhere", nullptr, nullptr, 0.0f, 0, true},
        {"HxOnDemand=shed nan", nullptr, "shed.tre", 5.0f, 20000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // Notes of earlier cases must go before the conversion, so that the "No file found" line
        // can come from this case alone.
        record_->lines.clear();
        XoGeometry* placeholder = MakeCube("site", nullptr, 1.0f);
        // The cube is made without a parent, so this reference owns it until Converted puts it
        // into a model.
        StrongPtr<XoEntity> hold(placeholder);
        Tag(placeholder, c.tag);
        XoLODGroup* group = Converted(placeholder);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetFadeTime(), 500u);
        EXPECT_TRUE(group->GetHints() & XoEntity::HINT_LOD_CLOSEST_POINT);
        XoEntity* site = nullptr;
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            if (zeph_cast<XoGeometry>(group->GetChildNo(i)))
                site = group->GetChildNo(i);
        ASSERT_NE(site, nullptr) << "the entity stays as the far stand-in";
        EXPECT_STREQ(site->GetName(), "site");
        EXPECT_TRUE(site->GetHints() & HxTriggers::HINT_PASS_ON);
        EXPECT_EQ(site->FindPropertyPrefix("HxOnDemand"), nullptr);

        XoOnDemandLoad* low = Loader(group, "od.lod");
        XoOnDemandLoad* near = Loader(group, "od.org");
        ASSERT_EQ(low != nullptr, c.lod != nullptr);
        ASSERT_EQ(near != nullptr, c.org != nullptr);
        if (!c.org) {
            EXPECT_TRUE(record_->Has("DEBUG HxOnDemand error: No file found for libname nowhere"));
            continue;
        }
        // Only the last part of the path is compared, since the temporary folder differs from run
        // to run.
        EXPECT_EQ(std::filesystem::path(near->GetFilename()).filename(), c.org);
        EXPECT_EQ(near->GetTTL(), c.ttl);
        EXPECT_EQ(near->GetUseCache(), c.cache);
        EXPECT_TRUE(near->GetHints() & HxTriggers::HINT_PASS_ON);
        EXPECT_FALSE(near->IsLoaded()) << "loads when it is seen";
        // With a low file, the tag's distance bounds the low level and the full model gets a
        // fifth: house at 10000 gives 10.0 and 2.0. Without one, the full model takes the whole
        // distance.
        if (low) {
            EXPECT_EQ(std::filesystem::path(low->GetFilename()).filename(), c.lod);
            EXPECT_FLOAT_EQ(group->GetMaxDistance(low), c.distance);
            EXPECT_FLOAT_EQ(group->GetMaxDistance(near), c.distance * 0.2f) << "a fifth of it";
        } else {
            EXPECT_FLOAT_EQ(group->GetMaxDistance(near), c.distance);
        }
        EXPECT_EQ(group->GetMaxDistance(site), XoLODGroup::kNoBound);
    }
}

TEST_F(Libraries, AuthoredLevelsOfDetail)
{
    // The tower seen from 1 m, its low form beyond, its tiny form without a
    // distance once the list goes back to a smaller one.
    StrongPtr<XoGroup> model = new XoGroup("m");
    XoGeometry* tower = MakeCube("tower", model, 1.0f);
    // The list is the tower's own distance, then pairs of a name and a distance. 1000 and 3000
    // become 1.0 and 3.0. 2000 is less than 3000, so towertiny ends the list without a distance
    // and towerdot is not used.
    Tag(tower, "HxLOD=1000 towerlow 3000 towertiny 2000 towerdot 9000");
    // The levels are placed at 9, 9, 9 so that the zero position checked below can only come from
    // a reset transform.
    for (const char* level : {"towerlow", "towertiny", "towerdot"})
        Tag(MakeCube(level, model, 1.0f, {1, 1, 1, 1}, {9, 9, 9}), "HxIsLOD");
    auto* shed = new XoGroup("shed", model);
    // The door comes first but does not contain the group's name, so the level has to be made from
    // the second child.
    MakeCube("door", shed, 1.0f);
    MakeCube("the shed body", shed, 1.0f);
    Tag(shed, "HxLOD=2000");
    Tag(MakeCube("pine", model, 1.0f), "HxTreeLOD=5000");
    XoGroup* tree = Load(model, "towers.tre");
    ASSERT_NE(tree, nullptr);

    auto* group = zeph_cast<XoLODGroup>(tree->FindChildByName("tower"));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildCount(), 3);
    XoEntity* first = group->GetChildNo(0);
    EXPECT_STREQ(first->GetName(), "tower [lodded]");
    EXPECT_TRUE(first->GetHints() & HxTriggers::HINT_PASS_ON);
    EXPECT_FLOAT_EQ(group->GetChildDistance(0), 1.0f);
    EXPECT_STREQ(group->GetChildNo(1)->GetName(), "towerlow");
    EXPECT_FLOAT_EQ(group->GetChildDistance(1), 3.0f);
    EXPECT_FLOAT_EQ(group->GetChildNo(1)->GetPosition().x, 0.0f) << "an identity transform";
    EXPECT_EQ(group->GetChildNo(1)->FindPropertyPrefix("HxIsLOD"), nullptr);
    EXPECT_STREQ(group->GetChildNo(2)->GetName(), "towertiny");
    EXPECT_FALSE(group->HasChildDistance(2)) << "the list stopped there";
    EXPECT_TRUE(record_->Has("DEBUG convertor: lodding tower"));
    // The level entities themselves are gone, last queued first.
    EXPECT_TRUE(record_->Has("DEBUG converter: removing towerdot"));
    // The tower did not take towerdot as a level, yet its HxIsLOD tag still has it removed from
    // the tree.
    EXPECT_EQ(tree->FindChildByName("towerdot"), nullptr);
    EXPECT_EQ(tree->FindChildByName("towerlow")->GetParent(), group) << "only the copy is left";

    auto* shed_group = zeph_cast<XoLODGroup>(tree->FindChildByName("the shed body [lodded]")->GetParent());
    ASSERT_NE(shed_group, nullptr) << "a group's level is its first child bearing its name";
    EXPECT_STREQ(shed_group->GetName(), "the shed body");
    EXPECT_EQ(shed_group->GetParent(), tree->FindChildByName("shed"));
    EXPECT_STREQ(tree->FindChildByName("pine [treelodded]")->GetParent()->GetName(), "pine");
}

TEST_F(Libraries, AutomaticLevelsOfDetailForSmallGeometry)
{
    // A cube of edge e has the bounding sphere radius e * sqrt(3) / 2.
    const float edge = 0.4f / std::sqrt(3.0f);
    StrongPtr<XoGroup> model = new XoGroup("m");
    // The pebble's radius is 0.4 / sqrt(3) * sqrt(3) / 2 = 0.2, and 25 * 0.2 gives the 5.0
    // expected below. The rock's radius is about 0.87, and it gets no levels.
    MakeCube("pebble", model, edge);
    MakeCube("rock", model, 1.0f);
    auto* kept = new XoGroup("kept", model);
    Tag(kept, "HxNoLOD");
    // This one is as small as the first pebble, so the tag on its parent is what makes the
    // difference.
    MakeCube("pebble2", kept, edge);
    XoGroup* tree = Load(model, "pebbles.tre");
    ASSERT_NE(tree, nullptr);

    auto* group = zeph_cast<XoLODGroup>(tree->FindChildByName("pebble"));
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->GetChildNo(0)->GetName(), "pebble [autolodded]");
    EXPECT_NEAR(group->GetChildDistance(0), 5.0f, 1e-4f) << "25 times the radius";
    EXPECT_EQ(group->GetFadeTime(), 500u);
    EXPECT_EQ(zeph_cast<XoLODGroup>(tree->FindChildByName("rock")), nullptr);
    EXPECT_NE(zeph_cast<XoGeometry>(tree->FindChildByName("pebble2")), nullptr) << "none under HxNoLOD";
}

TEST_F(Libraries, CrossReferences)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    // This reference sits on a geometry, which cannot hold children as a group does, so a group of
    // the same name must replace it.
    Tag(MakeCube("r1", model, 1.0f), "HxXRef=lib.tre\\roof");
    auto* r2 = new XoGroup("r2", model);
    MakeCube("old", r2, 1.0f);
    // The number after the path is a scale, seen below as 2.0 in the first element of the
    // deformation matrix.
    Tag(r2, "HxXRef=lib.tre\\roof 2");
    Tag(new XoGroup("c1", model), "HxXRef=lib.tre\\chimney");
    Tag(new XoGroup("whole", model), "HxXRef=lib");
    Tag(new XoGroup("boxed", model), "HxXRef=crate");
    // Two ways to fail: a file that does not exist leaves its group empty, and a part missing from
    // a known library is reported by name.
    Tag(new XoGroup("lost", model), "HxXRef=nowhere.tre\\roof");
    Tag(new XoGroup("lost2", model), "HxXRef=lib.tre\\attic");
    XoGroup* tree = Load(model, "xrefs.tre");
    ASSERT_NE(tree, nullptr);

    auto* r1 = zeph_cast<XoGroup>(tree->FindChildByName("r1"));
    ASSERT_NE(r1, nullptr) << "a new group took the entity's place";
    ASSERT_EQ(r1->GetChildCount(), 2) << "copies of the roof's children";
    EXPECT_STREQ(r1->GetChildNo(0)->GetName(), "tile1");
    auto* group2 = zeph_cast<XoGroup>(tree->FindChildByName("r2"));
    ASSERT_EQ(group2->GetChildCount(), 2);
    EXPECT_EQ(group2->FindChildByName("old"), nullptr) << "the group's own children went first";
    EXPECT_FLOAT_EQ(group2->GetTransform().GetDeformationMatrix()[0].x, 2.0f);
    EXPECT_TRUE(group2->IsProcessPoint());

    // A referenced group hands over its children, but the chimney is a geometry, so it is copied
    // itself, under a marked name.
    XoEntity* chimney = tree->FindChildByName("chimney [xref'ed]");
    ASSERT_NE(chimney, nullptr);
    EXPECT_EQ(chimney->GetParent(), tree->FindChildByName("c1"));
    EXPECT_FLOAT_EQ(chimney->GetPosition().y, 0.0f) << "an identity transform";

    EXPECT_NE(tree->FindChildByName("whole")->FindChildByName("roof"), nullptr) << "the whole library";
    EXPECT_NE(tree->FindChildByName("boxed")->FindChildByName("crate box"), nullptr) << "the .box.tre file";
    EXPECT_EQ(zeph_cast<XoGroup>(tree->FindChildByName("lost"))->GetChildCount(), 0);
    EXPECT_TRUE(record_->Has("DEBUG convertor: sub-group attic not found on lost2"));
    // The library was converted once, however often it was referenced.
    EXPECT_EQ(Count(record_->lines, "DEBUG convertor: instance nothing not found on marker"), 1);
}

TEST_F(Libraries, RarPathsWithoutTheRarPlugIn)
{
    // The file is present in the model folder and begins like an archive, yet loading it must
    // still return null.
    std::ofstream(Library::Get().File("scene.tre.rar"), std::ios::binary) << "Rar!\x1a\x07";
    const int32_t before = scene_->GetWorld()->GetChildCount();
    EXPECT_EQ(scene_->LoadScene("models\\pack.rar\\house"), nullptr);
    // SetUp cleared the record, so the first line belongs to this load. The text names the model
    // first and then the archive it lies in.
    EXPECT_EQ(record_->lines.front(), "TEXT LOADING house@models\\pack.rar");
    EXPECT_EQ(scene_->LoadScene("scene.tre.rar"), nullptr);
    const auto& log = hxtest::Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Cannot find a readable file for: scene.tre.rar"), log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(scene_->GetWorld()->GetChildCount(), before) << "the scene stays as it was";
}
