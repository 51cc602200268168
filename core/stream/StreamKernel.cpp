/*
 * Carries out the few kernel requests of the object streams through the class registry and the
 * plug-in service, answering failures with null, false or an empty name.
 */
#include "core/stream/StreamKernel.h"

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/XoStreamed.h"

namespace zeph::stream_kernel {

XoStreamed* CreateStreamed(uint32_t class_id)
{
    XoBasic* object = zeph_CreateClass(class_id);
    if (!object)
        return nullptr;
    XoStreamed* streamed = zeph_cast<XoStreamed>(object);
    // The new object has no other holder yet, so one that is not an XoStreamed must be deleted
    // here or it would leak.
    if (!streamed)
        object->Delete();
    return streamed;
}

bool IsSafePlugInName(const char* name) { return zeph::IsSafePlugInName(name); }

bool LoadPlugIn(const char* name)
{
    auto* plugins = zeph_cast<XoPlugInManager>(zeph_GetService(&XoPlugInManager::_CD));
    return plugins && plugins->LoadPlugInFromData(name) != nullptr;
}

zephTypes::String PlugInNameOf(ClassDesc* cd)
{
    XoPlugInLib* lib = cd ? cd->GetPlugInLib() : nullptr;
    return lib ? lib->GetName() : zephTypes::String();
}

} // namespace zeph::stream_kernel
