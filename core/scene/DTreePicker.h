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
#include "core/types/Vector3.h"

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

    // The ray against the triangles of vertex data: 3 when a triangle is hit
    // at a distance above the incoming t (a strict lower bound; callers pass
    // 0), with t set to the nearest such distance and `triangle` (when given)
    // to its vertex indices; 1 when none is, with t set to kFar; 1 and t
    // untouched without positions; 0 and t untouched for points and lines.
    // With a transform the ray is carried into the data's local space first,
    // keeping distances in units of the caller's direction.
    static zephTypes::intersect_t CheckWithRay(const XoVertexData* data, const zephTypes::Line3& ray, float& t,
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
