#include "core/kernel/XoApplication.h"
#include "core/kernel/ServicePtr.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephApplication.h"
#include "core/kernel/ZephEngine.h"

ZEPH_IMPLEMENT_CLASS(DefaultApplication, XoApplication, "Default Application", "zeph")

// The default application is the engine's frame loop.
int32_t DefaultApplication::Main(int32_t, char**)
{
    zeph_Loop();
    return 0;
}

void DefaultApplication::Quit(int32_t) { zeph_StopLoop(); }

namespace {
// The current application: the one zeph_Main ran, or the one zeph_Quit found.
StrongPtr<XoApplication> g_application;

// zeph_Deinit lets go of it with the other caches.
struct ApplicationCache final : zeph::ServicePtrBase {
    ApplicationCache() { zeph::RegisterServiceCache(this); }
    ~ApplicationCache() { zeph::UnregisterServiceCache(this); }
    void Release() override { g_application = nullptr; }
} g_application_cache;
} // namespace

int32_t zeph_Main(const char* service_name, int32_t argc, char** argv)
{
    g_application = zeph_cast<XoApplication>(zeph_GetServiceByName(service_name));
    if (!g_application)
        return -1;
    return g_application->Main(argc, argv);
}

void zeph_Quit(int32_t code)
{
    if (!g_application)
        g_application = zeph_cast<XoApplication>(zeph_FindService(&XoApplication::_CD));
    if (!g_application)
        return;
    StrongPtr<XoApplication> app = g_application;
    g_application = nullptr;
    app->Quit(code);
}
