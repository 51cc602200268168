// Shared pieces of the sound tests: the core running with its error log
// captured, private temporary folders, ".wav" files built byte by byte, and
// objects written to memory and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/object/XoStreamed.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/MemoryObjects.h"
#include "core/testing/TempDir.h"

namespace soundtest {

using zeph::testing::Log;
using zeph::testing::Logged;

// A fresh private folder under the temporary folder, removed with its files.
using zeph::testing::TempDir;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// Runs a shell command; its exit status.
int Run(const std::string& command);

// A RIFF/WAVE file: header, "fmt " chunk, the chunks added, in order.
class Wav {
public:
    Wav(int channels, int rate, int bits, int tag = 1);
    // Extra bytes at the end of the format chunk (its size grows).
    Wav& FormatExtra(int bytes);
    Wav& Chunk(const std::string& id, const std::vector<uint8_t>& body);
    // A chunk whose size field says `size`, whatever follows.
    Wav& ChunkSized(const std::string& id, uint32_t size, const std::vector<uint8_t>& body);
    Wav& Data(const std::vector<uint8_t>& samples) { return Chunk("data", samples); }
    std::vector<uint8_t> Bytes() const;

private:
    int channels_, rate_, bits_, tag_, extra_ = 0;
    std::vector<uint8_t> chunks_;
};

// `count` bytes counting up from `first`.
std::vector<uint8_t> Ramp(size_t count, uint8_t first = 1);

// Objects written into memory and read back.
using zeph::testing::FindWord;
using zeph::testing::ReadFromMemory;
using zeph::testing::WriteToMemory;
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word);
uint32_t Get(const std::vector<uint8_t>& bytes, size_t at);

} // namespace soundtest
