/*
 * Builds test inputs as plain byte vectors and moves them to and from disk. A Wav gathers its
 * chunks, header and body, in one buffer as they are added, while the format fields stay apart
 * until Bytes() puts the RIFF header and format chunk in front. Nothing checks that the pieces
 * agree, so damaged files can be made on purpose.
 */
#include "SoundTestSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/types/LittleEndian.h"

namespace soundtest {

namespace {

// The core runs once for the whole program.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    zephTypes::PutU32LE(b, v);
    out.insert(out.end(), b, b + 4);
}

void AppendU16(std::vector<uint8_t>& out, uint16_t v)
{
    uint8_t b[2];
    zephTypes::PutU16LE(b, v);
    out.insert(out.end(), b, b + 2);
}

// The id must have at least four characters; further ones are ignored.
void AppendId(std::vector<uint8_t>& out, const std::string& id) { out.insert(out.end(), id.begin(), id.begin() + 4); }

} // namespace

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const std::string& command)
{
    const int status = std::system(command.c_str());
    // A shell ended by a signal gives -1, which no exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Wav::Wav(int channels, int rate, int bits, int tag) : channels_(channels), rate_(rate), bits_(bits), tag_(tag) {}

Wav& Wav::FormatExtra(int bytes)
{
    extra_ = bytes;
    return *this;
}

Wav& Wav::Chunk(const std::string& id, const std::vector<uint8_t>& body)
{
    return ChunkSized(id, static_cast<uint32_t>(body.size()), body);
}

// No pad byte is added after an odd size: the caller puts it in the body.
Wav& Wav::ChunkSized(const std::string& id, uint32_t size, const std::vector<uint8_t>& body)
{
    AppendId(chunks_, id);
    AppendU32(chunks_, size);
    chunks_.insert(chunks_.end(), body.begin(), body.end());
    return *this;
}

std::vector<uint8_t> Wav::Bytes() const
{
    std::vector<uint8_t> fmt;
    // Bytes per sample frame: 2 channels of 16 bits give 4, and at 22050 Hz 88200 bytes a second.
    const int align = channels_ * bits_ / 8;
    AppendU16(fmt, static_cast<uint16_t>(tag_));
    AppendU16(fmt, static_cast<uint16_t>(channels_));
    AppendU32(fmt, static_cast<uint32_t>(rate_));
    AppendU32(fmt, static_cast<uint32_t>(rate_ * align));
    AppendU16(fmt, static_cast<uint16_t>(align));
    AppendU16(fmt, static_cast<uint16_t>(bits_));
    fmt.resize(fmt.size() + static_cast<size_t>(extra_), 0);

    std::vector<uint8_t> out;
    AppendId(out, "RIFF");
    // Counts everything after this field: 8 data bytes give 4 + 8 + 16 + 16 = 44, in a file of 52.
    AppendU32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + chunks_.size()));
    AppendId(out, "WAVE");
    AppendId(out, "fmt ");
    AppendU32(out, static_cast<uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    out.insert(out.end(), chunks_.begin(), chunks_.end());
    return out;
}

std::vector<uint8_t> Ramp(size_t count, uint8_t first)
{
    std::vector<uint8_t> out(count);
    // Wraps after 255: from 1, index 255 holds 0.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// Overwrites four bytes in place; at + 4 must not pass the end.
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t word) { zephTypes::PutU32LE(&bytes[at], word); }

uint32_t Get(const std::vector<uint8_t>& bytes, size_t at) { return zephTypes::GetU32LE(&bytes[at]); }

} // namespace soundtest
