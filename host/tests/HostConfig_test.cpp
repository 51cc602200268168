/*
 * Checks how the host reads its XML configuration, and the path, temporary folder and start-up
 * helpers around it. The fixture points the program path at a temporary bin folder, Read writes
 * waymark.xml there and parses it, and the tests inspect the process-wide result of TheHostConfig.
 * Failures are observed through captured message boxes. Since program path, configuration and
 * environment variables are shared by the whole process, the tests that change the path or the
 * environment put back a neutral or earlier value.
 */
#include "HostTestSupport.h"

#include "host/config/HostConfig.h"
#include "host/config/HostPaths.h"
#include "host/config/HostStartup.h"
#include "host/menu/MenuBuilder.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include "platform/PathResolve.h"

#include <filesystem>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace waymark {
namespace {

// A program "waymark" in <dir>/bin with its configuration beside it.
class HostConfigTest : public ::testing::Test {
protected:
    // ReadHostConfig looks for its file beside this path, so it must be set before a test calls
    // Read.
    void SetUp() override { SetProgramPath(dir_.File("bin/waymark")); }
    void TearDown() override { SetProgramPath(""); }

    bool Read(const std::string& xml)
    {
        testing::WriteFile(dir_.File("bin/waymark.xml"), xml);
        return ReadHostConfig();
    }
    // A configuration with one setting "S" holding the given elements.
    static std::string Setting(const std::string& elements)
    {
        // The ActiveSetting name and the element <S> have to agree, because the setting is looked
        // up by that name.
        return "<?xml version=\"1.0\"?>\n<Config>\n<ActiveSetting name=\"S\"/>\n<S>" + elements + "</S>\n</Config>\n";
    }
    // Backslash form with a trailing separator, matching what @app_path@ expands to, so tests can
    // append a file name directly.
    std::string ProgramFolderText() const { return dir_.HostPath("bin/"); }

    testing::TempDir dir_;
};

// Lets a null setting fail as a readable mismatch, where building a std::string from null would be
// undefined.
std::string Str(const char* text)
{
    return text ? text : "(none)";
}

TEST_F(HostConfigTest, ValuesTable)
{
    // Some cases name ../project as seen from bin, and a project folder that does not exist makes
    // the read fail.
    std::filesystem::create_directories(dir_.File("project"));
    const struct {
        const char* name;
        std::string xml;
        std::function<void(const HostConfig&)> check;
    } cases[] = {
        {"first of two active settings",
         "<C><ActiveSetting name='A'/><ActiveSetting name='B'/><A><HxProject/><Application title='first'/></A>"
         "<B><HxProject/><Application title='second'/></B></C>",
         [](const HostConfig& c) { EXPECT_EQ(Str(c.windowTitle), "first"); }},
        {"defaults",
         Setting("<HxProject/>"),
         [](const HostConfig& c) {
             // The bare <HxProject/> has no path attribute, which is accepted and leaves
             // projectFolder null. An attribute that is present but empty is a failure, as
             // FailuresTable shows.
             EXPECT_EQ(c.mapWidth, 200);
             EXPECT_EQ(c.mapHeight, 200);
             EXPECT_STREQ(c.mapDisplayName, "Me");
             EXPECT_TRUE(c.leftButtonNavigation);
             EXPECT_FALSE(c.editMode);
             EXPECT_EQ(c.recordingInterval, 1);
             EXPECT_EQ(c.playingInterval, 1);
             EXPECT_EQ(c.projectFolder, nullptr);
             EXPECT_EQ(c.editPopMenu, nullptr);
         }},
        {"map sizes",
         Setting("<HxProject/><Application map_width='100' map_height='abc' map_dis_name='Visitor'/>"),
         [](const HostConfig& c) {
             // Both the too small 100 and the unreadable abc end at 160, not at the 200 that
             // applies when the attribute is missing.
             EXPECT_EQ(c.mapWidth, 160);
             EXPECT_EQ(c.mapHeight, 160);
             EXPECT_STREQ(c.mapDisplayName, "Visitor");
         }},
        {"number with a unit", Setting("<HxProject/><Application map_width='300px'/>"),
         [](const HostConfig& c) { EXPECT_EQ(c.mapWidth, 300); }},
        {"flags", Setting("<HxProject debug='TRUE'/><Application osk_lbtn_nav='FALSE' wenzo_is_bbe='1' disabled_rbtn='yes'/>"),
         [](const HostConfig& c) {
             // Flags match without regard to case, and 1 counts as true. The word yes does not, so
             // the right button stays enabled.
             EXPECT_TRUE(c.debug);
             EXPECT_FALSE(c.leftButtonNavigation);
             EXPECT_TRUE(c.editMode);
             EXPECT_FALSE(c.rightButtonDisabled);
         }},
        {"navigation flag kept by no", Setting("<HxProject/><Application osk_lbtn_nav='no'/>"),
         [](const HostConfig& c) { EXPECT_TRUE(c.leftButtonNavigation); }},
        {"intervals at least 1", Setting("<HxProject/><Recording interval='0'/><Playing interval='3' progress='true'/>"),
         [](const HostConfig& c) {
             // 0 is raised to 1, while 3 passes unchanged.
             EXPECT_EQ(c.recordingInterval, 1);
             EXPECT_EQ(c.playingInterval, 3);
             EXPECT_TRUE(c.playingProgress);
         }},
        {"project path with doubled backslashes", Setting("<HxProject path='@app_path@..\\\\project'/>"),
         [this](const HostConfig& c) {
             // The C++ literal's four backslashes are two in the XML. They collapse to one in the
             // stored path, and a closing separator is added.
             EXPECT_EQ(Str(c.projectFolder), ProgramFolderText() + "..\\project\\");
             // The slash form keeps the .. step as written; it is converted, not normalized.
             EXPECT_EQ(Str(c.projectFolderSlash), dir_.File("bin/../project/"));
         }},
        {"paths of the application", Setting("<HxProject path='@app_path@../project/'/><Application ui_folder='@hx_path@ui' db_file='@app_path@p.db'/>"),
         [this](const HostConfig& c) {
             // @hx_path@ stands for the project folder, whose forward slashes have already become
             // backslashes.
             EXPECT_EQ(Str(c.uiFolder), ProgramFolderText() + "..\\project\\ui");
             EXPECT_EQ(Str(c.dbFile), ProgramFolderText() + "p.db");
             EXPECT_EQ(Str(c.appFolderSlash), dir_.File("bin/"));
         }},
        {"design layout files of type 1", Setting("<HxProject/><DesignLayout ltype='1' texture_folder='a; b;;'/>"),
         [](const HostConfig& c) {
             // The list a; b;; splits at the semicolons, loses the blank before b and drops the
             // two empty parts, which leaves two files.
             ASSERT_EQ(c.designLayoutFileCount, 2);
             EXPECT_EQ(Str(c.designLayoutFiles[0]), "a");
             EXPECT_EQ(Str(c.designLayoutFiles[1]), "b");
         }},
        {"no design layout files of type 2", Setting("<HxProject/><DesignLayout ltype='2' texture_folder='a; b;;'/>"),
         [](const HostConfig& c) {
             EXPECT_EQ(c.designLayoutType, 2);
             EXPECT_EQ(c.designLayoutFileCount, 0);
         }},
        {"extended layout", Setting("<HxProject/><ExtendXmlLayout> @app_path@layout.xml </ExtendXmlLayout>"),
         [this](const HostConfig& c) {
             // The blanks around the element's text are removed before @app_path@ is expanded.
             EXPECT_TRUE(c.withXmlLayout);
             EXPECT_EQ(Str(c.extendedLayoutFile), ProgramFolderText() + "layout.xml");
         }},
        {"object properties folder and marker",
         Setting("<HxProject/><ObjectPropsDataPath flag='@props@'>@app_path@props</ObjectPropsDataPath>"
                 "<Application guideline_folder='@props@\\lines'/>"),
         [this](const HostConfig& c) {
             EXPECT_EQ(Str(c.objectPropsMarker), "@props@");
             EXPECT_EQ(Str(c.objectPropsFolder), ProgramFolderText() + "props");
             // The application element came before the folder was known.
             EXPECT_EQ(Str(c.guidelineFolder), "@props@\\lines");
             // By now the whole file is read and the marker known, so the same text that stayed
             // unexpanded above does expand.
             char* expanded = ExpandConfigPath(0, "@props@\\lines");
             EXPECT_EQ(Str(expanded), ProgramFolderText() + "props\\lines");
         }},
        {"edit menu outside edit mode", Setting("<HxProject/><EditPopMenu id='500'><i id='501' text='Move'/></EditPopMenu>"),
         [](const HostConfig& c) { EXPECT_EQ(c.editPopMenu, nullptr); }},
        {"session log-on", Setting("<HxProject/><Session logon='Ann@127.0.0.1:47625'/>"),
         [](const HostConfig& c) { EXPECT_EQ(Str(c.logon), "Ann@127.0.0.1:47625"); }},
        {"no session log-on", Setting("<HxProject/><Session logon=''/>"),
         [](const HostConfig& c) { EXPECT_EQ(c.logon, nullptr); }},
    };
    // All cases go through the same process-wide configuration, so each read has to drop the
    // previous values. The last case expects a null logon right after one that set it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Read(c.xml));
        c.check(TheHostConfig());
    }
}

TEST_F(HostConfigTest, FailuresTable)
{
    // Every failure says what is wrong, naming the file and the setting.
    const std::string file = dir_.File("bin/waymark.xml");
    // The texts are compared in full, so a change of wording in the reader has to be made here
    // too. In the not XML case the input is 33 bytes long, and byte 32 is the zero-based offset of
    // its last character.
    const struct {
        const char* name;
        std::string xml; // empty: no file at all
        std::string message;
    } cases[] = {
        {"no file", "", "Cannot read the configuration file " + file + ": No such file or directory"},
        {"not XML", "<Config><ActiveSetting name='S'/>",
         "The configuration file " + file + " is not valid XML: Start-end tags mismatch at byte 32"},
        {"no active setting", "<Config><S><HxProject/></S></Config>",
         "No ActiveSetting with a name in the configuration file " + file},
        {"active setting without a name", "<Config><ActiveSetting/><S><HxProject/></S></Config>",
         "No ActiveSetting with a name in the configuration file " + file},
        {"active setting naming no setting", "<Config><ActiveSetting name='T'/><S><HxProject/></S></Config>",
         "The ActiveSetting \"T\" names no setting in " + file},
        {"no HxProject in the setting", Setting("<Application/>"),
         "No HxProject element in setting \"S\" in " + file},
        {"missing project folder", Setting("<HxProject path='@app_path@nowhere'/>"),
         "Invalid ProjectDirectory setting! No folder " + dir_.File("bin/nowhere/") +
             " (HxProject path \"@app_path@nowhere\" of setting \"S\" in " + file + ")"},
        {"empty path", Setting("<HxProject path=''/>"),
         "Invalid ProjectDirectory setting! The path is empty (HxProject path \"\" of setting \"S\" in " + file +
             ")"},
        {"session log-on without a server", Setting("<HxProject/><Session logon='Ann@'/>"),
         "Invalid Session logon setting: the server is not HOST or HOST:PORT with a port from 1 to 65535, expected "
         "NAME@HOST[:PORT] (Session logon \"Ann@\" of setting \"S\" in " + file + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file would otherwise still be there for a case that expects none.
        std::remove(file.c_str());
        // Made anew for each case, so the count below covers this read alone.
        zeph::platform::MessageBoxCapture boxes;
        if (c.xml.empty())
            EXPECT_FALSE(ReadHostConfig());
        else
            EXPECT_FALSE(Read(c.xml));
        const auto shown = boxes.Shown();
        // Stops the test unless there is exactly one box, since shown[0] is read next.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Error");
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].style, zeph::platform::kMbOk);
    }
}

TEST_F(HostConfigTest, OnScreenImageFolderIsFoundDeepInTheProject)
{
    testing::WriteFile(dir_.File("project/Models/a.txt"), "x");
    // Three levels down and in mixed case, so the image is found only by a search that descends
    // and ignores case.
    testing::WriteFile(dir_.File("project/UI/Skin/Osk/OSK_Image.TGA"), "tga");
    ASSERT_TRUE(Read(Setting("<HxProject path='@app_path@..\\project\\'/>")));
    EXPECT_EQ(std::string(TheHostConfig().oskImageFolder), ProgramFolderText() + "..\\project\\UI\\Skin\\Osk\\");

    std::filesystem::remove_all(dir_.File("project/UI"));
    ASSERT_TRUE(Read(Setting("<HxProject path='@app_path@..\\project\\'/>")));
    // A second read must give an empty folder, neither null nor the one found before.
    EXPECT_STREQ(TheHostConfig().oskImageFolder, "");
}

TEST_F(HostConfigTest, EditMenuIsBuiltInEditModeFromChildrenWithIdAndText)
{
    ASSERT_TRUE(Read(Setting("<HxProject/><Application wenzo_is_bbe='true'/>"
                             "<EditPopMenu id='500'><i id='501' text='Move'/><i id='502'/><i text='x'/>"
                             "<!-- c --><i id='503' text='Delete'/></EditPopMenu>")));
    const HostConfig& config = TheHostConfig();
    ASSERT_NE(config.editPopMenu, nullptr);
    const std::vector<MenuEntry> top = MenuEntries(MenuBuilderTop(config.editPopMenu));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].id, 500);
    EXPECT_EQ(top[0].text, "");
    const std::vector<MenuEntry> items = MenuEntries(top[0].submenu);
    // Only 501 and 503 remain: 502 has no text, the next item has no id, and the XML comment is no
    // element.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 501);
    EXPECT_EQ(items[0].text, "Move");
    EXPECT_EQ(items[1].id, 503);
    EXPECT_EQ(items[1].text, "Delete");
}

TEST(HostTempFolder, FreshPrivateFolderRemovedWhenEmpty)
{
    testing::TempDir dir;
    const char* previous = std::getenv("TEMP");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = previous ? previous : "";
    // A trailing backslash in TEMP is not doubled.
    setenv("TEMP", (dir.Path() + "\\").c_str(), 1);

    CreateTempFolder();
    const std::string folder = TempFolder();
    unsetenv("TEMP");
    if (!saved.empty())
        setenv("TEMP", saved.c_str(), 1);

    // TEMP, one separator, a lower-case UUID.
    ASSERT_EQ(folder.size(), dir.Path().size() + 1 + 36) << folder;
    // TEMP already ended in a backslash, so the prefix holds just one. The 36 characters after it
    // are 32 hex digits and 4 dashes.
    EXPECT_EQ(folder.substr(0, dir.Path().size() + 1), dir.Path() + "\\");
    const std::string name = folder.substr(dir.Path().size() + 1);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef-"), std::string::npos) << name;
    // In the 8-4-4-4-12 layout the third group starts at 8 + 1 + 4 + 1 = 14, and its first digit
    // is the UUID version.
    EXPECT_EQ(name[14], '4'); // a random UUID
    struct stat st;
    ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0);
    // The mask drops the file type bits; what remains grants access to the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    RemoveTempFolder();
    EXPECT_FALSE(testing::FileExists(dir.File(name)));

    // A folder with a file left in it stays.
    CreateTempFolder();
    // TempFolder answers in backslash form, which the standard file functions need resolved to a
    // native path.
    const std::string kept = zeph::platform::ResolvePath(TempFolder());
    testing::WriteFile(kept + "/left.txt", "x");
    RemoveTempFolder();
    EXPECT_TRUE(testing::FileExists(kept + "/left.txt"));
    // TEMP has been put back by now, so this folder need not lie inside dir and is removed here
    // explicitly.
    std::filesystem::remove_all(kept);
}

TEST(HostTempFolder, TempFallsBackToTmpdirThenTmp)
{
    const char* temp = std::getenv("TEMP");
    const char* tmpdir = std::getenv("TMPDIR");
    // Both values are copied before the first change to the environment.
    const std::string savedTemp = temp ? temp : "";
    const std::string savedTmpdir = tmpdir ? tmpdir : "";
    unsetenv("TEMP");
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_STREQ(TempEnvValue(), "/var/tmp");
    unsetenv("TMPDIR");
    EXPECT_STREQ(TempEnvValue(), "/tmp");
    if (!savedTemp.empty())
        setenv("TEMP", savedTemp.c_str(), 1);
    if (!savedTmpdir.empty())
        setenv("TMPDIR", savedTmpdir.c_str(), 1);
}

TEST(HostStartupChecks, FlashCheckNeverAsksOrRunsTheInstaller)
{
    testing::TempDir dir;
    testing::WriteFile(dir.File("FlashPlayerInstaller.exe"), "#!/bin/sh\ntouch ran\n");
    // WriteFile leaves the script without execute permission, and without it nothing could start
    // the file.
    chmod(dir.File("FlashPlayerInstaller.exe").c_str(), 0755);
    SetProgramPath(dir.File("waymark"));
    zeph::platform::MessageBoxCapture boxes;
    CheckFlashPlayer();
    SetProgramPath("");
    EXPECT_EQ(FlashPlayerMajorVersion(), 0u);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_FALSE(testing::FileExists(dir.File("ran")));
}

TEST(HostPathsTest, FindFileInTreeMatchesNamesWithoutCase)
{
    testing::TempDir dir;
    testing::WriteFile(dir.File("a/b/Door.JPG"), "x");
    std::filesystem::create_directories(dir.File("c"));
    // The link leads back to the top and forms a cycle, so the searches below must also come to an
    // end with it in place.
    std::filesystem::create_directory_symlink(dir.Path(), dir.File("c/loop"));
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(FindFileInTree(dir.HostPath(), "door.jpg"), dir.HostPath("a/b/Door.JPG"));
    EXPECT_EQ(FindFileInTree(dir.HostPath(), "window.jpg"), "");
    EXPECT_EQ(FindFileInTree(dir.HostPath(), "b"), ""); // folders are not files
}

} // namespace
} // namespace waymark
