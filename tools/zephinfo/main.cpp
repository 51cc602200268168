// Starts the toolkit core, lists the classes its class manager registered
// and stops it again.
#include <cinttypes>
#include <cstdio>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/ClassDesc.h"

int main()
{
    zeph_Init();
    const int32_t count = zeph_GetClassDescCount();
    std::printf("%-10s  %-28s %-28s %-6s %s\n", "class id", "class", "base", "build", "description");
    for (int32_t i = 0; i < count; ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        if (!cd)
            continue;
        ClassDesc* base = cd->GetInheritedCD();
        std::printf("0x%08" PRIX32 "  %-28s %-28s %-6" PRId32 " %s%s\n", cd->GetID(), cd->GetName().c_str(),
                    base ? base->GetName().c_str() : "-", cd->GetBuild(), cd->GetDesc().c_str(),
                    cd->IsAbstract() ? " (abstract)" : "");
    }
    std::printf("%" PRId32 " classes registered\n", count);
    zeph_Deinit();
    return 0;
}
