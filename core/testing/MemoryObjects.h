// Objects written into memory and read back, for the tests of streamable
// classes: the bytes are measured with a counting stream first, then written
// into memory of exactly that size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"
#include "core/stream/MemoryStream.h"
#include "core/types/LittleEndian.h"

namespace zeph::testing {

// The stream bytes that `write(stream)` produces at the level of detail
// `mask`.
template <class Write>
std::vector<uint8_t> WriteToMemory(uint32_t mask, Write&& write)
{
    MemoryStream measure;
    measure.SetLevelOfDetail(mask);
    EXPECT_TRUE(measure.CreateDummyStream());
    write(measure);
    measure.CloseStream();
    std::vector<uint8_t> bytes(static_cast<size_t>(measure.GetCurrentPosition()));
    MemoryStream stream;
    stream.SetLevelOfDetail(mask);
    EXPECT_TRUE(stream.CreateStream(bytes.data(), static_cast<uint32_t>(bytes.size())));
    write(stream);
    EXPECT_TRUE(stream.CloseStream());
    return bytes;
}

// The object written alone.
inline std::vector<uint8_t> WriteToMemory(XoStreamed* object, uint32_t mask = 0)
{
    return WriteToMemory(mask, [object](MemoryStream& stream) { stream.WriteObject(object); });
}

// The first object the bytes hold, or null.
inline StrongPtr<XoStreamed> ReadFromMemory(const std::vector<uint8_t>& bytes)
{
    MemoryStream stream;
    if (!stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) || stream.GetObjectCount() < 1)
        return nullptr;
    return stream.GetObjectNo(0);
}

// Where the little-endian word first stands at or after `from`, -1 when
// nowhere.
inline long FindWord(const std::vector<uint8_t>& bytes, uint32_t word, size_t from = 0)
{
    for (size_t i = from; i + 4 <= bytes.size(); ++i)
        if (zephTypes::GetU32LE(&bytes[i]) == word)
            return static_cast<long>(i);
    return -1;
}

} // namespace zeph::testing
