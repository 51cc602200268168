/*
 * Support code for the stream tests, covering both ends of a round trip. Node classes write
 * themselves as chunks and rebuild themselves from them, and two of them deliberately read a
 * different amount than they wrote. A global test environment registers the classes and installs a
 * front end that records messages and opened files in one shared log. Helpers write an object
 * through three kinds of stream for comparison, move whole files to and from memory, and assemble
 * streams byte by byte, so a reader can be tested without the writer.
 */
#include "StreamTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/stream/DefFileManager.h"
#include "core/stream/FileStream.h"
#include "core/stream/XMLStream.h"

ZEPH_IMPLEMENT_CLASS(StreamTestNode, XoStreamed, "Stream test node", "zeph tests")
ZEPH_IMPLEMENT_CLASS(StreamShortReader, StreamTestNode, "Reads 4 bytes too few", "zeph tests")
ZEPH_IMPLEMENT_CLASS(StreamLongReader, StreamTestNode, "Reads 4 bytes too many", "zeph tests")
ZEPH_IMPLEMENT_CLASS(StreamUnregistered, StreamTestNode, "Never registered", "zeph tests")

StreamTestNode* StreamTestNode::canonical = nullptr;

// The flags select independent parts: the linked object, this node's own chunks, and the children.
// The link chunk is written even when link is null, while the parent and transform chunks appear
// only when there is something to store.
bool StreamTestNode::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoStreamed::WriteToStream(stream, flags);
    // The linked object goes out in full here, and the link chunk below holds only a reference to
    // it. Without the referenced flag, the reference is written but the object is not.
    if ((flags & ZEPH_LOD_REFERENCED) && link)
        stream->WriteObject(link);
    if (flags & ZEPH_LOD_OWN_DATA) {
        if (!stream->StartChunk(kValueChunk, "Test Value"))
            return false;
        stream->WriteInt(value);
        stream->WriteString(text.get());
        stream->EndChunk();
        stream->StartChunk(kLinkChunk, "Test Link");
        stream->WriteReference(link);
        stream->EndChunk();
        if (parent) {
            stream->StartChunk(kParentChunk, "Test Parent");
            stream->WriteReference(parent);
            stream->EndChunk();
        }
        if (has_transform) {
            stream->StartChunk(kTransformChunk, "Test Transform");
            stream->WriteTransform(transform, 0);
            stream->EndChunk();
        }
    }
    if (flags & ZEPH_LOD_CHILDREN) {
        // Chunks of its own only with its own data: the flat layout's
        // sub-object pass writes objects alone.
        if (flags & ZEPH_LOD_OWN_DATA) {
            stream->StartChunk(kChildCountChunk, "Test Children");
            stream->WriteInt(children.Count());
            stream->EndChunk();
        }
        for (int32_t i = 0; i < children.Count(); ++i)
            stream->WriteObject(children[i]);
    }
    return true;
}

bool StreamTestNode::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kValueChunk:
        value = stream->ReadInt();
        text = stream->ReadString();
        // While canonical is set, a node read with the same text has its references redirected to
        // canonical. The identity test keeps canonical from being replaced by itself.
        if (canonical && canonical != this && text == canonical->text)
            stream->ReplaceReferences(this, canonical);
        return true;
    case kLinkChunk:
        link = zeph_cast<StreamTestNode>(stream->ReadReference());
        return true;
    case kChildCountChunk:
        // The count is read only to consume it. Children attach themselves through their parent
        // chunks, so for a parent with two children the 2 is dropped here and the list grows by
        // one as each child is processed.
        stream->ReadInt();
        return true;
    case kParentChunk:
        if (StreamTestNode* p = zeph_cast<StreamTestNode>(stream->ReadReference())) {
            parent = p;
            p->children.Add(this);
        }
        return true;
    case kTransformChunk:
        has_transform = true;
        stream->ReadTransform(transform);
        return true;
    default:
        return XoStreamed::ProcessChunk(stream, chunk_id);
    }
}

StreamTestNode* StreamTestNode::AddChild(int32_t child_value)
{
    // Both directions must be set: parent makes the child write its parent chunk, and the children
    // list drives the count and the nested objects.
    auto* child = new StreamTestNode;
    child->value = child_value;
    child->parent = this;
    children.Add(child);
    return child;
}

// The odd chunk precedes the base class chunks, so a stream that fails to realign after it would
// misread the value and link that follow.
bool StreamShortReader::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (flags & ZEPH_LOD_OWN_DATA) {
        stream->StartChunk(_ID, "Short reader");
        stream->WriteInt(1);
        stream->WriteInt(2);
        stream->EndChunk();
    }
    return StreamTestNode::WriteToStream(stream, flags);
}

bool StreamShortReader::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return StreamTestNode::ProcessChunk(stream, chunk_id);
    // Consumes the first of the two integers written, leaving 4 of the 8 payload bytes unread.
    stream->ReadInt();
    return true;
}

bool StreamLongReader::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (flags & ZEPH_LOD_OWN_DATA) {
        stream->StartChunk(_ID, "Long reader");
        stream->WriteInt(1);
        stream->EndChunk();
    }
    return StreamTestNode::WriteToStream(stream, flags);
}

bool StreamLongReader::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return StreamTestNode::ProcessChunk(stream, chunk_id);
    stream->ReadInt();
    // The chunk holds a single integer, so this second read asks for 4 bytes beyond its payload.
    stream->ReadInt();
    return true;
}

namespace streamtest {

namespace {

class CaptureFrontEnd : public XoFrontEnd {
protected:
    void ErrorManagerMessage(const errorstruct_t* record) override { Log().log.emplace_back(record->text); }
    // A null file name is recorded as an empty string, since a std::string can't be built from
    // null.
    void FileManagerOpen(const char* file) override { Log().opened.emplace_back(file ? file : ""); }
};

// The core runs once for the whole program, with the test classes and the
// stream classes registered and the capturing front end installed.
class StreamEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        zeph_Init();
        ClassDesc* const classes[] = {&StreamTestNode::_CD, &StreamShortReader::_CD, &StreamLongReader::_CD,
                                      &FileStream::_CD,     &XMLStream::_CD,         &DefFileManager::_CD};
        // Looking up the ID first avoids registering a descriptor that is already in place.
        // StreamUnregistered is left out of the list on purpose, as its description says.
        for (ClassDesc* cd : classes)
            if (zeph_FindClassDesc(cd->GetID()) != cd)
                zeph_RegisterClass(cd);
        zeph_GetService(&XoErrorManager::_CD);
        if (auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_GetService(&XoFrontEndManager::_CD)))
            front_ends->AddFrontEnd(new CaptureFrontEnd);
    }
    void TearDown() override { zeph_Deinit(); }
};

// The variable exists for its initializer, which hands the environment to GoogleTest during static
// initialization. GoogleTest then owns and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new StreamEnvironment);

} // namespace

Capture& Log()
{
    // Built on first use and shared by the front end and the tests, so entries accumulate across
    // tests until a caller clears them.
    static Capture capture;
    return capture;
}

bool Capture::Logged(const std::string& text) const
{
    for (const std::string& line : log)
        if (line == text)
            return true;
    return false;
}

// Matches keep their logged order. A line shorter than the prefix never matches, and an empty
// prefix returns every line.
std::vector<std::string> Capture::Starting(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// Writes the same object with the same flags three times, so the results are comparable. A failed
// ASSERT_TRUE returns from this function only, leaving the later fields of out unfilled; callers
// must check for a fatal failure before using them. The passed file keeps the new level of detail.
void WriteBothLayouts(FileStream& file, XoStreamed* object, uint32_t flags, const std::string& folder,
                      BothLayouts& out)
{
    XoStreamed* list[] = {object};
    out.sized_path = folder + "/sized.tre";
    out.unsized_path = folder + "/unsized.tre";
    file.SetLevelOfDetail(flags);
    ASSERT_TRUE(file.Write(out.sized_path.c_str(), list, 1));
    NoSeekFileStream pipe;
    pipe.SetLevelOfDetail(flags);
    ASSERT_TRUE(pipe.Write(out.unsized_path.c_str(), list, 1));
    DummyStream counter;
    counter.SetLevelOfDetail(flags);
    ASSERT_TRUE(counter.Write("ignored", list, 1));
    out.sized = ReadFile(out.sized_path);
    out.unsized = ReadFile(out.unsized_path);
    out.counted = counter.GetPos();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy raw bytes without skipping whitespace. A file that can't be
    // opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string DataFile(const std::string& name) { return std::string(ZEPH_TEST_DATA_DIR) + "/" + name; }

Bytes& Bytes::U32(uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Bytes& Bytes::Str(const std::string& s)
{
    // The length prefix counts characters and no terminator follows, so "abc" is a 3 and then
    // three bytes.
    I32(static_cast<int32_t>(s.size()));
    data_.insert(data_.end(), s.begin(), s.end());
    return *this;
}

Bytes& Bytes::Raw(const std::vector<uint8_t>& b)
{
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
}

Bytes& Bytes::Chunk(uint32_t id, const Bytes& payload)
{
    return Chunk(id, static_cast<int32_t>(payload.data_.size()), payload);
}

// Taking the size separately lets a test declare one that disagrees with the payload, such as 100
// over 4 actual bytes. The other overload passes the true payload size, which excludes the ID and
// size fields.
Bytes& Bytes::Chunk(uint32_t id, int32_t size, const Bytes& payload)
{
    U32(id).I32(size);
    return Raw(payload.data_);
}

Bytes& Bytes::Info(uint32_t version, uint32_t flags, int32_t user)
{
    return Chunk(CHUNK_INFO, Bytes().U32(version).U32(flags).I32(user).I32(0));
}

// Appends bare fields without a chunk around them; the caller supplies the enclosing chunk.
Bytes& Bytes::ObjectHeader(int32_t id, uint32_t class_id, const std::string& plugin)
{
    return I32(id).U32(class_id).I32(0).Str(plugin);
}

// Wraps a copy in a fresh builder, so this one stays unchanged and can be extended. The header's
// size covers what has been appended up to this call.
std::vector<uint8_t> Bytes::Stream() const { return Bytes().Chunk(CHUNK_HEADER, *this).data(); }

} // namespace streamtest
