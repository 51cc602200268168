// Starts the toolkit core, lists the classes it registers (each with its
// bases, as the class manager enters them) and stops it again.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "core/kernel/CoreClasses.h"
#include "core/kernel/Zeph.h"

namespace {

void Collect(ClassDesc* cd, std::vector<ClassDesc*>& out)
{
    if (!cd)
        return;
    for (ClassDesc* seen : out)
        if (seen->GetID() == cd->GetID())
            return;
    Collect(cd->GetInheritedCD(), out);
    out.push_back(cd);
}

} // namespace

int main()
{
    zeph_Init();
    std::vector<ClassDesc*> classes;
    const zeph::CoreClassList list = zeph::GetCoreClasses();
    for (int32_t i = 0; i < list.count; ++i)
        Collect(list.classes[i], classes);

    std::printf("%-10s  %-24s %-24s %-6s %s\n", "class id", "class", "base", "build", "description");
    for (ClassDesc* cd : classes) {
        ClassDesc* base = cd->GetInheritedCD();
        std::printf("0x%08" PRIX32 "  %-24s %-24s %-6" PRId32 " %s%s\n", cd->GetID(), cd->GetName().c_str(),
                    base ? base->GetName().c_str() : "-", cd->GetBuild(), cd->GetDesc().c_str(),
                    cd->IsAbstract() ? " (abstract)" : "");
    }
    std::printf("%zu classes registered\n", classes.size());
    zeph_Deinit();
    return 0;
}
