// Files created new inside their folder: a planted link (dangling or to a
// file outside) is never followed, an existing file is replaced only when
// the caller allows it and never through a link, and a failed writer
// leaves nothing behind.
#include "platform/NewFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/testing/TempDir.h"

namespace fs = std::filesystem;
using zeph::platform::OpenNewFile;
using zeph::platform::Replace;
using zeph::platform::WriteNewFileIn;

namespace {

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The links lead from folder_ to names beside it in the temporary folder, so a write that followed
// one would show up outside folder_, where the tests look for it.
class NewFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        folder_ = dir_.path() / "folder";
        fs::create_directories(folder_);
        std::ofstream(dir_.path() / "outside.txt") << "outside";
        fs::create_symlink(dir_.path() / "outside.txt", folder_ / "to-outside");
        fs::create_symlink(dir_.path() / "missing.txt", folder_ / "dangling");
        std::ofstream(folder_ / "old.tre") << "old";
    }
    // Writes `content` as `name` of the folder; the why text on failure.
    bool Write(const std::string& name, Replace replace, const std::string& content, std::string& why)
    {
        // WriteNewFileIn hands the writer the path to write to. The content "fail" makes the
        // writer report failure after it has already written there, so there is something to clean
        // up.
        return WriteNewFileIn(folder_.string(), name, replace,
                              [&](const std::string& path) {
                                  std::ofstream out(path, std::ios::binary | std::ios::trunc);
                                  out << content;
                                  return content != "fail" && static_cast<bool>(out);
                              },
                              why);
    }
    size_t Entries() const
    {
        // Hidden names count too, so a left-over temporary of whatever name changes the number.
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    zeph::testing::TempDir dir_;
    fs::path folder_;
};

TEST_F(NewFile, LinksAndTakenNamesAreNeverWrittenThrough)
{
    // Replace::RegularFile lets old.tre be replaced but not a link, and it makes no difference
    // that a link's target is missing. Names that are not a plain entry of the folder get a reason
    // of their own.
    const struct {
        const char* name;
        Replace replace;
        bool written;
        const char* why;
    } cases[] = {
        {"new.tre", Replace::Never, true, ""},
        {"old.tre", Replace::Never, false, "a file of that name exists"},
        {"old.tre", Replace::RegularFile, true, ""},
        {"to-outside", Replace::Never, false, "a link of that name exists"},
        {"to-outside", Replace::RegularFile, false, "a link of that name exists"},
        {"dangling", Replace::Never, false, "a link of that name exists"},
        {"dangling", Replace::RegularFile, false, "a link of that name exists"},
        {"../escape.tre", Replace::RegularFile, false, "not a single file name"},
        {"..", Replace::RegularFile, false, "not a single file name"},
        {"", Replace::Never, false, "not a single file name"},
    };
    const size_t before = Entries();
    size_t made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(Write(c.name, c.replace, "NEW", why), c.written) << why;
        if (c.written) {
            EXPECT_EQ(Read(folder_ / c.name), "NEW");
            // Replacing old.tre keeps the number of entries, so only new.tre adds one.
            made += std::string(c.name) == "new.tre" ? 1 : 0;
        } else {
            EXPECT_EQ(why, c.why);
        }
    }
    EXPECT_EQ(Read(dir_.path() / "outside.txt"), "outside");
    // This file would exist if the dangling link had been followed, and the next one if "../" had
    // been honoured.
    EXPECT_FALSE(fs::exists(dir_.path() / "missing.txt"));
    EXPECT_FALSE(fs::exists(dir_.path() / "escape.tre"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "to-outside"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "dangling"));
    EXPECT_EQ(Entries(), before + made) << "no private file is left";
}

TEST_F(NewFile, AFailedWriterLeavesNothingAndKeepsTheOldFile)
{
    const size_t before = Entries();
    std::string why;
    // First a name with no earlier file, then one that the caller allows to be replaced: the old
    // content must still be there after the writer has failed.
    EXPECT_FALSE(Write("fresh.tre", Replace::Never, "fail", why));
    EXPECT_EQ(why, "the file could not be written");
    EXPECT_FALSE(Write("old.tre", Replace::RegularFile, "fail", why));
    EXPECT_EQ(Read(folder_ / "old.tre"), "old");
    EXPECT_EQ(Entries(), before);
}

TEST_F(NewFile, OpenNewFileRefusesEveryExistingName)
{
    for (const char* name : {"old.tre", "to-outside", "dangling"}) {
        SCOPED_TRACE(name);
        // A failure comes back as a negative number in place of a descriptor.
        EXPECT_LT(OpenNewFile((folder_ / name).c_str()), 0);
    }
    // An open that followed the dangling link and was allowed to create would have made its
    // target.
    EXPECT_FALSE(fs::exists(dir_.path() / "missing.txt"));
    const int fd = OpenNewFile((folder_ / "made").c_str(), 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fs::status(folder_ / "made").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
