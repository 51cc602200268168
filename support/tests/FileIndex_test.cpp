/*
 * Indexes a real temporary tree by model base name and checks what Find and Count give back. SetUp
 * writes the tree anew for each fixture test, and Path supplies a folder list spelled differently
 * from the disk. The last test needs no files: it checks how ModelBaseName cuts a path down to a
 * name.
 */
#include "support/FileIndex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace zephTypes;

namespace {

// Two model folders of a project; names differ in case from the lookups.
class FileIndexTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so nothing is indexed below an
        // empty root.
        ASSERT_FALSE(root_.empty()) << "no temporary folder";
        Write("Models/Chair.tre");
        Write("Models/chair.hxgeom");    // a package beats the file of the same name
        Write("Models/House.Box.tre");
        Write("Models/Scene.XML");
        Write("Models/empty.tre", "");   // nothing to load
        Write("Models/.tre");            // no name at all
        Write("Models/notes.txt");
        Write("Library/chair.tre");      // the first folder wins
        Write("Library/Lamp.zeph");
        Write("Library/deep/Table.tre"); // folders are not entered
        fs::create_directories(root_ / "Library/Folder.tre");
    }

    void Write(const char* name, const char* text = "data")
    {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << text;
    }
    std::string R(const char* rest) const { return root_.string() + rest; }
    // The list holds backslashes, other case, blanks round a semicolon, a trailing slash, an empty
    // entry and a missing folder, and the lookups must work in spite of them.
    std::string Path() const { return R("\\models") + " ; " + R("/LIBRARY/") + ",," + R("/missing"); }

    zeph::testing::TempDir folder_{"zephIndex"};
    // Refers to a path inside folder_, which therefore has to be declared first.
    const fs::path& root_ = folder_.path();
};

TEST_F(FileIndexTree, EntersEachBaseNameOnceInTheOrderOfExtensionsAndFolders)
{
    FileIndex index;
    // The order of the extensions decides between equal names: .hxgeom comes before .tre, so
    // chair.hxgeom is entered and both chair.tre files are passed over.
    BuildFileIndex(index, Path().c_str(), " .hxgeom  .tre .zeph .xml .hxxml ");
    const struct {
        const char* name;
        std::string path; // "" when not entered
    } cases[] = {
        {"chair", R("/Models/chair.hxgeom")},
        {"CHAIR", R("/Models/chair.hxgeom")},
        {"house.box", R("/Models/House.Box.tre")},
        {"scene", R("/Models/Scene.XML")},
        {"lamp", R("/Library/Lamp.zeph")},
        {"empty", ""},
        {"", ""},
        {"notes", ""},
        {"table", ""},
        {"folder", ""},
    };
    for (const auto& c : cases) {
        const char* found = index.Find(c.name);
        EXPECT_EQ(found ? std::string(found) : std::string(), c.path) << c.name;
    }
    // The four are chair, house.box, scene and lamp.
    EXPECT_EQ(index.Count(), 4u);

    FileIndex boxes;
    // The whole of .box.tre is taken off, so House.Box.tre is entered as house here, but as
    // house.box under .tre above.
    BuildFileIndex(boxes, Path().c_str(), ".box.tre");
    ASSERT_NE(boxes.Find("house"), nullptr);
    EXPECT_EQ(std::string(boxes.Find("house")), R("/Models/House.Box.tre"));
    EXPECT_EQ(boxes.Count(), 1u);

    // Building again starts from an empty index.
    BuildFileIndex(boxes, R("/Library").c_str(), ".tre");
    EXPECT_EQ(boxes.Find("house"), nullptr);
    ASSERT_NE(boxes.Find("chair"), nullptr);
    EXPECT_EQ(std::string(boxes.Find("chair")), R("/Library/chair.tre"));
}

TEST_F(FileIndexTree, NothingIsFoundWithoutAPath)
{
    FileIndex index;
    BuildFileIndex(index, nullptr, ".tre");
    EXPECT_EQ(index.Count(), 0u);
    BuildFileIndex(index, "", ".tre");
    BuildFileIndex(index, "c:\\models", ".tre");
    EXPECT_EQ(index.Count(), 0u);
}

TEST(ModelBaseName, KeepsTheNameAfterTheFolderWithoutTreOrXml)
{
    // Only one ending goes: house.box.tre keeps its .box. A .hxgeom ending stays, and a name that
    // is nothing but .tre is kept whole.
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"x/y.tre", "y"},           {"a\\b\\Chair.TRE", "Chair"}, {"scene.Xml", "scene"},
        {"house.box.tre", "house.box"}, {"model.hxgeom", "model.hxgeom"}, {"lamp", "lamp"},
        {"dir/", ""},               {".tre", ".tre"},           {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelBaseName(c.file), c.name) << c.file;
}

} // namespace
