// Runs the real viewer program for a test: a copy of `waymark` in a folder
// of its own (so that the waymark.xml beside it is the test's), a project
// folder with the test's settings (the tests' plug-in HxViewerTest gives the
// application and a recording handler), on the display of the test program
// (plugins/opengl/tests/with-xvfb.sh). The viewer's stderr, with the
// debugger output on, is kept; input comes through xdotool.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace viewertest {

struct ViewerOptions {
    // Lines of CustomSettings.set (Plugins, prj_type, modules and TestRecord
    // are added unless given).
    std::vector<std::string> settings;
    // Attributes of the configuration's Application element.
    std::string application = "title=\"Viewer test\"";
    // Further elements of the setting block.
    std::string elements;
    // Extra attributes of HxProject (after path).
    std::string project;
    // Whether the project folder exists (its path is given either way).
    bool projectExists = true;
    // Whether HxProject has a path at all.
    bool withPath = true;
    // Run with a pseudo-terminal as standard input and output.
    bool terminal = false;
    // The whole waymark.xml, when given: the test makes no project then.
    std::string config;
    // Variables set for the program (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    // The program's working folder; empty: the test's own.
    std::string workingFolder;
};

class ViewerRun {
public:
    explicit ViewerRun(const std::string& name, ViewerOptions options = {});
    ~ViewerRun();

    std::filesystem::path Folder() const { return folder_; }
    std::filesystem::path ProjectFolder() const { return folder_ / "project"; }
    std::filesystem::path TempFolder() const { return folder_ / "tmp"; }

    // A variable for the program, set before Start.
    void SetEnvironment(const std::string& name, const std::string& value)
    {
        options_.environment.emplace_back(name, value);
    }
    void SetWorkingFolder(const std::string& folder) { options_.workingFolder = folder; }
    // Starts the program; false when it cannot be started.
    bool Start();
    // Waits until `ready` holds (polled every 50 ms) or the time is up,
    // answering message boxes meanwhile unless `answerBoxes` is false (a
    // test that answers a window itself).
    bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(60),
                 bool answerBoxes = true);
    // Waits for the visible render window (and, with the test project, the
    // recording handler's fourth frame); its X id, 0 on time-out.
    unsigned long WaitForView(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The main window's X id (by its title), 0 when not found within 30
    // seconds.
    unsigned long MainWindow(const std::string& title) const;
    // Sends SIGTERM and waits; the exit code (-1 when killed by a signal).
    int Terminate();
    // Waits for the program to end by itself; -1 on time-out (then killed).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool Running();
    pid_t Pid() const { return pid_; }

    // What the program wrote to stderr so far.
    std::string Output();
    // The recording handler's lines so far.
    std::vector<std::string> Records() const;
    // The last frame the recording handler wrote (it writes the first six
    // and every fifth), 0 before the first.
    int LastFrame() const;
    // Waits until the view has drawn at least `count` frames more than it
    // had (to within the handler's five); false on time-out.
    bool WaitForFrames(int count, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The pseudo-terminal's master side (terminal runs).
    int Terminal() const { return master_; }
    // What the program wrote to the terminal so far.
    std::string TerminalText();

private:
    std::filesystem::path folder_;
    ViewerOptions options_;
    pid_t pid_ = -1;
    int output_ = -1;
    int master_ = -1;
    std::string collected_;
    std::string terminal_;
    int status_ = 0;
    bool ended_ = false;
};

// Answers every open message box of the viewer with its default button, as
// a user would.
void AnswerBoxes();
// Runs a command of the shell; its standard output.
std::string Shell(const std::string& command);
// The X id of the first window with exactly that title (only shown ones
// with `visibleOnly`), 0 when none: one search, which can miss while
// windows come and go.
unsigned long WindowNamed(const std::string& title, bool visibleOnly);
// An SQLite database made by the sqlite3 program from the statements (kept
// beside it with ".sql" appended).
void MakeDatabase(const std::filesystem::path& file, const std::string& sql);
// The guideline table of a project database, and one active line in it (the
// host makes the guideline panel for a project with one).
inline constexpr const char* kGuidelineTable =
    "CREATE TABLE guideline (rec_id INTEGER PRIMARY KEY, line_name varchar(50), line_file TEXT,"
    " is_active INTEGER, remark TEXT, operator_time datetime, seqno INTEGER);\n";
inline constexpr const char* kActiveGuideline =
    "INSERT INTO guideline VALUES (1, 'Line', 'line.gl', 1, '', '2024-03-05 06:07:08', 1);\n";
// The value of a pixel of the screen as "r,g,b" (0..255) via ImageMagick.
bool ScreenPixel(const std::string& png, int x, int y, int& r, int& g, int& b);
// Answers the viewer's file chooser `dialog` (titled `title`) as a user
// would, once it has the keyboard: `text` typed into its location field
// and `key` pressed (only `key` when `text` is empty). A fresh chooser can
// let keys typed at once after opening its location field, or the key
// after them, go by: until it closes, the text is typed again over what
// arrived (Ctrl+A) and the key pressed again. False (with the reason) when
// it never took the answer.
::testing::AssertionResult AnswerFileDialog(ViewerRun& run, const std::string& title, unsigned long dialog,
                                            const std::string& text, const std::string& key);

// A run with the debug terminal, whose lines reach the 3D user.
struct TerminalRun {
    // `settings`: further lines of CustomSettings.set (plug-ins, modules).
    explicit TerminalRun(const std::string& name, const std::string& application = "title=\"Viewer test\"",
                         const std::string& elements = "", const std::vector<std::string>& settings = {})
    {
        ViewerOptions options;
        options.settings = {"TestTexture=picture.bmp"};
        options.settings.insert(options.settings.end(), settings.begin(), settings.end());
        options.project = "debug=\"1\"";
        options.terminal = true;
        options.application = application;
        options.elements = elements;
        run = std::make_unique<ViewerRun>(name, options);
        Shell("convert -size 8x8 xc:white BMP3:'" + (run->ProjectFolder() / "picture.bmp").string() + "'");
    }
    bool Type(const std::string& line)
    {
        const std::string text = line + "\r";
        if (write(run->Terminal(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return false;
        return run->WaitFor([&] {
            const auto records = run->Records();
            return std::count(records.begin(), records.end(), "TEXT local " + line) > 0;
        });
    }
    std::unique_ptr<ViewerRun> run;
};

} // namespace viewertest
