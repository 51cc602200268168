#include "framework/testing/Harness.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/testing/RecordingSoundDevice.h"
#include "core/testing/TestTimer.h"
#include "framework/testing/TestApplication.h"

namespace hxtest {
namespace {

Harness* g_current = nullptr;

// The folder of libzephCore.so, where the plug-ins are.
std::filesystem::path CoreFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&zeph_LoadPlugIn), &info) || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

} // namespace

Harness::Harness(HarnessOptions options) : options_(std::move(options)) {}

Harness::~Harness() { Stop(); }

Harness* Harness::Current() { return g_current; }

bool Harness::Start(std::string& error)
{
    if (started_)
        return true;
    if (options_.gl && !getenv("DISPLAY")) {
        error = "no X display: run under plugins/opengl/tests/with-xvfb.sh";
        return false;
    }
    folder_.emplace("hxtest");
    if (folder_->path().empty()) {
        error = "cannot make a temporary folder";
        return false;
    }
    const std::filesystem::path& folder = folder_->path();
    // The user's configuration folder (start scripts, the user's script
    // folder) is the session's own, so that nothing of the machine's user
    // runs.
    if (!options_.user_config)
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    const std::string settings = (folder / "zeph.ini").string();
    std::ofstream(settings) << "[XoHighResTimer]\nEnabled=0\n[XoOpenGLRenderer]\nWidth=800\nHeight=600\n";
    zeph_Settings(settings.c_str());
    zeph_Init();
    started_ = true;
    g_current = this;
    zeph_GetService(&XoErrorManager::_CD);
    if (auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD)))
        front_ends->AddFrontEnd(new zeph::testing::LogCapture(log_));

    TestTimer::Register();
    TestTimer::ResetClock(0);
    RecordingSoundDevice::Register();
    if (!options_.gl)
        RecordingRenderTarget::Register();
    HxTestApplication::Register();

    std::vector<const char*> plugins = {"HxCore", "zephUtils", "zephIO"};
    if (options_.gl)
        plugins.push_back("RT_GL");
    for (const char* name : plugins) {
        if (!zeph_LoadPlugIn(name)) {
            error = std::string(name) + " did not load from the folder of libzephCore.so";
            return false;
        }
        // Kept mapped when the core lets go of it, so that the leak check at
        // exit still knows the libraries (fontconfig, Mesa) whose
        // allocations live for the process.
        dlopen((CoreFolder() / (std::string(name) + ".plug")).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return true;
}

void Harness::Stop()
{
    if (!started_)
        return;
    zeph_Deinit();
    zeph_Settings(nullptr);
    folder_.reset();
    started_ = false;
    if (g_current == this)
        g_current = nullptr;
}

} // namespace hxtest
