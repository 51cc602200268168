#include "platform/PathResolve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/testing/TempDir.h"

namespace fs = std::filesystem;
using zeph::platform::IsDrivePath;
using zeph::platform::ResolvePath;

namespace {

// A real folder tree whose names differ in case from the way projects
// refer to them.
class PathResolveTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root_.empty()) << "no temporary folder";
        for (const char* file : {"Textures/Wall.TGA", "Models/Sub Dir/x.tre", "dup/ab", "dup/AB"}) {
            fs::create_directories((root_ / file).parent_path());
            std::ofstream(root_ / file) << "x";
        }
    }

    zeph::testing::TempDir folder_{"zephPath"};
    const fs::path& root_ = folder_.path();
};

TEST_F(PathResolveTree, MatchesComponentsWithoutCaseAndTakesBothSeparators)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/Textures/Wall.TGA", "/Textures/Wall.TGA"},
        {"\\textures\\wall.tga", "/Textures/Wall.TGA"},
        {"/MODELS\\sub dir/X.TRE", "/Models/Sub Dir/x.tre"},
        {"\\textures\\\\wall.tga", "/Textures/Wall.TGA"},
        {"\\textures\\", "/Textures/"},
        {"\\models\\..\\TEXTURES\\wall.tga", "/Models/../Textures/Wall.TGA"},
        // A missing file keeps its name, so it can be created in the real folder.
        {"\\textures\\New.tga", "/Textures/New.tga"},
        // From the first missing component on, the rest stays as written.
        {"\\nothere\\Textures\\wall.TGA", "/nothere/Textures/wall.TGA"},
        // The exact name wins; among names that differ only in case, the lowest.
        {"\\dup\\ab", "/dup/ab"},
        {"\\dup\\Ab", "/dup/AB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvePath(root_.string() + c.in), root_.string() + c.out) << c.in;
}

TEST_F(PathResolveTree, ResolvesRelativePathsFromTheWorkingFolder)
{
    fs::path previous = fs::current_path();
    fs::current_path(root_);
    EXPECT_EQ(ResolvePath("models\\SUB DIR\\x.tre"), "Models/Sub Dir/x.tre");
    EXPECT_EQ(ResolvePath(".\\textures\\wall.tga"), "./Textures/Wall.TGA");
    fs::current_path(previous);
}

TEST(PathResolve, LeavesDrivePathsAndEmptyPathsAlone)
{
    EXPECT_EQ(ResolvePath(""), "");
    EXPECT_EQ(ResolvePath("c:\\x\\a.txt"), "c:\\x\\a.txt");

    const struct {
        const char* path;
        bool drive;
    } cases[] = {
        {"c:", true}, {"C:\\x", true}, {"d:/y", true}, {"c:rel", true},
        {"", false}, {"\\x", false}, {"/c:", false}, {"cc:", false}, {"1:\\", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDrivePath(c.path), c.drive) << c.path;
}

} // namespace
