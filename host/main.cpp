// waymark: the walk-through viewer. Its configuration is the ".xml" file
// beside the program (waymark.xml).
#include "host/ui/HostMain.h"
#include "platform/Heap.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintUsage()
{
    std::fputs("Usage: waymark [--help]\n"
               "Opens the project named by the configuration file waymark.xml beside the program\n"
               "(its ActiveSetting's HxProject path) in the walk-through viewer.\n"
               "\n"
               "Options:\n"
               "  -h, --help    print this text and exit\n",
               stdout);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        std::fprintf(stderr, "waymark: unknown argument %s (see waymark --help)\n", argv[i]);
        return 2;
    }
    // Every frame frees and allocates again; with glibc's default trimming
    // each one would fault its pages back in from the system.
    zeph::platform::KeepHeap();
    return waymark::HostMain();
}
