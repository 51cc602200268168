// viewer_startup: how long the viewer takes to show its project, from the
// process's start to the first frame drawn in the render window and to the
// activated view, the median of five runs (the start-up's 500 ms pause
// counted). Each run is the real program, copied into a folder of its own
// beside a waymark.xml that names the project, on the display it is given
// (run it under plugins/opengl/tests/with-xvfb.sh without one). Message
// boxes are answered as a user would.
//
//   viewer_startup [--project <folder>] [--runs <n>]
//
// Without --project a project of the tests' application is made: one
// picture with a 1024 x 1024 texture written by ImageMagick (the tests'
// plug-in HxViewerTest must be built). The lines the viewer writes on the
// way (plug-ins asked for, the user started) give where the time goes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

struct Marks {
    // Seconds from the start to the first line holding each marker.
    std::map<std::string, double> at;
};

const char* const kMarkers[] = {"Plug-in: HxCore", "Plug-in: RT_GL", "User started", "3D loop: first frame done",
                                "View activated"};

bool RunOnce(const fs::path& folder, Marks& marks)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        setenv("ZEPH_DEBUG_OUTPUT", "1", 1);
        const std::string program = (folder / "waymark").string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The time message boxes stood open so far: a user would have answered
    // at once, so it is not counted.
    std::atomic<double> boxes{0.0};
    std::atomic<bool> activated{false};
    std::mutex lock;
    // Lines are stamped as they arrive, on a thread of their own.
    std::thread reader([&] {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
            const double now = std::chrono::duration<double>(Clock::now() - start).count() - boxes.load();
            text.append(buffer, static_cast<size_t>(n));
            std::lock_guard guard(lock);
            for (const char* marker : kMarkers) {
                if (!marks.at.count(marker) && text.find(marker) != std::string::npos)
                    marks.at[marker] = now;
            }
            if (marks.at.count("View activated"))
                activated = true;
        }
    });
    const Clock::time_point limit = start + std::chrono::seconds(60);
    while (Clock::now() < limit && !activated) {
        const Clock::time_point seen = Clock::now();
        const std::string found = Shell("xdotool search --onlyvisible --class '^waymark$' 2>/dev/null");
        for (size_t at = 0; at < found.size();) {
            const size_t end = found.find('\n', at);
            Shell("xdotool windowfocus --sync " + found.substr(at, end - at) + " key Return 2>/dev/null");
            at = end == std::string::npos ? found.size() : end + 1;
        }
        if (!found.empty())
            boxes = boxes.load() + std::chrono::duration<double>(Clock::now() - seen).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    close(fds[0]);
    return activated;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::string project;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--project") && i + 1 < argc)
            project = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: viewer_startup [--project <folder>] [--runs <n>]\n");
            return 2;
        }
    }
    const fs::path folder = fs::temp_directory_path() / ("viewer-startup-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(ZEPH_OUTPUT_DIR) / "waymark", folder / "waymark");
    if (project.empty()) {
        const fs::path made = folder / "project";
        fs::create_directories(made);
        std::ofstream(made / "CustomSettings.set") << "Plugins=HxViewerTest\nprj_type=HxViewerTestApplication\n"
                                                      "TestTexture=picture.bmp\n";
        Shell("convert -size 1024x1024 gradient:red-blue BMP3:'" + (made / "picture.bmp").string() + "'");
        project = made.string();
    }
    std::ofstream(folder / "waymark.xml") << "<?xml version=\"1.0\"?>\n<Config><ActiveSetting name=\"Bench\"/><Bench>"
                                             "<HxProject path=\""
                                          << fs::absolute(project).string()
                                          << "\"/><Application title=\"Startup\"/></Bench></Config>\n";
    std::map<std::string, std::vector<double>> seconds;
    int done = 0;
    for (int i = 0; i < runs; ++i) {
        Marks marks;
        if (!RunOnce(folder, marks)) {
            std::fprintf(stderr, "run %d: the view was not activated within 60 s\n", i + 1);
            continue;
        }
        ++done;
        for (const auto& [marker, at] : marks.at)
            seconds[marker].push_back(at);
    }
    fs::remove_all(folder);
    if (done == 0)
        return 1;
    std::printf("viewer start-up, median of %d runs (from the process's start, the 500 ms pause included):\n", done);
    for (const char* marker : kMarkers)
        std::printf("  %-28s %6.3f s\n", marker, Median(seconds[marker]));
    std::printf("first_frame_s %.3f\nactivated_view_s %.3f\n", Median(seconds["3D loop: first frame done"]),
                Median(seconds["View activated"]));
    return 0;
}
