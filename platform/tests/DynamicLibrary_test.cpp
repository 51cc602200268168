// Loading shared objects, their exports and the folder of a loaded module.
#include <gtest/gtest.h>

#include <string>

#include "platform/DynamicLibrary.h"

using zeph::platform::DynamicLibrary;

TEST(DynamicLibrary, MissingFileFailsWithTheLoadersReason)
{
    DynamicLibrary lib;
    EXPECT_FALSE(lib.Open("/nonexistent/folder/nothing.plug"));
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_NE(lib.Error().find("nothing.plug"), std::string::npos) << lib.Error();
    EXPECT_FALSE(lib.Open(""));
    EXPECT_FALSE(lib.Open(nullptr));
    // In glibc a null handle makes dlsym search the whole process, where cos may well exist, so an
    // unopened library must answer null itself.
    EXPECT_EQ(lib.Symbol("cos"), nullptr);
}

TEST(DynamicLibrary, FindsExportsOfALibraryLoadedByItsSearchName)
{
    DynamicLibrary lib;
    ASSERT_TRUE(lib.Open("libm.so.6")) << lib.Error();
    void* cos_address = lib.Symbol("cos");
    ASSERT_NE(cos_address, nullptr);
    EXPECT_EQ(lib.Symbol("no_such_function_here"), nullptr);
    EXPECT_EQ(lib.Symbol(nullptr), nullptr);

    // The library was opened by a bare name, so the absolute path has to come from where the
    // loader found it.
    const std::string path = zeph::platform::ModulePath(cos_address);
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("libm"), std::string::npos) << path;

    // The move hands the open library over and leaves the source closed, so one object answers for
    // it.
    DynamicLibrary moved(std::move(lib));
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Release();
    EXPECT_FALSE(moved.IsOpen());
}

TEST(DynamicLibrary, ModuleFolderEndsWithASlash)
{
    // Static, so that its address lies in the test program's own image; a local's would be on the
    // stack, in no module.
    static int in_this_program = 0;
    EXPECT_EQ(zeph::platform::ModuleFolder(&in_this_program), std::string(ZEPH_OUTPUT_DIR) + "/");
    EXPECT_EQ(zeph::platform::ModuleFolder(nullptr), "");
}
