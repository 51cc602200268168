// libFuzzer target for the object-stream readers: every input is read as an
// object file (through the file stream, with and without a target, and
// through a file stream that can only move forward, as a pipe) and from
// memory. Built and run by scripts/fuzz-streams.sh; the replay test in
// fuzz/tests runs it over the stream fixtures.
//
// Each input starts from the same state: whatever a file registers with a
// service (a console front end, a device, a render state) is unregistered
// again once the input is read, and the debug output goes nowhere.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/stream/FileStream.h"
#include "core/stream/MemoryStream.h"
#include "core/testing/TempDir.h"
#include "platform/DebugOutput.h"

// A node with a value, a text, a link, a transform and children that find
// their parent through a reference: the kinds of payload real classes read.
// It answers to the class id of the tests' node, so the test fixtures seed
// the corpus with objects it reads.
ZEPH_CLASS_DESC(FuzzNode)
class FuzzNode : public XoStreamed {
    ZEPH_DECLARE_CLASS_ID(FuzzNode, zeph::ClassId("StreamTestNode"))

    bool ProcessChunk(XoStream* stream, uint32_t id) override
    {
        switch (id - _ID) {
        case 0:
            value = stream->ReadInt();
            text = stream->ReadString();
            return true;
        case 1:
            link = zeph_cast<FuzzNode>(stream->ReadReference());
            if (link.get() == this)
                link = nullptr;
            return true;
        case 2:
            stream->ReadInt();
            return true;
        case 3:
            if (FuzzNode* p = zeph_cast<FuzzNode>(stream->ReadReference()))
                if (p != this && p->children.Count() < 64)
                    p->children.Add(this);
            return true;
        case 4:
            stream->ReadTransform(transform);
            return true;
        case 5:
            stream->ReadVector();
            stream->ReadQuat();
            stream->ReadMatrix();
            stream->ReadDouble();
            stream->ReadFloat();
            stream->ReadByte();
            return true;
        default:
            return XoStreamed::ProcessChunk(stream, id);
        }
    }

    int32_t value = 0;
    zephTypes::DynString text;
    StrongPtr<FuzzNode> link;
    ArrayStrong<FuzzNode> children{4};
    zephTypes::DTransform transform;
};
ZEPH_IMPLEMENT_CLASS(FuzzNode, XoStreamed, "Fuzz node", "zeph fuzz")

namespace {

// The objects a reading creates, held weakly so that the reading's own
// lifetimes stay as they are. (Objects of included files are created by a
// stream of their own and are not seen here.)
SafeArray<XoAggregated>& Created()
{
    static SafeArray<XoAggregated> created;
    return created;
}

template <class Base>
class Watched : public Base {
public:
    XoStreamed* ProcessObjectChunkHeader() override
    {
        XoStreamed* object = Base::ProcessObjectChunkHeader();
        if (auto* aggregated = zeph_cast<XoAggregated>(object))
            Created().Add(aggregated);
        return object;
    }
};

// A file stream that cannot go back, as a pipe: skipping forward works,
// returning does not.
class ForwardOnly : public Watched<FileStream> {
public:
    bool SeekBy(int64_t distance) override { return distance >= 0 && FileStream::SeekBy(distance); }
};

// Unregisters what the input's objects registered with their services.
void UndoRegistrations()
{
    ArrayStrong<XoAggregated> registered{16};
    SafeArray<XoAggregated>& created = Created();
    for (int32_t i = 0; i < created.Count(); ++i)
        if (XoAggregated* object = created[i]; object && object->IsRegistered())
            registered.Add(object);
    created.SetCount(0);
    for (int32_t i = 0; i < registered.Count(); ++i)
        registered[i]->UnregisterWithService();
}

// Links and parents can make cycles; they are cut before the objects go.
void Cut(ZEPH_Stream& s)
{
    for (int32_t i = 0; i < s.GetObjectCount(); ++i) {
        if (auto* n = zeph_cast<FuzzNode>(s.GetObjectNo(i))) {
            n->link = nullptr;
            n->children.RemoveAll();
        }
    }
}

// The input's file, in a folder made on first use and removed with it at
// the exit; empty when the folder could not be made.
const std::string& InputFile()
{
    static const zeph::testing::TempDir folder("zeph-fuzz");
    static const std::string path = folder.path().empty() ? std::string() : folder / "input.tre";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zeph::platform::SetDebugSink([](const char*) {});
    zeph_Init();
    zeph_RegisterClass(&FuzzNode::_CD);
    zeph_RegisterClass(&FileStream::_CD);
    if (InputFile().empty())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    FILE* f = std::fopen(InputFile().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    {
        Watched<FileStream> in;
        in.Read(InputFile().c_str());
        Cut(in);
    }
    {
        StrongPtr<FuzzNode> target = new FuzzNode;
        Watched<FileStream> in;
        in.ReadSendDataTo(InputFile().c_str(), target);
        Cut(in);
        target->link = nullptr;
        target->children.RemoveAll();
    }
    {
        ForwardOnly in;
        in.Read(InputFile().c_str());
        Cut(in);
    }
    if (size > 0) {
        Watched<MemoryStream> in;
        in.Read(data, static_cast<uint32_t>(size));
        Cut(in);
    }
    UndoRegistrations();
    return 0;
}
