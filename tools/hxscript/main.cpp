// hxscript: runs a session script through the framework and prints the
// transcript, so that a session can be tried from outside the test
// programs.
//
//   hxscript [--gl] [--model <file.tre>] [--set <name>=<value>]...
//            [--shots <folder>] [--frame-ms <n>] <script file | ->
//
// The script's lines are those of the scripted sessions (framework/testing/
// Session.h): frames, key down/up, mouse, click, screenshot, and text
// commands. --gl draws into an 800 x 600 window of the OpenGL device (run
// it under plugins/opengl/tests/with-xvfb.sh when there is no display);
// without it the pictures come from a recording render target. Screenshots
// go to the folder "screenshots" beside the program's folder unless --shots
// names another. The exit code is 0 when every line ran, 1 when one could
// not, 2 when the session did not start.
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

#include "framework/testing/Harness.h"
#include "framework/testing/Session.h"

namespace {

int Usage()
{
    std::cerr << "usage: hxscript [--gl] [--model <file.tre>] [--set <name>=<value>]... [--shots <folder>]\n"
                 "                [--frame-ms <n>] <script file | ->\n";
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

} // namespace

int main(int argc, char** argv)
{
    hxtest::HarnessOptions harness_options;
    harness_options.screenshots = DefaultShots();
    hxtest::SessionOptions session_options;
    std::string script_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--gl") {
            harness_options.gl = true;
        } else if (arg == "--model") {
            const char* v = value();
            if (!v)
                return Usage();
            session_options.model = std::filesystem::absolute(v).string();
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
    if (script_file.empty())
        return Usage();

    std::stringstream script;
    if (script_file == "-") {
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

    hxtest::Harness harness(harness_options);
    std::string error;
    if (!harness.Start(error)) {
        std::cerr << "hxscript: " << error << "\n";
        return 2;
    }
    int code = 0;
    {
        hxtest::Session session(session_options);
        if (!session.Begin()) {
            std::cerr << "hxscript: the session did not start\n";
            hxtest::ScriptResult started;
            started.transcript = session.TakeTranscript();
            std::cout << started.Text();
            code = 2;
        } else {
            hxtest::ScriptResult result = session.Run(script.str());
            const std::vector<std::string> end = session.End();
            result.transcript.insert(result.transcript.end(), end.begin(), end.end());
            std::cout << result.Text();
            code = result.ok ? 0 : 1;
        }
    }
    harness.Stop();
    return code;
}
