/*
 * Delivers PCM samples from one of two places: a heap block that can be flushed and brought back,
 * or a .wav file held open. The read position stays with the caller, as a byte offset for the
 * block and as an index into a table of offsets for the file. Streamed calls on the block go
 * through _CacheData first, since a flush may have freed the samples; those on the file need only
 * that it is open. Saved block waves come back through ProcessChunk, which has to read the fields
 * in the order WriteToStream put them.
 */
#include "core/sound/XoSoundWave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/ZephErrors.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"
#include "platform/DebugOutput.h"

using zephTypes::GetU16LE;
using zephTypes::GetU32LE;

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSoundWave, XoCached, "Soundwave", "zeph")
ZEPH_IMPLEMENT_CLASS(XoPCMSoundWave, XoSoundWave, "PCM Soundwave", "zeph")
ZEPH_IMPLEMENT_CLASS(XoRawExtraData, XoExtraData, "RAW extra data", "zeph General")
ZEPH_IMPLEMENT_CLASS(XoStreamedWavSoundWave, XoSoundWave, ".wav Streaming Soundwave", "zeph General")

namespace {

ServicePtr<XoSoundManager> g_sounds{zeph::kCoreCache};

// Sample bytes a data chunk may claim when its chunk has no size to check
// them against (written through a stream that could not seek).
constexpr int64_t kMaxUnsizedDataBytes = int64_t{256} << 20;

bool SameId(const uint8_t* at, const char* id) { return std::memcmp(at, id, 4) == 0; }

} // namespace

// --- XoSoundWave ---

bool XoSoundWave::DoRegisterWithService()
{
    if (XoSoundManager* service = g_sounds)
        service->AddToCache(this);
    return true;
}

bool XoSoundWave::DoUnregisterWithService()
{
    // Peek and the IsStarted test keep a wave that is let go without a running service from
    // touching the cache.
    XoSoundManager* service = g_sounds.Peek();
    if (service && service->IsStarted())
        service->RemoveFromCache(this);
    return true;
}

// --- XoPCMSoundWave ---

XoPCMSoundWave::~XoPCMSoundWave() { std::free(data_); }

int32_t XoPCMSoundWave::GetTimeEstimate() const
{
    // The rate is 0 until a format is set, so this test also guards the division. Example: 16
    // bits, 2 channels and 44100 Hz give 4 * 44100 = 176400 bytes per second, so 88200 bytes last
    // 500 ms.
    const int32_t per_second = GetBytesPerSecond();
    if (per_second == 0)
        return 0;
    // 64 bits: the size times 1000 leaves 32 bits above about 2 MB.
    return static_cast<int32_t>(int64_t{size_} * 1000 / per_second);
}

uint32_t XoPCMSoundWave::GetSizeEstimate() const { return size_ > 0 ? static_cast<uint32_t>(size_) : 0; }

void XoPCMSoundWave::SetFormat(int32_t channels, int32_t rate, int32_t resolution)
{
    channels_ = channels;
    rate_ = rate;
    resolution_ = resolution;
    Invalidate();
}

bool XoPCMSoundWave::SetData(void* block, int32_t size)
{
    // Ownership of the block passes only on success: after false the caller still has to free it,
    // as ReadDataChunk does. The early return also skips Unlock, which pairs with a _CreateData
    // that succeeded.
    if (!_CreateData())
        return false;
    std::free(data_);
    data_ = block;
    size_ = size;
    Unlock();
    return true;
}

void* XoPCMSoundWave::DetachData()
{
    // Both fields are cleared, so the destructor frees nothing and a later write does not take the
    // wave for a flushed one.
    void* block = data_;
    data_ = nullptr;
    size_ = 0;
    return block;
}

bool XoPCMSoundWave::RemoveData()
{
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    Invalidate();
    return true;
}

void XoPCMSoundWave::DoFlush()
{
    // The size stays because a null block with a size above 0 is how WriteToStream recognises a
    // flushed wave. RemoveData clears both instead, which means there is nothing to bring back.
    std::free(data_);
    data_ = nullptr;
}

// The block is tested as well, because a wave without samples has nothing to deliver even when
// _CacheData succeeds.
bool XoPCMSoundWave::StreamedIsAvailable() { return _CacheData() && data_ != nullptr; }

uint32_t XoPCMSoundWave::StreamedCopyBuffer(void* target, uint32_t max, int32_t& position)
{
    if (!_CacheData() || !data_)
        return 0;
    if (position < 0)
        position = 0;
    if (position >= size_)
        return 0;
    // The position is below the size here, so the difference is positive and the cast keeps its
    // value. With 1000 bytes, position 900 and max 512, 100 bytes are copied and the position
    // becomes 1000; the next call returns 0.
    const uint32_t count = std::min<uint32_t>(max, static_cast<uint32_t>(size_ - position));
    std::memcpy(target, static_cast<const char*>(data_) + position, count);
    position += static_cast<int32_t>(count);
    return count;
}

bool XoPCMSoundWave::StreamedSeekTo(int32_t ms, int32_t& position)
{
    if (!_CacheData())
        return false;
    const double at = static_cast<double>(GetBytesPerSecond()) * ms * 0.001;
    // A target before the start, or at or past the start of the last frame, goes back to 0 rather
    // than to the end. With 1000 bytes and 4-byte frames, 995 is the last offset accepted and 996
    // gives 0. SeekCursor of the file wave clamps instead.
    position = at >= 0.0 && at < static_cast<double>(size_ - GetBytesPerSample()) ? static_cast<int32_t>(at) : 0;
    return true;
}

bool XoPCMSoundWave::StreamedSeekBy(int32_t ms, int32_t& position)
{
    if (!_CacheData())
        return false;
    const double at = position + static_cast<double>(GetBytesPerSecond()) * ms * 0.001;
    position = at >= 0.0 && at < static_cast<double>(size_ - GetBytesPerSample()) ? static_cast<int32_t>(at) : 0;
    return true;
}

int32_t XoPCMSoundWave::StreamedGetPosition(int32_t& position)
{
    if (!_CacheData())
        return 0;
    const int32_t per_second = GetBytesPerSecond();
    return per_second ? static_cast<int32_t>(static_cast<double>(position) / per_second * 1000.0) : 0;
}

bool XoPCMSoundWave::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoSoundWave::WriteToStream(stream, flags))
        return false;
    if (flags & 2) {
        if (!stream->StartChunk(kInfoChunk, "Soundwave Info"))
            return false;
        const bool ok = stream->WriteInt(channels_) && stream->WriteInt(rate_) && stream->WriteInt(resolution_);
        // EndChunk comes first in the test so that the chunk is closed even when one of the writes
        // failed.
        if (!stream->EndChunk() || !ok)
            return false;
    }
    if (flags & 0x10) {
        // A flushed wave is brought back first, so that its samples are
        // written and not only their count.
        if (!data_ && size_ > 0)
            _CacheData();
        // If the block could not be brought back, a count of 0 is written, so the count never
        // promises bytes that do not follow it.
        const int32_t size = data_ ? size_ : 0;
        if (!stream->StartChunk(kDataChunk, "Soundwave Data"))
            return false;
        bool ok = stream->WriteInt(size);
        if (size > 0)
            ok = stream->WriteBlock(data_, size) && ok;
        if (!stream->EndChunk() || !ok)
            return false;
    }
    return true;
}

bool XoPCMSoundWave::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id == kInfoChunk) {
        channels_ = stream->ReadInt();
        rate_ = stream->ReadInt();
        resolution_ = stream->ReadInt();
        Invalidate();
        return true;
    }
    if (chunk_id == kDataChunk)
        return ReadDataChunk(stream);
    return XoSoundWave::ProcessChunk(stream, chunk_id);
}

bool XoPCMSoundWave::ReadDataChunk(XoStream* stream)
{
    // Most failures here report an error and still answer true with the wave's old data in place,
    // so one bad block need not end the loading of the rest.
    const int32_t size = stream->ReadInt();
    // The size is checked against the bytes the chunk holds before anything
    // is allocated; a negative size is refused.
    const int64_t left = stream->GetChunkBytesLeft();
    // A negative count of bytes left means the chunk has no known size, and the fixed limit of 256
    // << 20 bytes applies instead. Example: a size of 200 with 100 bytes left is refused and those
    // 100 bytes are skipped.
    const bool fits = size >= 0 && (left >= 0 ? size <= left : size <= kMaxUnsizedDataBytes);
    if (!fits) {
        const std::string text = "Soundwave data of " + std::to_string(size) + " bytes does not fit its chunk";
        zeph_Error(text.c_str(), this);
        if (left < 0)
            return false; // nothing after a bad size can be trusted
        stream->Skip(left);
        return true;
    }
    void* block = size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
    if (size > 0 && !block) {
        zeph_Error("No memory for the soundwave data", this);
        stream->Skip(size);
        return true;
    }
    if (size > 0 && stream->ReadBlock(block, size) != size) {
        zeph_Error("Soundwave data cut short", this);
        std::free(block);
        return true;
    }
    // A size of 0 arrives here with a null block and replaces the old data with none. When SetData
    // refuses, the block is still owned here.
    if (!SetData(block, size))
        std::free(block);
    return true;
}

// --- XoRawExtraData ---

XoRawExtraData::~XoRawExtraData() { std::free(data_); }

bool XoRawExtraData::Allocate(int32_t size)
{
    if (size < 0)
        return false;
    // A size of 0 still allocates one byte, because malloc(0) may return null and would look like
    // a failure. The old block is freed only once the new one exists, so a failed call changes
    // nothing.
    void* block = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (!block)
        return false;
    std::free(data_);
    data_ = block;
    size_ = size;
    return true;
}

uint32_t XoRawExtraData::GetSizeEstimate() const { return static_cast<uint32_t>(size_); }

// --- XoStreamedWavSoundWave ---

XoStreamedWavSoundWave::~XoStreamedWavSoundWave() { CloseFile(); }

bool XoStreamedWavSoundWave::SetSource(const char* name)
{
    if (name && *name) {
        CloseFile();
        return OpenFile(name);
    }
    if (!file_.IsOpen())
        return false;
    CloseFile();
    return true;
}

void XoStreamedWavSoundWave::CloseFile()
{
    if (file_.IsOpen())
        file_.Close();
}

bool XoStreamedWavSoundWave::OpenFile(const char* name)
{
    if (file_.IsOpen() || !name || !*name)
        return false;
    if (!file_.Open(name, false))
        return false;
    const auto fail = [this] {
        file_.Close();
        return false;
    };

    // RIFF header and the format chunk's first 16 bytes.
    uint8_t h[36];
    if (file_.Read(h, sizeof h) != static_cast<int32_t>(sizeof h))
        return fail();
    // The 36 bytes are 12 of RIFF header, 8 of chunk header and 16 of format fields, so the format
    // chunk has to come directly after "WAVE". The value 1 at offset 20 is the format tag for
    // integer PCM.
    if (!SameId(h, "RIFF") || !SameId(h + 8, "WAVE") || !SameId(h + 12, "fmt ") || GetU16LE(h + 20) != 1)
        return fail();
    channels_ = GetU16LE(h + 22);
    rate_ = GetU32LE(h + 24);
    byte_rate_ = GetU32LE(h + 28);
    block_align_ = GetU16LE(h + 32);
    bits_ = GetU16LE(h + 34);

    // Chunks are padded to an even size.
    const auto padded = [](uint32_t size) { return int64_t{size} + (size & 1); };
    const int64_t file_size = file_.GetSize();
    const uint32_t format_size = GetU32LE(h + 16);
    // The format chunk's contents start at offset 20, so a size of 16 puts the next chunk at 36
    // and a size of 18 at 38. A smaller size than 16 is raised to 36, past the bytes already read.
    int64_t pos = 20 + padded(format_size);
    if (format_size < 16)
        pos = 36;

    // Walk the chunks up to "data"; a chunk that runs past the end stops it.
    bool found = false;
    uint32_t data_size = 0;
    while (pos + 8 <= file_size) {
        uint8_t head[8];
        if (!file_.SetPos(pos) || file_.Read(head, 8) != 8)
            break;
        pos += 8;
        const uint32_t size = GetU32LE(head + 4);
        // The data chunk is accepted before the check against the file's end, so a file cut short
        // can still play; its size is clipped below. Each pass moves at least 8 bytes on, so the
        // walk ends.
        if (SameId(head, "data")) {
            found = true;
            data_size = size;
            break;
        }
        if (pos >= file_size || pos + padded(size) > file_size)
            break;
        pos += padded(size);
    }
    if (!found || pos >= file_size)
        return fail();

    // The header's size is only believed as far as the file reaches.
    data_offset_ = static_cast<uint32_t>(std::min<int64_t>(pos, std::numeric_limits<uint32_t>::max()));
    // The limit of a signed 32-bit value is there because cursors and read counts are int32_t. If
    // the header claims 1000 bytes and 600 follow, the size becomes 600.
    const int64_t held = std::min<int64_t>(file_size - pos, std::numeric_limits<int32_t>::max());
    data_size_ = static_cast<uint32_t>(std::min<int64_t>(data_size, held));
    // The offset was capped to 32 bits above; a difference means the data starts beyond that
    // range, and the file is refused.
    if (int64_t{data_offset_} != pos)
        return fail();
    SetSwappable(false);
    return true;
}

int32_t XoStreamedWavSoundWave::GetTimeEstimate() const
{
    if (byte_rate_ == 0)
        return 0;
    return static_cast<int32_t>(static_cast<double>(data_size_) / byte_rate_ * 1000.0);
}

bool XoStreamedWavSoundWave::FixIxx(int32_t& cursor)
{
    if (cursor < 0)
        return false;
    // Number 0 means "give me a new cursor", so slot 0 is filled with -1 and never handed out. The
    // first reader turns the table into {-1, 0} and gets 1; the next one gets 2.
    if (cursor == 0) {
        if (cursors_.empty())
            cursors_.push_back(-1);
        cursors_.push_back(0);
        cursor = static_cast<int32_t>(cursors_.size() - 1);
        return true;
    }
    return static_cast<size_t>(cursor) < cursors_.size();
}

uint32_t XoStreamedWavSoundWave::StreamedCopyBuffer(void* target, uint32_t max, int32_t& cursor)
{
    if (!file_.IsOpen() || !FixIxx(cursor))
        return 0;
    const int32_t offset = cursors_[static_cast<size_t>(cursor)];
    if (offset < 0 || static_cast<uint32_t>(offset) >= data_size_)
        return 0;
    // Clipping to the data size keeps chunks that follow the samples from being delivered as
    // sound.
    const uint32_t wanted = std::min<uint32_t>({data_size_ - static_cast<uint32_t>(offset), max,
                                                static_cast<uint32_t>(std::numeric_limits<int32_t>::max())});
    // All cursors and DoCache share one file position, so it is set before every read. With data
    // at 44 and a cursor at 512, the read starts at 556.
    if (!file_.SetPos(int64_t{data_offset_} + offset))
        return 0;
    const int32_t read = file_.Read(target, static_cast<int32_t>(wanted));
    if (read <= 0)
        return 0;
    cursors_[static_cast<size_t>(cursor)] += read;
    return static_cast<uint32_t>(read);
}

bool XoStreamedWavSoundWave::SeekCursor(int32_t cursor, int64_t offset)
{
    // The clamp to 0 has to come second: data shorter than one frame makes the last position
    // negative. With 1000 bytes and 4-byte frames, 5000 becomes 996 and -200 becomes 0.
    const int64_t last = int64_t{data_size_} - block_align_;
    if (offset >= last)
        offset = last;
    if (offset < 0)
        offset = 0;
    cursors_[static_cast<size_t>(cursor)] = static_cast<int32_t>(offset);
    return true;
}

bool XoStreamedWavSoundWave::StreamedSeekTo(int32_t ms, int32_t& cursor)
{
    if (!file_.IsOpen() || !FixIxx(cursor))
        return false;
    // Time is cut to whole frames before it becomes bytes, so a seek lands on a frame's first
    // byte. At 22050 Hz with 4-byte frames, 10 ms is 220.5 frames, cut to 220, which is byte 880.
    const auto frames = static_cast<int64_t>(ms * 0.001 * rate_);
    return SeekCursor(cursor, frames * block_align_);
}

bool XoStreamedWavSoundWave::StreamedSeekBy(int32_t ms, int32_t& cursor)
{
    if (!file_.IsOpen() || !FixIxx(cursor))
        return false;
    const auto frames = static_cast<int64_t>(ms * 0.001 * rate_);
    // The step is relative to the cursor's own offset; a new cursor starts from 0, so a negative
    // step leaves it there.
    return SeekCursor(cursor, cursors_[static_cast<size_t>(cursor)] + frames * block_align_);
}

int32_t XoStreamedWavSoundWave::StreamedGetPosition(int32_t& cursor)
{
    if (cursor < 1 || static_cast<size_t>(cursor) >= cursors_.size())
        return -1;
    if (byte_rate_ == 0)
        return 0;
    return static_cast<int32_t>(static_cast<double>(cursors_[static_cast<size_t>(cursor)]) / byte_rate_ * 1000.0);
}

const void* XoStreamedWavSoundWave::GetPCMData()
{
    // Null until DoCache has attached the block; streaming through cursors does not create it.
    auto* raw = static_cast<XoRawExtraData*>(FindExtraData(XoRawExtraData::_ID));
    return raw ? raw->GetData() : nullptr;
}

bool XoStreamedWavSoundWave::DoCache()
{
    if (!file_.IsOpen())
        return false;
    // The block is attached only after the whole read has succeeded, so GetPCMData does not see a
    // partly filled one. On an early return the StrongPtr lets it go.
    StrongPtr<XoRawExtraData> raw = new XoRawExtraData;
    if (!raw->Allocate(static_cast<int32_t>(data_size_)))
        return false;
    if (!file_.SetPos(data_offset_))
        return false;
    if (data_size_ > 0 && file_.Read(raw->GetData(), static_cast<int32_t>(data_size_)) != static_cast<int32_t>(data_size_))
        return false;
    AddExtraData(raw);
    return true;
}

void XoStreamedWavSoundWave::DoFlush()
{
    XoExtraData* first = GetExtraData();
    if (first && first->GetCD()->IsKindOfID(XoRawExtraData::_ID))
        RemoveExtraData(first);
    else
        zeph::platform::DebugOutput("not done\n");
}
