// The user's picking state (held by HxUser, used by HxUserPick.cpp): the
// viewports tested before the spectator's own, the 2D pick zones in the
// order they were registered, and the pick under the mouse, kept until the
// next frame so that every caller of a frame shares one walk of the tree.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoEntity.h"
#include "core/types/Array.h"
#include "core/types/Vector3.h"

class DViewport;
class Hx2DPickZone;

struct HxUserPickState {
    // Not owned; empty unless a caller fills it.
    zephTypes::ArrayPtr<DViewport> viewports{4};
    // Linked both ways with the user, not counted.
    zephTypes::ArrayPtr<Hx2DPickZone> zones{4};

    // The pick under the mouse of this frame, valid while `cached`.
    bool cached = false;
    SafePtr<XoEntity> entity;
    // In the picked entity's own coordinates.
    zephTypes::Vector3 point{0.0f, 0.0f, 0.0f};
    SafePtr<XoRenderState> state;
    SafePtr<XoVertexData> data;
    int32_t triangle[3] = {0, 0, 0};
    // In world coordinates.
    zephTypes::Vector3 normal{0.0f, 0.0f, 0.0f};
};
