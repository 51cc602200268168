/*
 * Puts a copy of the viewer in a folder of its own, runs it as a child process and drives it from
 * outside with shell tools. The constructor writes the configuration and settings, Start forks and
 * connects the output, and the waiting methods then poll until a window, a recorded frame or the
 * end of the process turns up. Waits built on WaitFor also drain the child's pipe and terminal, so
 * the viewer does not block on a full one. The process id, its end flag and its status are shared
 * state: once the child is reaped, nothing signals it again.
 */
#include "ViewerRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace viewertest {

namespace fs = std::filesystem;

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

} // namespace

// Focus and key press are one xdotool command, so Return is sent only after the focus call has
// returned. With no box open the search prints nothing and the loop does not run.
void AnswerBoxes()
{
    // The viewer's message boxes are the windows of its class (the main
    // window's is "DlgAppMain"); Return picks the default button.
    std::istringstream boxes(Shell("xdotool search --onlyvisible --class '^waymark$' 2>/dev/null"));
    std::string id;
    while (boxes >> id)
        Shell("xdotool windowfocus --sync " + id + " key Return 2>/dev/null");
}

// Reads to the end of the pipe before closing it. The exit status is dropped and a failed popen
// gives an empty string, so callers judge a command by its text alone.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// An empty search result becomes 0 through strtoul, which is the "none" value callers test for.
// The title is inserted into a quoted regular expression as it stands, so special characters in it
// act as a pattern.
unsigned long WindowNamed(const std::string& title, bool visibleOnly)
{
    return std::strtoul(Shell(std::string("xdotool search ") + (visibleOnly ? "--onlyvisible " : "") + "--name '^" +
                              title + "$' 2>/dev/null | head -1")
                            .c_str(),
                        nullptr, 10);
}

void MakeDatabase(const std::filesystem::path& file, const std::string& sql)
{
    const std::filesystem::path text = file.string() + ".sql";
    // The temporary stream closes at the end of this statement, so the statements are on disk
    // before sqlite3 reads them.
    std::ofstream(text) << sql;
    Shell("sqlite3 -bail '" + file.string() + "' '.read " + text.string() + "'");
}

::testing::AssertionResult AnswerFileDialog(ViewerRun& run, const std::string& title, unsigned long dialog,
                                            const std::string& text, const std::string& key)
{
    const std::string id = std::to_string(dialog);
    const auto shown = [&] { return WindowNamed(title, true); };
    std::string focused;
    const auto focus = [&] {
        // Also ends when the chooser is no longer the window shown, so success does not prove that
        // it has the focus. Boxes are left unanswered here, as AnswerBoxes would move the focus
        // away.
        return run.WaitFor(
            [&] {
                Shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
                focused = Shell("xdotool getwindowfocus 2>/dev/null");
                return focused == id + "\n" || shown() != dialog;
            },
            std::chrono::seconds(60), false);
    };
    if (!focus())
        return ::testing::AssertionFailure() << "the chooser " << id << " never got the focus; it is at " << focused;
    // With no text the key is pressed once, and nothing waits for the chooser to close.
    if (text.empty()) {
        Shell("xdotool key " + key + " 2>/dev/null");
        return ::testing::AssertionSuccess();
    }
    const bool taken = run.WaitFor(
        [&] {
            // The chooser is looked up again after focus(), which also succeeds when the window
            // has gone; without this the text would be typed into whatever window has the focus
            // then.
            if (shown() != dialog || !focus() || shown() != dialog)
                return true;
            Shell("xdotool key ctrl+l ctrl+a type --delay 20 '" + text + "' 2>/dev/null");
            Shell("xdotool key " + key + " 2>/dev/null");
            // Up to ten seconds for the chooser to close; false makes the outer wait type
            // everything again, until its 180 seconds are over.
            return run.WaitFor([&] { return shown() != dialog; }, std::chrono::seconds(10), false);
        },
        std::chrono::seconds(180), false);
    if (!taken)
        return ::testing::AssertionFailure() << "the chooser never took \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

bool ScreenPixel(const std::string& png, int x, int y, int& r, int& g, int& b)
{
    // ImageMagick gives each channel as 0 to 1, so 1.0 prints as 255 and 0.5 as 127. If the
    // command fails, fewer than three numbers are parsed and the result is false.
    const std::string text = Shell("convert '" + png + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}.b)]' info:");
    return std::sscanf(text.c_str(), "%d,%d,%d", &r, &g, &b) == 3;
}

ViewerRun::ViewerRun(const std::string& name, ViewerOptions options) : options_(std::move(options))
{
    const char* base = std::getenv("TMPDIR");
    // The process id keeps test programs running side by side apart: "view" in process 4321 gets
    // /tmp/viewer-view-4321. An empty TMPDIR counts as unset.
    folder_ = fs::path(base && *base ? base : "/tmp") / ("viewer-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "tmp");
    fs::copy_file(fs::path(ZEPH_OUTPUT_DIR) / "waymark", folder_ / "waymark");
    std::ofstream xml(folder_ / "waymark.xml");
    // A complete configuration ends the setup here: no project folder, no settings and no record
    // file, which is why WaitForView then skips its frame check.
    if (!options_.config.empty()) {
        xml << options_.config;
        return;
    }
    if (options_.projectExists) {
        fs::create_directories(ProjectFolder());
        std::ofstream settings(ProjectFolder() / "CustomSettings.set");
        bool plugins = false, type = false, modules = false;
        for (const std::string& line : options_.settings) {
            settings << line << "\n";
            plugins |= line.rfind("Plugins=", 0) == 0;
            type |= line.rfind("prj_type=", 0) == 0;
            modules |= line.rfind("modules=", 0) == 0;
        }
        if (!plugins)
            settings << "Plugins=HxViewerTest\n";
        if (!type)
            settings << "prj_type=HxViewerTestApplication\n";
        if (!modules)
            settings << "modules=HxRecordingHandler\n";
        settings << "TestRecord=" << (folder_ / "record.txt").string() << "\n";
    }
    xml << "<?xml version=\"1.0\"?>\n<Config><ActiveSetting name=\"Test\"/><Test>"
        << "<HxProject " << (options_.withPath ? "path=\"" + ProjectFolder().string() + "\" " : "") << options_.project
        << "/><Application " << options_.application << "/>" << options_.elements << "</Test></Config>\n";
}

ViewerRun::~ViewerRun()
{
    // The pid check matters, since kill with -1 would signal every process the user may signal.
    // The child is reaped before its folder is removed.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0)
        close(output_);
    if (master_ >= 0)
        close(master_);
    fs::remove_all(folder_);
}

bool ViewerRun::Start()
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    int slave = -1;
    if (options_.terminal && openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        if (slave >= 0) {
            setsid();
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
        } else {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            // Without a terminal, standard output shares the pipe with stderr, so Output() returns
            // both.
            dup2(pipeFds[1], STDOUT_FILENO);
        }
        setenv("ZEPH_DEBUG_OUTPUT", "1", 1);
        // Sound goes to OpenAL Soft's silent output: on a machine without a
        // sound card its ALSA output would read ALSA's configuration, which
        // that library keeps until the process ends, after the sound
        // plug-in and the libraries it brought are unloaded.
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("TEMP", TempFolder().c_str(), 1);
        // Set last, so a test's own variables override the ones above.
        for (const auto& [name, value] : options_.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (!options_.workingFolder.empty() && chdir(options_.workingFolder.c_str()) != 0)
            _exit(126);
        const std::string program = (folder_ / "waymark").string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // _exit leaves without running the exit handlers or flushing the stdio buffers inherited
        // from the test program. A failed exec shows as exit code 127, a failed chdir as 126.
        _exit(127);
    }
    // While the parent held the write end open, reading the pipe would never reach its end.
    close(pipeFds[1]);
    if (slave >= 0)
        close(slave);
    output_ = pipeFds[0];
    if (master_ >= 0)
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Non-blocking, so that Output() returns at once when nothing is waiting.
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    return true;
}

std::string ViewerRun::Output()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(output_, buffer, sizeof buffer);
        // Stops both at end of file and when the pipe is empty for now; the text gathered since
        // the start is returned each time.
        if (n <= 0)
            break;
        collected_.append(buffer, static_cast<size_t>(n));
    }
    return collected_;
}

std::string ViewerRun::TerminalText()
{
    char buffer[4096];
    while (master_ >= 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        terminal_.append(buffer, static_cast<size_t>(n));
    }
    return terminal_;
}

// Reads the whole file anew on each call. A missing file gives no lines, and a last line still
// being written is returned as far as it goes.
std::vector<std::string> ViewerRun::Records() const
{
    std::vector<std::string> lines;
    std::ifstream in(folder_ / "record.txt");
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int ViewerRun::LastFrame() const
{
    int frame = 0;
    for (const std::string& line : Records())
        if (line.rfind("FRAME ", 0) == 0)
            frame = std::atoi(line.c_str() + 6);
    return frame;
}

bool ViewerRun::WaitForFrames(int count, std::chrono::milliseconds limit)
{
    // Counts from the last recorded frame: with 10 recorded and a count of 10, the wait ends once
    // a frame of 20 or more is in the record.
    const int from = LastFrame();
    return WaitFor([&] { return LastFrame() >= from + count; }, limit);
}

bool ViewerRun::Running()
{
    if (ended_)
        return false;
    int status = 0;
    // waitpid hands out the status only once, so it is kept for Wait() and later calls answer from
    // ended_.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = status;
        return false;
    }
    return true;
}

// The limit is checked between passes only, so a slow `ready` can overrun it. `ready` is tested
// before boxes are answered, so a condition already met sends no keys.
bool ViewerRun::WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit, bool answerBoxes)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        Output();
        TerminalText();
        if (ready())
            return true;
        if (answerBoxes)
            AnswerBoxes();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

unsigned long ViewerRun::WaitForView(std::chrono::milliseconds limit)
{
    unsigned long id = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The view is up once the recording handler has seen frames.
        WaitFor(
            [&] {
                // A viewer that has ended stops the wait at once, with id still 0.
                if (!Running())
                    return true;
                if (options_.config.empty() && !Has(Records(), "FRAME 4"))
                    return false;
                id = WindowNamed("HxWindow", true);
                return id != 0;
            },
            limit);
        // A loaded test machine's virtual X server now and then refuses a
        // connection; the program then ends at once and is started again.
        if (id != 0 || Running() || Output().find("cannot open the display") == std::string::npos || attempt > 0)
            break;
        std::fprintf(stderr, "The viewer could not open the display; starting it again.\n");
        if (output_ >= 0)
            close(output_);
        if (master_ >= 0)
            close(master_);
        // Everything left from the ended process is reset before Start(); otherwise Running()
        // would go on reporting the old end and Output() the old error. The second attempt gets
        // the full limit again.
        output_ = master_ = -1;
        collected_.clear();
        terminal_.clear();
        ended_ = false;
        status_ = 0;
        if (!Start())
            break;
    }
    return id;
}

unsigned long ViewerRun::MainWindow(const std::string& title) const
{
    // A search walks the whole window tree; a window of the web processes
    // that goes away meanwhile ends it empty-handed, so it is tried again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const unsigned long id = WindowNamed(title, false);
        if (id != 0 || std::chrono::steady_clock::now() > until)
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int ViewerRun::Terminate()
{
    // A reaped pid may already belong to another process, so it is signalled only while not known
    // to have ended.
    if (!ended_ && pid_ > 0)
        kill(pid_, SIGTERM);
    return Wait();
}

int ViewerRun::Wait(std::chrono::milliseconds limit)
{
    if (!WaitFor([&] { return !Running(); }, limit)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Marks the child as reaped, so that the destructor does not kill or wait for it again.
        ended_ = true;
        return -1;
    }
    // Picks up what was written between the last pass of the wait and the exit.
    Output();
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

} // namespace viewertest
