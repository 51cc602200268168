// A project packed into a RAR package ("project.vdl", files at the
// archive's root) and used through the core's services as a project uses
// it: the file service lists and opens its entries, the scene cache loads a
// tree from it and the texture service a Targa image. Encrypted packages
// open with the package password: the plug-in's default, or the one the
// file service was given. A package made with another password and one cut
// short give one line each naming the entry, and loading goes on.
#include <gtest/gtest.h>

#include <filesystem>

#include "SceneTrees.h"
#include "UnrarTestSupport.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoTexture.h"
#include "core/stream/DFile.h"
#include "core/stream/XoBitmapIO.h"
#include "core/stream/XoFileManager.h"

using namespace unrartest;

namespace {

class ProjectPackage : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        ClearLog();
        files_ = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD));
        ASSERT_NE(files_, nullptr);
        ASSERT_TRUE(HouseTree()->SaveTree((dir_ / "house.tre").c_str(), 0));
        house_ = ReadFile(dir_ / "house.tre");
        ASSERT_TRUE(bitmap_test::Convert("-seed 9 -size 20x10 plasma:fractal '" + (dir_ / "wall.tga") + "'"));
        wall_ = ReadFile(dir_ / "wall.tga");
    }
    void TearDown() override
    {
        // The service keeps its own reference.
        if (files_)
            for (const char* name : {"project.vdl", "locked.vdl", "cut.vdl"})
                files_->RemovePackage((dir_ / name).c_str());
    }

    TempDir dir_;
    XoFileManager* files_ = nullptr;
    std::string house_, wall_;
};

INSTANTIATE_TEST_SUITE_P(Formats, ProjectPackage, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param == Format::Rar4 ? "Rar4" : "Rar5"; });

std::string Expected(const std::string& plain)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    EXPECT_TRUE(root->LoadTree(plain.c_str()));
    return Describe(root);
}

} // namespace

TEST_P(ProjectPackage, OpensAsTheFolderDid)
{
    const std::string package = WriteArchive(dir_ / "project.vdl", GetParam(),
                                             {{"house.tre", house_}, {"wall.tga", wall_}});
    ASSERT_TRUE(files_->AddPackage(package.c_str()));

    DFindFile record;
    ASSERT_TRUE(files_->FindFirst("*.tga", record, true));
    EXPECT_STREQ(record.name.c_str(), "wall.tga");
    EXPECT_EQ(record.size, static_cast<int32_t>(wall_.size()));
    files_->FindClose(record);
    int32_t size = 0;
    std::unique_ptr<DFile> file = files_->OpenInPackages("textures\\WALL.tga", &size);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, static_cast<int32_t>(wall_.size()));

    // Neither file is on disk where the loaders look: both come from the package.
    StrongPtr<XoGroup> root = new XoGroup("root");
    ASSERT_TRUE(zeph_LoadScene(root, "house.tre", 1.0f, false)) << LogText();
    EXPECT_EQ(Describe(root), Expected(dir_ / "house.tre"));

    StrongPtr<XoBitmapIO> direct = new XoBitmapIO;
    ASSERT_TRUE(direct->Import((dir_ / "wall.tga").c_str()));
    StrongPtr<XoTexture> texture = zeph_LoadTexture("wall.tga");
    ASSERT_NE(texture, nullptr) << LogText();
    ASSERT_TRUE(texture->Lock()) << "read on the first lock";
    EXPECT_EQ(texture->GetData()->GetWidth(), 20);
    EXPECT_EQ(texture->GetData()->GetPixel(7, 3).argb, direct->GetTexture()->GetData()->GetPixel(7, 3).argb);
    texture->Unlock();
    EXPECT_TRUE(Log().empty()) << LogText();
}

TEST_P(ProjectPackage, PasswordAndCutPackagesNameTheEntryAndLoadingGoesOn)
{
    rartest::Options wrong;
    wrong.password = "not the package password";
    const std::vector<uint8_t> locked =
        rartest::RarWriter::Write(GetParam(), {{"wall.tga", wall_}, {"house.tre", house_, false, true}}, wrong);
    WriteFile(dir_ / "locked.vdl", std::string(locked.begin(), locked.end()));
    std::vector<uint8_t> cut = rartest::RarWriter::Write(GetParam(), {{"house.tre", house_}});
    cut.resize(cut.size() - house_.size() / 2);
    WriteFile(dir_ / "cut.vdl", std::string(cut.begin(), cut.end()));

    const struct {
        const char* package;
        std::string line;
    } cases[] = {
        {"locked.vdl", "Error in file: house.tre"},
        {"cut.vdl", "Error in file: house.tre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        ClearLog();
        ASSERT_TRUE(files_->AddPackage((dir_ / c.package).c_str()));
        StrongPtr<XoGroup> root = new XoGroup("root");
        EXPECT_FALSE(zeph_LoadScene(root, "house.tre", 1.0f, false));
        EXPECT_EQ(LogCount(c.line), 1) << LogText();
        EXPECT_EQ(root->GetChildCount(), 0);
        // The next file loads as before.
        EXPECT_TRUE(zeph_LoadScene(root, (dir_ / "house.tre").c_str(), 1.0f, false));
        EXPECT_EQ(Describe(root), Expected(dir_ / "house.tre"));
        files_->RemovePackage((dir_ / c.package).c_str());
    }
}

TEST(ProjectPackageLocked, EncryptedRar5PackageLoadsItsModelWithThePackagePassword)
{
    TempDir dir;
    auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD));
    ASSERT_NE(files, nullptr);
    StrongPtr<XoGroup> house = HouseTree();
    ASSERT_TRUE(house->SaveTree((dir / "saved.tre").c_str(), 0));
    const std::string tree = ReadFile(dir / "saved.tre");
    const auto package = [&](const char* name, const std::string& password) {
        rartest::Options options;
        options.password = password;
        options.encrypted_headers = true;
        const std::vector<uint8_t> bytes = rartest::RarWriter::Write(Format::Rar5, {{"house.tre", tree}}, options);
        WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
        return dir / name;
    };
    const auto load = [&](const std::string& path) {
        ClearLog();
        StrongPtr<XoGroup> root = new XoGroup("root");
        const bool added = files->AddPackage(path.c_str());
        const bool loaded = added && zeph_LoadScene(root, "house.tre", 1.0f, false);
        files->RemovePackage(path.c_str());
        return loaded ? Describe(root) : std::string();
    };
    WriteFile(dir / "plain.tre", tree);
    const std::string want = Expected(dir / "plain.tre");

    // No password given to the file service: the plug-in's default.
    EXPECT_EQ(load(package("default.vdl", "mqz5081")), want) << LogText();
    EXPECT_EQ(load(package("other.vdl", "typed at the prompt")), "") << "another password opens nothing";

    // The password the console's prompt gives the file service comes first.
    const std::string typed = "typed at the prompt";
    ASSERT_TRUE(files->SetPackagePassword(
        CryptoBlock_t{static_cast<int32_t>(typed.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(typed.data()))},
        nullptr));
    EXPECT_EQ(load(dir / "other.vdl"), want) << LogText();
    EXPECT_EQ(load(dir / "default.vdl"), "");
    // (The file service cannot forget a password: the default again.)
    const std::string back = "mqz5081";
    files->SetPackagePassword(
        CryptoBlock_t{static_cast<int32_t>(back.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(back.data()))},
        nullptr);
}
