/*
 * Runs the file search against a real temporary tree, asking with either separator, other case and
 * wildcards, and expecting names spelled as on disk. DFindFirst opens a search in a DFindRecord
 * and DFindNext moves it on; the handle is -1 once the search has failed, run out or been closed.
 * DFindFileOnPath instead tries a name in the folders of a list, in their order. SetUp builds a
 * new tree for each test.
 */
#include "support/FileSearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "core/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace zephTypes;

namespace {

// A real folder tree; names differ in case from the way the tests ask.
class FileSearchTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root_.empty()) << "no temporary folder";
        Write("x/a.txt", "x");
        Write("Y/a.txt", "yy");
        Write("Y/B.Txt", "");
        // The brackets are plain characters of the name: a pattern that holds them must find this
        // file, not treat them as a character set.
        Write("only/plan[1].jpg", "jpg");
        fs::create_directories(root_ / "Y/sub");
    }

    void Write(const char* name, const char* text)
    {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << text;
    }
    // The root followed by a path written with either separator.
    std::string R(const char* rest) const { return root_.string() + rest; }

    zeph::testing::TempDir folder_{"zephFind"};
    const fs::path& root_ = folder_.path();
};

TEST_F(FileSearchTree, FindFirstMatchesNamesAndWildcardsWithoutCase)
{
    const struct {
        const char* pattern;
        const char* found; // "" when nothing is found
        // -1 stands both for a folder and for no match, so the size alone does not tell whether
        // something was found.
        int32_t size;
    } cases[] = {
        {"\\x\\a.txt", "/x/a.txt", 1},
        {"/X/A.TXT", "/x/a.txt", 1},
        {"\\y\\*.txt", "/Y/B.Txt", 0}, // the lowest name in byte order
        {"\\Y\\a.???", "/Y/a.txt", 2},
        {"\\y\\", "/Y/B.Txt", 0},      // a folder gets "*"
        {"\\y\\*.*", "/Y/B.Txt", 0},
        {"\\y\\SUB", "/Y/sub", -1},
        {"\\y\\s*", "/Y/sub", -1},
        {"\\only\\plan[1].jpg", "/only/plan[1].jpg", 3},
        {"\\x\\missing.txt", "", -1},
        {"\\nofolder\\*", "", -1},
        {"\\x\\.", "", -1},
    };
    for (const auto& c : cases) {
        DFindRecord rec;
        bool found = DFindFirst(R(c.pattern).c_str(), rec);
        EXPECT_EQ(found, *c.found != 0) << c.pattern;
        if (found) {
            EXPECT_EQ(rec.path, R(c.found)) << c.pattern;
            EXPECT_NE(rec.handle, -1) << c.pattern;
        } else {
            EXPECT_EQ(rec.handle, -1) << c.pattern;
        }
        EXPECT_EQ(rec.size, c.size) << c.pattern;
        // Also called after a failed search, where the handle is already -1 and must stay so.
        DFindClose(rec);
        EXPECT_EQ(rec.handle, -1);
    }

    DFindRecord rec;
    EXPECT_FALSE(DFindFirst("c:\\x\\a.txt", rec));
}

TEST_F(FileSearchTree, FindNextGivesTheOtherMatchesInTheSameOrder)
{
    // Byte order puts capitals before small letters: B is 66, a is 97 and s is 115, hence B.Txt,
    // a.txt, sub.
    const struct {
        const char* pattern;
        std::vector<const char*> found;
    } cases[] = {
        {"\\y\\*", {"/Y/B.Txt", "/Y/a.txt", "/Y/sub"}},
        {"\\y\\*.TXT", {"/Y/B.Txt", "/Y/a.txt"}},
        {"\\x\\a.txt", {"/x/a.txt"}}, // no wildcard: one match
        {"\\x\\*.jpg", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        DFindRecord rec;
        // No DFindClose is needed here, since the call that finds nothing more leaves the record
        // closed.
        for (bool more = DFindFirst(R(c.pattern).c_str(), rec); more; more = DFindNext(rec))
            found.push_back(rec.path);
        EXPECT_EQ(rec.handle, -1) << c.pattern << ": closed after the last";
        std::vector<std::string> expected;
        for (const char* f : c.found)
            expected.push_back(R(f));
        EXPECT_EQ(found, expected) << c.pattern;
    }
}

TEST_F(FileSearchTree, FindFirstGivesTheLow32BitsOfTheSize)
{
    {
        // The inner block closes the stream, so the empty file exists before it is resized.
        std::ofstream big(root_ / "big.bin");
    }
    fs::resize_file(root_ / "big.bin", 0x100000005ull); // sparse
    DFindRecord rec;
    ASSERT_TRUE(DFindFirst(R("\\BIG.bin").c_str(), rec));
    // 0x100000005 is 4294967296 + 5, so the low 32 bits hold 5.
    EXPECT_EQ(rec.size, 5);
}

TEST_F(FileSearchTree, FindFileOnPathTriesEachFolderInOrder)
{
    std::string absX = R("\\x\\a.txt");
    const struct {
        std::string name;
        std::string path;
        std::string found; // "" when nothing is found
    } cases[] = {
        {"a.txt", R("\\x;") + R("\\Y\\"), R("/x/a.txt")},
        {"a.txt", R("\\nothere;") + R("\\Y\\"), R("/Y/a.txt")},
        {"A.TXT", R("/nothere,") + R("/y"), R("/Y/a.txt")},
        {"b.txt", "c:\\x;" + R("\\y"), R("/Y/B.Txt")},
        // Only the last component of a relative name is looked up.
        {"textures\\a.txt", R("\\y"), R("/Y/a.txt")},
        // An absolute name is first looked up as it is ...
        {absX, R("\\y"), R("/x/a.txt")},
        // ... and by its last component when it does not exist.
        {R("\\gone\\a.txt"), R("\\y"), R("/Y/a.txt")},
        {absX, "", R("/x/a.txt")},
        {"missing.txt", R("\\x;") + R("\\y"), ""},
        {"", R("\\x"), ""},
        {"sub\\", R("\\y"), ""},
    };
    for (const auto& c : cases) {
        // The old text shows that a failed search empties dest instead of leaving it alone.
        std::string dest = "old";
        EXPECT_EQ(DFindFileOnPath(dest, c.name.c_str(), c.path.c_str()), !c.found.empty()) << c.name << " in " << c.path;
        EXPECT_EQ(dest, c.found) << c.name << " in " << c.path;
    }
    std::string dest = "old";
    EXPECT_FALSE(DFindFileOnPath(dest, nullptr, nullptr));
    EXPECT_EQ(dest, "");
}

TEST_F(FileSearchTree, FindFileOnPathUsesTheWorkingFolderForEmptyEntries)
{
    // The working folder belongs to the whole process, so it is saved here and restored at the
    // end.
    fs::path previous = fs::current_path();
    fs::current_path(root_ / "Y");
    std::string dest;
    EXPECT_TRUE(DFindFileOnPath(dest, "B.TXT", nullptr));
    EXPECT_EQ(dest, "B.Txt");
    // The entries are a missing folder, an empty one and x. The empty one means the working folder
    // Y and comes before x, so the result is a bare a.txt; a hit in x would begin with the root.
    EXPECT_TRUE(DFindFileOnPath(dest, "a.txt", ("missing;;" + R("\\x")).c_str()));
    EXPECT_EQ(dest, "a.txt");
    // Seen from Y, this entry leads to x. The result stays relative but takes forward slashes and
    // the case on disk.
    EXPECT_TRUE(DFindFileOnPath(dest, "a.txt", "..\\X"));
    EXPECT_EQ(dest, "../x/a.txt");
    fs::current_path(previous);
}

} // namespace
