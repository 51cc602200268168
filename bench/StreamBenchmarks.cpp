// Object streams: a graph of linked objects written to and read back from
// memory (a root whose children each link to the child before, so that the
// stream resolves parent and link references both ways), at sizes from a
// thousand to a million objects; and a large vertex data object written into
// memory and into a file.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/AllocationCount.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"
#include "core/render/XoVertexData.h"
#include "core/stream/FileStream.h"
#include "core/stream/MemoryStream.h"
#include "core/testing/TempDir.h"

using zeph_bench::AllocationProbe;

ZEPH_CLASS_DESC(BenchNode)

class BenchNode : public XoStreamed {
    ZEPH_DECLARE_CLASS(BenchNode)

    static constexpr uint32_t kValueChunk = _ID;
    static constexpr uint32_t kParentChunk = _ID + 1;

    bool WriteToStream(XoStream* stream, uint32_t flags) override
    {
        XoStreamed::WriteToStream(stream, flags);
        if ((flags & ZEPH_LOD_REFERENCED) && link)
            stream->WriteObject(link);
        if (flags & ZEPH_LOD_OWN_DATA) {
            stream->StartChunk(kValueChunk, "Bench value");
            stream->WriteInt(value);
            stream->WriteVector(position);
            stream->WriteReference(link);
            stream->EndChunk();
            if (parent) {
                stream->StartChunk(kParentChunk, "Bench parent");
                stream->WriteReference(parent);
                stream->EndChunk();
            }
        }
        if (flags & ZEPH_LOD_CHILDREN)
            for (int32_t i = 0; i < children.Count(); ++i)
                stream->WriteObject(children[i]);
        return true;
    }

    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override
    {
        switch (chunk_id) {
        case kValueChunk:
            value = stream->ReadInt();
            position = stream->ReadVector();
            link = zeph_cast<BenchNode>(stream->ReadReference());
            return true;
        case kParentChunk:
            if (auto* p = zeph_cast<BenchNode>(stream->ReadReference())) {
                parent = p;
                p->children.Add(this);
            }
            return true;
        default:
            return XoStreamed::ProcessChunk(stream, chunk_id);
        }
    }

    int32_t value = 0;
    zephTypes::Vector3 position{0, 0, 0};
    StrongPtr<BenchNode> link; // always an earlier sibling: no cycles
    ArrayStrong<BenchNode> children{64};
    BenchNode* parent = nullptr;
};
ZEPH_IMPLEMENT_CLASS(BenchNode, XoStreamed, "Benchmark graph node", "zeph Bench")

namespace {

constexpr int32_t kObjects = 1000;

StrongPtr<BenchNode> MakeGraph(int32_t objects = kObjects)
{
    if (zeph_FindClassDesc(BenchNode::_ID) != &BenchNode::_CD)
        zeph_RegisterClass(&BenchNode::_CD);
    StrongPtr<BenchNode> root = new BenchNode;
    root->children.Grow(objects);
    BenchNode* previous = nullptr;
    for (int32_t i = 1; i < objects; ++i) {
        auto* child = new BenchNode;
        child->value = i;
        child->position = zephTypes::Vector3(float(i), float(i % 7), -float(i));
        child->link = previous;
        child->parent = root;
        root->children.Add(child);
        previous = child;
    }
    return root;
}

// The graph written into memory of exactly its size.
std::vector<uint8_t> WriteGraph(BenchNode* root)
{
    MemoryStream measure;
    measure.CreateDummyStream();
    measure.WriteObject(root);
    measure.CloseStream();
    std::vector<uint8_t> bytes(static_cast<size_t>(measure.GetCurrentPosition()));
    MemoryStream out;
    out.CreateStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!out.WriteObject(root) || !out.CloseStream())
        bytes.clear();
    return bytes;
}

// Target: the stream-id table grows in steps of 2048 slots, so that it holds
// the 1000 objects after one allocation, and every typed value is one
// WriteBlock on the memory sink. allocs/write should be a handful (the chunk
// stack, the table and the doublings of its object-to-id index), not one per
// object.
void BM_StreamWriteGraph(benchmark::State& state)
{
    StrongPtr<BenchNode> root = MakeGraph();
    std::vector<uint8_t> bytes = WriteGraph(root);
    if (bytes.empty()) {
        state.SkipWithError("the graph cannot be written");
        return;
    }

    AllocationProbe allocations(state);
    for (auto _ : state) {
        MemoryStream out;
        out.CreateStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        out.WriteObject(root);
        out.CloseStream();
        benchmark::DoNotOptimize(bytes.data());
    }
    allocations.Report("allocs/write");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_StreamWriteGraph)->Unit(benchmark::kMicrosecond);

// Reading creates every object by class id, resolves the references and,
// when the stream goes, releases the graph again (part of each iteration).
void BM_StreamReadGraph(benchmark::State& state)
{
    std::vector<uint8_t> bytes = WriteGraph(MakeGraph());
    {
        MemoryStream check;
        if (bytes.empty() || !check.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) ||
            check.GetObjectCount() != kObjects) {
            state.SkipWithError("the graph does not read back");
            return;
        }
    }

    for (auto _ : state) {
        MemoryStream in;
        benchmark::DoNotOptimize(in.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_StreamReadGraph)->Unit(benchmark::kMicrosecond);

// Large tables that grow by doubling get fresh pages from the system on
// every iteration when the heap hands big blocks back at once; in a virtual
// machine the first touch of each page then costs more than the stream's
// own work. While one of these lives, freed memory stays in the heap, so
// that the figures compare the stream's work per object across sizes.
class SteadyHeap {
public:
    SteadyHeap()
    {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    ~SteadyHeap()
    {
        // The library's defaults.
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    }
    SteadyHeap(const SteadyHeap&) = delete;
    SteadyHeap& operator=(const SteadyHeap&) = delete;
};

// Time per object (shown in seconds with a prefix: 150n is 150 ns).
benchmark::Counter TimePerObject(const benchmark::State& state, int32_t objects)
{
    return benchmark::Counter(static_cast<double>(state.iterations()) * objects,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Target: writing costs the same time per object whatever the size of the
// graph (time/object flat from 10k to 1M objects: the object-to-id lookup is
// an index, not a search of the table), and writing 100k linked objects
// takes at most twice as long as reading them (BM_StreamReadLinked/100000).
void BM_StreamWriteLinked(benchmark::State& state)
{
    const SteadyHeap heap;
    const auto objects = static_cast<int32_t>(state.range(0));
    StrongPtr<BenchNode> root = MakeGraph(objects);
    std::vector<uint8_t> bytes = WriteGraph(root);
    if (bytes.empty()) {
        state.SkipWithError("the graph cannot be written");
        return;
    }
    for (auto _ : state) {
        MemoryStream out;
        out.CreateStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        out.WriteObject(root);
        out.CloseStream();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * objects);
    state.counters["time/object"] = TimePerObject(state, objects);
}
BENCHMARK(BM_StreamWriteLinked)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StreamReadLinked(benchmark::State& state)
{
    const SteadyHeap heap;
    const auto objects = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> bytes = WriteGraph(MakeGraph(objects));
    if (bytes.empty()) {
        state.SkipWithError("the graph cannot be written");
        return;
    }
    for (auto _ : state) {
        MemoryStream in;
        benchmark::DoNotOptimize(in.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    state.SetItemsProcessed(state.iterations() * objects);
    state.counters["time/object"] = TimePerObject(state, objects);
}
BENCHMARK(BM_StreamReadLinked)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// 200k vertices with normals, colours, one set of texture coordinates and
// indices: about 12 MB, written value by value as the class does.
StrongPtr<XoVertexData> MakeVertexData()
{
    constexpr int32_t kVertices = 200000;
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetGeomType(VD_GEOM_TRIANGLES);
    data->SetVertexCount(kVertices);
    zephTypes::Vector3* vectors = data->GetVectors();
    zephTypes::Vector3* normals = data->CreateNormals();
    zephTypes::DColorA* colors = data->CreateColors();
    float* coords = data->CreateTextureSet(0, 2);
    uint16_t* indices = data->CreateIndices(kVertices);
    if (!vectors || !normals || !colors || !coords || !indices)
        return nullptr;
    for (int32_t i = 0; i < kVertices; ++i) {
        const float f = static_cast<float>(i);
        vectors[i] = zephTypes::Vector3(f, -f, 0.5f * f);
        normals[i] = zephTypes::Vector3(0.0f, 1.0f, 0.0f);
        colors[i] = zephTypes::DColorA(0.25f, 0.5f, 0.75f, 1.0f);
        coords[2 * i] = f / kVertices;
        coords[2 * i + 1] = 1.0f - f / kVertices;
        indices[i] = static_cast<uint16_t>(i % 65536);
    }
    return data;
}

// Target: into a file at no less than half the speed of into memory
// (bytes_per_second of the two): the file stream collects what is written
// and puts it out in large writes. The rates are taken from the process's
// own time (system calls included); the wall time of the file writing also
// holds the disk's write-back, which varies with the machine.
void BM_StreamVertexDataToMemory(benchmark::State& state)
{
    StrongPtr<XoVertexData> data = MakeVertexData();
    if (!data) {
        state.SkipWithError("no vertex data");
        return;
    }
    MemoryStream measure;
    measure.CreateDummyStream();
    measure.WriteObject(data);
    measure.CloseStream();
    std::vector<uint8_t> bytes(static_cast<size_t>(measure.GetCurrentPosition()));
    for (auto _ : state) {
        MemoryStream out;
        out.CreateStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        out.WriteObject(data);
        if (!out.CloseStream())
            state.SkipWithError("the vertex data does not fit");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_StreamVertexDataToMemory)->Unit(benchmark::kMillisecond);

void BM_StreamVertexDataToFile(benchmark::State& state)
{
    StrongPtr<XoVertexData> data = MakeVertexData();
    const zeph::testing::TempDir dir("zeph-bench-file");
    if (!data || dir.path().empty()) {
        state.SkipWithError("no vertex data or no folder");
        return;
    }
    const std::string path = dir / "vertices.tre";
    XoStreamed* list[] = {data.get()};
    int64_t size = 0;
    for (auto _ : state) {
        FileStream out;
        if (!out.Write(path.c_str(), list, 1))
            state.SkipWithError("the file cannot be written");
        state.PauseTiming();
        std::error_code ignored;
        size = static_cast<int64_t>(std::filesystem::file_size(path, ignored));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_StreamVertexDataToFile)->Unit(benchmark::kMillisecond);

} // namespace
