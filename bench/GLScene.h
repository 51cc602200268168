// The benchmark scenes as the OpenGL benchmarks draw them: one geometry
// entity per object of the .scnb file under one group, lit by one
// directional light, S1 textured with its BMP; and the orbit of the
// benchmark conditions (../shared/perf) that a camera follows around it.
// Used by gl_benchmarks and snap_benchmarks.
#pragma once

#include <string>

#include "bench/PerfScenes.h"
#include "core/object/StrongPtr.h"
#include "core/types/Vector3.h"

class XoCamera;
class XoGroup;

namespace zeph_bench {

// The scene in the toolkit's left-handed space: z is mirrored, which the
// device's own mirror undoes, so that GL sees the scene as other viewers do.
inline zephTypes::Vector3 Mirror(const zephTypes::Vector3& v) { return zephTypes::Vector3(v.x, v.y, -v.z); }

// The file's objects under a group named "scene", with the texture file
// when one is given. `device_defaults`: the texture as the device makes it
// by default (compressed, mip-mapped); otherwise uncompressed and without
// mip-maps, as the plain GLX program uploads it.
StrongPtr<XoGroup> BuildScene(const SceneFile& file, const std::string& texture_file, bool device_defaults);

// The orbit: vertical field of view 45 degrees at 4:3, distance
// r / sin(22.5 degrees) * 1.05 from the box centre, 30 degrees above it,
// one turn in 300 frames.
struct Orbit {
    zephTypes::Vector3 centre{0, 0, 0};
    float distance = 1.0f;

    // Centre and distance for the file's box; the camera's field of view
    // and near and far distances.
    void Fit(const SceneFile& file, XoCamera* camera);
    // The camera's place in the frame'th frame.
    void Place(XoCamera* camera, int frame) const;
};

} // namespace zeph_bench
