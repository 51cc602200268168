// MemoryStream: an object stream in caller memory, used to clone objects. A
// measuring pass (no memory) counts the exact size that a writing into
// memory needs. The memory belongs to the caller.
#pragma once

#include <cstdint>

#include "core/stream/ZEPH_Stream.h"

class ZEPH_EXPORT MemoryStream : public ZEPH_Stream {
public:
    MemoryStream() = default;
    ~MemoryStream() override;

    // Starts a writing into `size` bytes of memory.
    bool CreateStream(void* buffer, uint32_t size);
    // Starts a writing that only counts.
    bool CreateDummyStream();
    bool CloseStream();

    // Reads a whole stream from memory. Without a size the stream's header
    // chunk bounds the reading (a stream whose header is unsized is refused).
    bool Read(const void* buffer);
    bool Read(const void* buffer, uint32_t size);
    bool ReadSendDataTo(const void* buffer, XoStreamed* target);
    bool ReadSendDataTo(const void* buffer, uint32_t size, XoStreamed* target);

    bool OpenURL(const char*) override { return false; }
    const char* GetCurrentURL() const override { return "zeph://memory"; }
    int64_t GetCurrentPosition() const override { return pos_; }
    int32_t ReadBlock(void* buffer, int32_t count) override;
    bool WriteBlock(const void* buffer, int32_t count) override;
    bool SeekBy(int64_t distance) override;

protected:
    int64_t GetDataEnd() const override { return start_ && IsReading() ? capacity_ : -1; }

private:
    bool Load(const void* buffer, int64_t size, XoStreamed* target);

    unsigned char* start_ = nullptr;
    int64_t pos_ = 0;
    int64_t capacity_ = 0;
};
