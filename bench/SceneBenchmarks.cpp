// Scene benchmarks over the shared benchmark scenes, generated into the build
// folder on first use:
// - the process pass over S2 (10,000 boxes, one entity with its own vertex
//   data each) rendered by a viewport onto the recording render target with
//   its log switched off, the camera orbiting the scene as the benchmark
//   conditions prescribe;
// - ray picks through DTreePicker into S3 (an 81,920-triangle sphere held by
//   one geometry entity), 500 rays from the orbit's first eye through random
//   pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/AllocationCount.h"
#include "bench/PerfScenes.h"
#include "core/kernel/XoDevice.h"
#include "core/object/StrongPtr.h"
#include "core/render/DViewport.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoVisual.h"
#include "core/testing/RecordingRenderTarget.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zeph_bench::AllocationProbe;
using zeph_bench::EnsureScene;
using zeph_bench::LoadScene;
using zeph_bench::SceneDir;
using zeph_bench::SceneFile;
using zeph_bench::SceneObject;
using zephTypes::Vector3;

namespace {

// A mesh leaf as geometry draws it: its vertex data with the pass's state.
class BenchMesh : public XoVisual {
public:
    BenchMesh(XoGroup* parent, XoVertexData* data, const Vector3& size) : XoVisual(nullptr), data_(data)
    {
        UseBoundingVolume(new XoBox(size), KIND_VISUAL);
        SetParent(parent);
    }
    void Render(RenderInfo_t& ri, XoMaterial*) override
    {
        if (ri.context && ri.context->target)
            ri.context->target->DrawVertexData(data_, ri, ri.renderState);
    }

private:
    StrongPtr<XoVertexData> data_;
};

// One entity per object, placed at the centre of its box with its vertices
// around it; `rows` puts every 100 objects under a group of their own.
StrongPtr<XoGroup> BuildScene(const SceneFile& file, bool rows)
{
    StrongPtr<XoGroup> root = new XoGroup("S2");
    XoGroup* row = root;
    for (size_t o = 0; o < file.objects.size(); ++o) {
        const SceneObject& object = file.objects[o];
        if (rows && o % 100 == 0)
            row = new XoGroup(nullptr, root);
        const Vector3 centre = (object.min + object.max) * 0.5f;
        const auto n = static_cast<int32_t>(object.positions.size());
        StrongPtr<XoVertexData> data = new XoVertexData;
        data->SetVertexCount(n);
        Vector3* positions = data->GetVectors();
        for (int32_t v = 0; v < n; ++v)
            positions[v] = object.positions[v] - centre;
        Vector3* normals = data->CreateNormals();
        std::copy(object.normals.begin(), object.normals.end(), normals);
        float* uvs = data->CreateTextureSet(0, 2);
        std::copy(object.uvs.begin(), object.uvs.end(), uvs);
        uint16_t* indices = data->CreateIndices(static_cast<int32_t>(object.indices.size()));
        std::copy(object.indices.begin(), object.indices.end(), indices);
        data->SetGeomType(VD_GEOM_TRIANGLES);
        auto* mesh = new BenchMesh(row, data, object.max - object.min);
        mesh->MoveTo(centre);
    }
    if (rows)
        for (int32_t i = 0; i < root->GetChildCount(); ++i)
            static_cast<XoGroup*>(root->GetChildNo(i))->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    root->UpdateTreeWorldSpace();
    return root;
}

// The orbit of the benchmark conditions: vertical field of view 45 degrees
// at 4:3, distance r / sin(22.5 degrees) * 1.05 from the box centre, 30
// degrees above it, one turn in 300 frames.
struct Orbit {
    Vector3 centre;
    float distance = 1.0f;
    void Place(XoCamera* camera, int frame) const
    {
        const double a = 2.0 * 3.141592653589793 * (frame % 300) / 300.0;
        const double up = 30.0 * 3.141592653589793 / 180.0;
        const Vector3 eye = centre + Vector3(static_cast<float>(std::cos(up) * std::sin(a)),
                                             static_cast<float>(std::sin(up)),
                                             static_cast<float>(std::cos(up) * std::cos(a))) *
                                         distance;
        camera->MoveTo(eye);
        camera->SetDirection(centre - eye);
    }
};

// Target: no allocation in the steady state; allocs/frame must be 0.
void BM_ProcessPassS2(benchmark::State& state)
{
    const std::string path = SceneDir() + "/s2_boxes.scnb";
    SceneFile file;
    if (!EnsureScene(path) || !LoadScene(path, file) || file.objects.empty()) {
        state.SkipWithError("benchmark scene S2 cannot be generated or read");
        return;
    }
    StrongPtr<XoGroup> scene = BuildScene(file, state.range(0) != 0);
    auto* camera = new XoCamera("camera", scene);
    const Vector3 half = (file.max - file.min) * 0.5f;
    const float r = half.Length();
    Orbit orbit;
    orbit.centre = (file.min + file.max) * 0.5f;
    orbit.distance = static_cast<float>(r / std::sin(22.5 * 3.141592653589793 / 180.0) * 1.05);
    const double vertical = 45.0 * 3.141592653589793 / 180.0;
    camera->SetFOV(static_cast<float>(2.0 * std::atan(std::tan(vertical / 2.0) * 4.0 / 3.0) * 180.0 / 3.141592653589793));
    camera->SetFarDist((orbit.distance + r) * 1.02f);
    camera->SetNearDist(std::max(orbit.distance - 1.02f * r, 0.01f * orbit.distance));

    StrongPtr<RecordingRenderTarget> target = new RecordingRenderTarget;
    target->SetSurfaceSize(800, 600);
    target->SetNullLog(true);
    DViewport viewport;
    viewport.SetDevice(target);
    viewport.SetCamera(camera);

    int frame = 0;
    // The first turn makes every world cache and corner cache once.
    for (; frame < 300; ++frame) {
        orbit.Place(camera, frame);
        viewport.Render();
        target->Present();
    }
    const int64_t draws = target->GetDrawCount();
    AllocationProbe allocations(state);
    for (auto _ : state) {
        orbit.Place(camera, frame++);
        viewport.Render();
        target->Present();
    }
    allocations.Report("allocs/frame");
    state.counters["draws/frame"] =
        benchmark::Counter(static_cast<double>(target->GetDrawCount() - draws), benchmark::Counter::kAvgIterations);
    state.counters["entities"] = static_cast<double>(file.objects.size());
    if (!target->ProtocolErrors().empty())
        state.SkipWithError(target->ProtocolErrors().front().c_str());
}
BENCHMARK(BM_ProcessPassS2)->ArgName("rows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- picking ----------------------------------------------------------------------

// The file's coordinates are right-handed; mirrored in z they are the
// system's left-handed ones (and its triangles face the same way).
Vector3 Mirrored(const Vector3& v) { return Vector3(v.x, v.y, -v.z); }

// 500 rays of the benchmark conditions: from the orbit's eye at a = 0
// through uniformly random pixels of an 800 x 600 view with a vertical field
// of view of 45 degrees, unit directions, in the mirrored space.
std::vector<zephTypes::Line3> PickRays(const SceneFile& file, float& far_distance)
{
    const double pi = 3.141592653589793;
    const Vector3 centre = (file.min + file.max) * 0.5f;
    const double r = ((file.max - file.min) * 0.5f).Length();
    const double d = r / std::sin(22.5 * pi / 180.0) * 1.05;
    far_distance = static_cast<float>((d + r) * 1.02);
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
    normalise(right);
    const double up[3] = {right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] - right[0] * forward[2],
                          right[0] * forward[1] - right[1] * forward[0]};
    const double tan_v = std::tan(22.5 * pi / 180.0);
    const double tan_h = tan_v * 4.0 / 3.0;
    std::mt19937 random(20240601u);
    std::vector<zephTypes::Line3> rays;
    for (int i = 0; i < 500; ++i) {
        const double px = static_cast<double>(random() % 800u) + 0.5;
        const double py = static_cast<double>(random() % 600u) + 0.5;
        const double x = (px / 400.0 - 1.0) * tan_h;
        const double y = (1.0 - py / 300.0) * tan_v;
        double dir[3];
        for (int k = 0; k < 3; ++k)
            dir[k] = forward[k] + right[k] * x + up[k] * y;
        normalise(dir);
        rays.emplace_back(Mirrored(Vector3(static_cast<float>(eye[0]), static_cast<float>(eye[1]),
                                           static_cast<float>(eye[2]))),
                          Mirrored(Vector3(static_cast<float>(dir[0]), static_cast<float>(dir[1]),
                                           static_cast<float>(dir[2]))));
    }
    return rays;
}

// Goal: the 500 picks in under 100 ms. Counters: hits and the sum of the
// nearest distances (world units), to check runs against each other.
void BM_PickS3(benchmark::State& state)
{
    const std::string path = SceneDir() + "/s3_sphere.scnb";
    SceneFile file;
    if (!EnsureScene(path) || !LoadScene(path, file) || file.objects.size() != 1) {
        state.SkipWithError("benchmark scene S3 cannot be generated or read");
        return;
    }
    const SceneObject& object = file.objects[0];
    const auto n = static_cast<int32_t>(object.positions.size());
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetVertexCount(n);
    Vector3* positions = data->GetVectors();
    Vector3* normals = data->CreateNormals();
    for (int32_t v = 0; v < n; ++v) {
        positions[v] = Mirrored(object.positions[v]);
        normals[v] = Mirrored(object.normals[v]);
    }
    std::copy(object.indices.begin(), object.indices.end(),
              data->CreateIndices(static_cast<int32_t>(object.indices.size())));
    data->SetGeomType(VD_GEOM_TRIANGLES);

    StrongPtr<XoGroup> scene = new XoGroup("S3");
    auto* sphere = new XoGeometry("sphere");
    sphere->Add(data);
    sphere->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    sphere->SetParent(scene);
    scene->UpdateTreeWorldSpace();

    float far_distance = 0.0f;
    const std::vector<zephTypes::Line3> rays = PickRays(file, far_distance);
    int hits = 0;
    double sum = 0.0;
    for (auto _ : state) {
        hits = 0;
        sum = 0.0;
        for (const zephTypes::Line3& ray : rays) {
            DTreePicker picker;
            float t = 0.0f;
            if (picker.Pick(ray, scene, &t) && t <= far_distance) {
                ++hits;
                sum += t;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["hits"] = hits;
    state.counters["distance sum"] = sum;
    state.counters["triangles"] = static_cast<double>(object.indices.size() / 3);
}
BENCHMARK(BM_PickS3)->Unit(benchmark::kMillisecond);

} // namespace
