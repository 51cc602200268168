// A graph of 1000 objects written to and read back from memory: a root with
// 999 children, each child linked to the child before it, so that the
// stream resolves parent and link references both ways.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/AllocationCount.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"
#include "core/stream/MemoryStream.h"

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

StrongPtr<BenchNode> MakeGraph()
{
    if (zeph_FindClassDesc(BenchNode::_ID) != &BenchNode::_CD)
        zeph_RegisterClass(&BenchNode::_CD);
    StrongPtr<BenchNode> root = new BenchNode;
    BenchNode* previous = nullptr;
    for (int32_t i = 1; i < kObjects; ++i) {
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
// stack and the table), not one per object. The lookup of ids is linear:
// this is where a large scene costs.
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

} // namespace
