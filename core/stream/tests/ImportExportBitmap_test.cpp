// Bitmap import and export through registered classes: the bitmap
// dispatcher choosing importers by extension or protocol, passing its
// properties on and falling back to another file beside the one asked for;
// the exporter's locking and error texts. Images are made and checked by
// ImageMagick (Debian's imagemagick) in PAM form, which the test classes read
// and write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "core/types/tests/BitmapTestSupport.h"

using namespace streamtest;

// Reads PAM files into a new texture; remembers its "Quality" at each import.
ZEPH_CLASS_DESC(TestPamImport)
class TestPamImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(TestPamImport)

    TestPamImport() { AddExtension("PAM"); }

    // Static because the dispatcher makes its own importer objects, which a test doesn't hold
    // while they run. TestLateBitmapImport shares this list by inheritance, and entries outlive a
    // test, so clear it before checking it.
    static std::vector<std::string> calls;
    static int32_t seen_quality;
    // Per object, unlike the two statics above: 85 is what an import uses when nobody has set
    // "Quality".
    int32_t quality = 85;

protected:
    void DoAddProperties() override
    {
        XoBitmapImport::DoAddProperties();
        // Ties the property name to the member, so a value set by name, such as "42", is in
        // quality by the time DoImport reads it.
        AddPropertyReg("Quality")->_Set(quality);
    }
    bool DoImport(const char* url) override
    {
        // Recorded before the file is read, so an attempt that fails is listed too.
        calls.emplace_back(url);
        seen_quality = quality;
        std::unique_ptr<zephTypes::DBitmap> bitmap = bitmap_test::ReadPam(url);
        // A null bitmap means the file could not be read as PAM; the import then fails with no
        // texture set.
        if (!bitmap)
            return ErrorMsg("not a PAM file");
        StrongPtr<XoTexture> texture = new XoTexture("pam");
        texture->SetData(std::move(bitmap));
        // The importer takes its own reference here, so the texture survives the end of the local
        // StrongPtr.
        SetTexture(texture);
        return true;
    }
};
ZEPH_IMPLEMENT_CLASS(TestPamImport, XoBitmapImport, "Test PAM importer", "zeph tests")
std::vector<std::string> TestPamImport::calls;
int32_t TestPamImport::seen_quality = 0;

// Knows no extension but the "res://" protocol; only "res://logo" exists.
ZEPH_CLASS_DESC(TestResImport)
class TestResImport : public XoBitmapImport {
    ZEPH_DECLARE_CLASS(TestResImport)

    static std::vector<std::string> calls;

    bool HandlesProtocol(const char* url) override { return url && std::strncmp(url, "res://", 6) == 0; }

protected:
    bool DoImport(const char* url) override
    {
        calls.emplace_back(url);
        if (std::strcmp(url, "res://logo") != 0)
            return ErrorMsg("no such resource");
        auto bitmap = std::make_unique<zephTypes::DBitmap>();
        // One pixel of a known value, which the protocol test reads back with GetPixel(0, 0).
        bitmap->Create(1, 1, zephTypes::Color32(0xFF0000FFu));
        StrongPtr<XoTexture> texture = new XoTexture;
        texture->SetData(std::move(bitmap));
        SetTexture(texture);
        return true;
    }
};
ZEPH_IMPLEMENT_CLASS(TestResImport, XoBitmapImport, "Test resource importer", "zeph tests")
std::vector<std::string> TestResImport::calls;

// Registered by one test only, to be found by a second scan.
ZEPH_CLASS_DESC(TestLateBitmapImport)
class TestLateBitmapImport : public TestPamImport {
    ZEPH_DECLARE_CLASS(TestLateBitmapImport)
    TestLateBitmapImport()
    {
        // The base constructor has already added "PAM". Without this the class would also be
        // chosen for PAM files and would add to the call lists the other tests compare.
        ClearExtensions();
        AddExtension("late");
    }
};
ZEPH_IMPLEMENT_CLASS(TestLateBitmapImport, TestPamImport, "Test late bitmap importer", "zeph tests")

// Writes the texture's bitmap as PAM.
ZEPH_CLASS_DESC(TestPamExport)
class TestPamExport : public XoBitmapExport {
    ZEPH_DECLARE_CLASS(TestPamExport)

    TestPamExport() { AddExtension("pam"); }
    // Tells a request refused before DoExport (0) from one that failed inside it (1).
    int32_t exports = 0;

protected:
    bool DoExport(const char* file, XoTexture* texture) override
    {
        ++exports;
        // Export must hold the texture's lock for the whole of this call; the tests check
        // afterwards that the count is back to 0.
        EXPECT_GT(texture->GetLockCount(), 0);
        const zephTypes::DBitmap* bitmap = texture->GetData();
        std::error_code ec;
        // The error_code overload makes a missing folder a plain false instead of an exception. A
        // bare name such as "x.pam" has an empty parent path and so fails here as well.
        if (!bitmap || !std::filesystem::is_directory(std::filesystem::path(file).parent_path(), ec))
            return false;
        return bitmap_test::WritePam(file, *bitmap);
    }
};
ZEPH_IMPLEMENT_CLASS(TestPamExport, XoBitmapExport, "Test PAM exporter", "zeph tests")

namespace {

// Can be called at the start of each test, in whatever order they run: a class already registered
// is left alone. TestLateBitmapImport is left out on purpose, because the rescan test needs it to
// be unknown at first.
void RegisterBitmapClasses()
{
    for (ClassDesc* cd : std::initializer_list<ClassDesc*>{&TestPamImport::_CD, &TestResImport::_CD, &TestPamExport::_CD})
        if (zeph_FindClassDesc(cd->GetID()) != cd)
            zeph_RegisterClass(cd);
}

// An RGBA image made by ImageMagick, and the same pixels as BGRA bytes.
void MakeImage(const std::string& pam, const std::string& bgra)
{
    // The ASSERT macros need a void function and leave only this one, not the test that called it.
    ASSERT_TRUE(bitmap_test::HaveConvert()) << "ImageMagick's convert is missing (Debian package imagemagick)";
    // The fixed seed keeps the picture repeatable. Alpha is (i+j)/8 on a 6x4 image, so it runs
    // from 0 at the top left to (5+3)/8 = 1 at the bottom right, which covers transparent, partial
    // and opaque pixels.
    ASSERT_TRUE(bitmap_test::Convert("-size 6x4 -seed 5 plasma:fractal -alpha set -channel A -fx '(i+j)/8' "
                                     "+channel -depth 8 PAM:" + pam));
    // Made from the finished PAM file, so both files hold the same pixels. The byte order is the
    // one SamePixels compares with the bitmap's memory.
    ASSERT_TRUE(bitmap_test::Convert(pam + " -depth 8 BGRA:" + bgra));
}

bool SamePixels(XoTexture* texture, const std::vector<unsigned char>& bgra)
{
    const zephTypes::DBitmap* bitmap = texture ? texture->GetData() : nullptr;
    // The sizes are compared first so that memcmp stays within both buffers; a 6x4 image needs 6 *
    // 4 * 4 = 96 bytes. The cast comes before the multiplication, which is then done in size_t.
    return bitmap && bgra.size() == static_cast<size_t>(bitmap->GetWidth()) * bitmap->GetHeight() * 4 &&
           std::memcmp(bitmap->GetPixels(), bgra.data(), bgra.size()) == 0;
}

// Compares the exact class, so an importer derived from cd doesn't count. Returns -1 when there is
// none.
int32_t IndexOf(XoBitmapIO& io, ClassDesc* cd)
{
    for (int32_t i = 0; i < io.GetImporterCount(); ++i)
        if (io.GetImporterNo(i)->GetCD() == cd)
            return i;
    return -1;
}

} // namespace

TEST(ImportExportBitmap, BitmapIOImportsThroughTheImporterOfTheExtension)
{
    RegisterBitmapClasses();
    TempDir dir;
    // The upper-case extension also checks that importers are chosen without regard to case, while
    // the file name itself keeps its spelling.
    const std::string pam = dir.File("Photo.PAM");
    const std::string bgra = dir.File("photo.bgra");
    MakeImage(pam, bgra);
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;

    const int32_t at = IndexOf(*io, &TestPamImport::_CD);
    ASSERT_GE(at, 0);
    EXPECT_GE(IndexOf(*io, &TestResImport::_CD), 0);
    // The dispatcher must not collect its own class as an importer.
    EXPECT_EQ(IndexOf(*io, &XoBitmapIO::_CD), -1);
    XoBitmapImport* importer = io->GetImporterNo(at);
    EXPECT_STREQ(importer->GetOwnName(), "TestPamImport");
    EXPECT_EQ(importer->GetVerboseLevel(), -10); // it leaves reporting to the dispatcher
    EXPECT_TRUE(io->HandlesExtension("pam"));
    EXPECT_TRUE(io->HandlesProtocol("anything://at/all"));

    ASSERT_TRUE(io->Import(("file://" + pam).c_str()));
    // A borrowed pointer that adds no reference, as the count of 2 below shows. The next Import
    // drops the result, so don't use it after that.
    XoTexture* texture = io->GetTexture();
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->GetData()->HasAlpha());
    EXPECT_TRUE(SamePixels(texture, bitmap_test::ReadBytes(bgra)));
    EXPECT_EQ(std::string(texture->GetFilename()), pam);
    EXPECT_EQ(texture->GetRefCount(), 2); // the dispatcher's and the importer's

    // The next import starts by dropping the last result.
    EXPECT_FALSE(io->Import(dir.File("drawing.gif").c_str()));
    EXPECT_EQ(io->GetTexture(), nullptr);
    EXPECT_FALSE(io->GetSuccess());
}

TEST(ImportExportBitmap, BitmapIOPassesItsPropertiesToTheChosenImporter)
{
    RegisterBitmapClasses();
    TempDir dir;
    MakeImage(dir.File("a.pam"), dir.File("a.bgra"));
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;

    // The static may still hold a value from an earlier import; after this reset, 85 can only come
    // from the import below.
    TestPamImport::seen_quality = 0;
    ASSERT_TRUE(io->Import(dir.File("a.pam").c_str()));
    EXPECT_EQ(TestPamImport::seen_quality, 85); // the dispatcher has no "Quality"

    io->SetProperty("Quality", "42"); // a custom property of the dispatcher
    ASSERT_TRUE(io->Import(dir.File("a.pam").c_str()));
    EXPECT_EQ(TestPamImport::seen_quality, 42);
}

TEST(ImportExportBitmap, ProtocolUrlsChooseImportersByProtocolAndAreNotSearched)
{
    RegisterBitmapClasses();
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;

    TestResImport::calls.clear();
    ASSERT_TRUE(io->Import("res://logo"));
    ASSERT_TRUE(io->GetTexture());
    EXPECT_STREQ(io->GetTexture()->GetFilename(), "res://logo");
    EXPECT_EQ(io->GetTexture()->GetData()->GetPixel(0, 0), 0xFF0000FFu);

    // A protocol URL needs no known extension; when nobody can read it,
    // nothing else is tried.
    TestResImport::calls.clear();
    TestPamImport::calls.clear();
    EXPECT_FALSE(io->Import("res://missing.bin"));
    EXPECT_EQ(TestResImport::calls, std::vector<std::string>{"res://missing.bin"});
    EXPECT_TRUE(TestPamImport::calls.empty());
    EXPECT_EQ(io->GetTexture(), nullptr);

    // Both ways of being chosen: the protocol, or the extension.
    TestResImport::calls.clear();
    EXPECT_FALSE(io->Import("res://missing.pam"));
    EXPECT_EQ(TestResImport::calls.size(), 1u);
    // The PAM importer is picked for the extension alone and gets the whole URL, which it can't
    // read, so the import still fails.
    EXPECT_EQ(TestPamImport::calls, std::vector<std::string>{"res://missing.pam"});
}

TEST(ImportExportBitmap, BitmapIOFallsBackToAnotherFileBesideTheOneAskedFor)
{
    RegisterBitmapClasses();
    TempDir dir;
    MakeImage(dir.File("wall.pam"), dir.File("wall.bgra"));
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;

    // No wall.tga exists. Both wall.pam and wall.bgra lie beside that name, and the result must
    // come from wall.pam.
    ASSERT_TRUE(io->Import(dir.File("wall.tga").c_str()));
    ASSERT_TRUE(io->GetTexture());
    // The texture carries the name of the file that was read, not of the one asked for.
    EXPECT_EQ(std::string(io->GetTexture()->GetFilename()), dir.File("wall.pam"));
    EXPECT_TRUE(SamePixels(io->GetTexture(), bitmap_test::ReadBytes(dir.File("wall.bgra"))));

    // The folder still holds wall.pam, but a file with another base name must not stand in.
    EXPECT_FALSE(io->Import(dir.File("floor.tga").c_str()));
}

TEST(ImportExportBitmap, RescanAddsOnlyClassesNotYetCollected)
{
    RegisterBitmapClasses();
    StrongPtr<XoBitmapIO> io = new XoBitmapIO;
    // Counted rather than fixed, since the number depends on which importers are registered by
    // then.
    const int32_t before = io->GetImporterCount();
    io->RescanImporters();
    EXPECT_EQ(io->GetImporterCount(), before);

    zeph_RegisterClass(&TestLateBitmapImport::_CD);
    io->RescanImporters();
    EXPECT_EQ(io->GetImporterCount(), before + 1);
    EXPECT_TRUE(io->HandlesExtension("late"));
    // Keeps the late class out of the tests that follow. The checks above are EXPECT, not ASSERT,
    // so this line is reached even when one fails.
    zeph_UnregisterClass(&TestLateBitmapImport::_CD);
}

// Written by the exporter, read back by ImageMagick.
TEST(ImportExportBitmap, ExportWritesTheTextureImageMagickReadsBack)
{
    RegisterBitmapClasses();
    TempDir dir;
    MakeImage(dir.File("in.pam"), dir.File("in.bgra"));
    StrongPtr<XoTexture> texture = new XoTexture;
    ASSERT_TRUE(texture->SetData(bitmap_test::ReadPam(dir.File("in.pam"))));

    // Creation by name looks the class up in the registry, so the classes must be registered
    // first.
    StrongPtr<TestPamExport> exporter = zeph_cast<TestPamExport>(zeph_CreateClassByName("TestPamExport"));
    ASSERT_TRUE(exporter);
    EXPECT_TRUE(exporter->HandlesExtension("PAM"));
    const std::string out = dir.File("out.pam");
    ASSERT_TRUE(exporter->Export(out.c_str(), texture));
    EXPECT_TRUE(exporter->GetSuccess());
    EXPECT_EQ(texture->GetLockCount(), 0);
    // Both images are compared as raw BGRA, so differences in the PAM headers don't matter.
    ASSERT_TRUE(bitmap_test::Convert(out + " -depth 8 BGRA:" + dir.File("out.bgra")));
    EXPECT_EQ(bitmap_test::ReadBytes(dir.File("out.bgra")), bitmap_test::ReadBytes(dir.File("in.bgra")));
}

TEST(ImportExportBitmap, ExportFailuresLeaveTheirWordAndText)
{
    RegisterBitmapClasses();
    TempDir dir;
    StrongPtr<XoTexture> with_data = new XoTexture;
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(2, 2, zephTypes::Color32(0xFF808080u));
    ASSERT_TRUE(with_data->SetData(std::move(bitmap)));
    StrongPtr<XoTexture> without_data = new XoTexture("empty"); // nothing can make its data present

    // A named string, because the table below keeps only its c_str() and reads it throughout the
    // loop. The folders don't exist, so DoExport is reached and returns false.
    const std::string unwritable = dir.File("no/such/folder/out.pam");
    const struct {
        const char* name;
        const char* file;
        // Not owned: the StrongPtrs above keep the textures alive for the loop.
        XoTexture* texture;
        int32_t verbose;
        // Expected DoExport calls: 1 only in the last row, as the others are refused before it.
        int32_t exports;
        int32_t word;
        std::string text;
        bool logged;
    } cases[] = {
        {"no file name", nullptr, with_data, 0, 0, 0, "", false},
        {"empty file name", "", with_data, 0, 0, 0, "", false},
        {"no texture", "x.pam", nullptr, 0, 0, 0, "", false},
        {"data not present, quiet", "x.pam", without_data, 1, 0, ZEPH_EXPORT_LOCK_ERROR_WORD, "Can't lock texture",
         false},
        {"data not present, verbose", "x.pam", without_data, 2, 0, ZEPH_EXPORT_LOCK_ERROR_WORD,
         "Can't lock texture", true},
        {"exporter fails", unwritable.c_str(), with_data, 0, 1, ZEPH_ERROR_WORD,
         "Failed to export to file: " + unwritable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new exporter for each row, so that neither the count nor the last error carries over.
        StrongPtr<TestPamExport> exporter = new TestPamExport;
        // The lock error is logged at level 2 but not at 1, while the failed export is logged even
        // at 0.
        exporter->SetVerboseLevel(c.verbose);
        Log().Clear();
        EXPECT_FALSE(exporter->Export(c.file, c.texture));
        EXPECT_FALSE(exporter->GetSuccess());
        EXPECT_EQ(exporter->exports, c.exports);
        EXPECT_EQ(exporter->LastErrorCode(), c.word);
        if (!c.text.empty()) {
            EXPECT_EQ(std::string(exporter->LastErrorMsg()), c.text);
        }
        EXPECT_EQ(Log().Logged(c.text), c.logged);
        // Matters most for the last row, where DoExport failed while the lock was held.
        EXPECT_EQ(with_data->GetLockCount(), 0);
    }
}
