// Object streams over named files. XoFileStreamReader is the base of every
// stream over a file: it writes and reads the version chunk and offers the
// whole-file operations (save a list of objects, load a file, read its
// version). FileStream keeps the stream in a file found through the file
// service (read whole into memory when loading); written into a file that
// cannot seek (a pipe, a socket) it takes the unsized layout. DummyStream
// only counts the bytes a writing would produce.
#pragma once

#include <cstdint>
#include <memory>

#include "core/stream/DSmartFile.h"
#include "core/stream/ZEPH_Stream.h"

ZEPH_CLASS_DESC(XoFileStreamReader)

class ZEPH_EXPORT XoFileStreamReader : public ZEPH_Stream {
    ZEPH_DECLARE_CLASS(XoFileStreamReader)

    XoFileStreamReader() = default;

    bool OpenURL(const char* url) override { return OpenFile(url); }
    bool DoCustomChunk(uint32_t id, int32_t size) override;

    virtual bool OpenFile(const char* name) = 0;
    virtual bool CreateFile(const char* name) = 0;
    virtual void CloseFile() = 0;
    // Puts out what the sink still holds back; false when that fails, so
    // that closing a writing reports a file that is not whole.
    virtual bool FlushFile() { return true; }

    // Creates the file and starts a writing with its version chunk.
    bool CreateStream(const char* url);
    // Ends the writing and closes the file.
    bool CloseStream();
    // Loads a file; the objects read stay in the object table.
    bool Read(const char* url);
    // Loads a file; data chunks without a known object go to the target.
    bool ReadSendDataTo(const char* url, XoStreamed* target);
    // Saves the objects into a new file.
    bool Write(const char* url, XoStreamed* const* objects, int32_t count);
    // The user version of the file's version chunk, -1 when it has none or
    // cannot be read.
    int32_t GetVersion(const char* url);

    int32_t GetUserVersion() const { return user_version_; }
    // 100: NUL-terminated strings; anything else: length-prefixed.
    int32_t GetStringMode() const { return string_mode_; }
    // A string in the form the file's version chunk set (string mode 100:
    // NUL-terminated, cut at String::kMax characters), for every reader
    // over a file.
    zephTypes::DynString ReadString() override;

protected:
    bool _WriteVersionChunk(int32_t user_version, int32_t reserved);

    int32_t user_version_ = 0;
    int32_t string_mode_ = 0;
};

ZEPH_CLASS_DESC(FileStream)

class ZEPH_EXPORT FileStream : public XoFileStreamReader {
    ZEPH_DECLARE_CLASS(FileStream)

    FileStream() = default;
    ~FileStream() override;

    bool OpenFile(const char* name) override;
    bool CreateFile(const char* name) override;
    void CloseFile() override;

    const char* GetCurrentURL() const override { return url_.c_str(); }
    int64_t GetCurrentPosition() const override;
    int32_t ReadBlock(void* buffer, int32_t count) override;
    int32_t ReadByte() override;
    bool WriteBlock(const void* buffer, int32_t count) override;
    bool WriteByte(char value) override;
    bool SeekBy(int64_t distance) override;
    bool FlushFile() override;

    // Whether the whole file is held in memory for reading.
    bool IsBuffered() const { return buffer_ != nullptr; }
    // Whether the open file is a plain file (not a pipe, a device or a
    // folder).
    bool IsRegularFile() const { return file_.IsRegular(); }

    // Bytes a writing collects before they go to the file.
    static constexpr int32_t kWriteBuffer = 256 << 10;

protected:
    int64_t GetDataEnd() const override;

private:
    // Writes the collected bytes where they belong; false (and the writing
    // ended) when the file takes fewer.
    bool FlushWrites();

    zephTypes::String url_;
    DSmartFile file_;
    std::unique_ptr<unsigned char[]> buffer_;
    int64_t buffer_size_ = 0;
    int64_t read_pos_ = 0;

    // Writing: a window of the file held in memory. It starts at file
    // position `window_start_`, holds `window_length_` bytes, and the write
    // position is `window_pos_` bytes into it. Chunk sizes filled in inside
    // the window cost no system call.
    std::unique_ptr<unsigned char[]> window_;
    bool writing_file_ = false;
    bool write_failed_ = false;
    // Whether the file being written can go back (not a pipe or a socket).
    bool seekable_ = true;
    int64_t window_start_ = 0;
    int32_t window_length_ = 0;
    int32_t window_pos_ = 0;
};

ZEPH_CLASS_DESC(DummyStream)

// A file-like sink that only counts bytes. It cannot seek, so what it
// measures is the unsized layout, with a stop chunk after every object, data
// and header chunk.
class ZEPH_EXPORT DummyStream : public XoFileStreamReader {
    ZEPH_DECLARE_CLASS(DummyStream)

    DummyStream() = default;
    ~DummyStream() override;

    bool OpenFile(const char*) override { return false; }
    bool CreateFile(const char*) override
    {
        count_ = 0;
        return true;
    }
    void CloseFile() override {}

    const char* GetCurrentURL() const override { return "dummy:"; }
    int64_t GetCurrentPosition() const override { return count_; }
    int64_t GetPos() const { return count_; }
    int32_t ReadBlock(void*, int32_t) override { return 0; }
    bool WriteBlock(const void*, int32_t count) override
    {
        count_ += count;
        return true;
    }
    bool WriteByte(char) override
    {
        ++count_;
        return true;
    }
    bool SeekBy(int64_t) override { return false; }

private:
    int64_t count_ = 0;
};
