// Entry and exit of the toolkit core: the counted start and stop a host calls
// around its use of the toolkit, the global service lookups and the path of
// the settings file.
#pragma once

#include <cstdint>

#include "core/object/Export.h"

class ClassDesc;
class XoManager;
class XoServiceManager;

ZEPH_C_EXPORT void zeph_Init();
ZEPH_C_EXPORT void zeph_Deinit();

// Get: makes sure the service manager runs, then gets (or creates and
// starts) the service. Find: only a service that exists, and only while the
// service manager runs; never creates anything. Null when there is none.
ZEPH_EXPORT XoManager* zeph_GetService(ClassDesc* cd);
ZEPH_EXPORT XoManager* zeph_GetService(uint32_t class_id);
ZEPH_C_EXPORT XoManager* zeph_GetServiceByName(const char* name);
ZEPH_EXPORT XoManager* zeph_FindService(ClassDesc* cd);
ZEPH_EXPORT XoManager* zeph_FindService(uint32_t class_id);
ZEPH_C_EXPORT XoManager* zeph_FindServiceByName(const char* name);

// The settings file for persistent properties (first 255 characters; null
// empties it).
ZEPH_C_EXPORT void zeph_Settings(const char* path);

namespace zeph {
// The current start count (for tests and diagnostics).
ZEPH_EXPORT int32_t GetStartCount();

// Makes sure the service manager exists and is started; null on failure.
ZEPH_EXPORT XoServiceManager* GetServiceManager();
// The service manager when it exists and is started, else null.
ZEPH_EXPORT XoServiceManager* FindServiceManager();

// Makes the exit-time stop of the core run before the static objects that
// exist so far are destroyed. The plug-in manager calls it after each load:
// a plug-in's statics (its library object) are destroyed at exit before
// those of the core, and the core's stop still needs them.
void RunExitStopBeforeCurrentStatics();
} // namespace zeph
