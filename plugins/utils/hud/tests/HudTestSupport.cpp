/*
 * Renders one drawable at a time into a recording target and returns the draws, and counts an
 * object's update records. The constructor connects target, camera and viewport; each render then
 * replaces the drawable and the recorded calls.
 */
#include "plugins/utils/hud/tests/HudTestSupport.h"

#include "core/kernel/Zeph.h"
#include "core/kernel/XoUpdateManager.h"
#include "plugins/utils/tests/UtilsTestSupport.h"

// The core and the plug-in's classes for the HUD tests.
[[maybe_unused]] static const bool registered = utilstest::AddEnvironment();

namespace hudtest {

Screen::Screen(int32_t width, int32_t height)
    : world(new XoGroup("world")), camera(new XoCamera("camera", world)), target(new RecordingRenderTarget)
{
    target->SetSurfaceSize(width, height);
    target->Open();
    viewport.SetDevice(target);
    viewport.SetCamera(camera);
    world->UpdateTreeWorldSpace();
}

Screen::~Screen()
{
    // Detaches everything while the camera and the target still exist.
    ClearDrawables();
    viewport.SetCamera(nullptr);
    viewport.SetDevice(nullptr);
}

void Screen::ClearDrawables()
{
    // Removing the first entry shifts the rest, so the index stays 0.
    while (viewport.GetDrawableCount() > 0)
        viewport.RemoveDrawable(viewport.GetDrawableNo(0));
}

std::vector<RecordingRenderTarget::Draw> Screen::Render(XoProcess* drawable)
{
    ClearDrawables();
    viewport.AddDrawable(drawable, XoProcess::PASS_LAST);
    // Drops earlier calls, so Draws holds this render alone.
    target->ClearCalls();
    viewport.Render();
    return target->Draws();
}

int32_t UpdateRecords(const XoAggregated* object)
{
    XoAggregated* service = zeph_FindService(&XoUpdateManager::_CD);
    int32_t n = 0;
    for (int32_t i = 0; i < object->GetAggregatorCount(); ++i)
        n += object->GetAggregatorNo(i) == service;
    return n;
}

} // namespace hudtest
