// Temporary files: made in the temporary folder with the "ZEPH" prefix,
// private to the user, removed with the object.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/stream/DFile.h"
#include "core/testing/TempDir.h"

namespace {

// A fresh folder that TMPDIR points at for the test's lifetime.
class TempFolder {
public:
    std::string Path() const { return dir_.path().string(); }

private:
    zeph::testing::TempDir dir_{"zeph-tempfile"};
    zeph::testing::TempFolder at_{Path()};
};

} // namespace

TEST(TempFile, IsPrivateInTheTemporaryFolderAndGoesWithTheObject)
{
    TempFolder folder;
    std::string name;
    {
        DFile_temp file;
        DFile_temp other;
        name = file.GetName();
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(name.rfind(folder.Path() + "/ZEPH", 0), 0u) << name;
        EXPECT_EQ(name.size(), folder.Path().size() + 11) << "the prefix and six characters";
        EXPECT_NE(name, std::string(other.GetName()));

        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable and writable by the user alone";

        // An ordinary file: written, read back through the same handle.
        EXPECT_EQ(file.Write("snapshot", 8), 8);
        EXPECT_TRUE(file.SetPos(0));
        char text[9] = {};
        EXPECT_EQ(file.Read(text, 8), 8);
        EXPECT_STREQ(text, "snapshot");
    }
    EXPECT_NE(::access(name.c_str(), F_OK), 0) << "removed with the object";
}

TEST(TempFile, WithoutAUsableFolderTheNameStaysEmpty)
{
    TempFolder folder;
    ::setenv("TMPDIR", (folder.Path() + "/missing").c_str(), 1);
    DFile_temp missing;
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_STREQ(missing.GetName(), "");

    ::setenv("TMPDIR", ("/" + std::string(260, 't')).c_str(), 1);
    DFile_temp too_long;
    EXPECT_FALSE(too_long.IsOpen());
    EXPECT_STREQ(too_long.GetName(), "");
}
