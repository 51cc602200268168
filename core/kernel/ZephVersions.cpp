/*
 * Forwards version checks and record lookups to the version manager through one cached pointer.
 */
#include "core/kernel/ZephVersions.h"

#include "core/kernel/ServicePtr.h"

namespace {
ServicePtr<XoVersionManager> g_versions{zeph::kCoreCache};
// Handed out by reference from zeph_GetVersionInfoNo, so it needs static storage; a local record
// would be gone before the caller reads it.
const VersionInfo_t kNoRecord{};
} // namespace

// Without a version manager nothing passes (after the debugger line).

bool zeph_CheckVersionInfo(const VersionInfo_t& info)
{
    XoVersionManager* vm = g_versions;
    return vm && vm->CheckVersionInfo(info);
}

bool zeph_CheckVersionInfos(const VersionInfo_t* infos, int32_t count)
{
    XoVersionManager* vm = g_versions;
    return vm && vm->CheckVersionInfos(infos, count);
}

const VersionInfo_t& zeph_GetVersionInfoNo(int32_t index)
{
    XoVersionManager* vm = g_versions;
    return vm ? vm->GetVersionInfoNo(index) : kNoRecord;
}
