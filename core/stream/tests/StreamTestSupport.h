// Shared pieces of the stream tests: small streamable classes, a front end
// that captures the error log and the opened-file notifications, temporary
// folders, and a builder for hand-made stream bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel/XoFrontEnd.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"
#include "core/stream/FileStream.h"
#include "core/stream/ZEPH_Stream.h"
#include "core/testing/TempDir.h"
#include "core/types/DTransform.h"

// A tree node with a value, a text, an optional link to another node and a
// transform. Children are written inside the parent's object chunk and find
// their parent again through a reference.
ZEPH_CLASS_DESC(StreamTestNode)

class StreamTestNode : public XoStreamed {
    ZEPH_DECLARE_CLASS(StreamTestNode)

    static constexpr uint32_t kValueChunk = _ID;
    static constexpr uint32_t kLinkChunk = _ID + 1;
    static constexpr uint32_t kChildCountChunk = _ID + 2;
    static constexpr uint32_t kParentChunk = _ID + 3;
    static constexpr uint32_t kTransformChunk = _ID + 4;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    StreamTestNode* AddChild(int32_t child_value);

    // While set, a node read with the same text hands its stream id over to
    // this one (as classes do that find an equal object already loaded).
    static StreamTestNode* canonical;

    int32_t value = 0;
    zephTypes::DynString text;
    StrongPtr<StreamTestNode> link;
    ArrayStrong<StreamTestNode> children{4};
    StreamTestNode* parent = nullptr;
    bool has_transform = false;
    zephTypes::DTransform transform;
};

// Writes two ints in its own chunk but reads only one: 4 bytes too few.
ZEPH_CLASS_DESC(StreamShortReader)
class StreamShortReader : public StreamTestNode {
    ZEPH_DECLARE_CLASS(StreamShortReader)
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
};

// Writes one int in its own chunk but reads two: 4 bytes too many.
ZEPH_CLASS_DESC(StreamLongReader)
class StreamLongReader : public StreamTestNode {
    ZEPH_DECLARE_CLASS(StreamLongReader)
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
};

// A streamed class that is never registered.
ZEPH_CLASS_DESC(StreamUnregistered)
class StreamUnregistered : public StreamTestNode {
    ZEPH_DECLARE_CLASS(StreamUnregistered)
};

namespace streamtest {

// A file stream whose sink cannot go back while writing, as a pipe or a
// socket: every chunk stays unsized.
class NoSeekFileStream : public FileStream {
public:
    ~NoSeekFileStream() override
    {
        if (IsWriting())
            CloseStream();
    }
    bool SeekBy(int64_t distance) override { return IsWriting() ? false : FileStream::SeekBy(distance); }
};

// One object written at the level of detail `flags` in both layouts of the
// file format, "sized.tre" by `file` (a file stream that seeks) and
// "unsized.tre" by one that cannot, in the folder; and counted by a writer
// that only counts. Stops at the first fatal failure.
struct BothLayouts {
    std::string sized_path;
    std::string unsized_path;
    std::vector<uint8_t> sized;
    std::vector<uint8_t> unsized;
    int64_t counted = 0;
};
void WriteBothLayouts(FileStream& file, XoStreamed* object, uint32_t flags, const std::string& folder,
                      BothLayouts& out);

// The error-log texts and opened-file texts since the last Clear().
struct Capture {
    std::vector<std::string> log;
    std::vector<std::string> opened;
    void Clear()
    {
        log.clear();
        opened.clear();
    }
    bool Logged(const std::string& text) const;
    // The texts that begin with the prefix.
    std::vector<std::string> Starting(const std::string& prefix) const;
};
Capture& Log();

// A fresh private folder under the temporary folder, removed with its files.
using zeph::testing::TempDir;

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string DataFile(const std::string& name);

// Builds stream bytes by hand.
class Bytes {
public:
    Bytes& U32(uint32_t v);
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Bytes& Str(const std::string& s);
    Bytes& Raw(const std::vector<uint8_t>& b);
    // A chunk with the payload's size (or the given size).
    Bytes& Chunk(uint32_t id, const Bytes& payload);
    Bytes& Chunk(uint32_t id, int32_t size, const Bytes& payload);
    // An info chunk with the version word.
    Bytes& Info(uint32_t version, uint32_t flags = 0x27, int32_t user = 0);
    // Object header fields: stream id, class id, network flag, plug-in name.
    Bytes& ObjectHeader(int32_t id, uint32_t class_id, const std::string& plugin = "");
    // The whole stream: a header chunk around the payload.
    std::vector<uint8_t> Stream() const;
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

} // namespace streamtest
