// Starts the toolkit core and its services, tells what it registered and
// started, stops it again and checks that nothing of it is left running.
// Exit code 0 when the core started and stopped cleanly, 1 otherwise.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "core/kernel/DefServiceManager.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/ClassDesc.h"

namespace {

bool ByName(const ClassDesc* a, const ClassDesc* b) { return a->GetName() < b->GetName(); }

} // namespace

int main()
{
    zeph_Init();
    XoServiceManager* services = zeph::GetServiceManager();
    if (!services) {
        std::printf("The zeph core did not start: no service manager.\n");
        return 1;
    }
    std::printf("zeph core %" PRId32 " started.\n\n", zeph::ZEPH_CORE_VER);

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

    std::printf("%zu classes registered:\n", classes.size());
    std::printf("  %-10s  %-28s %-28s %-6s %s\n", "class id", "class", "base", "build", "description");
    for (ClassDesc* cd : classes) {
        ClassDesc* base = cd->GetInheritedCD();
        std::printf("  0x%08" PRIX32 "  %-28s %-28s %-6" PRId32 " %s%s\n", cd->GetID(), cd->GetName().c_str(),
                    base ? base->GetName().c_str() : "-", cd->GetBuild(), cd->GetDesc().c_str(),
                    cd->IsAbstract() ? " (abstract)" : "");
    }

    std::vector<XoManager*> running;
    for (int32_t i = 0; i < services->GetServiceCount(); ++i)
        if (XoManager* service = services->GetServiceNo(i); service && service->IsStarted())
            running.push_back(service);
    std::sort(running.begin(), running.end(), [](XoManager* a, XoManager* b) { return ByName(a->GetCD(), b->GetCD()); });
    std::printf("\n%zu services started:\n", running.size());
    for (XoManager* service : running)
        std::printf("  %-28s %s\n", service->GetCD()->GetName().c_str(), service->GetName());

    zeph_Deinit();

    // The core keeps its (stopped) service manager; nothing else may live on.
    std::vector<std::string> left;
    for (ClassDesc* cd : classes) {
        const int32_t alive = cd->GetInstances() - (cd == &DefServiceManager::_CD ? 1 : 0);
        if (alive > 0)
            left.push_back(cd->GetName().c_str() + std::string(" (") + std::to_string(alive) + ")");
    }
    if (!left.empty() || zeph::FindServiceManager()) {
        std::printf("\nThe zeph core stopped, but objects of %zu classes are still alive:\n", left.size());
        for (const std::string& name : left)
            std::printf("  %s\n", name.c_str());
        return 1;
    }
    std::printf("\nThe zeph core stopped cleanly: every service stopped, no object left.\n");
    return 0;
}
