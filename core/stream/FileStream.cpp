/*
 * Writes and reads object streams over named files, with a version chunk at the start of a
 * writing. CreateStream opens the file and starts the writing, and CloseStream must follow to
 * learn whether the file is whole; a reading opens, processes and closes inside one call.
 * FileStream moves the bytes: a loaded file is served from one memory buffer if it fits, and a
 * written file passes through a memory window that is flushed when it fills, when a seek leaves it
 * and on closing. A write that falls short sets write_failed_ and stops the writing, and
 * CloseStream reports it.
 */
#include "core/stream/FileStream.h"

#include <cstring>
#include <new>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "platform/DebugOutput.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoFileStreamReader, XoBasic, "Base .tre file reader", "zeph Streams")
ZEPH_IMPLEMENT_CLASS(FileStream, XoFileStreamReader, "Standard .tre file stream", "zeph Streams")
ZEPH_IMPLEMENT_CLASS(DummyStream, XoFileStreamReader, "Dummy stream writer", "zeph Streams")

namespace {
// String mode of streams with NUL-terminated strings.
constexpr int32_t kNulStrings = 100;
} // namespace

// ---- XoFileStreamReader ----------------------------------------------------------

bool XoFileStreamReader::_WriteVersionChunk(int32_t user_version, int32_t reserved)
{
    if (!StartChunk(CHUNK_INFO, "FileStream FileInfo"))
        return false;
    // DoCustomChunk reads these four integers back in the same order, so a change here needs the
    // same change there.
    WriteInt(static_cast<int32_t>(ZEPH_STREAM_VERSION));
    WriteInt(static_cast<int32_t>(GetLevelOfDetail()));
    WriteInt(user_version);
    WriteInt(reserved);
    return EndChunk();
}

bool XoFileStreamReader::CreateStream(const char* url)
{
    // The state is tested first because CreateFile begins by closing the current file, which would
    // cut off a reading or writing in progress.
    if (IsWriting() || IsReading() || !CreateFile(url))
        return false;
    if (!StartStream()) {
        CloseFile();
        return false;
    }
    _WriteVersionChunk(user_version_, 0);
    return true;
}

bool XoFileStreamReader::CloseStream()
{
    // Also reached when a failed write has already ended the writing through StopWriting, so that
    // failure comes out as false here.
    if (!IsWriting()) {
        CloseFile();
        return false;
    }
    if (OpenChunkCount() > 1) {
        zeph::platform::DebugOutput("Some chunks are still open (EndStream)\n");
        CloseFile();
        return false;
    }
    // CloseFile flushes too but drops the result, so FlushFile has to run before it to tell
    // whether the last collected bytes reached the file.
    EndChunkStop();
    // A write that failed on the way ended the writing.
    const bool whole = IsWriting() && FlushFile();
    StopWriting();
    CloseFile();
    return whole;
}

bool XoFileStreamReader::Read(const char* url) { return ReadSendDataTo(url, nullptr); }

bool XoFileStreamReader::ReadSendDataTo(const char* url, XoStreamed* target)
{
    if (IsReading() || IsWriting() || !OpenFile(url))
        return false;
    const bool result = Process(target);
    CloseFile();
    return result;
}

bool XoFileStreamReader::Write(const char* url, XoStreamed* const* objects, int32_t count)
{
    // The arguments are tested before CreateStream, so a null or empty list creates no file.
    if (!objects || count <= 0 || !CreateStream(url))
        return false;
    // Nothing is checked inside the loop: a short write in FileStream ends the writing, and
    // CloseStream then returns false.
    for (int32_t i = 0; i < count; ++i)
        WriteObject(objects[i]);
    return CloseStream();
}

int32_t XoFileStreamReader::GetVersion(const char* url)
{
    if (IsReading() || IsWriting() || !OpenFile(url))
        return -1;
    // The preset -1 is the answer when no version chunk turns up; DoCustomChunk replaces it when
    // it reads one.
    user_version_ = -1;
    if (ReadFirstChunk(nullptr) >= 0)
        ReadNextChunk(0);
    StopReading();
    CloseFile();
    return user_version_;
}

bool XoFileStreamReader::DoCustomChunk(uint32_t id, int32_t)
{
    if (id == CHUNK_SLOD) {
        SetLevelOfDetail(static_cast<uint32_t>(ReadInt()));
        string_mode_ = kNulStrings;
        return true;
    }
    if (id != CHUNK_INFO)
        return false;
    // The version word packs four values: string mode in bits 0-7, build in bits 8-23, format in
    // bits 24-27 and major in bits 28-31. For example 0x14012C64 gives string mode 100, build 300,
    // format 4 and major 1.
    const uint32_t version = static_cast<uint32_t>(ReadInt());
    const uint32_t flags = static_cast<uint32_t>(ReadInt());
    user_version_ = ReadInt();
    ReadInt(); // reserved
    // A level of detail that is already set wins over the one in the file; only 0 is replaced.
    if (GetLevelOfDetail() == 0)
        SetLevelOfDetail(flags);
    string_mode_ = static_cast<int32_t>(version & 0xFF);
    const int32_t build = static_cast<int32_t>((version >> 8) & 0xFFFF);
    // A newer build only causes a warning and the reading goes on; a different format or major
    // number stops it below.
    if (build > ZEPH_STREAM_BUILD) {
        const std::string text = std::string(GetCurrentURL()) + " was written by a newer version of zeph";
        zeph_Warning(text.c_str(), this);
    }
    uint32_t format = (version >> 24) & 0xF;
    uint32_t major = version >> 28;
    // Zero in either field counts as the supported value, so 0x00012C64 is accepted as format 4,
    // major 1.
    if (format == 0)
        format = 4;
    if (major == 0)
        major = 1;
    if (format != 4 || major != 1) {
        zeph_Error("Incompatible stream format", this);
        StopReading();
    }
    return true;
}

zephTypes::DynString XoFileStreamReader::ReadString()
{
    if (string_mode_ != kNulStrings)
        return ZEPH_Stream::ReadString();
    if (!IsReading())
        return {};
    std::string text;
    for (;;) {
        const int32_t c = ReadByte();
        // In FileStream, ReadByte returns 0 for the terminator and -1 at the end of the data, and
        // both end the string. Characters beyond kMax are still consumed, so the next read starts
        // after the terminator and not inside the text.
        if (c <= 0)
            break;
        if (text.size() < static_cast<size_t>(zephTypes::String::kMax))
            text += static_cast<char>(c);
    }
    return zephTypes::DynString(text.c_str());
}

// ---- FileStream ------------------------------------------------------------------

FileStream::~FileStream()
{
    // Closing has to happen in this destructor: CloseStream calls the virtual FlushFile and
    // CloseFile, which no longer resolve to these overrides once the base destructor runs.
    if (IsWriting())
        CloseStream();
    StopReading();
    CloseFile();
}

bool FileStream::OpenFile(const char* name)
{
    CloseFile();
    if (!file_.Open(name, false))
        return false;
    url_ = name;
    // Forgets the string mode of the previous file; the chunks of the new one set it again.
    string_mode_ = 0;
    buffer_.reset();
    buffer_size_ = read_pos_ = 0;
    const int64_t size = file_.FileSize();
    // Files whose size does not fit a 32-bit count are read from the file.
    if (size >= 0 && size <= INT32_MAX) {
        // If the allocation fails, buffer_ stays null and the read calls go to the file instead.
        buffer_.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size) + 1]);
        if (buffer_) {
            const int32_t got = file_.Read(buffer_.get(), static_cast<int32_t>(size));
            // A short read lowers the end of the data to what really arrived, and a failed one
            // leaves an empty buffer, so no unset bytes are handed out.
            buffer_size_ = got > 0 ? got : 0;
        }
    }
    return true;
}

bool FileStream::CreateFile(const char* name)
{
    CloseFile();
    if (!file_.Create(name, true))
        return false;
    url_ = name;
    // The window is kept between writings and allocated only once.
    if (!window_)
        window_.reset(new (std::nothrow) unsigned char[kWriteBuffer]);
    writing_file_ = window_ != nullptr; // without memory: straight to the file
    write_failed_ = false;
    // A pipe, a socket or a terminal cannot go back: the writing then takes
    // the unsized layout, and positions count from its start.
    const int64_t at = file_.FilePos();
    seekable_ = at >= 0;
    window_start_ = seekable_ ? at : 0;
    window_length_ = window_pos_ = 0;
    return true;
}

void FileStream::CloseFile()
{
    if (writing_file_)
        FlushWrites();
    writing_file_ = false;
    url_ = "";
    file_.Close();
    buffer_.reset();
    buffer_size_ = read_pos_ = 0;
}

bool FileStream::FlushWrites()
{
    // After a failure no further bytes are written, and each later call returns false again.
    if (!writing_file_ || write_failed_)
        return !write_failed_;
    if (window_length_ > 0) {
        // The window goes back to its own place in the file, because after a seek the file's
        // position need not match window_start_.
        if ((seekable_ && !file_.SeekTo(window_start_)) ||
            file_.Write(window_.get(), window_length_) != window_length_) {
            // A short write (disk full): the file can no longer be whole, so
            // the writing ends and closing reports it.
            write_failed_ = true;
            StopWriting();
            return false;
        }
    }
    // The next window starts at the write position, not at the end of the written bytes. With
    // start 1000, 300 bytes held and position 40, bytes 1000 to 1299 are written and the next
    // window starts at 1040.
    window_start_ += window_pos_;
    window_length_ = window_pos_ = 0;
    return true;
}

bool FileStream::FlushFile() { return FlushWrites(); }

int64_t FileStream::GetCurrentPosition() const
{
    if (buffer_)
        return read_pos_;
    // Collected bytes have not reached the file yet, so the file's own position would lag behind.
    if (writing_file_)
        return window_start_ + window_pos_;
    return file_.FilePos();
}

int64_t FileStream::GetDataEnd() const
{
    if (buffer_)
        return buffer_size_;
    return file_.IsOpen() && !writing_file_ ? file_.FileSize() : -1;
}

int32_t FileStream::ReadBlock(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    if (buffer_) {
        const int64_t remaining = buffer_size_ - read_pos_;
        if (remaining <= 0)
            return 0;
        // A request past the end is cut to what is left: with 10 bytes remaining, a count of 16
        // returns 10, and the next call returns 0.
        const int32_t n = count < remaining ? count : static_cast<int32_t>(remaining);
        std::memcpy(buffer, buffer_.get() + read_pos_, static_cast<size_t>(n));
        read_pos_ += n;
        return n;
    }
    if (!file_.IsOpen())
        return 0;
    // A package entry ends where its window ends.
    const int64_t remaining = file_.FileSize() - file_.FilePos();
    if (remaining <= 0)
        return 0;
    return file_.Read(buffer, count < remaining ? count : static_cast<int32_t>(remaining));
}

int32_t FileStream::ReadByte()
{
    if (buffer_)
        return read_pos_ < buffer_size_ ? buffer_[static_cast<size_t>(read_pos_++)] : -1;
    if (!file_.IsOpen())
        return -1;
    return XoFileStreamReader::ReadByte();
}

bool FileStream::WriteBlock(const void* buffer, int32_t count)
{
    // The common case: a value that fits the collected bytes.
    if (writing_file_ && !write_failed_ && count > 0 && count <= kWriteBuffer - window_pos_) {
        std::memcpy(window_.get() + window_pos_, buffer, static_cast<size_t>(count));
        window_pos_ += count;
        // Overwriting after a seek back must not shorten the window: 4 bytes written at position
        // 40 of 300 move the position to 44 and leave the length at 300.
        if (window_pos_ > window_length_)
            window_length_ = window_pos_;
        return true;
    }
    if (!file_.IsOpen() || write_failed_)
        return false;
    if (count <= 0)
        return true;
    // Without a window each block goes directly to the file, and a short write ends the writing at
    // once.
    if (!writing_file_ || !window_) {
        if (file_.Write(buffer, count) == count)
            return true;
        StopWriting();
        return false;
    }
    if (count > kWriteBuffer - window_pos_) {
        // The flush empties the window, so a block of up to kWriteBuffer bytes then fits at its
        // front. With 4 bytes of room left, a block of 10 takes this way.
        if (!FlushWrites())
            return false;
        if (count > kWriteBuffer) {
            // Too large to collect: straight to the file.
            if ((seekable_ && !file_.SeekTo(window_start_)) || file_.Write(buffer, count) != count) {
                write_failed_ = true;
                StopWriting();
                return false;
            }
            // The window is empty here, so moving its start past the block keeps
            // GetCurrentPosition right.
            window_start_ += count;
            return true;
        }
    }
    std::memcpy(window_.get() + window_pos_, buffer, static_cast<size_t>(count));
    window_pos_ += count;
    if (window_pos_ > window_length_)
        window_length_ = window_pos_;
    return true;
}

bool FileStream::WriteByte(char value) { return WriteBlock(&value, 1); }

bool FileStream::SeekBy(int64_t distance)
{
    if (buffer_) {
        const int64_t to = read_pos_ + distance;
        // Moving exactly to the end is allowed; a target outside the data is refused and the
        // position stays.
        if (to < 0 || to > buffer_size_)
            return false;
        read_pos_ = to;
        return true;
    }
    if (!file_.IsOpen())
        return false;
    if (writing_file_) {
        if (!seekable_)
            return false;
        const int64_t to = window_start_ + window_pos_ + distance;
        if (to < 0)
            return false;
        // Inside the collected bytes: only the write position moves.
        if (to >= window_start_ && to <= window_start_ + window_length_) {
            window_pos_ = static_cast<int32_t>(to - window_start_);
            return true;
        }
        if (!FlushWrites())
            return false;
        // The target was computed before the flush moved window_start_, so it is still an absolute
        // file position. The file itself is not moved until the next write to it.
        window_start_ = to;
        return true;
    }
    return file_.SeekTo(file_.FilePos() + distance);
}

DummyStream::~DummyStream()
{
    // CloseFile is pure virtual in the base class, so the writing must end while the DummyStream
    // overrides still apply.
    if (IsWriting())
        CloseStream();
}
