/*
 * Prepares a repeatable picking test: one sphere mesh, a camera looking at it and 500 rays through
 * random pixels. The camera is worked out in the file's right-handed coordinates in double
 * precision, and z is mirrored only when a position, normal or direction is stored. A new quantity
 * with a z part must be mirrored the same way, or the rays and the sphere no longer match.
 */
#include "bench/S3Picks.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "bench/PerfScenes.h"

namespace zeph_bench {

using zephTypes::Vector3;

Vector3 Mirrored(const Vector3& v) { return Vector3(v.x, v.y, -v.z); }

// On failure picks is left untouched; on success the ray and point lists are refilled, not
// extended.
bool LoadS3Picks(S3Picks& picks, std::string& error)
{
    const std::string path = SceneDir() + "/s3_sphere.scnb";
    SceneFile file;
    if (!EnsureScene(path) || !LoadScene(path, file) || file.objects.size() != 1) {
        error = "benchmark scene S3 cannot be generated or read";
        return false;
    }
    const SceneObject& object = file.objects[0];
    const auto n = static_cast<int32_t>(object.positions.size());
    picks.sphere = new XoVertexData;
    picks.sphere->SetVertexCount(n);
    Vector3* positions = picks.sphere->GetVectors();
    Vector3* normals = picks.sphere->CreateNormals();
    for (int32_t v = 0; v < n; ++v) {
        positions[v] = Mirrored(object.positions[v]);
        normals[v] = Mirrored(object.normals[v]);
    }
    std::copy(object.indices.begin(), object.indices.end(),
              picks.sphere->CreateIndices(static_cast<int32_t>(object.indices.size())));
    picks.sphere->SetGeomType(VD_GEOM_TRIANGLES);
    picks.triangles = static_cast<int32_t>(object.indices.size() / 3);

    const double pi = 3.141592653589793;
    const Vector3 centre = (file.min + file.max) * 0.5f;
    // Half the box diagonal, not the sphere's radius: a unit sphere gives r = 1.732, d = 4.752 and
    // a far distance of 6.614.
    const double r = ((file.max - file.min) * 0.5f).Length();
    const double d = r / std::sin(22.5 * pi / 180.0) * 1.05;
    picks.far_distance = static_cast<float>((d + r) * 1.02);
    const double up_angle = 30.0 * pi / 180.0;
    const double eye[3] = {centre.x, centre.y + d * std::sin(up_angle), centre.z + d * std::cos(up_angle)};
    double forward[3] = {centre.x - eye[0], centre.y - eye[1], centre.z - eye[2]};
    const auto normalise = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
    };
    normalise(forward);
    // Right-handed, Y up: right = forward x up, up' = right x forward.
    double right[3] = {-forward[2], 0.0, forward[0]};
    // Its length is cos 30 degrees = 0.866 before this. up needs no such step, being the product
    // of two perpendicular unit vectors.
    normalise(right);
    const double up[3] = {right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
                          right[0] * forward[1] - right[1] * forward[0]};
    const double tan_v = std::tan(22.5 * pi / 180.0);
    const double tan_h = tan_v * 4.0 / 3.0;
    picks.eye = Mirrored(Vector3(static_cast<float>(eye[0]), static_cast<float>(eye[1]), static_cast<float>(eye[2])));
    picks.forward = Mirrored(
        Vector3(static_cast<float>(forward[0]), static_cast<float>(forward[1]), static_cast<float>(forward[2])));
    // The 4:3 ratio applies to tangents, not angles: 45 degrees vertical gives about 57.8
    // horizontal, not 60.
    picks.fov = static_cast<float>(2.0 * std::atan(tan_h) * 180.0 / pi);
    // With a fixed seed the engine's sequence is the same everywhere. Drawing px before py is part
    // of it; swapping them changes the picks.
    std::mt19937 random(20240601u);
    picks.rays.clear();
    picks.points.clear();
    for (int i = 0; i < 500; ++i) {
        const double px = static_cast<double>(random() % 800u) + 0.5;
        const double py = static_cast<double>(random() % 600u) + 0.5;
        const double x = (px / 400.0 - 1.0) * tan_h;
        // Pixel rows count downwards: py = 0.5 gives 0.998 of tan_v, the top edge.
        const double y = (1.0 - py / 300.0) * tan_v;
        double dir[3];
        for (int k = 0; k < 3; ++k)
            dir[k] = forward[k] + right[k] * x + up[k] * y;
        normalise(dir);
        picks.rays.emplace_back(
            picks.eye,
            Mirrored(Vector3(static_cast<float>(dir[0]), static_cast<float>(dir[1]), static_cast<float>(dir[2]))));
        // Same index as the ray; x and y are unaffected by the mirroring.
        picks.points.emplace_back(static_cast<float>(px / 400.0 - 1.0), static_cast<float>(1.0 - py / 300.0));
    }
    return true;
}

} // namespace zeph_bench
