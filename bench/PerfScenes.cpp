/*
 * Turns generated scene files into meshes the benchmarks can draw, and measures the age of the
 * process. A caller first makes sure the file exists, then parses it into a SceneFile, then builds
 * vertex data from its objects one by one. Parsing checks the file's size and index ranges before
 * it follows them, and mesh building relies on the array sizes that parsing produces. The
 * functions share no state beyond the scene folder.
 */
#include "bench/PerfScenes.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/render/XoVertexData.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zephTypes::Vector3;

namespace zeph_bench {

namespace {

float F32(const unsigned char* p) { return zephTypes::BitsFloat(zephTypes::GetU32LE(p)); }

} // namespace

std::string SceneDir() { return ZEPH_BENCH_DATA_DIR; }

// Only existence is tested: after a change to gen_scenes.py, files already there stay in use until
// they are deleted. The second test catches a path the script does not write.
bool EnsureScene(const std::string& path)
{
    if (std::filesystem::exists(path))
        return true;
    std::filesystem::create_directories(SceneDir());
    const std::string command = std::string("python3 \"") + ZEPH_PERF_DIR + "/gen_scenes.py\" \"" + SceneDir() +
                                "\" > /dev/null";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

// Objects are appended and a failure can leave some behind, so pass a fresh SceneFile and drop it
// when this returns false.
bool LoadScene(const std::string& path, SceneFile& scene)
{
    // One read: the first frame of a benchmark counts the loading too.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (length < 0)
        return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length))
        return false;
    if (bytes.size() < 48 || std::string(bytes.begin(), bytes.begin() + 4) != "SCNB")
        return false;
    // 64-bit counts keep the size sum below from wrapping. With 8 vertices, 36 indices and 1
    // object the file must have 48 + 256 + 144 + 8 = 456 bytes.
    const uint64_t vertices = zephTypes::GetU32LE(&bytes[8]);
    const uint64_t indices = zephTypes::GetU32LE(&bytes[12]);
    const uint64_t objects = zephTypes::GetU32LE(&bytes[16]);
    if (48 + vertices * 32 + indices * 4 + objects * 8 != bytes.size())
        return false;
    scene.min = Vector3(F32(&bytes[24]), F32(&bytes[28]), F32(&bytes[32]));
    scene.max = Vector3(F32(&bytes[36]), F32(&bytes[40]), F32(&bytes[44]));
    const unsigned char* vertex = &bytes[48];
    const unsigned char* index = vertex + vertices * 32;
    const unsigned char* object = index + indices * 4;
    for (uint64_t o = 0; o < objects; ++o) {
        const uint64_t first = zephTypes::GetU32LE(object + 8 * o);
        const uint64_t count = zephTypes::GetU32LE(object + 8 * o + 4);
        if (first + count > indices)
            return false;
        // The object's vertices are a run of the vertex list.
        uint64_t low = vertices, high = 0;
        for (uint64_t i = first; i < first + count; ++i) {
            const uint64_t v = zephTypes::GetU32LE(index + 4 * i);
            if (v >= vertices)
                return false;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // The empty object is ruled out first, as low and high mean nothing without an index. A
        // span of 65534, that is 65535 vertices, is the largest accepted, so local indices end at
        // 65534.
        if (count == 0 || high - low >= 65535)
            return false;
        SceneObject& out = scene.objects.emplace_back();
        out.positions.reserve(high - low + 1);
        out.normals.reserve(high - low + 1);
        out.uvs.reserve(2 * (high - low + 1));
        out.indices.reserve(count);
        // Starts inside out, so the first vertex sets both corners.
        out.min = Vector3(3.4e38f, 3.4e38f, 3.4e38f);
        out.max = -out.min;
        for (uint64_t v = low; v <= high; ++v) {
            const unsigned char* p = vertex + 32 * v;
            const Vector3 position(F32(p), F32(p + 4), F32(p + 8));
            out.positions.push_back(position);
            out.normals.emplace_back(F32(p + 12), F32(p + 16), F32(p + 20));
            out.uvs.push_back(F32(p + 24));
            out.uvs.push_back(F32(p + 28));
            for (int a = 0; a < 3; ++a) {
                out.min[a] = std::min(out.min[a], position[a]);
                out.max[a] = std::max(out.max[a], position[a]);
            }
        }
        // Rebases to the object's own vertices: with low = 24, file index 30 becomes 6.
        for (uint64_t i = first; i < first + count; ++i)
            out.indices.push_back(static_cast<uint16_t>(zephTypes::GetU32LE(index + 4 * i) - low));
    }
    return true;
}

double SecondsSinceStart()
{
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Field 22 counts from after the command name's closing parenthesis.
    const size_t close = text.rfind(')');
    std::istringstream fields(close == std::string::npos ? "" : text.substr(close + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            start_ticks = std::stoull(field);
    timespec now{};
    // The start time is counted in ticks since boot, suspended time included, and this clock
    // counts the same way. At 100 ticks a second, start 123456 and clock 1236.06 give 1.5 seconds.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9 - static_cast<double>(start_ticks) / ticks;
}

// The vertex count is set before the arrays are fetched and filled. The copies trust the object to
// hold one normal and two uv floats per position, as LoadScene ensures. To put the mesh back in
// place, move its entity to the box centre.
StrongPtr<XoVertexData> CentredMesh(const SceneObject& object, bool uvs)
{
    const zephTypes::Vector3 centre = (object.min + object.max) * 0.5f;
    const auto n = static_cast<int32_t>(object.positions.size());
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(n);
    zephTypes::Vector3* positions = data->GetVectors();
    for (int32_t v = 0; v < n; ++v)
        positions[v] = object.positions[static_cast<size_t>(v)] - centre;
    zephTypes::Vector3* normals = data->CreateNormals();
    std::copy(object.normals.begin(), object.normals.end(), normals);
    if (uvs) {
        float* set = data->CreateTextureSet(0, 2);
        std::copy(object.uvs.begin(), object.uvs.end(), set);
    }
    uint16_t* indices = data->CreateIndices(static_cast<int32_t>(object.indices.size()));
    std::copy(object.indices.begin(), object.indices.end(), indices);
    data->SetGeomType(VD_GEOM_TRIANGLES);
    return data;
}

} // namespace zeph_bench
