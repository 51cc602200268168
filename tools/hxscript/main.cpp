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
// In a session with --logon (or any other), hxscript takes three words of
// its own among the script's lines, all run in real time (one frame every
// frame length), for trying viewers that run beside each other:
//   realtime <seconds>            frames for that long
//   until <seconds> heard <text>  frames until a line holding the text has
//                                 been heard since the previous "until"
//                                 (or the session's start); a "! " line
//                                 when the time ran out first
//   until <seconds> member <name> frames until the member's avatar is there
//   trace <seconds> <ms> [<name>] frames for that long, writing every <ms>
//                                 "TRACE <name|self> <clock ms> <x> <z>": the
//                                 place of the user's own avatar or of the
//                                 member's; the clock is the machine's
//                                 steady clock, the same for every process
//                                 on it, so that two transcripts compare
//
// --console makes the framework's console front end the user's front end
// on the terminal: after the script (which may then be left out) the
// session runs in real time, one frame every frame length, taking the
// lines typed at the console, until the user stops ("quit", or Esc on an
// empty line). It needs a terminal on standard input.
//
// The exit code is 0 when every line ran, 1 when one could not, 2 when the
// session did not start.
#include <algorithm>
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

#include "core/kernel/XoEngineManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/render/XoBasicSpectator.h"
#include "core/testing/TestTimer.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/frontend/HxConsoleFrontEnd.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "support/NetAddress.h"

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
// limit ran out first. Each frame is as long as the time since the one
// before (at least the frame length, at most 200 ms), as a host's frames
// are, so that a slow frame under load does not slow the world's clock
// down; the test timer keeps step. Scripted frames keep the fixed length.
template <typename More>
bool RealTime(hxtest::Session& session, int32_t frame_ms, std::chrono::milliseconds limit, More more)
{
    using Clock = std::chrono::steady_clock;
    auto* engine = zeph_cast<XoEngineManager>(zeph_GetService(&XoEngineManager::_CD));
    const auto frame = std::chrono::milliseconds(frame_ms);
    const auto until = Clock::now() + limit;
    auto last = Clock::now();
    Clock::duration owed{};
    bool in_time = true;
    while (more()) {
        if (g_stop || Clock::now() >= until) {
            in_time = false;
            break;
        }
        const auto start = Clock::now();
        owed += start - last;
        last = start;
        const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(owed);
        const int32_t ms = std::clamp(static_cast<int32_t>(whole.count()), frame_ms, 200);
        // Time beyond the longest frame is dropped; a frame longer than the
        // time it took is paid back by the next ones.
        owed = whole.count() > ms ? Clock::duration{} : owed - std::chrono::milliseconds(ms);
        if (engine)
            engine->SetProperty("FrameTimeL", ms);
        TestTimer::Advance(ms - frame_ms);
        session.Frame();
        std::this_thread::sleep_until(start + frame);
    }
    if (engine)
        engine->SetProperty("FrameTimeL", frame_ms);
    return in_time;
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

// The user's own avatar, or the member's of that name.
HxPuppet* Avatar(hxtest::Session& session, const std::string& name)
{
    if (name.empty())
        return session.User()->GetPuppet();
    HxMultiUser* multi = session.Application()->GetMultiUser();
    return multi ? multi->FindClientByName(name.c_str()) : nullptr;
}

// The tool's own real-time words (see the top); false when the line is not
// one of them. Every other line goes to the session.
class RealTimeWords {
public:
    RealTimeWords(hxtest::Session& session, int32_t frame_ms) : session_(session), frame_ms_(frame_ms) {}

    bool Run(const std::string& raw, hxtest::ScriptResult& result)
    {
        const size_t first = raw.find_first_not_of(" \t\r\n");
        const std::string line = first == std::string::npos ? "" : raw.substr(first, raw.find_last_not_of(" \t\r\n") + 1 - first);
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word != "realtime" && word != "until" && word != "trace")
            return false;
        RecordingFrontEnd& out = *session_.FrontEnd();
        out.Write("> " + line);
        auto fail = [&](const std::string& why) {
            out.Write("! " + why);
            result.ok = false;
            return true;
        };
        double seconds = 0.0;
        if (!(in >> seconds) || !(seconds >= 0.0 && seconds <= 600.0))
            return fail(word + " takes a time from 0 to 600 s");
        const auto limit = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
        std::string rest;
        if (word == "realtime") {
            RealTime(session_, frame_ms_, limit, [] { return true; });
        } else if (word == "until") {
            std::string kind;
            in >> kind;
            std::getline(in >> std::ws, rest);
            if ((kind != "heard" && kind != "member") || rest.empty())
                return fail("until takes \"heard <text>\" or \"member <name>\"");
            auto met = [&] {
                if (kind == "member")
                    return Avatar(session_, rest) != nullptr;
                const std::vector<std::string>& lines = out.Lines();
                for (; searched_ < lines.size(); ++searched_)
                    if (lines[searched_].find(rest) != std::string::npos && lines[searched_].rfind("> ", 0) != 0) {
                        ++searched_;
                        return true;
                    }
                return false;
            };
            if (!RealTime(session_, frame_ms_, limit, [&] { return !met(); }))
                return fail("not " + kind + " within " + std::to_string(seconds) + " s: " + rest);
        } else {
            long every_ms = 0;
            if (!(in >> every_ms) || every_ms < 1 || every_ms > 60000)
                return fail("trace takes a time and a period from 1 to 60000 ms");
            std::getline(in >> std::ws, rest);
            const auto every = std::chrono::milliseconds(every_ms);
            auto next = std::chrono::steady_clock::now();
            RealTime(session_, frame_ms_, limit, [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now < next)
                    return true;
                next += every;
                char text[160];
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
                if (HxPuppet* avatar = Avatar(session_, rest)) {
                    const zephTypes::Vector3 at = avatar->GetWorldPosition();
                    std::snprintf(text, sizeof text, "TRACE %s %lld %.3f %.3f", rest.empty() ? "self" : rest.c_str(),
                                  static_cast<long long>(ms.count()), static_cast<double>(at.x),
                                  static_cast<double>(at.z));
                } else {
                    std::snprintf(text, sizeof text, "TRACE %s %lld none", rest.c_str(),
                                  static_cast<long long>(ms.count()));
                }
                out.Write(text);
                return true;
            });
        }
        return true;
    }

private:
    hxtest::Session& session_;
    int32_t frame_ms_;
    // The lines "until heard" has looked through.
    size_t searched_ = 0;
};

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
            std::string why;
            if (!v || !zephTypes::SplitLogon(v, logon_name, logon_server, why)) {
                if (v)
                    std::cerr << "hxscript: --logon " << v << ": " << why << " (NAME@HOST[:PORT])\n";
                return Usage();
            }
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
                hxtest::ScriptResult result;
                RealTimeWords words(session, session_options.frame_ms);
                for (std::string line; std::getline(script, line);)
                    if (!words.Run(line, result))
                        session.RunLine(line, result);
                result.transcript = session.TakeTranscript();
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
