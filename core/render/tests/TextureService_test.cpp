// The texture service: cache names, sharing by name, the limits it puts on
// imported images (largest side, qualities, mip-map floor), the default
// texture, the texture path, the running size sum through imports, flushes
// and deletions, the timed size check driven by the update service, and
// SwapOutAll. Images come from the fake importer (FakeImporter.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "FakeImporter.h"
#include "RenderTestSupport.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephResources.h"
#include "core/render/DefTextureManager.h"
#include "core/stream/FilePath.h"
#include "core/types/tests/BitmapTestSupport.h"

using zephTypes::DBitmap;

namespace {

DefTextureManager* Service()
{
    return zeph_cast<DefTextureManager>(zeph_GetService(&XoTextureManager::_CD));
}

// The sum the service should hold: every listed texture's estimate.
int64_t ListedSum(XoTextureManager* service)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < service->GetTextureCount(); ++i)
        sum += service->GetTextureNo(i)->GetSizeEstimate();
    return sum;
}

std::string Value(XoInterface* object, const char* name)
{
    DProperty* p = object->GetPropertyByName(name);
    return p ? p->ToString().c_str() : "<none>";
}

int LogCount(const std::string& text)
{
    int n = 0;
    for (const std::string& line : rendertest::Log())
        n += line == text;
    return n;
}

// The global service with its settings put back after each test.
class TextureServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rendertest::Log().clear();
        service_ = Service();
        ASSERT_NE(service_, nullptr);
        for (const char* name : kSettings)
            saved_.push_back(Value(service_, name));
    }
    void TearDown() override
    {
        for (size_t i = 0; i < saved_.size(); ++i)
            service_->SetProperty(kSettings[i], saved_[i].c_str());
    }

    static constexpr const char* kSettings[] = {"MaxTextureSize", "MaxColorQuality", "MaxAlphaQuality",
                                                "ForceMipMaps", "TexturePath", "DefaultTexture"};
    DefTextureManager* service_ = nullptr;
    std::vector<std::string> saved_;
};

TEST(CacheName, AbsoluteNamesGiveTheirTitleOthersLoseTheirExtension)
{
    const struct {
        const char* name;
        const char* cache;
    } cases[] = {
        {"Textures/Wall.JPG", "textures/wall"},
        {"textures/wall.png", "textures/wall"},
        {"C:/maps/Wall.JPG", "wall"},
        {"/srv/maps/Wall.JPG", "wall"},
        {"\\maps\\Brick.tga", "brick"},
        {"res://mod/7", "7"}, // the ":" makes it absolute
        {"a.b/c", "a.b/c"},   // the extension is looked for in the last part
        {".hidden", ".hidden"},
        {"trailing.", "trailing."},
        {"Ünïcode.BMP", "Ünïcode"}, // only ASCII letters change case
    };
    for (const auto& c : cases)
        EXPECT_STREQ(zephTypes::GetCacheName(c.name).c_str(), c.cache) << c.name;
    // 300 two-byte characters: cut at 255 bytes, inside no character.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xC3\xA9";
    EXPECT_EQ(std::string(zephTypes::GetCacheName(wide.c_str()).c_str()), wide.substr(0, 254));
}

TEST_F(TextureServiceTest, TheDefaultImplementationAndItsSettings)
{
    EXPECT_STREQ(DefTextureManager::_CD.GetDesc().c_str(), "Texture Manager");
    EXPECT_STREQ(DefTextureManager::_CD.GetProductName(), "zeph DefMgr");
    EXPECT_EQ(DefTextureManager::_ID, 0x0D7B3F27u);
    const struct {
        const char* name;
        const char* value;
    } defaults[] = {{"FlushTimeout", "-1"}, {"MaxCacheSize", "33554432"}, {"MaxIdleTime", "10"},
                    {"MaxTextureSize", "4096"},     {"ForceMipMaps", "0"},        {"MaxColorQuality", "8"},
                    {"MaxAlphaQuality", "8"}};
    StrongPtr<DefTextureManager> fresh = new DefTextureManager;
    for (const auto& d : defaults) {
        DProperty* p = fresh->GetPropertyByName(d.name);
        ASSERT_NE(p, nullptr) << d.name;
        EXPECT_TRUE(p->IsPersistent()) << d.name;
        EXPECT_FALSE(p->IsReadOnly()) << d.name;
        EXPECT_EQ(Value(fresh.get(), d.name), d.value) << d.name;
    }
    EXPECT_TRUE(fresh->GetPropertyByName("CacheSize")->IsReadOnly());
    EXPECT_TRUE(fresh->GetPropertyByName("Started")->IsReadOnly());
    for (const char* name : {"TexturePath", "Path", "DefaultTexture"})
        EXPECT_TRUE(fresh->GetPropertyByName(name)->IsPersistent()) << name;

    // Both path names bind one value; commas become semicolons.
    ASSERT_TRUE(service_->SetProperty("TexturePath", "maps,more maps;extra"));
    EXPECT_STREQ(service_->GetTexturePath(), "maps;more maps;extra");
    EXPECT_EQ(Value(service_, "Path"), "maps;more maps;extra");
    ASSERT_TRUE(service_->SetProperty("Path", "a,b"));
    EXPECT_STREQ(service_->GetTexturePath(), "a;b");
    service_->SetTexturePath("x,y");
    EXPECT_STREQ(service_->GetTexturePath(), "x;y");
    service_->SetTexturePath("");
    EXPECT_EQ(service_->GetTexturePath(), nullptr);
}

TEST_F(TextureServiceTest, TexturesAreSharedByCacheName)
{
    XoTexture* wall = zeph_LoadTexture("Textures/Wall.img");
    ASSERT_NE(wall, nullptr);
    StrongPtr<XoTexture> hold = wall;
    EXPECT_STREQ(wall->GetOwnName(), "textures/wall");
    EXPECT_TRUE(wall->IsRegistered());
    EXPECT_STREQ(wall->GetFilename(), "Textures/Wall.img");
    EXPECT_EQ(zeph_LoadTexture("textures/wall.png"), wall);
    EXPECT_EQ(zeph_FindTexture("textures/wall"), wall);
    EXPECT_EQ(zeph_FindTexture("C:/img/Textures/wall.bmp"), nullptr) << "the title alone is wall";

    StrongPtr<XoTexture> plain = zeph_CreateTexture("C:/img/WALL.bmp");
    EXPECT_STREQ(plain->GetOwnName(), "wall");
    EXPECT_EQ(zeph_FindTexture("C:/img/wall.bmp"), plain.get());
    EXPECT_EQ(zeph_CreateTexture("/other/wall.tga"), plain.get());
    EXPECT_EQ(zeph_FindTexture(""), nullptr);
    EXPECT_EQ(zeph_LoadTexture(""), nullptr);
    EXPECT_EQ(zeph_LoadTexture(nullptr), nullptr);

    // An unnamed texture is handed out but not listed.
    const int32_t count = service_->GetTextureCount();
    StrongPtr<XoTexture> loose = zeph_CreateTexture(nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE(loose->IsRegistered());
    EXPECT_EQ(service_->GetTextureCount(), count);
    EXPECT_EQ(service_->GetTextureNo(count), nullptr);
    EXPECT_EQ(service_->GetTextureNo(-1), nullptr);

    // Deleting a texture takes it off the list.
    hold = nullptr;
    plain = nullptr;
    EXPECT_EQ(zeph_FindTexture("textures/wall"), nullptr);
    EXPECT_EQ(zeph_FindTexture("wall"), nullptr);
    EXPECT_EQ(service_->GetTextureCount(), count - 2);
}

TEST_F(TextureServiceTest, ImagesAreShrunkToFitTheLargestSide)
{
    service_->SetProperty("MaxTextureSize", "256");
    const struct {
        const char* file;
        int32_t width, height;
    } cases[] = {
        {"good_500x250.img", 256, 128}, // (M, h x M / w)
        {"good_100x500.img", 51, 256},  // (w x M / h, M), truncated
        {"good_256x256.img", 256, 256}, // fits already
        {"good_300x10.img", 256, 8},
    };
    for (const auto& c : cases) {
        StrongPtr<XoTexture> t = new XoTexture;
        ASSERT_TRUE(zeph_LoadTexture(t.get(), c.file)) << c.file;
        EXPECT_EQ(t->GetData()->GetWidth(), c.width) << c.file;
        EXPECT_EQ(t->GetData()->GetHeight(), c.height) << c.file;
    }
}

TEST_F(TextureServiceTest, QualitiesAreCappedAndMipMapsRaisedToTheFloor)
{
    service_->SetProperty("MaxColorQuality", "5");
    service_->SetProperty("MaxAlphaQuality", "3");
    service_->SetProperty("ForceMipMaps", "2");
    const struct {
        const char* file;
        int32_t aq, cq, mips;    // what the object file said (cq 0: nothing)
        int32_t want_aq, want_cq, want_mips;
    } cases[] = {
        {"good_a.img", 0, 0, 0, 3, 5, 2},
        {"good_q4_m3.img", 0, 0, 0, 0, 4, 3},
        {"good_a_q8.img", 0, 4, 0, 0, 4, 2},  // settings from its file: 4 and 0
        {"good_a_q8.img", 6, 7, 5, 3, 5, 5},  // the floor rises with them
    };
    for (const auto& c : cases) {
        StrongPtr<XoTexture> t = new XoTexture;
        t->SetACG(c.aq, c.cq, false);
        t->SetMipMaps(c.mips);
        ASSERT_TRUE(zeph_LoadTexture(t.get(), c.file)) << c.file;
        EXPECT_EQ(t->GetAlphaQuality(), c.want_aq) << c.file;
        EXPECT_EQ(t->GetColorQuality(), c.want_cq) << c.file;
        EXPECT_EQ(t->GetMipMaps(), c.want_mips) << c.file;
        EXPECT_FALSE(t->IsGrayscale());
    }
    // A texture that still holds pixels takes the service's limits only.
    StrongPtr<XoTexture> t = new XoTexture;
    ASSERT_TRUE(zeph_LoadTexture(t.get(), "good_q8.img"));
    t->SetACG(0, 2, false);
    ASSERT_TRUE(zeph_LoadTexture(t.get(), "good_q8.img"));
    EXPECT_EQ(t->GetColorQuality(), 5);
}

TEST_F(TextureServiceTest, TheDefaultTextureStandsInWithAWarningPerLoad)
{
    StrongPtr<XoTexture> t = new XoTexture;
    ASSERT_TRUE(t->Load("missing.img"));
    EXPECT_FALSE(t->Lock()) << "no default texture yet";
    EXPECT_EQ(t->GetLoadState(), XoTexture::kLoadFailed);
    EXPECT_EQ(LogCount("Failed to import: missing.img"), 1);
    EXPECT_STREQ(service_->LastErrorMsg(), "Failed to import: missing.img");
    EXPECT_EQ(service_->LastErrorCode(), ZEPH_OBJECT_WARNING_WORD);

    ASSERT_TRUE(service_->SetProperty("DefaultTexture", "good_3x3_q6.img"));
    XoTexture* def = service_->GetDefaultTexture();
    ASSERT_NE(def, nullptr);
    EXPECT_FALSE(def->IsFiltered());
    EXPECT_FALSE(def->IsRegistered()) << "the default texture is not listed";
    EXPECT_STREQ(def->GetOwnName(), "good_3x3_q6");

    rendertest::Log().clear();
    StrongPtr<XoTexture> a = new XoTexture, b = new XoTexture;
    ASSERT_TRUE(a->Load("missing.img"));
    ASSERT_TRUE(b->Load("gone.img"));
    ASSERT_TRUE(a->Lock());
    ASSERT_TRUE(b->Lock());
    EXPECT_EQ(a->GetLoadState(), XoTexture::kLoadedFromFile) << "the stand-in counts as loaded";
    EXPECT_EQ(a->GetData()->GetWidth(), 3);
    EXPECT_NE(a->GetData(), def->GetData()) << "a copy of the default pixels";
    EXPECT_EQ(a->GetData()->GetPixel(2, 1), def->GetData()->GetPixel(2, 1));
    EXPECT_EQ(a->GetColorQuality(), 6);
    EXPECT_EQ(LogCount("Failed to import: missing.img"), 1);
    EXPECT_EQ(LogCount("Failed to import: gone.img"), 1);
    a->Unlock();
    b->Unlock();
    EXPECT_NE(def->GetData(), nullptr) << "the default keeps its pixels";

    // An empty name drops it.
    ASSERT_TRUE(service_->SetProperty("DefaultTexture", ""));
    EXPECT_EQ(service_->GetDefaultTexture(), nullptr);
}

TEST_F(TextureServiceTest, FilesAreSearchedAlongTheTexturePath)
{
    bitmap_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "b");
    std::ofstream(dir / "b/good_5x5.img").put('x');
    std::ofstream(dir / "b/bad.img").put('x');
    service_->SetProperty("TexturePath", (dir / "a," + dir / "b").c_str());

    StrongPtr<XoTexture> t = new XoTexture;
    ASSERT_TRUE(zeph_LoadTexture(t.get(), "good_5x5.img"));
    EXPECT_EQ(t->GetData()->GetWidth(), 5);
    std::string found = FakeImgImport::last;
    std::replace(found.begin(), found.end(), '\\', '/');
    EXPECT_EQ(found, dir / "b/good_5x5.img") << "the file in the second folder";
    EXPECT_STREQ(t->GetOwnName(), nullptr) << "the target keeps its own name";

    // Found in a folder but not imported there: the name itself is tried last.
    FakeImgImport::imports = 0;
    EXPECT_FALSE(zeph_LoadTexture(t.get(), "bad.img"));
    EXPECT_GE(FakeImgImport::imports, 2);
    EXPECT_EQ(FakeImgImport::last, "bad.img");

    // "file://" is no part of the name an importer sees.
    ASSERT_TRUE(zeph_LoadTexture(t.get(), "file://good_2x2.img"));
    EXPECT_EQ(FakeImgImport::last, "good_2x2.img");
}

TEST_F(TextureServiceTest, TheSizeSumFollowsImportsFlushesAndDeletions)
{
    // Pixels given to listed textures by other tests went past the service:
    // the size check counts them again.
    service_->OnMessage(static_cast<int32_t>(DefTextureManager::_ID), nullptr);
    const int32_t start = service_->GetCacheSize();
    EXPECT_EQ(start, ListedSum(service_));

    StrongPtr<XoTexture> a = zeph_LoadTexture("good_64x64.img");
    StrongPtr<XoTexture> b = zeph_LoadTexture("good_32x16.img");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_)) << "registered, nothing read yet";
    ASSERT_TRUE(a->Lock());
    ASSERT_TRUE(b->Lock());
    a->Unlock();
    b->Unlock();
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_));
    EXPECT_GE(service_->GetCacheSize() - start, 64 * 64 * 4 + 32 * 16 * 4);

    // Loading again replaces the pixels without counting them twice.
    ASSERT_TRUE(zeph_LoadTexture(a.get(), "good_16x16.img"));
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_));

    // An unlisted texture does not count.
    StrongPtr<XoTexture> loose = new XoTexture;
    ASSERT_TRUE(zeph_LoadTexture(loose.get(), "good_64x64.img"));
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_));

    // A texture flushed behind the service's back is counted right by the
    // next size check; when it leaves it takes away what it still counts.
    ASSERT_TRUE(a->Flush());
    service_->OnMessage(static_cast<int32_t>(DefTextureManager::_ID), nullptr);
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_));
    a = nullptr;
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_));
    b = nullptr;
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_));
    EXPECT_EQ(service_->GetCacheSize(), start);
}

// A service of its own, started with a flush period: its messages come from
// the update service, which the test steps by hand.
class TimedServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        updates_ = zeph_cast<XoUpdateManager>(zeph_GetService(&XoUpdateManager::_CD));
        ASSERT_NE(updates_, nullptr);
        service_ = new DefTextureManager;
    }

    // A texture with given pixels, listed with the private service only.
    // With a file its pixels are dropped when flushed; without one they go
    // to a swap file.
    StrongPtr<XoTexture> Listed(int32_t w, int32_t h, bool file = true)
    {
        StrongPtr<XoTexture> t = new XoTexture;
        auto bitmap = std::make_unique<DBitmap>();
        bitmap->Create(w, h, zephTypes::Color32(0xFF102030));
        t->SetData(std::move(bitmap));
        if (file)
            t->Load("kept.img");
        t->_SetUsed();
        service_->AddTexture(t.get());
        return t;
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            zeph_IncrementFrameID();
    }

    XoUpdateManager* updates_ = nullptr;
    StrongPtr<DefTextureManager> service_;
};

TEST_F(TimedServiceTest, WithoutAFlushPeriodNoCheckRuns)
{
    ASSERT_TRUE(service_->Start());
    service_->SetProperty("MaxCacheSize", "100");
    StrongPtr<XoTexture> t = Listed(32, 32);
    Frames(20);
    for (int i = 0; i < 10; ++i)
        updates_->Update(1000);
    EXPECT_TRUE(t->IsValid());
    service_->Stop(true);
}

TEST_F(TimedServiceTest, TheCheckFlushesIdleTexturesUntilTheBudgetHolds)
{
    service_->SetProperty("FlushTimeout", "100");
    service_->SetProperty("MaxIdleTime", "5");
    ASSERT_TRUE(service_->Start());

    StrongPtr<XoTexture> old1 = Listed(32, 32), old2 = Listed(32, 32), old3 = Listed(32, 32);
    Frames(6);
    StrongPtr<XoTexture> recent = Listed(32, 32);
    StrongPtr<XoTexture> locked = Listed(32, 32);
    locked->Lock();
    const int32_t one = static_cast<int32_t>(old1->GetSizeEstimate());
    const int32_t pixels = 32 * 32 * 4;
    // Room for everything but one texture's pixels.
    service_->SetProperty("MaxCacheSize", std::to_string(5 * one - pixels).c_str());

    updates_->Update(99);
    EXPECT_TRUE(old1->IsValid()) << "not yet due";
    updates_->Update(1);
    EXPECT_FALSE(old1->IsValid()) << "the first idle texture goes";
    EXPECT_TRUE(old2->IsValid()) << "the budget holds again";
    EXPECT_TRUE(old3->IsValid());
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_.get()));

    // A tighter budget: idle ones go in list order; the recent one and the
    // locked one stay.
    service_->SetProperty("MaxCacheSize", "1");
    updates_->Update(100);
    EXPECT_FALSE(old2->IsValid());
    EXPECT_FALSE(old3->IsValid());
    EXPECT_TRUE(recent->IsValid());
    EXPECT_TRUE(locked->IsValid());
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_.get()));

    // A locked idle texture refuses and keeps its count; the walk goes on.
    Frames(6);
    service_->FlushIdle();
    EXPECT_FALSE(recent->IsValid());
    EXPECT_TRUE(locked->IsValid());
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_.get()));
    locked->Unlock();

    // After the stop no check runs and the list is empty.
    ASSERT_TRUE(service_->Stop(true));
    EXPECT_EQ(service_->GetTextureCount(), 0);
    EXPECT_EQ(service_->GetCacheSize(), 0);
}

TEST_F(TimedServiceTest, SwapOutAllFlushesEveryUnlockedTexture)
{
    ASSERT_TRUE(service_->Start());
    StrongPtr<XoTexture> file = Listed(8, 8);
    StrongPtr<XoTexture> given = Listed(8, 8, false);
    StrongPtr<XoTexture> locked = Listed(8, 8);
    ASSERT_TRUE(locked->Lock());

    service_->SwapOutAll();
    EXPECT_FALSE(file->IsValid());
    EXPECT_FALSE(given->IsCached());
    EXPECT_TRUE(given->IsSwapped());
    EXPECT_TRUE(locked->IsValid());
    EXPECT_EQ(service_->GetCacheSize(), ListedSum(service_.get()));

    // The swapped pixels come back whole.
    ASSERT_TRUE(given->Lock());
    EXPECT_EQ(given->GetData()->GetPixel(7, 7), zephTypes::Color32(0xFF102030));
    given->Unlock();
    locked->Unlock();
    service_->Stop(true);
}

} // namespace
