// Pieces shared by the HUD tests: a screen (a camera, a viewport and a
// recording render target of 800 x 600) that renders its drawables once
// and hands back what was drawn, and the number of update records the
// update service holds for an object.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/DViewport.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/testing/RecordingRenderTarget.h"

namespace hudtest {

struct Screen {
    explicit Screen(int32_t width = 800, int32_t height = 600);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // One render with the process as the viewport's only drawable (drawn
    // last); the blocks it drew.
    std::vector<RecordingRenderTarget::Draw> Render(XoProcess* drawable);
    void ClearDrawables();

    StrongPtr<XoGroup> world;
    XoCamera* camera;
    StrongPtr<RecordingRenderTarget> target;
    DViewport viewport;
};

// Callbacks and messages the update service holds for the object (each
// record enters the service in the object's aggregator list).
int32_t UpdateRecords(const XoAggregated* object);

} // namespace hudtest
