// The scene service: cached imports counted through a test importer, use
// counts, hits, "sub@file" URLs, scaling, failed imports remembered until a
// flush, the model path searched with either separator and in any case,
// switching the cache off, and the debug line and error texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephResources.h"
#include "core/render/DefSceneCacheManager.h"
#include "core/stream/FilePath.h"
#include "core/stream/XoImportExport.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "platform/PathResolve.h"

ZEPH_CLASS_DESC(ModelTestImport)

// Reads "*.fmod" files: one child entity per line, named by the line; a
// line "fail" makes the import fail. Counts its imports by file title and
// marks the group it fills with the custom property "model".
class ModelTestImport : public Xo3DImport {
    ZEPH_DECLARE_CLASS(ModelTestImport)

    ModelTestImport() { AddExtension("fmod"); }

    // Keyed by title without folder or extension, so "Models/Chair.fmod" counts as "Chair".
    // Static, because the tests never hold the importer instance that does the work.
    static std::map<std::string, int> imports;
    static std::string last;

protected:
    // The import is counted before the file is opened, so failed attempts count as well: a file
    // that fails once and then loads has a count of 2.
    bool DoImport(const char* url) override
    {
        const std::string title = zephTypes::GetPathTitle(zephTypes::GetFileNamePart(url)).c_str();
        ++imports[title];
        last = url;
        // Resolving the path here lets a URL with backslashes or different letter case still open
        // the file on disk.
        std::ifstream in(zeph::platform::ResolvePath(url));
        if (!in || !GetRoot())
            return false;
        // The names are gathered before any entity is made, so a "fail" line leaves the group
        // without children wherever it stands in the file.
        std::vector<std::string> names;
        for (std::string line; std::getline(in, line);) {
            if (line == "fail")
                return false;
            if (!line.empty())
                names.push_back(line);
        }
        for (const std::string& name : names) {
            auto* child = new XoEntity(name.c_str(), GetRoot());
            AddImportedObject(child);
        }
        // Set on the imported group itself, so a test can tell whether custom properties reach the
        // groups copied from it.
        GetRoot()->SetProperty("model", title.c_str());
        return true;
    }
};
ZEPH_IMPLEMENT_CLASS(ModelTestImport, Xo3DImport, "Model test importer", "zeph tests")

std::map<std::string, int> ModelTestImport::imports;
std::string ModelTestImport::last;

namespace {

// Collects debug output while it is added to the front end manager.
class DebugLines : public XoFrontEnd {
public:
    std::vector<std::string> lines;

protected:
    void DebugString(const char* text) override { lines.emplace_back(text ? text : ""); }
};

std::vector<std::string> ChildNames(const XoGroup* group)
{
    std::vector<std::string> names;
    // A child without a name yields an empty string, since a std::string must not be built from a
    // null pointer.
    for (int32_t i = 0; i < group->GetChildCount(); ++i)
        names.emplace_back(group->GetChildNo(i)->GetOwnName() ? group->GetChildNo(i)->GetOwnName() : "");
    return names;
}

class SceneCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class is registered before the service restarts, because the importer made by Start
        // has to find it.
        zeph_RegisterClass(&ModelTestImport::_CD);
        cache_ = zeph_cast<DefSceneCacheManager>(zeph_GetService(&XoSceneCacheManager::_CD));
        ASSERT_NE(cache_, nullptr);
        // A fresh start: empty cache, an importer that knows the test class.
        cache_->Stop(false);
        ASSERT_TRUE(cache_->Start());
        // The counts and the error log outlive a single test, so both are emptied before each one.
        ModelTestImport::imports.clear();
        rendertest::Log().clear();
        std::filesystem::create_directories(dir_.path() / "Models");
        Model("Models/Chair.fmod", "seat\nleg\n");
        Model("Models/Room.fmod", "table\nchair\n");
    }
    void TearDown() override
    {
        // The service is shared by the whole program. The switch and the model path are put back
        // here, and the restart drops whatever the test left in the cache.
        cache_->SetProperty("EnableCache", "1");
        cache_->SetScenePath(nullptr);
        cache_->Stop(false);
        cache_->Start();
    }

    void Model(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
    std::string Path(const std::string& name) const { return dir_ / name; }
    // The counters are read through the service's named properties, so these texts must match the
    // property names exactly.
    int32_t Items() const { return cache_->GetPropertyByName("Items in cache")->ToInt(); }
    int32_t Hits() const { return cache_->GetPropertyByName("Number of hits")->ToInt(); }

    bitmap_test::TempDir dir_;
    DefSceneCacheManager* cache_ = nullptr;
};

TEST_F(SceneCacheTest, ASecondLoadCopiesTheCachedTree)
{
    const std::string chair = Path("Models/Chair.fmod");
    StrongPtr<XoGroup> first = new XoGroup("first");
    StrongPtr<XoGroup> second = new XoGroup("second");
    ASSERT_TRUE(zeph_LoadScene(first, chair.c_str(), 1.0f, true));
    ASSERT_TRUE(zeph_LoadScene(second, chair.c_str(), 1.0f, true));
    EXPECT_EQ(ModelTestImport::imports["Chair"], 1);
    // The first load imports and the second is served from the cache, hence one import and one
    // hit.
    EXPECT_EQ(Hits(), 1);
    EXPECT_EQ(Items(), 1);
    EXPECT_EQ(ChildNames(second), (std::vector<std::string>{"seat", "leg"}));
    EXPECT_STREQ(second->GetPropertyByName("model")->ToString().c_str(), "Chair") << "custom properties copied";
    EXPECT_NE(second->GetPropertyByName("size_of_tree"), nullptr);

    XoGroup* root = cache_->FindCachedScene(chair.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetOwnName(), "chair") << "the cache name of an absolute path is its title";
    // Both loads count as users, the one that caused the import as well as the one that hit the
    // cache.
    EXPECT_EQ(cache_->GetUseCount(root), 2);
    EXPECT_NE(root->GetChildNo(0), second->GetChildNo(0)) << "copies, not the cached entities";
    EXPECT_GT(cache_->GetCacheSize(), 0);

    // The root lives while a copy made from it lives.
    first = nullptr;
    EXPECT_EQ(Items(), 1);
    // Releasing the first group took the use count from 2 to 1 and the root stayed. Releasing this
    // one takes it to 0, and the root leaves the cache at once, without a flush.
    second = nullptr;
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(cache_->GetCacheSize(), 0);
    EXPECT_EQ(cache_->FindCachedScene(chair.c_str()), nullptr);
    StrongPtr<XoGroup> third = new XoGroup("third");
    ASSERT_TRUE(zeph_LoadScene(third, chair.c_str(), 1.0f, true));
    EXPECT_EQ(ModelTestImport::imports["Chair"], 2) << "imported again";
}

TEST_F(SceneCacheTest, SubGroupUrls)
{
    const std::string room = Path("Models/Room.fmod");
    // The same URLs go through both routes, since choosing a sub-group must work on a cached root
    // as well as on a direct import.
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "not cached");
        StrongPtr<XoGroup> target = new XoGroup("target");
        ASSERT_TRUE(zeph_LoadScene(target, ("table@" + room).c_str(), 1.0f, cached));
        EXPECT_EQ(ChildNames(target), (std::vector<std::string>{"table"}));

        // Without this, messages left by the first pass would satisfy the checks of the second.
        rendertest::Log().clear();
        StrongPtr<XoGroup> other = new XoGroup("other");
        EXPECT_FALSE(zeph_LoadScene(other, ("lamp@" + room).c_str(), 1.0f, cached));
        EXPECT_EQ(other->GetChildCount(), 0);
        // Only the cached route names the missing sub-group. Both routes report the failed import
        // with the full URL.
        EXPECT_EQ(rendertest::Logged("Sub-group not found: lamp"), cached);
        EXPECT_TRUE(rendertest::Logged("Failed to import: lamp@" + room));
    }
}

TEST_F(SceneCacheTest, ScaleAppliesToTheTargetOnEveryLoad)
{
    const std::string chair = Path("Models/Chair.fmod");
    StrongPtr<XoGroup> plain = new XoGroup("plain");
    ASSERT_TRUE(zeph_LoadScene(plain, chair.c_str(), 1.0f, true));
    EXPECT_FALSE(plain->GetTransform().HasDeformation());
    StrongPtr<XoGroup> big = new XoGroup("big");
    ASSERT_TRUE(zeph_LoadScene(big, chair.c_str(), 2.0f, true));
    // The y entry of the second row lies on the diagonal, so it shows the scale factor directly.
    EXPECT_NEAR(big->GetTransform().GetDeformationMatrix().m[1].y, 2.0f, 1e-5f);
    // Loading into the same group again multiplies its present scale: 2 * 2 = 4. The cached root
    // is not scaled, so one import serves loads of any scale, and these two loads are the two
    // hits.
    ASSERT_TRUE(zeph_LoadScene(big, chair.c_str(), 2.0f, true));
    EXPECT_EQ(Hits(), 2);
    EXPECT_NEAR(big->GetTransform().GetDeformationMatrix().m[1].y, 4.0f, 1e-5f) << "scaled on every load";
}

TEST_F(SceneCacheTest, FailedImportsAreRememberedUntilAFlush)
{
    Model("Models/Broken.fmod", "fail\n");
    const std::string broken = Path("Models/Broken.fmod");
    StrongPtr<XoGroup> target = new XoGroup("target");
    EXPECT_FALSE(zeph_LoadScene(target, broken.c_str(), 1.0f, true));
    EXPECT_TRUE(rendertest::Logged("Failed to import: " + broken));
    EXPECT_EQ(cache_->LastErrorCode(), static_cast<int32_t>(0xA0000001u));
    XoGroup* failed = cache_->FindCachedScene(broken.c_str());
    ASSERT_NE(failed, nullptr);
    // A use count of -1 marks a root whose import failed. It still takes up an entry in the cache.
    EXPECT_EQ(cache_->GetUseCount(failed), -1);
    EXPECT_EQ(Items(), 1);

    // The file is mended on disk while the failed root is still in the cache.
    Model("Models/Broken.fmod", "mended\n");
    ASSERT_TRUE(zeph_LoadScene(target, broken.c_str(), 1.0f, true)) << "a failed root is never copied";
    EXPECT_EQ(ModelTestImport::imports["Broken"], 2);
    // The failed root stays beside the new working one until the flush, so the same file has two
    // entries for now.
    EXPECT_EQ(Items(), 2);
    StrongPtr<XoGroup> again = new XoGroup("again");
    ASSERT_TRUE(zeph_LoadScene(again, broken.c_str(), 1.0f, true));
    EXPECT_EQ(ModelTestImport::imports["Broken"], 2) << "the working import is cached";

    zeph_FlushSceneCache();
    // The working root survives the flush because the groups copied from it are still alive.
    EXPECT_EQ(Items(), 1) << "the failed root is forgotten";

    // Calling the service directly without the cache shows that the last error text is set on this
    // route too.
    EXPECT_FALSE(cache_->LoadSceneFile(target, Path("Models/Missing.fmod").c_str(), 1.0f, false));
    EXPECT_STREQ(cache_->LastErrorMsg(), ("Failed to import: " + Path("Models/Missing.fmod")).c_str());
}

TEST_F(SceneCacheTest, ModelPathTakesEitherSeparatorAndAnyCase)
{
    // The folders may be separated by a comma, which is stored as a semicolon. The backslash and
    // the capitals of "MODELS" are kept as given and only matter when a file is looked up.
    zeph_SetScenePath((std::string("/nowhere,") + dir_.path().string() + "\\MODELS").c_str());
    EXPECT_EQ(std::string(cache_->GetScenePath()), "/nowhere;" + dir_.path().string() + "\\MODELS");
    StrongPtr<XoGroup> target = new XoGroup("target");
    ASSERT_TRUE(zeph_LoadScene(target, "chair.FMOD", 1.0f, true));
    EXPECT_EQ(ChildNames(target), (std::vector<std::string>{"seat", "leg"}));
    // The importer may receive the path in the spelling used for the search, so it is resolved
    // before it is compared with the real file name.
    EXPECT_EQ(zeph::platform::ResolvePath(ModelTestImport::last), Path("Models/Chair.fmod"));

    StrongPtr<XoGroup> sub = new XoGroup("sub");
    // The search path names the Models folder itself, so this URL would need a second Models
    // folder inside it. With the parent folder as path, the same URL works below.
    EXPECT_FALSE(zeph_LoadScene(sub, "chair@Models\\room.fmod", 1.0f, false)) << "not below a path folder";
    zeph_SetScenePath(dir_.path().string().c_str());
    ASSERT_TRUE(zeph_LoadScene(sub, "chair@Models\\room.fmod", 1.0f, false));
    EXPECT_EQ(ChildNames(sub), (std::vector<std::string>{"chair"}));
}

TEST_F(SceneCacheTest, SwitchingTheCacheOffEmptiesItAndImportsEveryTime)
{
    const std::string chair = Path("Models/Chair.fmod");
    StrongPtr<XoGroup> kept = new XoGroup("kept");
    ASSERT_TRUE(zeph_LoadScene(kept, chair.c_str(), 1.0f, true));
    EXPECT_EQ(Items(), 1);

    auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD));
    ASSERT_NE(front_ends, nullptr);
    StrongPtr<DebugLines> debug = new DebugLines;
    // Added just before the switch and removed right after it, so the last line collected is the
    // one written when the cache is turned off.
    front_ends->AddFrontEnd(debug);
    cache_->SetProperty("EnableCache", "0");
    front_ends->RemoveFrontEnd(debug);
    ASSERT_FALSE(debug->lines.empty());
    int bytes = 0;
    int files = 0;
    // sscanf returns the number of values it converted, so 2 means that both the byte count and
    // the file count were found at their places in the text.
    ASSERT_EQ(std::sscanf(debug->lines.back().c_str(), "The scene cache contains %d bytes, %d file(s).", &bytes, &files),
              2)
        << debug->lines.back();
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(cache_->FindCachedScene(chair.c_str()), nullptr);
    // The group owns copies of the entities, so emptying the cache under it takes nothing away.
    EXPECT_EQ(ChildNames(kept), (std::vector<std::string>{"seat", "leg"})) << "copies stay";

    StrongPtr<XoGroup> a = new XoGroup("a");
    StrongPtr<XoGroup> b = new XoGroup("b");
    ASSERT_TRUE(zeph_LoadScene(a, chair.c_str(), 1.0f, true));
    ASSERT_TRUE(zeph_LoadScene(b, chair.c_str(), 1.0f, true));
    // One import came from the load before the switch and one from each of the two loads after it.
    EXPECT_EQ(ModelTestImport::imports["Chair"], 3);
    EXPECT_EQ(Hits(), 0);
    EXPECT_EQ(Items(), 0);
}

} // namespace
