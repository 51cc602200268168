// The viewer's start as a user meets it: the failures of the 3D start in
// one table (the main window stays, the thread reports why), a project
// folder that does not exist, broken configurations, one without a path,
// the order in which the plug-ins load, and the quit paths.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace viewertest {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ViewerOptions WithSettings(std::vector<std::string> settings)
{
    ViewerOptions options;
    options.settings = std::move(settings);
    return options;
}

TEST(ViewerStartup, FailuresOfThe3DStartLeaveTheMainWindow)
{
    const struct {
        const char* name;
        std::vector<std::string> settings;
        const char* message; // the box or debug line
        int done;            // wParam of the thread's end
    } cases[] = {
        {"no_class", {"prj_type=NoSuchApplication"}, "Unsupported project type (NoSuchApplication)", 1},
        {"not_application", {"prj_type=HxRecordingHandler"},
         "Application object \"HxRecordingHandler\" is not HxApplication derived", 1},
        // "RT_GL" named but not loadable: no render target at all.
        {"no_device", {"Plugins=HxViewerTest rt_gl_missing"}, "Failed to obtain renderer", 2},
        {"init_false", {"TestInit=0"}, "Failed to init application", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerRun run(c.name, WithSettings(c.settings));
        ASSERT_TRUE(run.Start());
        EXPECT_TRUE(run.WaitFor([&] { return Contains(run.Output(), "OnHxThreadDone"); }));
        EXPECT_TRUE(Contains(run.Output(), c.message)) << run.Output();
        EXPECT_TRUE(Contains(run.Output(), "OnHxThreadDone (" + std::to_string(c.done) + ")")) << run.Output();
        EXPECT_NE(run.MainWindow("Viewer test"), 0u);
        EXPECT_TRUE(run.Running());
        EXPECT_EQ(run.Terminate(), 0) << run.Output();
    }
}

TEST(ViewerStartup, MissingProjectFolderSaysSoAndEnds)
{
    ViewerOptions options;
    options.projectExists = false;
    ViewerRun run("missing", options);
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(run.Wait(), 1) << run.Output();
    const std::string file = (run.Folder() / "waymark.xml").string();
    EXPECT_TRUE(Contains(run.Output(), "Error: Invalid ProjectDirectory setting! No folder " +
                                           run.ProjectFolder().string() + "/ (HxProject path \"" +
                                           run.ProjectFolder().string() + "\" of setting \"Test\" in " + file + ")"))
        << run.Output();
    // Nothing left in the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(run.TempFolder()));
}

// A configuration the viewer cannot start from ends it at once with 1 and a
// message (box and standard error) naming the file and the setting.
TEST(ViewerStartup, BrokenConfigurationEndsWithAMessage)
{
    const struct {
        const char* name;
        const char* config; // null: no waymark.xml at all
        const char* message; // after "Error: ", up to the file's name
    } cases[] = {
        {"no_file", nullptr, "Cannot read the configuration file "},
        {"empty", "", "The configuration file "},
        {"garbage", "\x89PNG\r\n\x1a\n\x01\x02 garbage", "The configuration file "},
        {"no_active", "<Config><Test><HxProject/></Test></Config>", "No ActiveSetting with a name in the configuration file "},
        {"missing_section", "<Config><ActiveSetting name=\"Other\"/><Test><HxProject/></Test></Config>",
         "The ActiveSetting \"Other\" names no setting in "},
        {"empty_path", "<Config><ActiveSetting name=\"Test\"/><Test><HxProject path=\"\"/></Test></Config>",
         "Invalid ProjectDirectory setting! The path is empty (HxProject path \"\" of setting \"Test\" in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerOptions options;
        options.config = c.config ? c.config : "-";
        ViewerRun run(c.name, options);
        const std::filesystem::path file = run.Folder() / "waymark.xml";
        if (!c.config)
            std::filesystem::remove(file);
        else if (!*c.config)
            std::filesystem::resize_file(file, 0);
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(run.Wait(), 1) << run.Output();
        EXPECT_TRUE(Contains(run.Output(), std::string("Error: ") + c.message + file.string())) << run.Output();
    }
}

// An empty project folder: the view opens on an empty scene and standard
// error says what the project lacks.
TEST(ViewerStartup, AnEmptyProjectFolderOpensTheViewAndSaysWhatIsMissing)
{
    ViewerOptions options;
    options.config = "-";
    ViewerRun run("empty_project", options);
    std::filesystem::create_directories(run.ProjectFolder());
    std::ofstream(run.Folder() / "waymark.xml")
        << "<Config><ActiveSetting name=\"Test\"/><Test><HxProject path=\"" << run.ProjectFolder().string()
        << "\"/></Test></Config>\n";
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    EXPECT_TRUE(Contains(run.Output(), "waymark: ERROR: No MainModel in the project settings of "))
        << run.Output();
    EXPECT_EQ(run.Terminate(), 0) << run.Output();
}

// The options are printed without a display or a configuration; an unknown
// argument is refused.
TEST(ViewerStartup, HelpPrintsTheOptionsAndEnds)
{
    const std::string program = std::string(ZEPH_OUTPUT_DIR) + "/waymark";
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const std::string out = Shell("env -u DISPLAY '" + program + "' " + option + " 2>&1; echo \"exit $?\"");
        EXPECT_TRUE(Contains(out, "Usage: waymark [--logon NAME@HOST[:PORT]] [--help]\n")) << out;
        EXPECT_TRUE(Contains(out, "  --logon NAME@HOST[:PORT]\n")) << out;
        EXPECT_TRUE(Contains(out, "--help    print this text and exit\n")) << out;
        EXPECT_TRUE(Contains(out, "exit 0\n")) << out;
    }
    const std::string out = Shell("env -u DISPLAY '" + program + "' --nonsense 2>&1; echo \"exit $?\"");
    EXPECT_EQ(out, "waymark: unknown argument --nonsense (see waymark --help)\nexit 2\n");
}

TEST(ViewerStartup, NoPathStartsNo3DSide)
{
    ViewerOptions options;
    options.withPath = false;
    ViewerRun run("nopath", options);
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.WaitFor([&] { return run.MainWindow("Viewer test") != 0; }));
    EXPECT_FALSE(run.WaitFor([&] { return Contains(run.Output(), "User started"); }, std::chrono::seconds(3)));
    EXPECT_EQ(run.Terminate(), 0);
}

// An introduction guideline that is there but cannot be played (a folder,
// a pipe with no writer) is named on standard error, and the view starts as
// without one instead of waiting for ever.
TEST(ViewerStartup, AnIntroductionThatCannotBePlayedDoesNotHoldTheView)
{
    for (const char* kind : {"folder", "pipe"}) {
        SCOPED_TRACE(kind);
        ViewerOptions options;
        options.application = "title=\"Viewer test\" db_file=\"@hx_path@project.db\" "
                              "guideline_folder=\"@hx_path@guidelines\"";
        ViewerRun run(std::string("intro_") + kind, options);
        const std::filesystem::path folder = run.ProjectFolder() / "guidelines";
        std::filesystem::create_directories(folder);
        if (std::string(kind) == "folder")
            std::filesystem::create_directories(folder / "start.gl");
        else
            ASSERT_EQ(mkfifo((folder / "start.gl").c_str(), 0600), 0);
        MakeDatabase(run.ProjectFolder() / "project.db",
                     std::string(kGuidelineTable) +
                         "INSERT INTO guideline VALUES (1, 'Start', 'start.gl', -1, '', '2024-03-05 06:07:08', 1);\n");
        ASSERT_TRUE(run.Start());
        EXPECT_NE(run.WaitForView(), 0u) << run.Output();
        EXPECT_TRUE(Contains(run.Output(), "The introduction guideline ")) << run.Output();
        EXPECT_TRUE(Contains(run.Output(), "start.gl cannot be played")) << run.Output();
        EXPECT_EQ(run.Terminate(), 0) << run.Output();
    }
}

TEST(ViewerStartup, NamedPlugInsLoadAfterTheOnesTheViewerNeeds)
{
    ViewerRun run("plugins", WithSettings({"Plugins=hxcore HxViewerTest extra"}));
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    const std::string out = run.Output();
    // zephUtils, zephIO and RT_GL first (HxCore is named), then the list.
    const size_t utils = out.find("Plug-in: zephUtils\n");
    const size_t io = out.find("Plug-in: zephIO\n");
    const size_t gl = out.find("Plug-in: RT_GL\n");
    const size_t core = out.find("Plug-in: hxcore\n");
    const size_t extra = out.find("Plug-in: extra\n");
    EXPECT_LT(extra, out.find("Failed to load extra"));
    ASSERT_NE(extra, std::string::npos) << out;
    EXPECT_EQ(out.find("Plug-in: HxCore\n"), std::string::npos);
    EXPECT_LT(utils, io) << out;
    EXPECT_LT(io, gl);
    EXPECT_LT(gl, core);
    EXPECT_LT(core, extra);
    EXPECT_EQ(run.Terminate(), 0);
}

TEST(ViewerStartup, NeitherTheProjectNorTheWorkingFolderLoadsALibraryOfTheirs)
{
    namespace fs = std::filesystem;
    ViewerRun run("hostile");
    const fs::path project = run.ProjectFolder();
    const fs::path marker = run.Folder() / "marker.txt";
    const fs::path planted = run.Folder() / "planted";
    const fs::path work = run.Folder() / "work";
    fs::create_directories(planted);
    fs::create_directories(work);
    fs::copy_file(WAYMARK_MARKER_LIBRARY, project / "evil.so");
    // A plug-in folder of someone else's, named by the working folder's
    // settings file, with libraries of the names the viewer loads.
    for (const char* name : {"HxCore.plug", "zephUtils.plug", "zephIO.plug", "RT_GL.plug", "HxViewerTest.plug"})
        fs::copy_file(WAYMARK_MARKER_LIBRARY, planted / name);
    std::ofstream(work / "skylume.ini") << "[DefPlugInManager]\nPlugInPath=" << planted.string() << "/\n";
    // The project's settings name the library by relative, absolute and
    // plain names (the first assignment of a name wins).
    const fs::path settings = project / "CustomSettings.set";
    std::string old;
    {
        std::ifstream in(settings);
        old.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(settings) << "Plugins=HxViewerTest ./evil.so " << (project / "evil.so").string()
                            << " ..\\project\\evil.so evil.so\n"
                            << old;
    run.SetEnvironment("WAYMARK_TEST_MARKER", marker.string());
    run.SetEnvironment("XDG_CONFIG_HOME", (run.Folder() / "config").string());
    run.SetWorkingFolder(work.string());

    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForView(), 0u) << run.Output();
    const std::string out = run.Output();
    EXPECT_FALSE(fs::exists(marker)) << "a library of the project or of the working folder was opened\n" << out;
    for (const std::string& name :
         {std::string("./evil.so"), (project / "evil.so").string(), std::string("..\\project\\evil.so"),
          std::string("evil.so")})
        EXPECT_TRUE(Contains(out, "Failed to load " + name)) << name << "\n" << out;
    EXPECT_EQ(run.Terminate(), 0);
}

} // namespace
} // namespace viewertest
