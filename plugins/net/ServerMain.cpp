// session_server: our session server as a program, for trials with real
// viewers. It prints what happens; on standard input it takes
//   list                         the members
//   set <to|*> <about> <text>    sends the client text "SET <text>" about a member
//   info <member>                asks a member for its extended information
//   quit
// (member ids in hex or decimal). It ends on "quit", Ctrl-C or SIGTERM.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/object/StrongPtr.h"
#include "plugins/net/SessionServer.h"

namespace {

// Set by the signal handler, which may run on any thread: a lock-free
// atomic is safe in a handler and seen by the main thread.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) { g_stop.store(true); }

// The usage on the given stream: standard output when asked for, standard
// error (and exit code 2) after a wrong argument.
int Usage(FILE* out, int code)
{
    std::fprintf(out,
                 "usage: session_server [--port N] [--bind ADDRESS] [--script FILE] [--deny REASON]\n"
                 "                      [--project NAME] [--no-crypto] [--help]\n"
                 "  --port     the port to listen on (default %u)\n"
                 "  --bind     the address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)\n"
                 "  --script   the log-on script sent to every member that logs on, one command a line\n"
                 "  --deny     deny every log-on with this reason\n"
                 "  --project  accept only log-ons for this project\n"
                 "  --no-crypto  take no key (log-on requests and scripts travel unencrypted)\n",
                 zephnet::kDefaultPort);
    return code;
}

uint32_t ParseId(const std::string& text)
{
    if (text == "*")
        return 0;
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// One command line; false for "quit".
bool RunCommand(zephnet::SessionServer& server, const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "quit")
        return false;
    if (word == "list") {
        for (const auto& member : server.Members())
            std::printf("0x%08X %s %s%s\n", member.id, member.address.c_str(), member.name.c_str(),
                        member.logged_on ? " (logged on)" : "");
    } else if (word == "set") {
        std::string to, about, text;
        in >> to >> about;
        std::getline(in >> std::ws, text);
        if (about.empty() || text.empty())
            std::printf("usage: set <to|*> <about> <text>\n");
        else
            server.SendClientText(ParseId(to), ParseId(about), text);
    } else if (word == "info") {
        std::string member;
        in >> member;
        server.RequestExtendedInfo(ParseId(member));
    } else if (!word.empty()) {
        std::printf("commands: list, set <to|*> <about> <text>, info <member>, quit\n");
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    zephnet::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value)
            options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (arg == "--bind" && has_value)
            options.bind_address = argv[++i];
        else if (arg == "--script" && has_value)
            options.script_file = argv[++i];
        else if (arg == "--deny" && has_value)
            options.deny_reason = argv[++i];
        else if (arg == "--project" && has_value)
            options.project = argv[++i];
        else if (arg == "--no-crypto")
            options.use_crypto = false;
        else if (arg == "--help" || arg == "-h")
            return Usage(stdout, 0);
        else
            return Usage(stderr, 2);
    }
    // Every line shows as it happens, also when the output is a file or a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    zeph_Init();
    // The core's log (the server's messages among them) on standard output.
    if (auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD)))
        front_ends->AddFrontEnd(new XoConsoleFrontEnd);
    int code = 0;
    {
        zephnet::SessionServer server(options);
        if (!server.Start()) {
            code = 1;
        } else {
            signal(SIGINT, OnSignal);
            signal(SIGTERM, OnSignal);
            // Commands come on a thread of their own; at the end of the input
            // (no terminal) the server runs on until a signal.
            std::thread([&server] {
                std::string line;
                while (std::getline(std::cin, line))
                    if (!RunCommand(server, line)) {
                        g_stop.store(true);
                        return;
                    }
            }).detach();
            while (!g_stop.load())
                poll(nullptr, 0, 100);
            server.Stop();
        }
    }
    zeph_Deinit();
    return code;
}
