#include "core/kernel/ZephServiceFunctions.h"

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoServiceInterfaces.h"

namespace {
ServicePtr<XoPropertyPageManager> g_property_pages{zeph::kCoreCache};
ServicePtr<XoMemoryManager> g_memory{zeph::kCoreCache};
} // namespace

bool zeph_ShowPropertyPage(XoBasic* object, bool show)
{
    return g_property_pages.Acquire() ? g_property_pages.Peek()->ShowPropertyPage(object, show) : false;
}

// Without a memory service these write the failed acquisition to the
// debugger output; nothing is allocated or freed.
void* zeph_Alloc(uint32_t size)
{
    XoMemoryManager* memory = g_memory;
    return memory ? memory->Alloc(size) : nullptr;
}

void zeph_Free(void* block)
{
    if (XoMemoryManager* memory = g_memory)
        memory->Free(block);
}
