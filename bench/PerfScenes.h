// The shared benchmark scenes (../shared/perf): generated into the build
// folder on first use and read from their .scnb files, one object at a time
// with its own vertices (16-bit indices) and box. Used by the scene and the
// OpenGL device benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/types/Vector3.h"

class XoVertexData;

namespace zeph_bench {

// One object of a .scnb file: its triangles and their box.
struct SceneObject {
    std::vector<zephTypes::Vector3> positions;
    std::vector<zephTypes::Vector3> normals;
    std::vector<float> uvs;
    std::vector<uint16_t> indices;
    zephTypes::Vector3 min{0, 0, 0}, max{0, 0, 0};
};

struct SceneFile {
    zephTypes::Vector3 min{0, 0, 0}, max{0, 0, 0};
    std::vector<SceneObject> objects;
};

// Where the generated scenes go.
std::string SceneDir();
// Generates the benchmark scenes when the file is not there yet.
bool EnsureScene(const std::string& path);
// Reads the layout written by the generator: header, interleaved vertices
// (position, normal, uv), triangle indices, objects (first index, count).
bool LoadScene(const std::string& path, SceneFile& scene);
// The object's mesh about the centre of its box: its positions less the
// centre, its normals, its 16-bit triangle indices, and its texture
// coordinates when `uvs` is set.
StrongPtr<XoVertexData> CentredMesh(const SceneObject& object, bool uvs);

// Seconds since the process started (its start time in /proc/self/stat,
// against the boot-time clock): the first-frame figure counts from there.
double SecondsSinceStart();

} // namespace zeph_bench
