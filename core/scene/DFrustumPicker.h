// DFrustumPicker: collects the geometry of a scene subtree that lies inside a
// frustum, typically that of a rectangle dragged over the view (rubber-band
// selection). It walks the tree itself, accepts or rejects whole subtrees by
// their bounding volumes and tests the vertices of the geometry left over
// against the frustum's planes (edges and faces are not tested: a triangle
// with all its vertices outside counts as outside).
#pragma once

#include <cstdint>

#include "core/object/Export.h"
#include "core/types/Array.h"
#include "core/types/DFrustum.h"
#include "core/types/Vector3.h"

class XoCamera;
class XoEntity;
class XoGeometry;
class XoVertexData;
namespace zephTypes {
class DTransform;
}

class ZEPH_EXPORT DFrustumPicker {
public:
    DFrustumPicker() = default;
    // The options and the found objects (not counted).
    DFrustumPicker(const DFrustumPicker& other);
    DFrustumPicker& operator=(const DFrustumPicker& other);
    ~DFrustumPicker() = default;

    // The geometry inside the part of the camera's view between the two
    // corners (in any order; in units of the tangent of half the field of
    // view, so -1 to 1 spans the view).
    int32_t Pick(XoCamera* camera, float x0, float y0, float x1, float y1, XoEntity* root);
    // The geometry inside a world-space frustum.
    int32_t Pick(const zephTypes::DFrustum& frustum, XoEntity* root);
    int32_t GetObjectCount() const { return found_.Count(); }
    // Null outside the list.
    XoGeometry* GetObjectNo(int32_t i) const { return found_.GetNo(i); }

    // The vertices placed by the transform against the frustum: 2 all
    // inside, 1 none (in strict mode: the first one outside), 3 some, 0 for
    // no vertices.
    static zephTypes::intersect_t CheckVertexDataAgainstFrustum(const XoVertexData* data,
                                                                const zephTypes::DTransform& transform,
                                                                const zephTypes::DFrustum& frustum, bool strict);
    // Each vertex data of the geometry in its world place: 2 when all lie
    // wholly inside, 1 when none does, 3 otherwise; 0 without vertex data.
    static zephTypes::intersect_t CheckGeometryAgainstFrustum(const XoGeometry* geometry,
                                                              const zephTypes::DFrustum& frustum, bool strict);

    bool includeHidden = false;
    // Only geometry that lies wholly inside; vertex tests stop at the first
    // vertex outside.
    bool whollyInsideOnly = false;
    // Geometry decided by its bounding volume alone.
    bool boundingVolumesOnly = false;
    bool allLevelsOfDetail = false;
    bool updateWorldSpace = false;

private:
    void _SearchTree(const zephTypes::DFrustum& frustum, XoEntity* entity);
    // A subtree wholly inside: its geometry without further tests.
    void Collect(XoEntity* entity);
    // Whether the walks pass the entity by (hidden, or never picked).
    bool Skipped(const XoEntity* entity) const;
    // The level drawn last of a level-of-detail group that stands for its
    // levels; the entity itself otherwise.
    XoEntity* Level(XoEntity* entity, bool& replaced) const;

    zephTypes::ArrayPtr<XoGeometry> found_{16};
};
