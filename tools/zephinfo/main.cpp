// Starts the toolkit core and its services, loads the plug-ins beside the
// program, tells what they registered and started and what the error log
// holds, stops the core again and checks that nothing of it is left running.
// Exit code 0 when the core started and stopped cleanly, 1 otherwise, 2 for
// an unknown argument.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/kernel/DefServiceManager.h"
#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/object/ClassDesc.h"

namespace {

// Goes to stdout for --help and to stderr after an unknown argument. The 559 is plain text here,
// while the started line prints zeph::ZEPH_CORE_VER, so a new build number doesn't change this
// text by itself.
constexpr const char* kUsage =
    "usage: zephinfo [--help]\n"
    "\n"
    "Starts the zeph toolkit core, loads every plug-in (a file ending in \".plug\")\n"
    "in the folder of this program, lists the classes that the core and the\n"
    "plug-ins registered and the services that started, shows what the error\n"
    "log holds, then stops the core and checks that nothing of it is left.\n"
    "\n"
    "The first line, \"zeph core 559 started\", gives the core's build number: a\n"
    "plug-in loads only when it was built for that number.\n"
    "\n"
    "Settings are read from the file that the environment variable ZEPHINI\n"
    "names, else from zeph.ini in the working folder.\n"
    "\n"
    "Exit status: 0 when the core started and stopped cleanly; 1 when it did not\n"
    "start or objects of it were left alive; 2 for an unknown argument.\n";

// Strict less-than on the class names, as std::sort requires. It orders both the class list and,
// through a lambda in main, the services.
bool ByName(const ClassDesc* a, const ClassDesc* b) { return a->GetName() < b->GetName(); }

// The folder of this program, where the build puts the plug-ins beside
// libzephCore.so.
std::filesystem::path ProgramFolder()
{
    // With the error_code overload a failed read doesn't throw. The empty path returned then makes
    // PlugInFiles find nothing and main print "(unknown folder)".
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// Returns an empty list when the folder can't be opened, because the iterator then starts at its
// end. The extension must match exactly: "a.plug" is taken, "a.PLUG" and "a.plug.bak" are not.
std::vector<std::filesystem::path> PlugInFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && entry.path().extension() == ".plug")
            files.push_back(entry.path());
    // Directory order is unspecified. Sorting makes plug-ins load, and the report list them, in
    // the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Order matters here: plug-ins load before the class registry is read, services start before the
// running ones and the error log are listed, and whatever the check after the stop needs is
// gathered before zeph_Deinit.
int main(int argc, char** argv)
{
    // The first argument alone decides, since both branches return: "--help x" gives 0, "x --help"
    // gives 2. Neither starts the core, so there is nothing to stop.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "zephinfo: unknown argument \"%s\"\n\n%s", argv[i], kUsage);
        return 2;
    }

    zeph_Init();
    // The service manager is the sign that the core started; without it the program leaves before
    // any other core call.
    XoServiceManager* services = zeph::GetServiceManager();
    if (!services) {
        std::printf("The zeph core did not start: no service manager.\n");
        return 1;
    }
    std::printf("zeph core %" PRId32 " started (%" PRId32
                " is the core's build number: plug-ins load only when built for it).\n\n",
                zeph::ZEPH_CORE_VER, zeph::ZEPH_CORE_VER);

    const std::filesystem::path folder = ProgramFolder();
    const std::vector<std::filesystem::path> files = PlugInFiles(folder);
    std::printf("%zu plug-ins in %s:\n", files.size(), folder.empty() ? "(unknown folder)" : folder.c_str());
    for (const std::filesystem::path& file : files) {
        // A plug-in that fails to load gets a line in the list and the loop goes on; it doesn't
        // change the exit code.
        if (XoPlugInLib* lib = zeph_LoadPlugIn(file.c_str())) {
            const int32_t count = lib->GetClassCount();
            std::printf("  %-24s %-10s %" PRId32 " class%s\n", file.filename().c_str(), lib->GetName().c_str(),
                        count, count == 1 ? "" : "es");
        } else {
            std::printf("  %-24s not loaded (the error log below says why)\n", file.filename().c_str());
        }
    }

    // A snapshot of the descriptor pointers, taken after the plug-ins loaded so that their classes
    // are in it. Sorting this copy leaves the registry's own numbering alone.
    std::vector<ClassDesc*> classes;
    for (int32_t i = 0; i < zeph_GetClassDescCount(); ++i)
        if (ClassDesc* cd = zeph_GetClassDescNo(i))
            classes.push_back(cd);
    std::sort(classes.begin(), classes.end(), ByName);

    // Every service interface (a class right below the services' base) gets
    // its default implementation started, as a host's first requests would.
    for (ClassDesc* cd : classes)
        if (cd->GetInheritedCD() == &XoManager::_CD)
            zeph_GetService(cd);

    std::printf("\n%zu classes registered:\n", classes.size());
    std::printf("  %-10s  %-28s %-28s %-6s %-8s %s\n", "class id", "class", "base", "build", "from", "description");
    // A class without a base shows "-", and one without a plug-in library counts as the core's
    // own.
    for (ClassDesc* cd : classes) {
        ClassDesc* base = cd->GetInheritedCD();
        XoPlugInLib* lib = cd->GetPlugInLib();
        std::printf("  0x%08" PRIX32 "  %-28s %-28s %-6" PRId32 " %-8s %s%s\n", cd->GetID(), cd->GetName().c_str(),
                    base ? base->GetName().c_str() : "-", cd->GetBuild(), lib ? lib->GetName().c_str() : "core",
                    cd->GetDesc().c_str(), cd->IsAbstract() ? " (abstract)" : "");
    }

    // Read after the zeph_GetService calls above, so services started by them are included; those
    // present but not started are left out.
    std::vector<XoManager*> running;
    for (int32_t i = 0; i < services->GetServiceCount(); ++i)
        if (XoManager* service = services->GetServiceNo(i); service && service->IsStarted())
            running.push_back(service);
    std::sort(running.begin(), running.end(), [](XoManager* a, XoManager* b) { return ByName(a->GetCD(), b->GetCD()); });
    std::printf("\n%zu services started:\n", running.size());
    for (XoManager* service : running)
        std::printf("  %-28s %s\n", service->GetCD()->GetName().c_str(), service->GetName());

    // The count is taken once, after loading and service start, so their records are shown.
    // Anything logged while the core stops is not.
    const int32_t records = zeph::zeph_GetErrorsCount();
    std::printf("\nThe error log holds %" PRId32 " records%s\n", records, records ? ":" : ".");
    for (int32_t i = 0; i < records; ++i)
        if (const errorstruct_t* record = zeph::zeph_GetErrorNo(i))
            std::printf("  %s\n", record->text);

    // The plug-ins' classes go with their libraries when the core stops:
    // only the core's own are counted afterwards.
    std::vector<ClassDesc*> core_classes;
    // This has to run before zeph_Deinit, as it still asks plug-in descriptors for their library.
    for (ClassDesc* cd : classes)
        if (!cd->GetPlugInLib())
            core_classes.push_back(cd);
    // From here on, use only core_classes: the pointers in classes, running and services must not
    // be followed any more.
    zeph_Deinit();

    // The core keeps its (stopped) service manager; nothing else may live on.
    std::vector<std::string> left;
    for (ClassDesc* cd : core_classes) {
        // The one DefServiceManager that may remain is subtracted: 1 instance gives 0 and passes,
        // 2 give 1 and are reported. With no instance the result is -1, hence the test for greater
        // than zero.
        const int32_t alive = cd->GetInstances() - (cd == &DefServiceManager::_CD ? 1 : 0);
        if (alive > 0)
            left.push_back(cd->GetName().c_str() + std::string(" (") + std::to_string(alive) + ")");
    }
    // Two separate conditions: no surplus instances, and no service manager to be found any more,
    // even though its object may still exist.
    if (!left.empty() || zeph::FindServiceManager()) {
        std::printf("\nThe zeph core stopped, but objects of %zu classes are still alive:\n", left.size());
        for (const std::string& name : left)
            std::printf("  %s\n", name.c_str());
        return 1;
    }
    std::printf("\nThe zeph core stopped cleanly: every service stopped, no object left.\n");
    return 0;
}
