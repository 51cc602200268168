// The registry stand-in: keys and values in the per-user store, the
// machine-wide store below it, listings, and the rules of the registry it
// stands in for, all in a temporary folder (ZEPH_REGISTRY_ROOT).
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace zeph::platform;

namespace {

constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;
const std::string kProduct = "SOFTWARE\\Orvane Interactive\\Skylume";

// Points ZEPH_REGISTRY_ROOT at a fresh temporary folder before each test and clears it afterwards,
// so the stores of one test are not seen by the next or mixed with the user's own.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        setenv("ZEPH_REGISTRY_ROOT", dir_.c_str(), 1);
    }
    void TearDown() override { unsetenv("ZEPH_REGISTRY_ROOT"); }
    std::string Value(const std::string& key, const std::string& name) const
    {
        std::string value;
        // The marker keeps a missing value apart from an empty one.
        return RegistryReadValue(kMachine, key, name, value) ? value : "<absent>";
    }
    zeph::testing::TempDir folder_{"zeph-registry"};
    const fs::path& dir_ = folder_.path();
};

} // namespace

TEST_F(RegistryTest, TheStoresLieBelowTheTestFolder)
{
    EXPECT_EQ(RegistryUserFile(), (dir_ / "config/zeph/registry.ini").string());
    EXPECT_EQ(RegistryMachineFile(), (dir_ / "etc/zeph/registry.ini").string());
    // Without the override the user's file follows XDG_CONFIG_HOME and the machine's file has a
    // fixed place. Only the names are asked for here, so neither file is touched.
    unsetenv("ZEPH_REGISTRY_ROOT");
    setenv("XDG_CONFIG_HOME", "/somewhere", 1);
    EXPECT_EQ(RegistryUserFile(), "/somewhere/zeph/registry.ini");
    EXPECT_EQ(RegistryMachineFile(), "/etc/zeph/registry.ini");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryTest, KeysAndValuesAsTheRegistryKeepsThem)
{
    EXPECT_FALSE(RegistryKeyExists(kMachine, kProduct));
    EXPECT_FALSE(RegistryCreateKey(kMachine, "Demo")) << "nothing is made directly below a root";
    ASSERT_TRUE(RegistryCreateKey(kMachine, kProduct + "\\Demo"));
    EXPECT_TRUE(RegistryKeyExists(kMachine, kProduct)) << "a parent exists with its child";
    EXPECT_TRUE(RegistryKeyExists(kMachine, "software/orvane interactive/SKYLUME/demo")) << "either separator, any case";
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, kProduct));

    // The empty name means the key's unnamed value. It is stored as "@" and listed as "(Default)",
    // but a lookup under that listed name finds nothing.
    ASSERT_TRUE(RegistryWriteValue(kMachine, kProduct, "", "\\p\\"));
    ASSERT_TRUE(RegistryWriteValue(kMachine, kProduct + "\\Demo", "", "\\p\\Demo\\"));
    ASSERT_TRUE(RegistryWriteValue(kMachine, kProduct + "\\Demo", "SettingsFile", "Custom.set"));
    ASSERT_TRUE(RegistryWriteValue(kMachine, kProduct + "\\Other", "Plugins", "HxDemo"));
    // Each value takes one line of the store, so a text with a line break cannot be kept and is
    // refused.
    EXPECT_FALSE(RegistryWriteValue(kMachine, kProduct, "Bad", "two\nlines"));

    EXPECT_EQ(Value(kProduct, ""), "\\p\\");
    EXPECT_EQ(Value(kProduct + "\\demo", "settingsfile"), "Custom.set");
    EXPECT_EQ(Value(kProduct + "\\Demo", "(Default)"), "<absent>") << "a name, not the unnamed value";
    EXPECT_EQ(RegistryValueNames(kMachine, kProduct + "\\Demo"),
              (std::vector<std::string>{"(Default)", "SettingsFile"}));
    // "Other" was not created by a call of its own: writing a value into it made the key.
    EXPECT_EQ(RegistrySubkeyNames(kMachine, kProduct), (std::vector<std::string>{"Demo", "Other"}));

    ASSERT_TRUE(RegistryDeleteValue(kMachine, kProduct + "\\Demo", "SettingsFile"));
    EXPECT_EQ(Value(kProduct + "\\Demo", "SettingsFile"), "<absent>");

    // The store is an INI file whose sections are the keys' paths.
    std::ifstream in(RegistryUserFile());
    std::stringstream text;
    text << in.rdbuf();
    // Keys of the machine root are written to the user's file too, under their full path with the
    // root's name in front.
    EXPECT_NE(text.str().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane Interactive\\Skylume\\Demo]\n@=\\p\\Demo\\\n"),
              std::string::npos)
        << text.str();
}

TEST_F(RegistryTest, TheMachineStoreShowsUnderTheUsersChanges)
{
    fs::create_directories(dir_ / "etc/zeph");
    // The machine's file is written by hand, because RegistryWriteValue puts its changes into the
    // user's file.
    std::ofstream(dir_ / "etc/zeph/registry.ini") << "[HKEY_LOCAL_MACHINE\\" << kProduct << "]\n@=\\opt\\projects\\\n"
                                                  << "[HKEY_LOCAL_MACHINE\\" << kProduct << "\\Shared]\n"
                                                  << "ModelDir=\\opt\\models\\\n";
    EXPECT_TRUE(RegistryKeyExists(kMachine, kProduct + "\\Shared"));
    EXPECT_EQ(Value(kProduct, ""), "\\opt\\projects\\");
    ASSERT_TRUE(RegistryWriteValue(kMachine, kProduct, "", "\\home\\projects\\"));
    EXPECT_EQ(Value(kProduct, ""), "\\home\\projects\\") << "the user's value hides the machine's";
    ASSERT_TRUE(RegistryCreateKey(kMachine, kProduct + "\\Mine"));
    // The list joins both stores: "Mine" comes from the user's file and "Shared" from the
    // machine's.
    EXPECT_EQ(RegistrySubkeyNames(kMachine, kProduct), (std::vector<std::string>{"Mine", "Shared"}));
    // The delete takes away the user's value only, which uncovers the one in the machine's file.
    ASSERT_TRUE(RegistryDeleteValue(kMachine, kProduct, ""));
    EXPECT_EQ(Value(kProduct, ""), "\\opt\\projects\\") << "the machine's value again";
}
