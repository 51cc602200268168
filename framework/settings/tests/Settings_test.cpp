// Project settings read from settings files, the registry stand-in and
// library projects, written back and listed: the rules with project folders
// in this system's form ("\tmp\...\P\" where a Windows project has "C:\P\"),
// in a temporary folder with a registry of its own.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/TempDir.h"
#include "framework/settings/DRegistryKey.h"
#include "framework/settings/HxSettings.h"

namespace fs = std::filesystem;

namespace {

using zeph::testing::DebugLines;

// Extends the shared core environment: after the base's own set-up it turns on the capture of
// debug lines, which is what lets a test count entries in DebugLines().
class Environment : public zeph::testing::CoreEnvironment {
public:
    Environment() : zeph::testing::CoreEnvironment(zeph::testing::Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        zeph::testing::CaptureDebugLines();
    }
};

// The initializer runs before main, so the environment is registered by the time the tests start.
// googletest takes ownership of the object, hence no delete; the variable exists only to make the
// call.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// A path of this file system in the projects' form: "\" separators.
std::string Win(const fs::path& path)
{
    std::string text = path.string();
    // "/tmp/x" becomes "\tmp\x". No final "\" is added, so callers that need a folder append it
    // themselves.
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string Text(const HxSettings& list, const char* name)
{
    const char* value = list.GetVariable(name);
    return value ? value : "<none>";
}

// Gives each test a temporary folder that serves both as projects root and as home of a private
// registry, so that no test sees another's projects or keys. The product key is not there at
// first; a test that wants it calls RegisterRoot.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. With an empty path the files and
        // the registry would land relative to the current directory.
        ASSERT_FALSE(temp_.path().empty());
        dir_ = temp_.path();
        setenv("ZEPH_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        root_ = Win(dir_) + "\\";
        // Both logs outlive a single test, so lines left by an earlier one could satisfy a Logged
        // check or spoil a count.
        zeph::testing::Log().clear();
        DebugLines().clear();
    }
    void TearDown() override
    {
        unsetenv("ZEPH_REGISTRY_ROOT");
        // AFailedWriteLeavesTheOldFile opens this folder to other users; it is closed again here,
        // before temp_ is destroyed along with the fixture.
        chmod(dir_.c_str(), 0700);
    }

    // A project folder with its settings file.
    std::string Project(const std::string& name, const std::string& settings)
    {
        // Binary mode keeps "\r\n" and "\n" exactly as the test gives them. The stream is a
        // temporary, so the file is closed and complete before the folder's name is returned.
        fs::create_directories(dir_ / name);
        std::ofstream(dir_ / name / "CustomSettings.set", std::ios::binary) << settings;
        return root_ + name + "\\";
    }
    // The projects root registered as the product key's value.
    void RegisterRoot()
    {
        DRegistryKey key;
        // The null name in Write addresses the key's unnamed value. A failing ASSERT leaves only
        // this helper, not the test that called it.
        ASSERT_TRUE(key.Create(HxSettings::kProductKey));
        ASSERT_TRUE(key.Write(nullptr, root_.c_str()));
    }
    std::string File(const fs::path& path) const
    {
        // A file that cannot be opened gives an empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    zeph::testing::TempDir temp_{"zeph-settings"};
    fs::path dir_;
    std::string root_; // the temporary folder, "\" form, with its final "\"
};

} // namespace

TEST_F(SettingsTest, WordListsKeepTheirWordsAndNothingGoesToStandardOutput)
{
    const std::string folder = Project("P", "Plugins=Audex /opt/x/evil.so\nmodules=HxA lib/HxB\n"
                                            "TextureDir=Textures/\nURL_RootPath=http://server/secret?k=1\n");
    HxSettings list;
    // No projects root is registered in this test, so the caller's ProjectDir is what leads Read
    // to the folder.
    list.SetVariable("ProjectDir", variant_t(folder.c_str()));
    ::testing::internal::CaptureStdout();
    // The answer is checked only after the capture has ended: an ASSERT that left the test earlier
    // would leave standard output redirected.
    const bool read = list.Read("P");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "settings may hold secrets: debug output only";
    ASSERT_TRUE(read);
    EXPECT_EQ(Text(list, "Plugins"), "Audex /opt/x/evil.so") << "each word as written, the first one no path";
    EXPECT_EQ(Text(list, "modules"), "HxA lib/HxB");
    EXPECT_EQ(Text(list, "TextureDir"), folder + "Textures\\") << "a path list is still resolved";
}

TEST_F(SettingsTest, AssignmentsOfTheSettingsFile)
{
    // For "Plugins += Extra" the blank before "+=" is not part of the name, but the one after it
    // belongs to the value: "A B" and " Extra" give "A B Extra". Plain values lose the blanks
    // around them, as Title shows. Title and Tail stand after the lines without a name or "=", so
    // they also show that such lines do not end the reading.
    const std::string folder = Project("P", "; comment\r\n[HxSettings]\r\nPlugins += Extra\r\nPlugins=Extra\r\n"
                                            "Author=one\r\nAuthor=two\r\n =lost\r\n=no name\r\nno assignment\r\n"
                                            "Title =  spaced out  \r\nTail +=  kept\r\n");
    HxSettings list;
    list.SetVariable("Plugins", variant_t("A B"));
    list.SetVariable("ProjectDir", variant_t(folder.c_str()));
    ASSERT_TRUE(list.Read("P"));
    EXPECT_EQ(Text(list, "Plugins"), "A B Extra") << "\"+=\" keeps its blank; the plain line leaves the caller's value";
    EXPECT_EQ(Text(list, "Author"), "one") << "the first plain line wins";
    EXPECT_EQ(Text(list, "Title"), "spaced out");
    EXPECT_EQ(Text(list, "Tail"), "  kept");
    EXPECT_EQ(Text(list, "ProjectDir"), folder);
    EXPECT_EQ(Text(list, "ProjectName"), "P");
    EXPECT_EQ(Text(list, "SettingsFile"), folder + "CustomSettings.set");
    // Counts rather than searches, so that announcing the file twice would fail too.
    EXPECT_EQ(std::count(DebugLines().begin(), DebugLines().end(), "Using settings file: " + folder + "CustomSettings.set"), 1);

    // A copy and an assignment hold the list, and only it.
    HxSettings other;
    other.SetVariable("Stale", variant_t("1"));
    other = list;
    EXPECT_FALSE(other.HasVariable("Stale"));
    EXPECT_EQ(Text(other, "Author"), "one");
    EXPECT_EQ(Text(HxSettings(list), "Plugins"), "A B Extra");
}

TEST_F(SettingsTest, PathListsAreResolvedAgainstTheProjectFolder)
{
    // Items are split at ";" and "," and joined again with ";", and the empty item between ";;" is
    // dropped. "Textures/" gets the folder in front and its "/" turned; "sub" gets no final "\"
    // because it had none. An item with a colon, such as "pkg:x/y", stays untouched, including its
    // "/".
    const std::string folder = Project("P", "TextureDir=Textures/;pkg:x/y,sub\nSoundDir=\\abs\\snd;;c:rel\n");
    HxSettings list;
    list.SetVariable("ProjectDir", variant_t(folder.c_str()));
    ASSERT_TRUE(list.Read("P"));
    EXPECT_EQ(Text(list, "TextureDir"), folder + "Textures\\;pkg:x/y;" + folder + "sub");
    EXPECT_EQ(Text(list, "SoundDir"), "\\abs\\snd;c:rel") << "absolute and drive items stay";
}

TEST_F(SettingsTest, TheMainModelFileGivesTheFolders)
{
    fs::create_directories(dir_ / "P" / "Models");
    std::ofstream(dir_ / "P" / "Models" / "main.tre") << "model";
    const std::string name = root_ + "P\\Models\\main.tre";
    HxSettings list;
    // The file's own folder becomes ModelDir and the one above it ProjectDir, written with "..\"
    // and not shortened. Textures, Sounds and Maps are then assumed beside Models without having
    // to exist. Read answers true although there is no settings file, which is merely logged.
    ASSERT_TRUE(list.Read(name.c_str())) << "an existing file names the project";
    EXPECT_EQ(Text(list, "ProjectDir"), root_ + "P\\Models\\..\\");
    EXPECT_EQ(Text(list, "ModelDir"), root_ + "P\\Models\\");
    EXPECT_EQ(Text(list, "TextureDir"), root_ + "P\\Models\\..\\Textures\\");
    EXPECT_EQ(Text(list, "SoundDir"), root_ + "P\\Models\\..\\Sounds\\");
    EXPECT_EQ(Text(list, "MapDir"), root_ + "P\\Models\\..\\Maps\\");
    EXPECT_EQ(Text(list, "MainModel"), name);
    EXPECT_TRUE(zeph::testing::Logged("File not found: " + root_ + "P\\Models\\..\\CustomSettings.set"));

    // A name that names nothing is a folder of its own.
    HxSettings missing;
    // Read fails here but still leaves the derived ProjectDir in the list, so a false answer does
    // not mean an unchanged list.
    EXPECT_FALSE(missing.Read((root_ + "Nowhere").c_str()));
    EXPECT_EQ(Text(missing, "ProjectDir"), root_ + "Nowhere\\");
}

TEST_F(SettingsTest, LibrariesAddTheirFoldersAndFillTheRest)
{
    RegisterRoot();
    // The three libraries cover three cases: L exists, Missing has no settings file and only
    // leaves a log line, and P is the project being read, which must not add its folder a second
    // time.
    const std::string p = Project("P", "TextureDir=Tex\\\nUseLibrary=L;Missing,P\n");
    const std::string l = Project("L", "TextureDir=Tex\\\nAuthor=X\nUseLibrary=\n");
    HxSettings list("P");
    ASSERT_TRUE(list.Read());
    // Path lists of both projects are joined, the reading project's first; each item was resolved
    // against the folder of the project that wrote it. Author is taken from L because P has none.
    EXPECT_EQ(Text(list, "TextureDir"), p + "Tex\\;" + l + "Tex\\");
    EXPECT_EQ(Text(list, "Author"), "X");
    EXPECT_TRUE(list.HasVariable("UseLibrary"));
    EXPECT_EQ(Text(list, "UseLibrary"), "<none>") << "emptied";
    EXPECT_EQ(Text(list, "ProjectDir"), p) << "the library's folder is not taken";
    EXPECT_TRUE(zeph::testing::Logged("File not found: " + root_ + "Missing\\CustomSettings.set"));
}

TEST_F(SettingsTest, ProjectsThatNameEachOtherBothRead)
{
    // Reading A reads B, which names A again; that inner Read returns false at once, and this ends
    // the recursion.
    RegisterRoot();
    const std::string a = Project("A", "UseLibrary=B\nFromA=1\nModelDir=ma\\\n");
    const std::string b = Project("B", "UseLibrary=A\nFromB=2\nModelDir=mb\\\n");
    HxSettings first("A");
    ASSERT_TRUE(first.Read());
    EXPECT_EQ(Text(first, "FromB"), "2");
    EXPECT_EQ(Text(first, "ModelDir"), a + "ma\\;" + b + "mb\\");
    // Starting from B in the same process works only if neither project is still marked as being
    // read after the first Read. The order of the folders turns round, since the project's own
    // come first.
    HxSettings second("B");
    ASSERT_TRUE(second.Read());
    EXPECT_EQ(Text(second, "FromA"), "1");
    EXPECT_EQ(Text(second, "ModelDir"), b + "mb\\;" + a + "ma\\");
}

// Each piece of a line is at most 255 bytes; values grown from pieces are
// kept whole.
TEST_F(SettingsTest, LongLinesAndLongValues)
{
    RegisterRoot();
    // "A=" and 253 letters make exactly 255 bytes, the first piece. The remaining 45 bytes, "B=b"
    // and 42 letters, are then read as a line of their own.
    const std::string long_line = "A=" + std::string(253, 'a') + "B=b" + std::string(42, 'c');
    ASSERT_EQ(long_line.size(), 300u);
    const std::string deep(120, 'd');
    const std::string names(200, 'n');
    // Each line fits into one piece, the longest having 210 bytes, so only the joined values pass
    // 255: Plugins grows to 200 + 1 + 200 = 401 bytes.
    const std::string p = Project("P", long_line + "\nTextureDir=" + deep + "1\\\nUseLibrary=L\nPlugins=" + names +
                                           "\nPlugins+= " + names + "\n");
    const std::string l = Project("L", "TextureDir=" + deep + "3\\\n");
    HxSettings list("P");
    ASSERT_TRUE(list.Read());
    EXPECT_EQ(Text(list, "A"), std::string(253, 'a')) << "the first 255 bytes";
    EXPECT_EQ(Text(list, "B"), "b" + std::string(42, 'c')) << "the rest read as the next line";
    const std::string expected = p + deep + "1\\;" + l + deep + "3\\";
    EXPECT_GT(expected.size(), 255u);
    EXPECT_EQ(Text(list, "TextureDir"), expected) << "the library's folder kept whole";
    EXPECT_EQ(Text(list, "Plugins"), names + " " + names) << "grown by \"+=\", kept whole";
}

TEST_F(SettingsTest, WrittenFoldersAreRelativeToTheProjectAndReadBackEqual)
{
    RegisterRoot();
    const std::string folder = Project("P", "");
    HxSettings list("P");
    list.SetVariable("ProjectDir", variant_t(folder.c_str()));
    list.SetVariable("SettingsFile", variant_t("CustomSettings.set"));
    list.SetVariable("TextureDir", variant_t((folder + "Textures\\").c_str()));
    list.SetVariable("Empty", variant_t(""));
    // An integer variable, there to show that only variables holding text are written to the file.
    list.SetVariable("Count", variant_t(int32_t{3}));
    ASSERT_TRUE(list.Write());

    const std::string written = File(dir_ / "P" / "CustomSettings.set");
    // rfind with position 0 can match only at the very start, so this checks that the text begins
    // with the header.
    EXPECT_EQ(written.rfind("; Auto-generated Skylume settings file\r\n[HxSettings]\r\n", 0), 0u) << written;
    EXPECT_NE(written.find("\r\nTextureDir=.\\Textures\\\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\nEmpty=\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("ProjectDir"), std::string::npos);
    EXPECT_EQ(written.find("Count"), std::string::npos) << "no text, no line";

    // The registry keeps the folder and the file's name relative to it.
    DRegistryKey key;
    // The second Open is relative to the key opened first, so together they reach the project's
    // key below the product key.
    ASSERT_TRUE(key.Open(HxSettings::kProductKey));
    ASSERT_TRUE(key.Open("P"));
    std::string value;
    ASSERT_TRUE(key.ReadDefault(value));
    EXPECT_EQ(value, folder);
    ASSERT_TRUE(key.Read("SettingsFile", value));
    EXPECT_EQ(value, "CustomSettings.set");

    // This list knows only the name, so the folder has to come from the registry key that Write
    // made; ".\Textures\" is then resolved against it.
    HxSettings back("P");
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(Text(back, "TextureDir"), folder + "Textures\\");
    EXPECT_EQ(Text(back, "ProjectDir"), folder);
}

TEST_F(SettingsTest, TheRegistryNamesFoldersFilesAndVariables)
{
    RegisterRoot();
    fs::create_directories(dir_ / "Elsewhere");
    // Neither the folder nor the file is named after the project or the default settings file, so
    // only the registry entries can lead Read to them.
    std::ofstream(dir_ / "Elsewhere" / "demo.set") << "Plugins=HxDemo\nTextureDir=tex\\\n";
    {
        DRegistryKey key;
        ASSERT_TRUE(key.Open(HxSettings::kProductKey));
        ASSERT_TRUE(key.Create("Demo"));
        ASSERT_TRUE(key.Write(nullptr, (root_ + "Elsewhere").c_str()));
        ASSERT_TRUE(key.Write("SettingsFile", "demo.set"));
        ASSERT_TRUE(key.Write("Plugins", "FromRegistry"));
        ASSERT_TRUE(key.Write("ModelDir", "Models/"));
        // The key holds four values: the unnamed one, listed first as "(Default)", and three named
        // ones. Index 4 is therefore one past the end and gives an empty name.
        EXPECT_EQ(key.EnumValue(0), "(Default)");
        EXPECT_EQ(key.EnumValue(4), "");
    }
    HxSettings list("Demo");
    ASSERT_TRUE(list.Read());
    // The folder was registered without a final "\"; Read adds it.
    EXPECT_EQ(Text(list, "ProjectDir"), root_ + "Elsewhere\\");
    EXPECT_EQ(Text(list, "SettingsFile"), root_ + "Elsewhere\\demo.set");
    EXPECT_EQ(Text(list, "Plugins"), "FromRegistry") << "the registry wins over the file";
    EXPECT_EQ(Text(list, "ModelDir"), root_ + "Elsewhere\\Models\\");
    EXPECT_EQ(Text(list, "TextureDir"), root_ + "Elsewhere\\tex\\");
    EXPECT_FALSE(list.HasVariable("(Default)")) << "the unnamed value is no variable";
    EXPECT_TRUE(fs::exists(dir_ / "registry" / "config" / "zeph" / "registry.ini"));
}

TEST_F(SettingsTest, InstalledProjectsFromTheRegistryAndTheRootFolder)
{
    RegisterRoot();
    // Of the three keys only Demo is expected in the list: "common" and "HxServer" are left out
    // although they are registered like it.
    for (const char* name : {"Demo", "common", "HxServer"}) {
        DRegistryKey key;
        ASSERT_TRUE(key.Open(HxSettings::kProductKey));
        ASSERT_TRUE(key.Create(name));
        ASSERT_TRUE(key.Write(nullptr, (root_ + "Registered").c_str()));
    }
    // Only Found is new. Registered is the folder the keys already point to, "demo" equals Demo
    // apart from case, ".hidden" starts with a dot, and NoSettings holds no "*.set" file.
    Project("Registered", "");
    Project("Found", "");
    Project(".hidden", "");
    Project("demo", "");
    fs::create_directories(dir_ / "NoSettings");
    std::vector<zephTypes::String> projects;
    EXPECT_EQ(HxSettings::GetInstalledProjects(projects), 2);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_STREQ(projects[0].c_str(), "Demo");
    EXPECT_STREQ(projects[1].c_str(), "Found");

    unsetenv("ZEPH_REGISTRY_ROOT");
    setenv("ZEPH_REGISTRY_ROOT", (dir_ / "empty registry").c_str(), 1);
    // In the new registry there is no product key and so no projects root. The vector still holds
    // the two earlier names on entry, and the answer must be 0 all the same.
    EXPECT_EQ(HxSettings::GetInstalledProjects(projects), 0);
}

namespace {

// Writes the list with the settings file's folder unwritable: as another
// user when running as root (root writes anyway), else with the folder's
// write permission taken away. The exit code of the child is Write's answer.
bool WriteWithReadOnlyFolder(HxSettings& list, const fs::path& folder)
{
    if (geteuid() != 0) {
        chmod(folder.c_str(), 0555);
        const bool ok = list.Write();
        chmod(folder.c_str(), 0755);
        return ok;
    }
    chmod(folder.c_str(), 0555);
    // The child works on its own copy of the list, so whatever Write changes in it is lost; only
    // the exit code and the files come back.
    const pid_t child = fork();
    if (child == 0) {
        // The group must change first, because after setuid the process no longer has the right to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        // _exit skips destructors, exit handlers and the flushing of stdio buffers, all of which
        // belong to the parent, including the removal of the temporary folder.
        _exit(list.Write() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(folder.c_str(), 0755);
    // Death by a signal and any exit code but 0 count as a failed write.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFile)
{
    const std::string original = "TextureDir=old\\\r\n";
    const std::string folder = Project("P", original);
    HxSettings list("P");
    list.SetVariable("ProjectDir", variant_t(folder.c_str()));
    list.SetVariable("SettingsFile", variant_t("CustomSettings.set"));
    list.SetVariable("TextureDir", variant_t((folder + "new\\").c_str()));
    const fs::path file = dir_ / "P" / "CustomSettings.set";
    // Compares the whole content of the folder, so a leftover temporary file under any name makes
    // it false.
    auto only_the_file = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / "P"))
            names.push_back(entry.path().filename().string());
        return names == std::vector<std::string>{"CustomSettings.set"};
    };
    // A child running as another user has to pass through this folder to reach the project and the
    // registry.
    chmod(dir_.c_str(), 0755);

    // The folder takes no new file, and there is no registry key to fall
    // back on.
    EXPECT_FALSE(WriteWithReadOnlyFolder(list, dir_ / "P"));
    EXPECT_EQ(File(file), original);

    // With the product key the variables go to the registry instead.
    RegisterRoot();
    // The registry's files belong to this process, so they are opened for the other user. The
    // iterator does not yield the starting folder itself, hence the separate chmod after the loop.
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry"))
        chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    chmod((dir_ / "registry").c_str(), 0777);
    EXPECT_TRUE(WriteWithReadOnlyFolder(list, dir_ / "P"));
    EXPECT_EQ(File(file), original);
    EXPECT_TRUE(only_the_file());
    DRegistryKey key;
    ASSERT_TRUE(key.Open(HxSettings::kProductKey));
    ASSERT_TRUE(key.Open("P"));
    std::string value;
    ASSERT_TRUE(key.Read("TextureDir", value));
    // The project folder is cut off entirely here, while the settings file would have ".\new\".
    EXPECT_EQ(value, "new\\") << "stored without the folder";

    // The disk fills up while the new file is written (a file-size limit).
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // The header's first line alone takes 40 bytes with its "\r\n", so the limit is reached before
    // the first variable is written.
    small.rlim_cur = 40;
    // By default this signal ends the process; when it is ignored, the write past the limit fails
    // with an error that Write can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The answer is not checked, because a fallback into the registry would run under the same
    // limit.
    list.Write();
    // Limit and handler hold for the whole process, so both are put back before anything else is
    // written.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(File(file), original);
    EXPECT_TRUE(only_the_file()) << "no temporary file left";
}
