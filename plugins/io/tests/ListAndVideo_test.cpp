// Image lists and video files as textures: a list of images made by
// ImageMagick becomes an animated texture whose frames load through the
// texture service; a clip made by ffmpeg becomes a video texture played by
// the render device's player.
#include "IOTestSupport.h"

#include <fstream>

#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedTexture.h"

using namespace iotest;

namespace {

TEST(IFLImport, AListBecomesAnAnimatedTextureOfItsImages)
{
    TempDir dir;
    Magick("-size 4x4 xc:red '" + (dir / "a.bmp") + "'");
    Magick("-size 4x4 xc:lime '" + (dir / "b.tga") + "'");
    std::ofstream(dir / "loop.ifl", std::ios::binary) << "  a.bmp\r\n\r\nb.tga \n";
    ClearLog();
    StrongPtr<XoBitmapImport> importer = NewImporter("XoIFLImport");
    auto* animated = zeph_cast<XoAnimatedTexture>(ImportWith(importer.get(), dir / "loop.ifl"));
    ASSERT_NE(animated, nullptr);
    StrongPtr<XoAnimatedTexture> texture = animated;
    importer = nullptr;
    EXPECT_STREQ(texture->GetName(), (dir / "loop.ifl").c_str());
    ASSERT_EQ(texture->GetFrameCount(), 2);
    // The frames are read when the texture is first used.
    ASSERT_TRUE(texture->Lock());
    ASSERT_NE(texture->GetData(), nullptr);
    EXPECT_EQ(texture->GetData()->GetPixel(1, 1).argb, 0xFFFF0000u);
    EXPECT_TRUE(texture->Step());
    EXPECT_EQ(texture->GetData()->GetPixel(1, 1).argb, 0xFF00FF00u);
    texture->Unlock();
    EXPECT_TRUE(Log().empty()) << Log().front();
}

TEST(IFLImport, AnEmptyOrMissingListIsCorrupt)
{
    TempDir dir;
    std::ofstream(dir / "empty.ifl", std::ios::binary) << " \r\n\t\n";
    StrongPtr<XoBitmapImport> importer = NewImporter("XoIFLImport");
    for (const std::string& name : {dir / "empty.ifl", dir / "missing.ifl"}) {
        ClearLog();
        EXPECT_EQ(ImportWith(importer.get(), name), nullptr) << name;
        EXPECT_TRUE(LogHas("File is corrupt")) << name;
    }
}

TEST(AVImport, AClipBecomesAPlayingVideoTexture)
{
    ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr) << "the player is the render device's";
    TempDir dir;
    const std::string clip = dir / "clip.avi";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'color=c=red:s=16x16:r=10:d=0.3' -c:v mpeg4 '" + clip +
                           "'").c_str()),
              0);
    StrongPtr<XoBitmapImport> importer = NewImporter("XoAVImport");
    auto* video = zeph_cast<XoAVTexture>(ImportWith(importer.get(), clip));
    ASSERT_NE(video, nullptr);
    StrongPtr<XoAVTexture> texture = video;
    importer = nullptr;
    XoAVPlayer* player = texture->GetAVPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(player->GetDuration(), 300);

    // Bytes that are no video.
    iotest::WriteFile(dir / "noise.avi", std::vector<uint8_t>(600, 0x5A));
    importer = NewImporter("XoAVImport");
    ClearLog();
    EXPECT_EQ(ImportWith(importer.get(), dir / "noise.avi"), nullptr);
    EXPECT_TRUE(LogHas("File is corrupt"));
}

} // namespace
