// The counted start and stop of the core, the service manager it creates on
// the first request, and the global service lookups.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/kernel/DefClassManager.h"
#include "core/kernel/DefEngineManager.h"
#include "core/kernel/DefServiceManager.h"
#include "core/kernel/OutOfMemory.h"
#include "core/kernel/ServicePtr.h"
#include "core/kernel/Zeph.h"
#include "core/object/SmartRegistry.h"
#include "core/types/SelfTest.h"
#include "platform/DebugOutput.h"

namespace {

std::atomic<int32_t> g_start_count{0};

// The running service manager (one reference), null until the first request.
StrongPtr<XoServiceManager> g_service_manager;

// The module-wide service caches. Never destroyed: caches of plug-ins may
// unregister themselves after the core's own statics are gone.
struct CacheRegistry {
    std::recursive_mutex lock;
    std::vector<zeph::ServicePtrBase*> caches;
};
CacheRegistry& Caches()
{
    static auto* registry = new CacheRegistry;
    return *registry;
}

// An engine loop running on another thread must end before the services
// go: its frames use them. From inside a frame there is nothing to wait for
// (the engine then keeps itself until its loop returns). False when a loop
// on another thread did not end within `wait_ms` (negative: no limit).
bool EndEngineLoop(int32_t wait_ms)
{
    auto* engine = zeph_cast<DefEngineManager>(zeph_FindService(&XoEngineManager::_CD));
    return !engine || engine->EndLoop(wait_ms) || engine->IsLoopThread();
}

// How long the exit waits for a loop on another thread to finish its frame.
constexpr int32_t kExitLoopWaitMs = 10000;

// At exit: a service manager still running is stopped with force, once,
// by whichever comes first of the core's static destruction and the exit
// handlers registered after plug-in loads.
std::atomic<bool> g_exit_stop_done{false};

void ExitStopOnce()
{
    if (g_exit_stop_done.exchange(true))
        return;
    // A loop that does not end keeps everything it uses: nothing is stopped
    // under it, and the process ends around it.
    if (!EndEngineLoop(kExitLoopWaitMs))
        return;
    zeph::ReleaseServiceCaches();
    if (g_service_manager && g_service_manager->IsStarted())
        g_service_manager->Stop(true);
    g_service_manager = nullptr;
    zeph::ReleaseServiceCaches();
}

struct ExitStop {
    ~ExitStop() { ExitStopOnce(); }
} g_exit_stop;

} // namespace

void zeph_Init()
{
    if (++g_start_count != 1)
        return;
    zephTypes::RunSelfTest();
    zeph::InstallOutOfMemoryHandler();
}

void zeph_Deinit()
{
    // An unmatched stop must not drive the count below zero.
    int32_t count = g_start_count.load();
    while (count > 0 && !g_start_count.compare_exchange_weak(count, count - 1)) {
    }
    if (count != 1)
        return;
    EndEngineLoop(-1);
    zeph::ReleaseServiceCaches();
    if (g_service_manager && g_service_manager->IsStarted())
        g_service_manager->Stop(false);
    // Services may have filled caches again while they stopped.
    zeph::ReleaseServiceCaches();
    zeph::RemoveOutOfMemoryHandler();
    malloc_trim(0);
}

void zeph_Settings(const char* path) { DSmartRegistry::SetDefaultKey(path); }

XoManager* zeph_GetService(ClassDesc* cd)
{
    XoServiceManager* sm = zeph::GetServiceManager();
    return sm ? sm->GetService(cd) : nullptr;
}

XoManager* zeph_GetService(uint32_t class_id)
{
    XoServiceManager* sm = zeph::GetServiceManager();
    return sm ? sm->GetService(class_id) : nullptr;
}

XoManager* zeph_GetServiceByName(const char* name)
{
    XoServiceManager* sm = zeph::GetServiceManager();
    return sm ? sm->GetService(name) : nullptr;
}

XoManager* zeph_FindService(ClassDesc* cd)
{
    XoServiceManager* sm = zeph::FindServiceManager();
    return sm ? sm->FindService(cd) : nullptr;
}

XoManager* zeph_FindService(uint32_t class_id)
{
    XoServiceManager* sm = zeph::FindServiceManager();
    return sm ? sm->FindService(class_id) : nullptr;
}

XoManager* zeph_FindServiceByName(const char* name)
{
    XoServiceManager* sm = zeph::FindServiceManager();
    return sm ? sm->FindService(name) : nullptr;
}

namespace zeph {

int32_t GetStartCount() { return g_start_count.load(); }

void RunExitStopBeforeCurrentStatics()
{
    // Exit handlers and static destructors run in the reverse order of their
    // registration, so this one runs before everything constructed so far.
    std::atexit(ExitStopOnce);
}

XoServiceManager* GetServiceManager()
{
    if (g_service_manager) {
        if (g_service_manager->IsStarted() || g_service_manager->Start())
            return g_service_manager;
        return nullptr;
    }
    // Made directly through its descriptor: the class manager does not exist
    // before the service manager does.
    auto* object = static_cast<XoBasic*>(DefServiceManager::_CD.Create());
    g_service_manager = zeph_cast<XoServiceManager>(object);
    if (!g_service_manager)
        return nullptr;
    if (!g_service_manager->Start())
        return nullptr;
    g_service_manager->SetClassManagerClass(&DefClassManager::_CD);
    return g_service_manager;
}

XoServiceManager* FindServiceManager()
{
    return g_service_manager && g_service_manager->IsStarted() ? g_service_manager.get() : nullptr;
}

XoManager* AcquireServiceFor(ClassDesc* cd, ServiceMode mode)
{
    if (mode == ServiceMode::Get) {
        XoServiceManager* sm = GetServiceManager();
        return sm ? sm->GetService(cd) : nullptr;
    }
    XoServiceManager* sm = FindServiceManager();
    return sm ? sm->FindService(cd) : nullptr;
}

void ReportAcquireFailure() { platform::DebugOutput("ServicePtr<>::Acquire()\n"); }

void RegisterServiceCache(ServicePtrBase* cache)
{
    CacheRegistry& r = Caches();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.caches.push_back(cache);
}

void UnregisterServiceCache(ServicePtrBase* cache)
{
    CacheRegistry& r = Caches();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    auto it = std::find(r.caches.begin(), r.caches.end(), cache);
    if (it != r.caches.end())
        r.caches.erase(it);
}

void ReleaseServiceCaches()
{
    CacheRegistry& r = Caches();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // By index: a release may delete a service whose module unregisters
    // caches of its own.
    for (size_t i = 0; i < r.caches.size(); ++i)
        r.caches[i]->Release();
}

} // namespace zeph
