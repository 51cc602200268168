// DTreePicker: the ray-pick query over a scene subtree, a small record that
// carries the query options down the chain of virtual XoEntity::CheckWithRay
// calls and collects the nearest accepted hit. Distances are ray parameters
// in units of the ray's direction. Culling is the process-wide single-sided
// switch that double-sided subtrees clear while they are tested.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/types/Line3.h"

class XoEntity;
namespace zephTypes {
class DTransform;
}

class ZEPH_EXPORT DTreePicker {
public:
    static constexpr float kFar = 3.4028235e38f;

    DTreePicker() = default;
    DTreePicker(const DTreePicker& other) = default;
    DTreePicker& operator=(const DTreePicker& other) = default;

    // The entity under the ray (null for none); `distance` receives the
    // best distance (kFar when nothing was hit).
    XoEntity* Pick(const zephTypes::Line3& ray, XoEntity* root, float* distance = nullptr);
    // Whether a hit at t is accepted (0 <= t <= best distance, never NaN);
    // an accepted hit of an entity becomes the pick. Mesh nodes record their
    // vertex data, render state and triangle themselves.
    bool SetPick(XoEntity* entity, float t);

    // The ray against the triangles of the vertex data (carried into its
    // local space by `transform` when given): 3 when a triangle is hit
    // farther than the incoming t, t then the nearest such distance (in units
    // of the ray's Dir) and `triangle` (when given) its indices; 1 for a miss
    // or no positions; 0 for data without triangles (points, lines), t left.
    static int32_t CheckWithRay(const XoVertexData* data, const zephTypes::Line3& ray, float& t,
                                const zephTypes::DTransform* transform, int32_t* triangle);

    // Triangles are hit from one side only while this is set.
    static bool Culling;

    bool includeHidden = false;
    bool testBoundingVolumes = true;
    bool stopAtFirstHit = false;
    bool updateWorldSpace = true;
    bool allLevelsOfDetail = false;
    SafePtr<XoVertexData> pickedVertexData;
    SafePtr<XoRenderState> pickedRenderState;
    int32_t pickedTriangle[3] = {0, 0, 0};
    XoEntity* pickedEntity = nullptr;
    float bestDistance = kFar;
};
