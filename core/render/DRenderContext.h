// The records of the render protocol. A viewport fills one DRenderContext
// before each render and hands it to the engine's render pass, which passes
// it on to the render target's BeginRender, FlushRender and EndRender. While
// the pass walks the scene, RenderInfo_t is the part of the per-node process
// record that drawing code sees; DrawVertexData takes it with each block.
#pragma once

#include <cstdint>

#include "core/types/Array.h"
#include "core/types/Color.h"
#include "core/types/DFrustum.h"

class DViewport;
class XoCamera;
class XoEntity;
class XoEnvironment;
class XoLight;
class XoProcess;
class XoRenderState;
class XoRenderTarget;
class XoSoundDevice;
namespace zephTypes {
class DTransform;
}

// One render of one viewport. Copying copies every field, the planes and the
// light list (the pointers, not the lights).
class DRenderContext {
public:
    // The scene to render: the camera's root group, or the tree processor
    // that stands in for its tree; null without a camera.
    XoProcess* root = nullptr;
    // The viewport that renders: rectangles, transforms, background.
    DViewport* viewport = nullptr;
    // World-space view frustum of the camera (six planes, mask 0x3F).
    zephTypes::DFrustum frustum;
    XoCamera* camera = nullptr;
    // The target that draws this context.
    XoRenderTarget* target = nullptr;
    // Zeroed before each render; nothing reads them.
    uint32_t counters[4] = {0, 0, 0, 0};
    // Fog and ambient that apply at the camera; null without a camera.
    XoEnvironment* environment = nullptr;
    // Filled by the lights pass (every light that is not ambient), emptied
    // again when the render ends. No references held.
    zephTypes::ArrayPtr<XoLight> lights{16};
    // Sum of the ambient lights' colours.
    zephTypes::DColor ambient{0.0f, 0.0f, 0.0f};
};

// The drawing part of the process record of one pass. Nodes change it on the
// way down and restore what their parents rely on.
struct RenderInfo_t {
    // Bit 31 of the plane mask: the node was tested and lies in the frustum.
    static constexpr uint32_t kAllPlanes = 0x3FFFFFFF;
    static constexpr uint32_t kInside = 0x80000000;

    // The context of the pass; null in a sound pass.
    DRenderContext* context = nullptr;
    // Frustum planes still to test, one bit per plane.
    uint32_t planeMask = kAllPlanes;
    // The pass's accumulated render state; null in a sound pass.
    XoRenderState* renderState = nullptr;
    // Where the current node is drawn: its world transform, or the billboard
    // transform that replaces it.
    const zephTypes::DTransform* world = nullptr;
    // The listening entity and the device of a sound pass.
    XoEntity* listener = nullptr;
    XoSoundDevice* soundDevice = nullptr;
    // Set only while a group draws a leaf from its record of the leaf
    // (DKeptChildren): the leaf's slot and the record's serial. The same
    // slot and serial as in an earlier frame vouch that the world transform,
    // the vertex data and the leaf's own render state are what they were
    // then, so a target may reuse what it queued for them. -1: no record.
    int32_t keptSlot = -1;
    uint32_t keptSerial = 0;
};
