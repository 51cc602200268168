// A stream over a byte vector for the object tests: it frames chunks as the
// object streams do (id, size, payload), remembers the chunk descriptions and
// the largest single read, and reports the write flags a test gives it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/XoStream.h"

namespace objtest {

using Bytes = std::vector<unsigned char>;

// Lowest byte first, whatever the host's byte order: 7 becomes 7, 0, 0, 0. Negative values go
// through unsigned, so -7 becomes F9 FF FF FF.
inline Bytes Le32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
            static_cast<unsigned char>(u >> 24)};
}

// The left side is taken by value and extended, so a chain of pieces reads in the order of the
// bytes.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reading and writing share one position. A write appends at the end and leaves the position
// there, so reading back takes a new stream or a reset of pos.
class ByteStream : public XoStream {
public:
    ByteStream() = default;
    explicit ByteStream(Bytes bytes) : data(std::move(bytes)) {}

    bool OpenURL(const char*) override { return false; }
    const char* GetCurrentURL() const override { return ""; }
    uint32_t GetLevelOfDetail() const override { return flags; }
    int64_t GetCurrentPosition() const override { return pos; }
    int32_t ReadBlock(void* buffer, int32_t count) override
    {
        largest_read = std::max(largest_read, count);
        // A read past the end is short, not an error: with 6 bytes, position 4 and a count of 5,
        // it delivers 2. At the end it delivers 0.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(data.size()) - pos));
        if (n > 0)
            std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
        pos += n;
        return static_cast<int32_t>(n);
    }
    XoStreamed* ReadReference() override { return nullptr; }
    // All or nothing: a skip that would pass the end moves nothing, unlike a read.
    bool Skip(int64_t count) override
    {
        if (count < 0 || pos + count > static_cast<int64_t>(data.size()))
            return false;
        pos += count;
        return true;
    }
    bool WriteBlock(const void* buffer, int32_t count) override
    {
        auto* bytes = static_cast<const unsigned char*>(buffer);
        data.insert(data.end(), bytes, bytes + count);
        pos = static_cast<int64_t>(data.size());
        return true;
    }
    bool WriteReference(XoStreamed*) override { return false; }
    bool StartChunk(uint32_t id, const char* description) override
    {
        descriptions.push_back(description);
        WriteInt(static_cast<int32_t>(id));
        // A placeholder for the size, which is known only when the chunk ends. The start of the
        // payload goes on a stack, so chunks can nest.
        WriteInt(-1);
        open.push_back(data.size());
        return true;
    }
    bool EndChunk() override
    {
        const size_t start = open.back();
        open.pop_back();
        const Bytes size = Le32(static_cast<int32_t>(data.size() - start));
        // The size field is the four bytes just before the payload. A first chunk starts its
        // payload at offset 8, so bytes 4 to 7 are overwritten.
        std::copy(size.begin(), size.end(), data.begin() + static_cast<std::ptrdiff_t>(start) - 4);
        return true;
    }
    bool WriteObject(XoStreamed*) override { return false; }
    bool WriteObjectData(XoStreamed*) override { return false; }
    bool WriteObjectChunk(XoStreamed*, uint32_t) override { return false; }
    void ReplaceReferences(XoStreamed*, XoStreamed*) override {}

    Bytes data;
    int64_t pos = 0;
    uint32_t flags = 0;
    // The count asked for, not the count delivered, so an oversized request shows even when the
    // data runs out.
    int32_t largest_read = 0;
    std::vector<size_t> open;
    std::vector<std::string> descriptions;
};

} // namespace objtest
