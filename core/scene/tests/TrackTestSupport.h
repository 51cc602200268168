// Shared pieces of the track tests: the core running with a front end that
// captures the error log, and helpers that write an object into memory and
// read it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/MemoryObjects.h"
#include "core/object/XoStreamed.h"

namespace tracktest {

// The error log of the core test environment.
using zeph::testing::Log;
using zeph::testing::Logged;

// The object as a whole memory stream.
inline std::vector<uint8_t> Write(XoStreamed* object) { return zeph::testing::WriteToMemory(object); }
// The first object of the stream; null when none was read.
inline StrongPtr<XoStreamed> Read(const std::vector<uint8_t>& bytes) { return zeph::testing::ReadFromMemory(bytes); }

// Offset of the first little-endian occurrence of the word; -1 when absent.
inline long Find(const std::vector<uint8_t>& bytes, uint32_t word, size_t from = 0)
{
    return zeph::testing::FindWord(bytes, word, from);
}
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word);
uint32_t Get(const std::vector<uint8_t>& bytes, size_t at);

} // namespace tracktest
