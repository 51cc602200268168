// Two users on one machine, as the README's section "Two users on one
// machine" puts them there: its three commands, read out of the README, run
// as they stand with two changes only: "build/" is this build's folder, and
// the server's port is a free one (given to the server with --port and to
// both log-ons), so that runs on one machine do not meet; sound goes to the
// silent output, as in the other viewer tests. Then each viewer
// must show the other's avatar with its name tag (pixels of the screen),
// after Bob has walked out in front of Ann and turned round.
#include "ViewerRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace viewertest {
namespace {

namespace fs = std::filesystem;

// The shell lines of the README's first "sh" block under the heading.
std::vector<std::string> ReadmeCommands(const std::string& heading)
{
    std::ifstream in(fs::path(ZEPH_SOURCE_DIR) / "README.md");
    std::vector<std::string> lines;
    bool section = false, block = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (section)
                break;
            section = line == "## " + heading;
        } else if (section && !block && line == "```sh") {
            block = true;
        } else if (block && line == "```") {
            break;
        } else if (block && !line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A port no one listens on now: the kernel's pick for a socket bound to 0.
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

// One command line run by the shell from the top folder, its output in a
// file; stopped with SIGTERM at the end.
class Command {
public:
    Command(const std::string& line, const fs::path& output) : output_(output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Sound goes to OpenAL Soft's silent output, as in the other viewer
        // tests: a machine without a sound card has the sound server's
        // libraries keep threads and state of their own.
        const std::string script =
            "cd '" + std::string(ZEPH_SOURCE_DIR) + "' && ALSOFT_DRIVERS=null exec " + line;
        const char* args[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", &actions, nullptr, const_cast<char* const*>(args), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Command() { Stop(); }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool Running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // SIGTERM and the exit code (-1 for a signal or no end within a minute).
    int Stop()
    {
        if (pid_ > 0 && Running()) {
            kill(pid_, SIGTERM);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (Running() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Running()) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
        return code_;
    }
    std::string Output() const
    {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path output_;
    pid_t pid_ = -1;
    int code_ = -1;
};

// The viewers' message boxes (on a machine without a graphics card: the
// one saying that drawing will be slow) answered with their default button,
// as a user would; the other windows are left alone, so that the keyboard
// stays where the test put it.
void AnswerBoxesOnly()
{
    std::istringstream boxes(Shell("xdotool search --onlyvisible --class '^waymark$' 2>/dev/null"));
    for (std::string id; boxes >> id;) {
        const std::string name = Shell("xdotool getwindowname " + id + " 2>/dev/null");
        if (name != "Waymark sample\n" && name != "HxWindow\n")
            Shell("xdotool windowfocus --sync " + id + " key Return 2>/dev/null");
    }
}

bool Eventually(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(120),
                bool answerBoxes = false)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (answerBoxes)
            AnswerBoxesOnly();
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A loaded machine's virtual X server now and then refuses a connection: a
// viewer that ended on that is started once more (`again` says it was).
bool StartedAgain(std::unique_ptr<Command>& run, const std::string& line, const fs::path& output, bool& again)
{
    if (again || run->Running() || run->Output().find("cannot open the display") == std::string::npos)
        return false;
    std::printf("%s could not open the display; starting it again\n", line.c_str());
    again = true;
    run = std::make_unique<Command>(line, output);
    return true;
}

std::vector<unsigned long> Windows(const std::string& title)
{
    std::istringstream ids(Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
    std::vector<unsigned long> found;
    for (unsigned long id = 0; ids >> id;)
        found.push_back(id);
    return found;
}

// The one shown window of that title that is not among `known`; 0 when none.
unsigned long NewWindow(const std::string& title, const std::set<unsigned long>& known)
{
    for (const unsigned long id : Windows(title))
        if (!known.count(id))
            return id;
    return 0;
}

struct Tag {
    int pale = 0;    // pixels of the label's pale yellow
    int letters = 0; // dark pixels inside the label's box
    std::string Text() const
    {
        return std::to_string(pale) + " pale yellow pixels, " + std::to_string(letters) + " dark inside";
    }
};

// The screen (the whole, as a PNG file) or a part of it (as RGB bytes),
// grabbed by ffmpeg: ImageMagick's import takes seconds with GL windows up.
void SaveScreen(const std::string& png)
{
    Shell("ffmpeg -loglevel error -y -f x11grab -i \"$DISPLAY\" -frames:v 1 '" + png + "'");
}

std::string GrabRgb(int x, int y, int width, int height)
{
    return Shell("ffmpeg -loglevel error -f x11grab -video_size " + std::to_string(width) + "x" +
                 std::to_string(height) + " -i \"$DISPLAY+" + std::to_string(x) + "," + std::to_string(y) +
                 "\" -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// The name tag in a part of the screen: a pale yellow label with dark
// letters.
Tag FindTag(int x, int y, int width, int height)
{
    const std::string rgb = GrabRgb(x, y, width, height);
    Tag tag;
    if (rgb.size() != static_cast<size_t>(width) * height * 3)
        return tag;
    const auto at = [&](int px, int py, int c) { return static_cast<unsigned char>(rgb[(py * width + px) * 3 + c]); };
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            if (at(px, py, 0) >= 245 && at(px, py, 1) >= 245 && at(px, py, 2) >= 215 && at(px, py, 2) <= 235) {
                ++tag.pale;
                x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
    for (int py = y0 + 1; py < y1; ++py)
        for (int px = x0 + 1; px < x1; ++px)
            tag.letters += at(px, py, 0) < 90 && at(px, py, 1) < 90 && at(px, py, 2) < 90;
    return tag;
}

bool Shown(const Tag& tag) { return tag.pale >= 100 && tag.letters >= 10; }

TEST(TwoUsers, TheReadmeCommandsPutTwoViewersIntoOneSessionAndEachShowsTheOtherWithItsNameTag)
{
    const std::vector<std::string> commands = ReadmeCommands("Two users on one machine");
    ASSERT_EQ(commands.size(), 3u) << "the README's two-user commands";
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const std::string p = std::to_string(port);
    std::vector<std::string> lines;
    for (std::string line : commands) {
        if (line.size() > 2 && line.compare(line.size() - 2, 2, " &") == 0)
            line.resize(line.size() - 2);
        ASSERT_EQ(line.rfind("build/", 0), 0u) << line;
        ReplaceAll(line, "build/", std::string(ZEPH_BUILD_DIR) + "/");
        if (line.find("session_server") != std::string::npos)
            line += " --port " + p;
        ReplaceAll(line, "@127.0.0.1", "@127.0.0.1:" + p);
        lines.push_back(line);
    }
    ASSERT_NE(lines[0].find("session_server"), std::string::npos) << lines[0];
    ASSERT_NE(lines[1].find("--logon Ann@"), std::string::npos) << lines[1];
    ASSERT_NE(lines[2].find("--logon Bob@"), std::string::npos) << lines[2];

    const fs::path folder = fs::temp_directory_path() / ("two-users-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::create_directories(ZEPH_SCREENSHOT_DIR);
    const std::string shots = ZEPH_SCREENSHOT_DIR;

    // Where the time goes, for a run that comes close to the limits.
    const auto begun = std::chrono::steady_clock::now();
    const auto note = [&](const char* what) {
        std::printf("%5.1f s: %s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(),
                    what);
    };
    Command server(lines[0], folder / "server.txt");
    ASSERT_TRUE(Eventually([&] { return server.Output().find("listening") != std::string::npos || !server.Running(); }))
        << server.Output();
    ASSERT_TRUE(server.Running()) << server.Output();

    // Each viewer in turn, so that its windows are the new ones: the main
    // window 640 x 480, Ann's on the left, Bob's on the right.
    struct Placed {
        unsigned long main = 0, view = 0;
        int x = 0, y = 0;
    };
    std::set<unsigned long> mains, views;
    auto place = [&](std::unique_ptr<Command>& run, const std::string& line, const fs::path& output, int left,
                     Placed& shown) {
        bool again = false;
        EXPECT_TRUE(Eventually([&] {
            if (StartedAgain(run, line, output, again))
                return false;
            Command& viewer = *run;
            shown.view = NewWindow("HxWindow", views);
            shown.main = NewWindow("Waymark sample", mains);
            return (shown.view && shown.main) || !viewer.Running();
        }, std::chrono::seconds(180), true)) << run->Output();
        if (!shown.view || !shown.main)
            return false;
        views.insert(shown.view);
        mains.insert(shown.main);
        const std::string main = std::to_string(shown.main), view = std::to_string(shown.view);
        Shell("xdotool windowsize " + main + " 640 480 windowmove " + main + " " + std::to_string(left) + " 0");
        return Eventually([&] {
            const std::string shape = Shell("xdotool getwindowgeometry " + view);
            return shape.find("Geometry: 640x480") != std::string::npos &&
                   std::sscanf(shape.substr(shape.find("Position: ") + 10).c_str(), "%d,%d", &shown.x, &shown.y) ==
                       2 &&
                   shown.x >= left && shown.x < left + 640;
        });
    };
    auto annRun = std::make_unique<Command>(lines[1], folder / "ann.txt");
    Placed a;
    ASSERT_TRUE(place(annRun, lines[1], folder / "ann.txt", 0, a)) << annRun->Output();
    Command& ann = *annRun;
    note("Ann's view is placed");
    auto bobRun = std::make_unique<Command>(lines[2], folder / "bob.txt");
    Placed b;
    ASSERT_TRUE(place(bobRun, lines[2], folder / "bob.txt", 640, b)) << bobRun->Output();
    Command& bob = *bobRun;
    note("Bob's view is placed");

    // Both logged on, with the sample's log-on script sent to them.
    ASSERT_TRUE(Eventually([&] {
        const std::string text = server.Output();
        return text.find("logged on as Ann") != std::string::npos && text.find("logged on as Bob") != std::string::npos;
    })) << server.Output() << "\n---- Ann\n" << ann.Output() << "\n---- Bob\n" << bob.Output();

    note("both are logged on");
    auto tagOf = [&](const Placed& shown) { return FindTag(shown.x, shown.y, 640, 480); };
    // Both stand at the sample's start, looking the same way: Ann sees no
    // tag yet (so that the check below tells something).
    const Tag before = tagOf(a);
    SaveScreen(shots + "/two_users_start.png");
    EXPECT_FALSE(Shown(before)) << "a tag before anyone moved: " << before.Text();

    // Bob walks ahead of Ann (short presses of Up into his view) until
    // Ann's view shows his tag.
    const std::string bobView = std::to_string(b.view);
    Tag annSees;
    int presses = 0;
    const bool annSeesBob = Eventually([&] {
        Shell("xdotool windowfocus --sync " + bobView + " keydown Up sleep 0.3 keyup Up");
        ++presses;
        annSees = tagOf(a);
        return Shown(annSees);
    }, std::chrono::seconds(180));
    std::printf("Ann's view after %d presses of Up in Bob's: %s\n", presses, annSees.Text().c_str());
    SaveScreen(shots + "/two_users_ann_sees_bob.png");
    EXPECT_TRUE(annSeesBob) << "Ann's view shows no name tag: " << annSees.Text() << "\n---- Ann\n"
                            << ann.Output() << "\n---- server\n" << server.Output();

    // Bob turns round (short presses of Left) until his view shows Ann's.
    Tag bobSees;
    presses = 0;
    const bool bobSeesAnn = Eventually([&] {
        Shell("xdotool windowfocus --sync " + bobView + " keydown Left sleep 0.2 keyup Left");
        ++presses;
        bobSees = tagOf(b);
        return Shown(bobSees);
    }, std::chrono::seconds(180));
    std::printf("Bob's view after %d presses of Left: %s\n", presses, bobSees.Text().c_str());
    SaveScreen(shots + "/two_users_bob_sees_ann.png");
    EXPECT_TRUE(bobSeesAnn) << "Bob's view shows no name tag: " << bobSees.Text() << "\n---- Bob\n"
                            << bob.Output() << "\n---- server\n" << server.Output();

    note("both see the other");
    EXPECT_EQ(bob.Stop(), 0) << bob.Output();
    EXPECT_EQ(ann.Stop(), 0) << ann.Output();
    note("both viewers ended");
    EXPECT_TRUE(Eventually([&] {
        const std::string text = server.Output();
        return text.find("(Ann) left") != std::string::npos && text.find("(Bob) left") != std::string::npos;
    })) << server.Output();
    server.Stop();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A log-on that is not NAME@HOST[:PORT] ends the viewer at once with a
// message and exit code 2; one to a port where no server listens leaves the
// view open and says so.
TEST(TwoUsers, ABadLogOnStopsTheViewerAndAnAbsentServerIsReported)
{
    const std::string waymark = std::string(ZEPH_OUTPUT_DIR) + "/waymark";
    for (const char* bad : {"", "Ann", "@127.0.0.1", "Ann@127.0.0.1:99999", "'Ann@host name'"}) {
        SCOPED_TRACE(bad);
        const std::string out = Shell(waymark + " --logon " + bad + " 2>&1; echo \"exit $?\"");
        EXPECT_NE(out.find("NAME@HOST[:PORT]"), std::string::npos) << out;
        EXPECT_NE(out.find("exit 2"), std::string::npos) << out;
        EXPECT_EQ(Windows("Waymark sample").size(), 0u) << out;
    }

    const fs::path folder = fs::temp_directory_path() / ("no-server-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string logon = "Ann@127.0.0.1:" + std::to_string(FreePort());
    const std::string line = waymark + " --logon " + logon;
    auto run = std::make_unique<Command>(line, folder / "viewer.txt");
    const std::string said = "Session log-on " + logon + " failed: no session server answered there";
    bool again = false;
    EXPECT_TRUE(Eventually([&] {
        if (StartedAgain(run, line, folder / "viewer.txt", again))
            return false;
        return run->Output().find(said) != std::string::npos || !run->Running();
    }, std::chrono::seconds(180), true)) << run->Output();
    Command& viewer = *run;
    EXPECT_NE(viewer.Output().find("waymark: "), std::string::npos) << viewer.Output();
    EXPECT_NE(viewer.Output().find(said), std::string::npos) << viewer.Output();
    EXPECT_TRUE(viewer.Running()) << "the view stays open without a session\n" << viewer.Output();
    EXPECT_TRUE(Eventually([] { return Windows("HxWindow").size() == 1; }, std::chrono::seconds(120), true))
        << "the view is shown";
    EXPECT_EQ(viewer.Stop(), 0) << viewer.Output();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace
} // namespace viewertest
