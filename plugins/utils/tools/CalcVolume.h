// CalcVolume: the volume enclosed by triangle meshes. The vertex-data form
// sums the signed volumes of the triangles as they are; the other forms
// first weld coincident corners and close every hole of a mesh with a cap,
// so that an open model (a box without its lid, a terrain) still gives the
// volume under its surface. Triangles whose normals point inward give a
// positive volume.
#pragma once

#include "plugins/utils/ZephUtils.h"

class XoEntity;
class XoGeometry;
class XoGroup;
class XoVertexData;

// The mesh volume of one vertex data of triangle lists; 0 for any other.
ZEPHUTILS_EXPORT float CalcVolume(XoVertexData* data);
// The closed volumes of the geometry's vertex data, summed.
ZEPHUTILS_EXPORT float CalcVolume(XoGeometry* geometry);
// The closed volumes of every geometry of the subtree, in child order.
ZEPHUTILS_EXPORT float CalcVolume(XoGroup* group);
// The group rule for a group, the geometry rule for a geometry, else 0.
ZEPHUTILS_EXPORT float CalcVolume(XoEntity* entity);

namespace zephutils {

// The closed volume of one vertex data (triangle lists with indices; 0 for
// any other).
ZEPHUTILS_EXPORT float CalcClosedVolume(const XoVertexData* data);

} // namespace zephutils
