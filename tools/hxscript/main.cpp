// hxscript: runs a session script through the framework and prints the
// transcript, so that a session can be tried from outside the test
// programs.
//
//   hxscript [--gl] [--console] [--model <file.tre>] [--set <name>=<value>]...
//            [--shots <folder>] [--frame-ms <n>]
//            [--project <folder> [--app <class>]]
//            [--logon <name>@<host[:port]>] [--wait <seconds>] [--linger <seconds>]
//            <script file | ->
//
// The script's lines are those of the scripted sessions (framework/testing/
// Session.h): frames, key down/up, mouse, click, screenshot, and text
// commands, which are the local commands of the person who runs it. --gl
// draws into an 800 x 600 window of the OpenGL device (run it under
// plugins/opengl/tests/with-xvfb.sh when there is no display); without it
// the pictures come from a recording render target. Screenshots go to the
// folder "screenshots" beside the program's folder unless --shots names
// another.
//
// --project runs a project as a host opens it: the application made by
// class name (--app, by default the project application
// "HxProject.HxProjectApplication", whose plug-in loads by name) on the
// project folder, whose settings file it reads; --set values win over the
// file's. Without it the session runs the framework's test application,
// with the model of --model.
//
// --logon logs the user on to a session server before the script runs, as
// the host's log-on message does, and runs frames in real time until the
// log-on is answered (at most 10 s, else exit code 2) and one second more,
// so that the other members' avatars have arrived. --wait runs that many
// seconds of frames in real time before the script, --linger after it:
// --linger keeps the
// session running in real time for that many seconds after the script (an
// interrupt or termination ends it early), so that other viewers see this
// one; the session is logged off at the end.
//
// --console makes the framework's console front end the user's front end
// on the terminal: after the script (which may then be left out) the
// session runs in real time, one frame every frame length, taking the
// lines typed at the console, until the user stops ("quit", or Esc on an
// empty line). It needs a terminal on standard input.
//
// The exit code is 0 when every line ran, 1 when one could not, 2 when the
// session did not start.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <thread>

#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoBasicSpectator.h"
#include "framework/app/HxApplication.h"
#include "framework/frontend/HxConsoleFrontEnd.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

namespace {

int Usage()
{
    std::cerr << "usage: hxscript [--gl] [--console] [--model <file.tre>] [--set <name>=<value>]...\n"
                 "                [--shots <folder>] [--frame-ms <n>]\n"
                 "                [--project <folder> [--app <class>]]\n"
                 "                [--logon <name>@<host[:port]>] [--wait <seconds>] [--linger <seconds>]\n"
                 "                <script file | ->\n";
    return 2;
}

// The folder "screenshots" beside the program's own folder (build/bin ->
// build/screenshots).
std::filesystem::path DefaultShots()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "screenshots";
    return self.parent_path().parent_path() / "screenshots";
}

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Frames in real time while `more` holds, at most `limit`; false when the
// limit ran out first.
template <typename More>
bool RealTime(hxtest::Session& session, int32_t frame_ms, std::chrono::milliseconds limit, More more)
{
    const auto frame = std::chrono::milliseconds(frame_ms);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (more()) {
        if (g_stop || std::chrono::steady_clock::now() >= until)
            return false;
        const auto next = std::chrono::steady_clock::now() + frame;
        session.Frame();
        std::this_thread::sleep_until(next);
    }
    return true;
}

bool LogOn(hxtest::Session& session, const std::string& name, const std::string& server, int32_t frame_ms)
{
    // The network device and the crypto service, as a project that names
    // them among its plug-ins has them.
    for (const char* plugin : {"zephNet", "zephRSA"})
        if (!zeph_LoadPlugIn(plugin))
            std::cerr << "hxscript: no plug-in " << plugin << "\n";
    HxMultiUser* multi = session.Application()->GetMultiUser();
    if (!multi || !multi->Logon(name.c_str(), server.c_str(), nullptr, nullptr))
        return false;
    if (!RealTime(session, frame_ms, std::chrono::seconds(10), [&] { return !multi->IsLoggedOn(); }))
        return false;
    RealTime(session, frame_ms, std::chrono::seconds(1), [] { return true; });
    return multi->IsLoggedOn();
}

} // namespace

int main(int argc, char** argv)
{
    hxtest::HarnessOptions harness_options;
    harness_options.screenshots = DefaultShots();
    hxtest::SessionOptions session_options;
    std::string script_file;
    std::string project;
    std::string app_class;
    bool console_mode = false;
    std::string logon_name;
    std::string logon_server;
    double wait_seconds = 0.0;
    double linger_seconds = 0.0;
    // What the person who runs it types.
    session_options.origin = HxOrigin::Local;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--gl") {
            harness_options.gl = true;
        } else if (arg == "--console") {
            console_mode = true;
        } else if (arg == "--model") {
            const char* v = value();
            if (!v)
                return Usage();
            session_options.model = std::filesystem::absolute(v).string();
        } else if (arg == "--project") {
            const char* v = value();
            if (!v || !*v)
                return Usage();
            project = std::filesystem::absolute(v).string();
        } else if (arg == "--app") {
            const char* v = value();
            if (!v || !*v)
                return Usage();
            app_class = v;
        } else if (arg == "--set") {
            const char* v = value();
            const char* equals = v ? std::strchr(v, '=') : nullptr;
            if (!equals || equals == v)
                return Usage();
            session_options.variables.emplace_back(std::string(v, equals), std::string(equals + 1));
        } else if (arg == "--shots") {
            const char* v = value();
            if (!v)
                return Usage();
            harness_options.screenshots = v;
        } else if (arg == "--logon") {
            const char* v = value();
            const char* at = v ? std::strrchr(v, '@') : nullptr;
            if (!at || at == v || !at[1])
                return Usage();
            logon_name.assign(v, at);
            logon_server = at + 1;
        } else if (arg == "--linger" || arg == "--wait") {
            const char* v = value();
            char* end = nullptr;
            const double seconds = v ? std::strtod(v, &end) : 0.0;
            if (!v || *end || !(seconds >= 0.0 && seconds <= 3600.0))
                return Usage();
            (arg == "--wait" ? wait_seconds : linger_seconds) = seconds;
        } else if (arg == "--frame-ms") {
            const char* v = value();
            char* end = nullptr;
            const long ms = v ? std::strtol(v, &end, 10) : 0;
            if (!v || *end || ms < 1 || ms > 1000)
                return Usage();
            session_options.frame_ms = static_cast<int32_t>(ms);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return Usage();
        } else if (script_file.empty()) {
            script_file = arg;
        } else {
            return Usage();
        }
    }
    if (script_file.empty() && !console_mode)
        return Usage();
    if (!app_class.empty() && project.empty())
        return Usage();
    if (!project.empty()) {
        if (!session_options.model.empty()) {
            std::cerr << "hxscript: --model is for the test application; a project names its model\n";
            return 2;
        }
        if (!std::filesystem::is_directory(project)) {
            std::cerr << "hxscript: no project folder " << project << "\n";
            return 2;
        }
        session_options.project = project;
        session_options.application = app_class.empty() ? "HxProject.HxProjectApplication" : app_class;
    }

    std::stringstream script;
    if (script_file.empty()) {
    } else if (script_file == "-") {
        script << std::cin.rdbuf();
    } else {
        std::ifstream in(script_file);
        if (!in) {
            std::cerr << "hxscript: cannot read " << script_file << ": " << std::strerror(errno) << "\n";
            return 2;
        }
        script << in.rdbuf();
    }
    if (!session_options.model.empty() && !std::filesystem::exists(session_options.model)) {
        std::cerr << "hxscript: no model file " << session_options.model << "\n";
        return 2;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    hxtest::Harness harness(harness_options);
    std::string error;
    if (!harness.Start(error)) {
        std::cerr << "hxscript: " << error << "\n";
        return 2;
    }
    int code = 0;
    {
        StrongPtr<HxConsoleFrontEnd> console;
        if (console_mode) {
            console = zeph_cast<HxConsoleFrontEnd>(zeph_CreateClassByName("HxConsoleFrontEnd"));
            if (!console || !console->HasKeyboard()) {
                std::cerr << "hxscript: --console needs a terminal on standard input\n";
                console = nullptr;
                harness.Stop();
                return 2;
            }
            console->RegisterWithService();
            session_options.front_end = console;
        }
        {
            hxtest::Session session(session_options);
            if (!session.Begin()) {
                std::cerr << "hxscript: the session did not start\n";
                hxtest::ScriptResult started;
                started.transcript = session.TakeTranscript();
                std::cout << started.Text();
                code = 2;
            } else if (!logon_name.empty() && !LogOn(session, logon_name, logon_server, session_options.frame_ms)) {
                std::cerr << "hxscript: the log-on to " << logon_server << " was not answered\n";
                hxtest::ScriptResult failed;
                failed.transcript = session.End();
                std::cout << failed.Text();
                code = 2;
            } else {
                if (wait_seconds > 0.0)
                    RealTime(session, session_options.frame_ms,
                             std::chrono::milliseconds(static_cast<int64_t>(wait_seconds * 1000.0)),
                             [] { return true; });
                hxtest::ScriptResult result = session.Run(script.str());
                if (linger_seconds > 0.0)
                    RealTime(session, session_options.frame_ms,
                             std::chrono::milliseconds(static_cast<int64_t>(linger_seconds * 1000.0)),
                             [] { return true; });
                if (HxMultiUser* multi = session.Application()->GetMultiUser(); multi && !logon_name.empty())
                    multi->Logoff();
                if (console) {
                    // Real time: one frame every frame length until the user
                    // stops.
                    const auto frame = std::chrono::milliseconds(session_options.frame_ms);
                    XoBasicSpectator* spectator = session.User()->GetSpectator();
                    int32_t frames = 0;
                    while (spectator && spectator->IsEnabled()) {
                        const auto next = std::chrono::steady_clock::now() + frame;
                        session.Frame();
                        ++frames;
                        std::this_thread::sleep_until(next);
                    }
                    std::cout << "\nhxscript: " << frames << " frames at the console\n";
                }
                const std::vector<std::string> end = session.End();
                result.transcript.insert(result.transcript.end(), end.begin(), end.end());
                std::cout << result.Text();
                code = result.ok ? 0 : 1;
            }
        }
        if (console)
            console->UnregisterWithService();
    }
    harness.Stop();
    return code;
}
