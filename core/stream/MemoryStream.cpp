/*
 * Runs an object stream over a block of caller memory, with start_ as the block, pos_ as the next
 * byte and capacity_ as the limit. A writing stops at the first piece that does not fit; with a
 * null start_ the same path copies nothing and only advances pos_, which then gives the size
 * needed. Load points these fields at the data to read, runs Process and clears them again.
 */
#include "core/stream/MemoryStream.h"

#include <cstring>

#include "core/types/LittleEndian.h"
#include "platform/DebugOutput.h"

MemoryStream::~MemoryStream()
{
    if (IsWriting())
        CloseStream();
    StopReading();
}

bool MemoryStream::CreateStream(void* buffer, uint32_t size)
{
    if (IsWriting() || IsReading() || !buffer || size == 0)
        return false;
    start_ = static_cast<unsigned char*>(buffer);
    pos_ = 0;
    capacity_ = size;
    return StartStream();
}

bool MemoryStream::CreateDummyStream()
{
    if (IsWriting() || IsReading())
        return false;
    start_ = nullptr;
    pos_ = 0;
    return StartStream();
}

bool MemoryStream::CloseStream()
{
    if (!IsWriting())
        return false;
    if (OpenChunkCount() > 1) {
        zeph::platform::DebugOutput("Some chunks are still open (EndStream)\n");
        return false;
    }
    EndChunkStop();
    StopWriting();
    return true;
}

bool MemoryStream::Load(const void* buffer, int64_t size, XoStreamed* target)
{
    if (IsReading() || IsWriting() || !buffer)
        return false;
    if (size < 0) {
        // The caller gave no size: the header chunk's size bounds the data.
        const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
        // The chunk size sits in bytes 4 to 7, little-endian, after which the data follows: a
        // declared 100 gives a limit of 108. A value with the top bit set turns negative and is
        // refused, as it gives no bound.
        const int32_t declared = static_cast<int32_t>(zephTypes::GetU32LE(bytes + 4));
        if (declared < 0)
            return false;
        size = 8 + static_cast<int64_t>(declared);
    }
    // Dropping const changes no data, because WriteBlock returns before its copy unless a writing
    // is running.
    start_ = static_cast<unsigned char*>(const_cast<void*>(buffer));
    pos_ = 0;
    capacity_ = size;
    const bool result = Process(target);
    start_ = nullptr;
    pos_ = capacity_ = 0;
    return result;
}

bool MemoryStream::Read(const void* buffer) { return Load(buffer, -1, nullptr); }
bool MemoryStream::Read(const void* buffer, uint32_t size) { return Load(buffer, size, nullptr); }
bool MemoryStream::ReadSendDataTo(const void* buffer, XoStreamed* target) { return Load(buffer, -1, target); }
bool MemoryStream::ReadSendDataTo(const void* buffer, uint32_t size, XoStreamed* target)
{
    return Load(buffer, size, target);
}

int32_t MemoryStream::ReadBlock(void* buffer, int32_t count)
{
    if (!start_ || count <= 0)
        return 0;
    const int64_t remaining = capacity_ - pos_;
    if (remaining <= 0)
        return 0;
    const int32_t n = count < remaining ? count : static_cast<int32_t>(remaining);
    std::memcpy(buffer, start_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

bool MemoryStream::WriteBlock(const void* buffer, int32_t count)
{
    if (!IsWriting() || count < 0)
        return false;
    if (start_) {
        if (pos_ + count > capacity_) {
            // The stream can no longer be whole: closing it must fail.
            StopWriting();
            return false;
        }
        std::memcpy(start_ + pos_, buffer, static_cast<size_t>(count));
    }
    pos_ += count;
    return true;
}

bool MemoryStream::SeekBy(int64_t distance)
{
    if (!IsReading() && !IsWriting())
        return false;
    const int64_t to = pos_ + distance;
    // A measuring pass has no upper limit, since it has no block to run out of.
    if (to < 0 || (start_ && to > capacity_))
        return false;
    pos_ = to;
    return true;
}
