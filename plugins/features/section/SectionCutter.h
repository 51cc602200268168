// The section cutter: where a plane cuts the visible geometry of a scene
// graph, as line geometry. Every source geometry that the plane crosses gives
// one new XoGeometry of line segments (world coordinates, named like its
// source) under a target group. The top viewer's section outline is made this
// way, with the planes of the current view frustum as an optional clip. A
// pure function of the scene state; 3D thread only.
//
// Planes are zephTypes::Plane3: a point p lies on the positive side (inside)
// when d - n.p >= 0, points on the plane included.
#pragma once

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/types/DFrustum.h"
#include "core/types/Plane3.h"
#include "core/types/Vector3.h"
#include "plugins/features/HxFeatures.h"

class XoEntity;
class XoGeometry;
class XoGroup;

namespace hxfeatures {

// Walks the entity's subtree and puts the section of every cut geometry
// under `target`. Hidden subtrees, billboard groups and (with `clip`)
// subtrees whose bounding volume lies outside the clip planes are skipped;
// of a level-of-detail group only the first (finest) child is walked; an
// on-demand group is loaded for the walk and, when it was loaded for it,
// unloaded again afterwards. Nothing happens without a target.
HXFEATURES_EXPORT void SectionWalk(XoEntity* entity, const zephTypes::Plane3& plane, XoGroup* target,
                                   const zephTypes::DFrustum* clip);

// The segments where the plane cuts the triangles, quads and triangle strips
// of the geometry, in world coordinates, as line vertex data (two vertices a
// segment); null when no segment results. A primitive that names a vertex
// the block does not have is skipped.
HXFEATURES_EXPORT StrongPtr<XoVertexData> CutGeometry(XoGeometry* geometry, const zephTypes::Plane3& plane,
                                                      const zephTypes::DFrustum* clip);

// Clips the segment a-b to the enabled planes of `clip`, in their order:
// false when it lies outside one of them, else true with the end points that
// were outside moved onto the planes.
HXFEATURES_EXPORT bool ClipSegment(zephTypes::Vector3& a, zephTypes::Vector3& b, const zephTypes::DFrustum& clip);

} // namespace hxfeatures
