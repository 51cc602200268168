// Which "skylume.ini" the viewer hands the toolkit core: the user's
// configuration folder first, then the program's folder, never the working
// folder (where anyone may have put one naming a plug-in folder of theirs).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "HostTestSupport.h"
#include "host/config/HostPaths.h"

using namespace waymark;
using waymark::testing::TempDir;
using waymark::testing::WriteFile;

namespace {

// Sets a variable for the scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CoreSettingsFile, TheUsersFolderThenTheProgramsNeverTheWorkingFolder)
{
    TempDir dir;
    const std::string config = dir.Path() + "/config";
    const std::string program = dir.Path() + "/bin";
    const std::string working = dir.Path() + "/work";
    WriteFile(working + "/skylume.ini", "[DefPlugInManager]\nPlugInPath=/tmp/evil/\n");
    SetProgramPath(program + "/waymark");
    ScopedVariable xdg("XDG_CONFIG_HOME", config);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(working);

    // Neither file: the user's (where a written setting goes).
    EXPECT_EQ(CoreSettingsFile(), config + "/zeph/skylume.ini");
    WriteFile(program + "/skylume.ini", "");
    EXPECT_EQ(CoreSettingsFile(), program + "/skylume.ini");
    WriteFile(config + "/zeph/skylume.ini", "");
    EXPECT_EQ(CoreSettingsFile(), config + "/zeph/skylume.ini");
    {
        // A relative XDG_CONFIG_HOME counts as unset: HOME's.
        ScopedVariable relative("XDG_CONFIG_HOME", "config");
        ScopedVariable home("HOME", dir.Path() + "/home");
        EXPECT_EQ(CoreSettingsFile(), program + "/skylume.ini");
        WriteFile(dir.Path() + "/home/.config/zeph/skylume.ini", "");
        EXPECT_EQ(CoreSettingsFile(), dir.Path() + "/home/.config/zeph/skylume.ini");
    }

    std::filesystem::current_path(before);
    SetProgramPath("");
}

} // namespace
