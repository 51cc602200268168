// waymark: the walk-through viewer. Its configuration is the ".xml" file
// beside the program (waymark.xml).
#include "host/ui/HostMain.h"
#include "platform/Heap.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "support/NetAddress.h"

namespace {

void PrintUsage()
{
    std::fputs("Usage: waymark [--logon NAME@HOST[:PORT]] [--help]\n"
               "Opens the project named by the configuration file waymark.xml beside the program\n"
               "(its ActiveSetting's HxProject path) in the walk-through viewer.\n"
               "\n"
               "Options:\n"
               "  --logon NAME@HOST[:PORT]\n"
               "                once the view has started, log on as NAME to the session server\n"
               "                at HOST (port 47624 when none is given); wins over the\n"
               "                configuration's <Session logon=\"...\"/>\n"
               "  -h, --help    print this text and exit\n",
               stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const char* logon = nullptr;
    // Arguments are handled left to right, and the first help option or mistake ends the run, so
    // help after a bad argument is not reached. Help returns 0 and a usage mistake 2, both before
    // HostMain is called.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--logon") == 0) {
            if (i + 1 >= argc) {
                std::fputs("waymark: --logon needs NAME@HOST[:PORT] (see waymark --help)\n", stderr);
                return 2;
            }
            // Stepping i takes the next argument as the value whatever it looks like, so "--logon
            // --help" treats --help as the logon. When the option is repeated the last one wins,
            // though each must split properly.
            logon = argv[++i];
            // The split is only a check: name and server are dropped and HostMain gets the raw
            // text. That pointer refers to argv, so it lasts as long as main runs; null means no
            // --logon was given.
            std::string name, server, why;
            if (!zephTypes::SplitLogon(logon, name, server, why)) {
                std::fprintf(stderr, "waymark: --logon %s: %s, expected NAME@HOST[:PORT] (see waymark --help)\n",
                             logon, why.c_str());
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "waymark: unknown argument %s (see waymark --help)\n", argv[i]);
        return 2;
    }
    // Every frame frees and allocates again; with glibc's default trimming
    // each one would fault its pages back in from the system.
    zeph::platform::KeepHeap();
    return waymark::HostMain(logon);
}
