// The picking benchmark's conditions, shared by the scene benchmarks
// (DTreePicker alone) and the framework's (a user's picks): benchmark scene
// S3 (an 81,920-triangle sphere) as one vertex data, and 500 rays from the
// orbit's eye at a = 0 through uniformly random pixels of an 800 x 600 view
// with a vertical field of view of 45 degrees. The generator's coordinates
// are right-handed; mirrored in z they are the system's left-handed ones
// (and its triangles face the same way).
#pragma once

#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoVertexData.h"
#include "core/types/Line3.h"
#include "core/types/Vector3.h"

namespace zeph_bench {

struct S3Picks {
    StrongPtr<XoVertexData> sphere;
    int32_t triangles = 0;
    // From the eye, unit directions.
    std::vector<zephTypes::Line3> rays;
    // The centre of each ray's pixel in normalised screen coordinates (x
    // right, y up, -1 to 1), as a user's pick takes it.
    std::vector<std::pair<float, float>> points;
    zephTypes::Vector3 eye{0, 0, 0};
    zephTypes::Vector3 forward{0, 0, 1};
    // Horizontal field of view in degrees (the camera's, on a 4:3 view).
    float fov = 0.0f;
    // Hits beyond it do not count.
    float far_distance = 0.0f;
};

zephTypes::Vector3 Mirrored(const zephTypes::Vector3& v);
// Generates S3 when needed; false with the reason in `error`.
bool LoadS3Picks(S3Picks& picks, std::string& error);

} // namespace zeph_bench
