// The importers: a scene tree out of a ".hxgeom" archive with and without
// scaling, and the first image of an archive (made by ImageMagick) through
// the texture dispatcher, leaving no temporary file behind.
#include <gtest/gtest.h>

#include "SceneTrees.h"
#include "UnrarTestSupport.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "core/stream/XoSceneIO.h"
#include "core/types/tests/BitmapTestSupport.h"

using namespace unrartest;

namespace {

// Each test runs once per archive format, with the log cleared first so that a failure prints this
// test's messages.
class Importers : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override { ClearLog(); }
    TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Formats, Importers, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param == Format::Rar4 ? "Rar4" : "Rar5"; });

// Flattens the bitmap row by row into four bytes a pixel, blue first, so that two textures compare
// with one ==. A null texture, or one without data, gives an empty vector.
std::vector<uint8_t> Pixels(XoTexture* texture)
{
    std::vector<uint8_t> out;
    const zephTypes::DBitmap* bitmap = texture ? texture->GetData() : nullptr;
    for (int32_t y = 0; bitmap && y < bitmap->GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
            const zephTypes::Color32 c = bitmap->GetPixel(x, y);
            out.insert(out.end(), {c.B(), c.G(), c.R(), c.A()});
        }
    return out;
}

} // namespace

TEST_P(Importers, TreeIsScaledOnlyWhenTheScalingIsNotOne)
{
    StrongPtr<XoGroup> house = HouseTree();
    ASSERT_TRUE(house->SaveTree((dir_ / "house.tre").c_str(), 0));
    // The entry has to bear the archive's name with ".tre", because the import below names the
    // archive alone.
    const std::string hxgeom = WriteArchive(dir_ / "house.hxgeom", GetParam(), {{"house.tre", ReadFile(dir_ / "house.tre")}});

    // The top object of the house stands at (1, 0, 3). Doubling takes it to (2, 0, 6) with scale
    // 2; 1/131072 is half the importer's threshold of 1/65536, so the second case changes nothing.
    const struct {
        double scaling;
        zephTypes::Vector3 at;
        float scale;
    } cases[] = {
        {2.0, {2, 0, 6}, 2.0f},
        {1.0 + 1.0 / 131072.0, {1, 0, 3}, 1.0f}, // too close to 1 to count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scaling);
        StrongPtr<XoSceneIO> io = new XoSceneIO;
        StrongPtr<XoGroup> root = new XoGroup("root");
        io->SetRoot(root);
        io->SetScaling(c.scaling);
        ASSERT_TRUE(io->Import(hxgeom.c_str())) << LogText();
        ASSERT_EQ(root->GetChildCount(), 1);
        const XoEntity* top = root->GetChildNo(0);
        EXPECT_STREQ(top->GetName(), "house");
        const zephTypes::DTransform& t = top->GetTransform();
        EXPECT_EQ(t.GetPosition().x, c.at.x);
        EXPECT_EQ(t.GetPosition().y, c.at.y);
        EXPECT_EQ(t.GetPosition().z, c.at.z);
        EXPECT_EQ(t._Scale(), c.scale);
        // What lies below the top object keeps its own transform.
        StrongPtr<XoGroup> plain = HouseTree();
        EXPECT_EQ(Describe(zeph_cast<XoGroup>(top)->GetChildNo(0)), Describe(plain->GetChildNo(0)));
        // The importer records the stream's objects at all levels, not just the one that hangs
        // under the root.
        EXPECT_GE(io->GetImportedObjectCount(), 4);
    }
}

TEST_P(Importers, FirstImageOfTheArchiveBecomesTheTexture)
{
    ASSERT_TRUE(bitmap_test::HaveConvert()) << "ImageMagick's convert is missing (Debian package imagemagick)";
    // The fixed seed draws the same picture on each run.
    ASSERT_TRUE(bitmap_test::Convert("-seed 5 -size 24x16 plasma:fractal -quality 90 '" + (dir_ / "b.jpg") + "'"));
    // Two entries that are no images stand before b.jpg and have to be passed over; c.jpg holds
    // mere text and could not be decoded if it were tried.
    const std::string archive = WriteArchive(dir_ / "pictures.rar", GetParam(),
                                             {{"a.txt", "a text file is no image"},
                                              {"readme", "no extension"},
                                              {"b.jpg", ReadFile(dir_ / "b.jpg")},
                                              {"c.jpg", "a second image is not looked at"}});
    // The same JPEG imported without an archive is the reference, so losses of the compression
    // play no part in the comparison.
    StrongPtr<XoBitmapIO> direct = new XoBitmapIO;
    ASSERT_TRUE(direct->Import((dir_ / "b.jpg").c_str()));

    // Redirected only now, so the folder holds nothing but what the archive import unpacks.
    TempDir temp;
    TempFolder in_temp(temp.path().string());
    StrongPtr<XoBitmapIO> images = new XoBitmapIO;
    ASSERT_TRUE(images->Import(archive.c_str())) << LogText();
    EXPECT_EQ(images->GetTexture()->GetData()->GetWidth(), 24);
    EXPECT_EQ(Pixels(images->GetTexture()), Pixels(direct->GetTexture()));
    EXPECT_TRUE(FilesWithPrefix(temp.path().string(), "HXUR").empty()) << "the unpacked image is removed";

    // With no image to find, the import has to fail and still leave no unpacked file.
    const std::string none = WriteArchive(dir_ / "none.rar", GetParam(), {{"a.txt", "text"}, {"b.doc", "doc"}});
    EXPECT_FALSE(images->Import(none.c_str()));
    EXPECT_TRUE(FilesWithPrefix(temp.path().string(), "HXUR").empty());
}
