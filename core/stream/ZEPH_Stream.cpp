#include "core/stream/ZEPH_Stream.h"

#include <cctype>
#include <cinttypes>
#include <cstring>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/stream/FileStream.h"
#include "core/stream/StreamKernel.h"
#include "core/types/LittleEndian.h"
#include "platform/DebugOutput.h"

using zephTypes::DynString;
using zephTypes::String;

namespace {

bool IsObjectChunk(uint32_t id) { return id == CHUNK_OBJECT || id == CHUNK_OBJECT_LEGACY; }
bool IsDataChunk(uint32_t id) { return id == CHUNK_DATA || id == CHUNK_DATA_LEGACY; }
bool IsIncludeChunk(uint32_t id) { return id == CHUNK_INCLUDE || id == CHUNK_INCLUDE_LEGACY; }
// Chunks that hold chunks of their own (or nothing that an object reads).
bool IsStreamChunk(uint32_t id)
{
    return IsObjectChunk(id) || IsDataChunk(id) || IsIncludeChunk(id) || id == CHUNK_COMMENT || id == CHUNK_STOP;
}

// Include names are compared the way the file service finds them: without
// regard to case or to the kind of separator.
std::string IncludeKey(const char* name)
{
    std::string key = name ? name : "";
    for (char& c : key)
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

ZEPH_Stream::ZEPH_Stream() = default;

ZEPH_Stream::ZEPH_Stream(const ZEPH_Stream& other)
    : XoStream(other), default_target_(other.default_target_), flags_(other.flags_), chunks_(other.chunks_),
      writing_(other.writing_), reading_(other.reading_)
{
    for (int32_t i = 0; i < other.objects_.Count(); ++i)
        objects_.Add(other.objects_[i]);
    for (int32_t i = objects_.Count() - 1; i > 0; --i)
        index_.Set(objects_[i], i); // the lowest slot wins
    index_partial_ = other.index_partial_;
    for (int32_t i = 0; i < other.replaced_.Count(); ++i)
        replaced_.Add(other.replaced_[i]);
}

ZEPH_Stream::~ZEPH_Stream() = default;

// ---- stream ids --------------------------------------------------------------

int32_t ZEPH_Stream::GetObjectCount() const { return objects_.Count() > 0 ? objects_.Count() - 1 : 0; }

XoStreamed* ZEPH_Stream::GetObjectNo(int32_t i) const { return i >= 0 ? objects_.GetNo(i + 1) : nullptr; }

int32_t ZEPH_Stream::GetStreamID(XoStreamed* object) const
{
    // No object is found in the empty slot 0 once the table has any.
    if (!object)
        return objects_.Count() > 0 ? 0 : -1;
    const int32_t id = index_.Find(object);
    if (id >= 0 || !index_partial_)
        return id;
    for (int32_t i = 0; i < objects_.Count(); ++i)
        if (objects_[i] == object)
            return i;
    return -1;
}

int32_t ZEPH_Stream::CreateStreamID(XoStreamed* object)
{
    const int32_t id = GetStreamID(object);
    return id >= 0 ? id : NewStreamID(object);
}

int32_t ZEPH_Stream::NewStreamID(XoStreamed* object)
{
    if (!object)
        return objects_.Count() > 1 ? objects_.Count() : 1;
    if (objects_.Count() == 0)
        objects_.Add(nullptr); // slot 0 stays empty
    const int32_t fresh = objects_.Add(object);
    index_.Set(object, fresh);
    return fresh;
}

void ZEPH_Stream::SetStreamID(XoStreamed* object, int32_t id)
{
    if (!object || id <= 0)
        return;
    if (objects_.Count() <= id) {
        objects_.Grow(id + 1); // in steps of 2048, not one slot per object
        objects_.SetCount(id + 1);
    }
    PutSlot(id, object);
}

void ZEPH_Stream::PutSlot(int32_t id, XoStreamed* object)
{
    XoStreamed* previous = objects_[id];
    if (previous == object)
        return;
    // The previous occupant loses this slot; it may still hold another one.
    if (previous && index_.Find(previous) == id) {
        index_.Erase(previous);
        index_partial_ = true;
    }
    const int32_t known = index_.Find(object);
    objects_.Set(id, object);
    if (object && (known < 0 || known > id))
        index_.Set(object, id);
}

XoStreamed* ZEPH_Stream::GetStreamObject(int32_t id) const { return objects_.GetNo(id); }

void ZEPH_Stream::FlushAllStuff()
{
    objects_.RemoveAll();
    index_.Clear();
    index_partial_ = false;
    replaced_.RemoveAll();
}

// ---- writing -----------------------------------------------------------------

bool ZEPH_Stream::StartStream()
{
    if (writing_ || reading_)
        return false;
    FlushAllStuff();
    chunks_.RemoveAll();
    if (flags_ == 0)
        flags_ = ZEPH_LOD_DEFAULT;
    writing_ = true;
    return StartChunk(CHUNK_HEADER, "Stream Header");
}

bool ZEPH_Stream::EndStream()
{
    if (!writing_)
        return true;
    if (chunks_.Count() > 1) {
        zeph::platform::DebugOutput("Some chunks are still open (EndStream)\n");
        return false;
    }
    EndChunkStop();
    writing_ = false;
    return true;
}

bool ZEPH_Stream::StartChunk(uint32_t id, const char*)
{
    if (!writing_)
        return false;
    unsigned char header[8];
    zephTypes::PutU32LE(header, id);
    zephTypes::PutU32LE(header + 4, 0xFFFFFFFFu);
    if (!WriteBlock(header, 8)) {
        writing_ = false;
        return false;
    }
    chunks_.Add(GetCurrentPosition());
    return true;
}

bool ZEPH_Stream::EndChunk()
{
    bool& unsized = last_chunk_unsized_;
    unsized = false;
    if (chunks_.IsEmpty() || !writing_)
        return false;
    const int64_t start = chunks_[chunks_.Count() - 1];
    chunks_.SetCount(chunks_.Count() - 1);
    const int64_t size = GetCurrentPosition() - start;
    // A sink that cannot go back (a pipe, the byte counter), or a payload
    // that does not fit the size field, leaves the chunk unsized (-1), which
    // the format allows: the writing goes on.
    if (size < 0 || size > INT32_MAX || !SeekBy(-4 - size)) {
        unsized = true;
        return true;
    }
    if (!WriteInt(static_cast<int32_t>(size)) || !SeekBy(size)) {
        zeph_Error("Could not restore file-pointer; disk full?", this);
        writing_ = false;
        return false;
    }
    return true;
}

bool ZEPH_Stream::EndChunkStop()
{
    last_chunk_unsized_ = false;
    if (!EndChunk())
        return false;
    if (!last_chunk_unsized_)
        return true;
    // An unsized object, data or header chunk is closed by a stop chunk.
    if (!StartChunk(CHUNK_STOP, "Stream Stop"))
        return false;
    EndChunk();
    return true;
}

bool ZEPH_Stream::WriteReference(XoStreamed* object) { return WriteInt(GetStreamID(object)); }

bool ZEPH_Stream::WriteComment(const char* text)
{
    if (!(flags_ & ZEPH_LOD_COMMENTS) || !text || !*text)
        return true;
    if (!StartChunk(CHUNK_COMMENT, "Stream Comment"))
        return false;
    WriteString(text);
    EndChunk();
    return true;
}

bool ZEPH_Stream::WriteObjectChunkHeader(XoStreamed* object)
{
    ClassDesc* cd = object->GetCD();
    WriteInt(static_cast<int32_t>(cd->GetID()));
    WriteInt(object->GetNetID() != 0 ? -1 : 0);
    const String plugin = zeph::stream_kernel::PlugInNameOf(cd);
    return WriteString(plugin.c_str());
}

bool ZEPH_Stream::WriteObject(XoStreamed* object)
{
    if (!object || HasStreamID(object))
        return true;
    const int32_t id = NewStreamID(object);
    if (!StartChunk(CHUNK_OBJECT, "Stream Object"))
        return false;
    WriteInt(id);
    WriteObjectChunkHeader(object);
    // Flat layout: the object chunk holds only its header, its sub-objects
    // follow as top-level chunks, and a data chunk carries its own data, so
    // every object comes before anything that refers to it.
    if (chunks_.Count() <= 2 && (flags_ & ZEPH_LOD_FLAT) && (flags_ & 0x0D)) {
        EndChunkStop();
        object->WriteToStream(this, flags_ & 0x0D);
        if (!StartChunk(CHUNK_DATA, "Actual Object Data"))
            return false;
        WriteInt(id);
        WriteInt(static_cast<int32_t>(object->GetCD()->GetID()));
    }
    object->WriteToStream(this, flags_);
    return EndChunkStop();
}

bool ZEPH_Stream::WriteObjectData(XoStreamed* object)
{
    if (!object)
        return false;
    const int32_t id = CreateStreamID(object);
    if (!StartChunk(CHUNK_DATA, "Stream Object Data"))
        return false;
    WriteInt(id);
    WriteInt(static_cast<int32_t>(object->GetCD()->GetID()));
    object->WriteToStream(this, flags_);
    return EndChunkStop();
}

bool ZEPH_Stream::WriteObjectChunk(XoStreamed* object, uint32_t chunk_id)
{
    if (!object)
        return false;
    if (!StartChunk(CHUNK_DATA, "Stream Object Chunk"))
        return false;
    const int32_t id = CreateStreamID(object);
    WriteInt(id);
    WriteInt(static_cast<int32_t>(object->GetCD()->GetID()));
    object->WriteChunk(this, chunk_id);
    return EndChunkStop();
}

bool ZEPH_Stream::Skip(int64_t count)
{
    if (count > 0)
        return SeekBy(count);
    return count == 0;
}

// ---- reading -----------------------------------------------------------------

XoStreamed* ZEPH_Stream::ReadReference()
{
    int32_t written = 0;
    return ReadReferenceWithID(written);
}

XoStreamed* ZEPH_Stream::ReadReferenceWithID(int32_t& written)
{
    written = 0;
    if (!reading_)
        return nullptr;
    written = ReadInt();
    const uint32_t id = static_cast<uint32_t>(written);
    return id < static_cast<uint32_t>(objects_.Count()) ? objects_[static_cast<int32_t>(id)] : nullptr;
}

void ZEPH_Stream::ReplaceReferences(XoStreamed* before, XoStreamed* now)
{
    if (!reading_ || !before)
        return;
    const int32_t id = GetStreamID(before);
    if (id <= 0)
        return;
    bool listed = false;
    for (int32_t i = 0; i < replaced_.Count() && !listed; ++i)
        listed = replaced_[i] == before;
    if (!listed)
        replaced_.Add(before);
    PutSlot(id, now);
}

void ZEPH_Stream::ResetReading()
{
    FlushAllStuff();
    chunks_.RemoveAll();
    limit_ = -1;
    header_end_ = -1;
    begun_ = 0;
    warned_truncated_ = false;
}

void ZEPH_Stream::ReportTruncated()
{
    if (warned_truncated_)
        return;
    warned_truncated_ = true;
    const std::string text = std::string("Stream is truncated: ") + GetCurrentURL();
    zeph_Warning(text.c_str(), this);
}

void ZEPH_Stream::ReportCutShort(XoStreamed* target)
{
    XoBasic* sender = target ? static_cast<XoBasic*>(target) : this;
    const std::string text = std::string("Chunk cut short in ") + sender->GetCD()->GetNameText();
    zeph_Error(text.c_str(), sender);
}

int64_t ZEPH_Stream::ReadFirstChunk(XoStreamed* target)
{
    if (writing_ || reading_)
        return -1;
    ResetReading();
    unsigned char header[8];
    const int32_t got = ReadBlock(header, 8);
    if (got < 4)
        return -1;
    const uint32_t id = zephTypes::GetU32LE(header);
    if (id != CHUNK_HEADER && id != CHUNK_HEADER_LEGACY)
        return -1;
    if (got < 8) {
        ReportTruncated();
        return -1;
    }
    const int32_t size = static_cast<int32_t>(zephTypes::GetU32LE(header + 4));
    if (size < -1) {
        const std::string text = "Invalid size (" + std::to_string(size) + ") of the stream header";
        zeph_Error(text.c_str(), this);
        return -1;
    }
    default_target_ = target;
    reading_ = true;
    if (size < 0)
        return 0;
    limit_ = header_end_ = GetCurrentPosition() + size;
    return limit_;
}

int64_t ZEPH_Stream::ReadNextChunk(int64_t end)
{
    if (reading_ && ReadChunk(default_target_)) {
        const int64_t pos = GetCurrentPosition();
        if (pos >= 0 && (end == 0 || pos < end))
            return pos;
    }
    // The pass is over however it ended (a stop chunk, the end, damage): a
    // later reading may start, as after Process.
    reading_ = false;
    replaced_.RemoveAll();
    return -1;
}

bool ZEPH_Stream::Process(XoStreamed* target)
{
    const int64_t end = ReadFirstChunk(target);
    if (end < 0)
        return false;
    while (reading_) {
        if (!ReadChunk(default_target_))
            break;
        const int64_t pos = GetCurrentPosition();
        if (pos < 0)
            break;
        if (end != 0 && pos >= end)
            break;
    }
    // The reading is over, however it ended; a later reading may start.
    reading_ = false;
    replaced_.RemoveAll();
    return true;
}

bool ZEPH_Stream::SkipToEnd(int64_t end)
{
    const int64_t pos = GetCurrentPosition();
    if (pos == end || SeekBy(end - pos))
        return true;
    ReportTruncated();
    reading_ = false;
    return false;
}

int64_t ZEPH_Stream::GetChunkBytesLeft() const
{
    if (limit_ < 0)
        return -1;
    const int64_t left = limit_ - GetCurrentPosition();
    return left > 0 ? left : 0;
}

bool ZEPH_Stream::ReadChunk(XoStreamed* target)
{
    XoBasic* sender = target ? static_cast<XoBasic*>(target) : this;
    const int64_t at = GetCurrentPosition();
    unsigned char header[8];
    const int32_t got = ReadBlock(header, 8);
    if (got < 8) {
        // Running out of data is normal only at the end of a sized chunk.
        if (got > 0 || limit_ < 0 || at < limit_)
            ReportTruncated();
        reading_ = false;
        return false;
    }
    const uint32_t id = zephTypes::GetU32LE(header);
    const int32_t size = static_cast<int32_t>(zephTypes::GetU32LE(header + 4));
    if (id == CHUNK_STOP)
        return false;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08" PRIX32, id);
    if (size < -1) {
        const std::string text = "Invalid size (" + std::to_string(size) + ") of chunk " + hex;
        zeph_Error(text.c_str(), sender);
        reading_ = false;
        return false;
    }
    const int64_t start = at + 8;
    if (limit_ >= 0 && (start > limit_ || (size >= 0 && start + size > limit_))) {
        // The parent's size is the one to trust: the rest of the parent is
        // skipped, and the reading goes on after it.
        const std::string text = std::string("Chunk ") + hex + " runs past the end of its parent";
        zeph_Error(text.c_str(), sender);
        SkipToEnd(limit_);
        return false;
    }
    if (size >= 0 && !IsStreamChunk(id)) {
        const int64_t data_end = GetDataEnd();
        if (data_end >= 0 && start + size > data_end) {
            // The data ends inside an object's chunk: its fields are not
            // there, and read anyway they would come back as zeros. Reported
            // as a chunk cut short inside the file is, and the reading ends.
            ReportCutShort(target);
            ReportTruncated();
            reading_ = false;
            return false;
        }
    }
    // The handler's reads are bounded by the chunk (GetChunkBytesLeft).
    const int64_t outer = limit_;
    if (size >= 0)
        limit_ = start + size;
    const bool taken = ProcessChunk(target, id, size);
    limit_ = outer;
    if (!reading_)
        return false; // the handler ended the reading
    if (size < 0) {
        if (taken)
            return true;
        const std::string text = std::string("Unknown chunk ") + hex + " in sequential file";
        zeph_Error(text.c_str(), sender);
        reading_ = false;
        return false;
    }
    const int64_t end = start + size;
    if (!taken)
        return SkipToEnd(end);
    const int64_t difference = end - GetCurrentPosition();
    if (difference == 0)
        return true;
    if (!SkipToEnd(end))
        return false;
    const std::string text = "Internal error (" + std::to_string(difference) + ") in chunk " + hex;
    zeph_Error(text.c_str(), sender);
    return true;
}

bool ZEPH_Stream::ProcessChunk(XoStreamed* target, uint32_t id, int32_t size)
{
    if (IsObjectChunk(id)) {
        ProcessObjectChunk(size);
        return true;
    }
    if (IsDataChunk(id)) {
        ProcessObjectDataChunk(size, target ? target : default_target_);
        return true;
    }
    if (IsIncludeChunk(id)) {
        ProcessIncludeChunk(target ? target : default_target_);
        return true;
    }
    if (id == CHUNK_COMMENT) {
        // A comment is only for people; an unsized one is just its string.
        if (size < 0)
            ReadString();
        else
            Skip(size);
        return true;
    }
    if (target && target->ProcessChunk(this, id))
        return true;
    if (DoCustomChunk(id, size))
        return true;
    if (target) {
        char text[40];
        std::snprintf(text, sizeof text, "Unknown chunk: 0x%08" PRIX32, id);
        zeph_Warning(text, target);
    }
    return false;
}

bool ZEPH_Stream::DoCustomChunk(uint32_t, int32_t) { return false; }

int32_t ZEPH_Stream::MaxStreamID() const
{
    // The smallest chunk that can define an id: a data chunk's header, id
    // and class id.
    constexpr int64_t kSmallestChunk = 16;
    int64_t end = GetDataEnd();
    if (end < 0)
        end = header_end_;
    int64_t most;
    if (end < 0) {
        // Nothing tells how much data is left: grow with what was seen.
        most = 2 * static_cast<int64_t>(begun_) + 1024;
    } else {
        const int64_t pos = GetCurrentPosition();
        most = begun_ + (end > pos ? (end - pos) / kSmallestChunk : 0);
    }
    return most < INT32_MAX ? static_cast<int32_t>(most) : INT32_MAX;
}

bool ZEPH_Stream::EnterNesting()
{
    if (nesting_ < kMaxNesting) {
        ++nesting_;
        return true;
    }
    zeph_Error("Chunks nested too deeply", this);
    reading_ = false;
    return false;
}

bool ZEPH_Stream::OpenObjectChunk(int32_t size, int32_t* header, int count, int64_t& end)
{
    end = size >= 0 ? GetCurrentPosition() + size : -1;
    ++begun_;
    const int64_t at = GetCurrentPosition();
    for (int i = 0; i < count; ++i)
        header[i] = ReadInt();
    if (GetCurrentPosition() - at < 4 * count) {
        ReportTruncated();
        reading_ = false;
        return false;
    }
    const int32_t id = header[0];
    if (id < 0 || id > MaxStreamID()) {
        const std::string text = "Invalid stream id " + std::to_string(id);
        zeph_Error(text.c_str(), this);
        if (end < 0)
            reading_ = false;
        else
            SkipToEnd(end);
        return false;
    }
    return EnterNesting();
}

XoStreamed* ZEPH_Stream::ReadNestedChunks(XoStreamed* target, int64_t end, int32_t id)
{
    const int64_t outer = limit_;
    if (end >= 0)
        limit_ = end;
    while (reading_ && (end < 0 || GetCurrentPosition() < end)) {
        if (id > 0 && target && GetStreamObject(id) != target)
            target = nullptr; // replaced: the rest of its chunks is skipped
        if (!ReadChunk(target))
            break;
    }
    limit_ = outer;
    --nesting_;
    return target;
}

bool ZEPH_Stream::ProcessObjectChunk(int32_t size)
{
    int32_t header[1] = {};
    int64_t end = -1;
    if (!OpenObjectChunk(size, header, 1, end))
        return false;
    const int32_t id = header[0];
    XoStreamed* object = ProcessObjectChunkHeader();
    if (object)
        SetStreamID(object, id);
    // A damaged file may define the same id again inside this chunk, which
    // takes the table's reference away; the object must outlive its chunk.
    const StrongPtr<XoStreamed> keep = object;
    return ReadNestedChunks(object, end, id) != nullptr;
}

XoStreamed* ZEPH_Stream::ProcessObjectChunkHeader()
{
    const uint32_t class_id = static_cast<uint32_t>(ReadInt());
    const int32_t net_flag = ReadInt();
    const String plugin = ReadString().c_str();
    XoStreamed* object = zeph::stream_kernel::CreateStreamed(class_id);
    if (!object && !plugin.IsEmpty()) {
        // The name comes from the data: it may only name a plug-in of the
        // plug-in folder.
        if (!zeph::stream_kernel::IsSafePlugInName(plugin.c_str())) {
            const std::string text = std::string("Invalid plug-in name: ") + plugin.c_str();
            zeph_Warning(text.c_str(), this);
        } else if (zeph::stream_kernel::LoadPlugIn(plugin.c_str())) {
            object = zeph::stream_kernel::CreateStreamed(class_id);
        }
    }
    if (!object) {
        char text[40];
        std::snprintf(text, sizeof text, "Unregistered class: 0x%08" PRIX32, class_id);
        zeph_Warning(text, this);
        return nullptr;
    }
    if (net_flag == -1)
        object->SetNetID(0xFFFFFFFFu);
    return object;
}

bool ZEPH_Stream::ProcessObjectDataChunk(int32_t size, XoStreamed* target)
{
    int32_t header[2] = {};
    int64_t end = -1;
    if (!OpenObjectChunk(size, header, 2, end))
        return false;
    const int32_t id = header[0];
    const uint32_t class_id = static_cast<uint32_t>(header[1]);
    XoStreamed* object = GetStreamObject(id);
    if (!object && target) {
        object = target;
        SetStreamID(object, id);
    }
    // Kept alive for the same reason as in ProcessObjectChunk.
    const StrongPtr<XoStreamed> keep = object;
    XoStreamed* receiver = nullptr;
    if (object) {
        void* answer = nullptr;
        object->QueryInterface(class_id, &answer);
        receiver = static_cast<XoStreamed*>(static_cast<XoBasic*>(answer));
    }
    ReadNestedChunks(receiver, end);
    return true;
}

bool ZEPH_Stream::ProcessIncludeChunk(XoStreamed* target)
{
    const String name = ReadString().c_str();
    if (include_depth_ >= kMaxIncludeDepth) {
        const std::string text = std::string("Includes nested too deeply: ") + name.c_str();
        zeph_Error(text.c_str(), this);
        return true;
    }
    const std::string key = IncludeKey(name);
    for (const ZEPH_Stream* s = this; s; s = s->includer_) {
        if (IncludeKey(s->GetCurrentURL()) == key) {
            const std::string text = std::string("File includes itself: ") + name.c_str();
            zeph_Error(text.c_str(), this);
            return true;
        }
    }
    // The include is read with an id table of its own.
    FileStream nested;
    ZEPH_Stream& inner = nested;
    inner.includer_ = this;
    inner.include_depth_ = include_depth_ + 1;
    inner.nesting_ = nesting_;
    if (nested.OpenFile(name)) {
        // Only plain files: a pipe or a device named by the data could
        // block the reading for ever or read without end.
        if (nested.IsRegularFile()) {
            nested.Process(target);
        } else {
            const std::string text = std::string("Include is not a regular file: ") + name.c_str();
            zeph_Error(text.c_str(), this);
        }
        nested.CloseFile();
    }
    return true;
}
