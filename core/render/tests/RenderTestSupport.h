// Shared pieces of the render-resource tests: the core running with a front
// end that captures the error log, and helpers that write objects into
// memory and read them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/MemoryObjects.h"
#include "core/object/XoStreamed.h"

namespace rendertest {

// The error log of the core test environment.
using zeph::testing::Log;
using zeph::testing::Logged;

// The objects, one after another, as a whole memory stream.
std::vector<uint8_t> Write(const std::vector<XoStreamed*>& objects);
inline std::vector<uint8_t> Write(XoStreamed* object) { return Write(std::vector<XoStreamed*>{object}); }
// The objects the stream read, in stream-id order (empty when it failed).
std::vector<StrongPtr<XoStreamed>> ReadAll(const std::vector<uint8_t>& bytes);
// The first object of the stream; null when none was read.
StrongPtr<XoStreamed> Read(const std::vector<uint8_t>& bytes);

// The object's data chunks alone (written with these flags), as a swap file
// or restore point holds them, and their reading into a live object.
std::vector<uint8_t> WriteData(XoStreamed* object, uint32_t flags);
bool ReadDataInto(const std::vector<uint8_t>& bytes, XoStreamed* target);

// The stream with the chunk at `at` cut to `size` payload bytes; the sizes
// of the stream header and of the object chunks around it shrink with it.
std::vector<uint8_t> CutChunk(const std::vector<uint8_t>& bytes, long at, uint32_t size);

// Offset of the first little-endian occurrence of the word; -1 when absent.
inline long Find(const std::vector<uint8_t>& bytes, uint32_t word, size_t from = 0)
{
    return zeph::testing::FindWord(bytes, word, from);
}
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word);
uint32_t Get(const std::vector<uint8_t>& bytes, size_t at);

} // namespace rendertest
