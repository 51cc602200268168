// Path helpers of the type library and the thin file.
#include <gtest/gtest.h>

#include <string>

#include "StreamTestSupport.h"
#include "core/stream/DFile.h"
#include "core/stream/FilePath.h"

using namespace streamtest;
using zephTypes::String;

// Checks the path helpers with a table of paths that mix both separators, then reads and writes
// small files through DFile. Each row gives the expected parts of one path, with name_at and
// ext_at as indexes into it: in "data\tex/wall.tga" the name starts at 9 and the last dot is at
// 13. An ext_at of 0 means no extension, which covers a trailing dot, while a leading dot counts
// as one although the title keeps the whole name.
TEST(FilePath, Parts)
{
    const struct {
        const char* path;
        bool relative;
        const char* name;
        const char* folder;
        const char* title;
        int32_t name_at, ext_at;
    } cases[] = {
        {"data\\tex/wall.tga", true, "wall.tga", "data\\tex/", "wall", 9, 13},
        {"/abs/wall.old.tga", false, "wall.old.tga", "/abs/", "wall.old", 5, 13},
        {"\\root", false, "root", "\\", "root", 1, 0},
        {"c:wall", false, "c:wall", "", "c:wall", 0, 0},
        {"dir/.hidden", true, ".hidden", "dir/", ".hidden", 4, 4},
        {"trailing.", true, "trailing.", "", "trailing.", 0, 0},
        {"folder/", true, "", "folder/", "", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(zephTypes::IsRelativePath(c.path), c.relative);
        EXPECT_STREQ(zephTypes::GetFileNamePart(c.path), c.name);
        EXPECT_STREQ(zephTypes::GetFolderPart(c.path).c_str(), c.folder);
        EXPECT_STREQ(zephTypes::GetPathTitle(c.path).c_str(), c.title);
        // Starting from -1 shows that SplitPath writes both results, since 0 is a valid answer for
        // either.
        int32_t name_at = -1, ext_at = -1;
        zephTypes::SplitPath(c.path, name_at, ext_at);
        EXPECT_EQ(name_at, c.name_at);
        EXPECT_EQ(ext_at, c.ext_at);
    }
    EXPECT_STREQ(zephTypes::NormalizeFolderPath("a/b").c_str(), "a\\b\\");
    EXPECT_STREQ(zephTypes::NormalizeFolderPath("a\\").c_str(), "a\\");
    String first;
    const char* rest = zephTypes::SplitFirstPathEntry("one;two;three", first);
    EXPECT_STREQ(first.c_str(), "one");
    EXPECT_STREQ(rest, "two;three");
    // The last entry is still stored in first; the null result only says that nothing follows it.
    EXPECT_EQ(zephTypes::SplitFirstPathEntry("last", first), nullptr);
    EXPECT_STREQ(first.c_str(), "last");
}

TEST(FilePath, FileLinesAndNumbers)
{
    TempDir dir;
    const std::string path = dir.File("Lines.txt");
    // The explicit length of 26 keeps the text after the embedded zero byte, which ends a line
    // just as "\r\n" and "\n\r" do.
    const std::string text = std::string("one\r\ntwo\n\rthree\0four\n\nfive", 26) + std::string(300, 'z');
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    DFile file;
    // Either separator, any case.
    ASSERT_TRUE(file.Open((dir.path().string() + "\\LINES.txt").c_str(), false));
    std::vector<std::string> lines;
    String line;
    while (file.ReadLine(line))
        lines.push_back(line.c_str());
    // Lines are cut at 255 characters: "five" and 251 of the 300 z's, then the other 49.
    const std::vector<std::string> want = {"one",  "two", "three", "four", "", "five" + std::string(251, 'z'),
                                           std::string(49, 'z')};
    EXPECT_EQ(lines, want);
    EXPECT_TRUE(file.IsEOF());
    EXPECT_EQ(file.ReadInt(), -1);

    DFile out;
    ASSERT_TRUE(out.Create(dir.File("n.bin").c_str(), true));
    // Three characters and a two-byte line end.
    EXPECT_EQ(out.WriteLine("abc"), 5);
    ASSERT_TRUE(out.SetPos(0));
    EXPECT_EQ(out.ReadInt(), 0x0D636261); // "abc\r", little-endian
    EXPECT_FALSE(out.Open(dir.File("missing").c_str(), false));
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Create("c:\\drive\\file.txt", true)) << "drive paths mean nothing here";
}
