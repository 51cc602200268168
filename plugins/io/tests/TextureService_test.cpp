// The texture service with this plug-in's importers: real BMP and JPEG files
// made by ImageMagick, found along the texture path and read on the first
// lock; S1's 1024 x 1024 terrain texture of the benchmark scenes as the
// OpenGL device will load it; text textures through the service and its
// text cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "IOTestSupport.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephResources.h"

using namespace iotest;

namespace {

XoTextureManager* Service() { return zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD)); }

std::string Setting(const char* name)
{
    DProperty* p = Service()->GetPropertyByName(name);
    return p ? p->ToString().c_str() : "";
}

// Puts a service setting back when the test ends.
class KeepSetting {
public:
    explicit KeepSetting(const char* name) : name_(name), value_(Setting(name)) {}
    ~KeepSetting() { Service()->SetProperty(name_, value_.c_str()); }

private:
    const char* name_;
    std::string value_;
};

// Locks the texture (reading its file) and answers its pixels.
std::vector<uint8_t> LockedPixels(XoTexture* texture)
{
    if (!texture || !texture->Lock())
        return {};
    std::vector<uint8_t> pixels = Bgra(texture);
    texture->Unlock();
    return pixels;
}

TEST(TextureService, LoadsBmpAndJpegFilesFoundAlongThePath)
{
    ASSERT_NE(Service(), nullptr);
    KeepSetting path("TexturePath");
    KeepSetting largest("MaxTextureSize");
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "maps");
    const std::string plasma = "-seed 5 -size 40x24 plasma:fractal ";
    Magick(plasma + "-type TrueColor BMP3:" + dir / "maps/Brick.bmp");
    Magick(plasma + "-quality 90 JPEG:" + dir / "maps/Stone.jpg");
    Magick(plasma + "-quality 90 -resize 300x150! JPEG:" + dir / "maps/wide.jpg");
    ASSERT_TRUE(Service()->SetProperty("TexturePath", (dir / "empty," + dir / "maps").c_str()));

    StrongPtr<XoTexture> brick = zeph_LoadTexture("Brick.bmp");
    ASSERT_NE(brick, nullptr);
    EXPECT_STREQ(brick->GetOwnName(), "brick");
    EXPECT_FALSE(brick->IsValid()) << "read on the first lock";
    EXPECT_EQ(LockedPixels(brick.get()), MagickBgra(dir / "maps/Brick.bmp"));
    EXPECT_EQ(brick->GetLoadState(), XoTexture::kLoadedFromFile);
    EXPECT_EQ(brick->GetAlphaQuality(), 0);
    EXPECT_EQ(brick->GetColorQuality(), 8);

    StrongPtr<XoTexture> stone = zeph_LoadTexture("Stone.jpg");
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(LockedPixels(stone.get()), MagickBgra(dir / "maps/Stone.jpg"));

    // Flushed pixels come back from the file.
    ASSERT_TRUE(stone->Flush());
    EXPECT_FALSE(stone->IsValid());
    EXPECT_EQ(LockedPixels(stone.get()), MagickBgra(dir / "maps/Stone.jpg"));

    // The largest side applies to real files too.
    ASSERT_TRUE(Service()->SetProperty("MaxTextureSize", "128"));
    StrongPtr<XoTexture> wide = new XoTexture;
    ASSERT_TRUE(zeph_LoadTexture(wide.get(), "wide.jpg"));
    EXPECT_EQ(wide->GetData()->GetWidth(), 128);
    EXPECT_EQ(wide->GetData()->GetHeight(), 64);
}

TEST(TextureService, LoadsTheTerrainTextureOfTheBenchmarkScenes)
{
    const std::string scenes = ZEPH_PERF_SCENES;
    if (scenes.empty())
        GTEST_SKIP() << "shared/perf (the benchmark scenes) is not beside the repository";
    const std::string file = scenes + "/s1_terrain.bmp";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    StrongPtr<XoTexture> terrain = zeph_LoadTexture(file.c_str());
    ASSERT_NE(terrain, nullptr);
    EXPECT_STREQ(terrain->GetOwnName(), "s1_terrain");
    ASSERT_TRUE(terrain->Lock());
    EXPECT_EQ(terrain->GetData()->GetWidth(), 1024);
    EXPECT_EQ(terrain->GetData()->GetHeight(), 1024);
    EXPECT_EQ(terrain->GetAlphaQuality(), 0);
    EXPECT_EQ(Bgra(terrain.get()), MagickBgra(file));
    terrain->Unlock();
}

TEST(TextureService, TextTexturesGoThroughTheServiceAndItsCache)
{
    ClearLog();
    StrongPtr<XoTexture> first = new XoTexture, second = new XoTexture;
    ASSERT_TRUE(first->Load("text://Hello\\nthere"));
    ASSERT_TRUE(second->Load("text://Hello\\nthere"));
    const std::vector<uint8_t> pixels = LockedPixels(first.get());
    ASSERT_FALSE(pixels.empty());
    // The service hands the rendered pixels on to the first texture; the
    // cached texture without pixels is rendered again for the second.
    EXPECT_EQ(LockedPixels(second.get()), pixels);
    EXPECT_NE(first->GetData(), second->GetData());
    EXPECT_EQ(first->GetColorQuality(), 3);
    EXPECT_EQ(first->GetMipMaps(), 1);

    // Other texts and files in between: the cached textures go with their
    // last holder and the cache forgets them.
    StrongPtr<XoTexture> other = new XoTexture;
    ASSERT_TRUE(other->Load("itext://Other"));
    ASSERT_FALSE(LockedPixels(other.get()).empty());
    ASSERT_TRUE(other->Load("text://Another"));
    ASSERT_FALSE(LockedPixels(other.get()).empty());
    EXPECT_EQ(LockedPixels(first.get()), pixels);
    EXPECT_FALSE(LogHas("Failed to import"));
}

} // namespace
