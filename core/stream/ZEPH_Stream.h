// ZEPH_Stream: the chunked object stream. It writes and reads the toolkit's
// object-file format (a tree of chunks: four-character id, 32-bit payload
// size, payload), keeps the table that maps objects to stream ids, resolves
// references, creates objects by class id while reading, follows include
// chunks and recovers from handlers that read too much or too little. The
// byte sinks (file, memory, byte counter) and the XML writer derive from it.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"
#include "core/stream/StreamIdIndex.h"
#include "core/stream/XoStream.h"
#include "core/types/Array.h"

// Chunk ids of the format. The legacy values are plain numbers in the id
// field that readers treat like the id beside them; writers never write them.
inline constexpr uint32_t CHUNK_HEADER = 0x6870657A;        // "zeph"
inline constexpr uint32_t CHUNK_HEADER_LEGACY = 0x73737276; // "vrss"
inline constexpr uint32_t CHUNK_INFO = 0x6F666E69;          // "info"
inline constexpr uint32_t CHUNK_OBJECT = 0x656A626F;        // "obje"
inline constexpr uint32_t CHUNK_OBJECT_LEGACY = 1;
inline constexpr uint32_t CHUNK_DATA = 0x61746164;          // "data"
inline constexpr uint32_t CHUNK_DATA_LEGACY = 2;
inline constexpr uint32_t CHUNK_INCLUDE = 0x656C6966;       // "file"
inline constexpr uint32_t CHUNK_INCLUDE_LEGACY = 0xFFFF;
inline constexpr uint32_t CHUNK_COMMENT = 0x6D6D6F63;       // "comm"
inline constexpr uint32_t CHUNK_STOP = 0x706F7473;          // "stop"
inline constexpr uint32_t CHUNK_SLOD = 0x646F6C73;          // "slod"

// Version word of the info chunk: string mode 101 (length-prefixed), build
// 886, format 4, major version 1.
inline constexpr uint32_t ZEPH_STREAM_VERSION = 0x14037665;
inline constexpr int32_t ZEPH_STREAM_BUILD = 886;

// Level-of-detail flags that the stream itself acts on.
inline constexpr uint32_t ZEPH_LOD_CHILDREN = 0x0001;
inline constexpr uint32_t ZEPH_LOD_OWN_DATA = 0x0002;
inline constexpr uint32_t ZEPH_LOD_REFERENCED = 0x0004;
inline constexpr uint32_t ZEPH_LOD_PARENT = 0x0008;
inline constexpr uint32_t ZEPH_LOD_COMMENTS = 0x0080;
inline constexpr uint32_t ZEPH_LOD_FLAT = 0x8000;
// What a writing that starts with flags 0 uses.
inline constexpr uint32_t ZEPH_LOD_DEFAULT = 0x27;

class ZEPH_EXPORT ZEPH_Stream : public XoStream {
public:
    ZEPH_Stream();
    // Copies the target, flags, both reference tables (taking references),
    // the chunk stack and the state flags.
    ZEPH_Stream(const ZEPH_Stream& other);
    ZEPH_Stream& operator=(const ZEPH_Stream&) = delete;
    ~ZEPH_Stream() override;

    uint32_t GetLevelOfDetail() const override { return flags_; }
    XoStreamed* ReadReference() override;
    XoStreamed* ReadReferenceWithID(int32_t& written) override;
    bool Skip(int64_t count) override;
    int64_t GetChunkBytesLeft() const override;
    bool WriteReference(XoStreamed* object) override;
    bool StartChunk(uint32_t id, const char* description) override;
    // Fills in the chunk's size. A sink that cannot go back leaves it -1,
    // which is no failure: false only when the stream is not writing or the
    // size could not be written after going back.
    bool EndChunk() override;
    bool WriteComment(const char* text) override;
    bool WriteObject(XoStreamed* object) override;
    bool WriteObjectData(XoStreamed* object) override;
    bool WriteObjectChunk(XoStreamed* object, uint32_t chunk_id) override;
    void ReplaceReferences(XoStreamed* before, XoStreamed* now) override;

    // One step of a chunk sequence: false when the sequence (or the reading)
    // ends here.
    virtual bool ReadChunk(XoStreamed* target);
    virtual XoStreamed* ProcessObjectChunkHeader();
    virtual bool WriteObjectChunkHeader(XoStreamed* object);
    // Moves the position of the sink; false when it cannot.
    virtual bool SeekBy(int64_t distance) = 0;
    virtual bool DoCustomChunk(uint32_t id, int32_t size);

    void SetLevelOfDetail(uint32_t flags) { flags_ = flags; }
    int32_t GetObjectCount() const;
    XoStreamed* GetObjectNo(int32_t i) const;

    // Incremental reading: the end position of the header chunk (0 when it
    // is unsized, -1 when the data is no stream), then one top-level chunk
    // per call (-1 when the reading is over).
    int64_t ReadFirstChunk(XoStreamed* target);
    int64_t ReadNextChunk(int64_t end);
    // Reads a whole stream; data chunks without a known object go to target.
    bool Process(XoStreamed* target);

    // Limits that keep a damaged or hostile stream from exhausting the stack
    // or chasing includes in a circle.
    static constexpr int32_t kMaxNesting = 1000;
    static constexpr int32_t kMaxIncludeDepth = 16;

protected:
    bool StartStream();
    bool EndStream();
    bool EndChunkStop();
    void FlushAllStuff();
    bool HasStreamID(XoStreamed* object) const { return GetStreamID(object) >= 0; }
    int32_t GetStreamID(XoStreamed* object) const;
    int32_t CreateStreamID(XoStreamed* object);
    void SetStreamID(XoStreamed* object, int32_t id);
    XoStreamed* GetStreamObject(int32_t id) const;
    bool ProcessObjectChunk(int32_t size);
    bool ProcessObjectDataChunk(int32_t size, XoStreamed* target);
    bool ProcessIncludeChunk(XoStreamed* target);
    bool ProcessChunk(XoStreamed* target, uint32_t id, int32_t size);
    bool IsWriting() const { return writing_; }
    bool IsReading() const { return reading_; }
    void StopReading() { reading_ = false; }
    void StopWriting() { writing_ = false; }
    int32_t OpenChunkCount() const { return chunks_.Count(); }

    // Warns once per reading that the data ended before the stream did.
    void ReportTruncated();
    // "Chunk cut short in <class>", as the object's own readers say it.
    void ReportCutShort(XoStreamed* target);

    // Where the data being read ends, -1 when the source cannot tell.
    virtual int64_t GetDataEnd() const { return -1; }

private:
    // The next free id for an object that has none yet.
    int32_t NewStreamID(XoStreamed* object);
    // Puts the object into slot id and keeps the index in step.
    void PutSlot(int32_t id, XoStreamed* object);
    // Reading guards. Stream ids are handed out in write order, one per
    // object or data chunk, but a file may leave gaps: an id is accepted as
    // long as the rest of the data could still hold a chunk for every id
    // below it, which keeps a damaged id from growing the table beyond
    // what the data itself can account for.
    int32_t MaxStreamID() const;
    bool SkipToEnd(int64_t end);
    bool EnterNesting();
    // The opening of an object or data chunk: its end (-1: unsized) and
    // `count` header ints, the stream id first. False, with the chunk skipped
    // or reading stopped, when they are cut short, the id is not valid or
    // the chunks nest too deeply; true when a nesting level was entered.
    bool OpenObjectChunk(int32_t size, int32_t* header, int count, int64_t& end);
    // Reads the chunks for `target` up to `end` (-1: to the end of the data)
    // and leaves the nesting level. Given a stream id, a target that loses
    // the id to another object gets none of the rest: the result is then null.
    XoStreamed* ReadNestedChunks(XoStreamed* target, int64_t end, int32_t id = 0);
    void ResetReading();

    XoStreamed* default_target_ = nullptr;
    uint32_t flags_ = 0;
    ArrayStrong<XoStreamed> objects_{2048};
    // Object -> lowest slot holding it. A reading may leave an object in a
    // second slot when it loses the first one; then `index_partial_` is set
    // and a miss falls back to searching the table.
    StreamIdIndex<XoStreamed, ArrayStrong<XoStreamed>> index_{objects_};
    bool index_partial_ = false;
    ArrayStrong<XoStreamed> replaced_{16};
    zephTypes::ArrayVal<int64_t> chunks_{16};
    bool writing_ = false;
    bool reading_ = false;
    // Set by EndChunk when the chunk had to stay unsized because the sink
    // cannot go back; EndChunkStop then closes it with a stop chunk.
    bool last_chunk_unsized_ = false;

    // End of the innermost sized chunk being read (-1: none), and of the
    // header chunk (-1: unsized).
    int64_t limit_ = -1;
    int64_t header_end_ = -1;
    // Object and data chunks being read inside each other, across includes.
    int32_t nesting_ = 0;
    // Object and data chunks begun in this reading.
    int32_t begun_ = 0;
    bool warned_truncated_ = false;
    // The stream whose include chunk opened this one.
    const ZEPH_Stream* includer_ = nullptr;
    int32_t include_depth_ = 0;
};
