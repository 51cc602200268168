/*
 * Derives a 32-bit object id by hashing a key made of names and, if given, a position. AddName
 * collects the names in a fixed buffer in call order, and Finish hashes them without changing the
 * key, so it can be called repeatedly.
 */
#include "host/runtime/ObjectId.h"

#include <algorithm>
#include <cstring>

namespace waymark {
namespace {

// r must be from 1 to 31, since a shift by 32 is undefined.
uint32_t Rotl32(uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

uint32_t ReadLe32(const unsigned char* p)
{
    // Built byte by byte, so alignment and the machine's byte order do not matter.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

uint32_t MurmurHash3_x86_32(const void* key, size_t length, uint32_t seed)
{
    const auto* data = static_cast<const unsigned char*>(key);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;
    uint32_t h1 = seed;

    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k1 = ReadLe32(data + i * 4);
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    const unsigned char* tail = data + blocks * 4;
    uint32_t k1 = 0;
    // The remaining bytes fall through from the highest: length 7 is one block and then case 3.
    switch (length & 3) {
    case 3:
        k1 ^= uint32_t{tail[2]} << 16;
        [[fallthrough]];
    case 2:
        k1 ^= uint32_t{tail[1]} << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    h1 ^= static_cast<uint32_t>(length);
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}

void ObjectIdKey::AddName(std::string_view name)
{
    if (name.empty())
        return;
    named_ = true;
    const std::string_view parts[] = {"_", name};
    for (std::string_view part : parts) {
        // Names past the limit are cut and no longer affect the id.
        const size_t n = std::min(part.size(), kMaxNameBytes - length_);
        std::memcpy(buffer_ + length_, part.data(), n);
        length_ += n;
    }
}

uint32_t ObjectIdKey::Finish(const float* localPosition) const
{
    if (!named_)
        return 0;
    if (!localPosition)
        return MurmurHash3_x86_32(buffer_, length_, kObjectIdSeed);
    unsigned char key[kBufferSize];
    std::memcpy(key, buffer_, length_);
    // The raw float bytes are hashed, so 0.0 and -0.0 differ.
    std::memcpy(key + length_, localPosition, kPositionBytes);
    return MurmurHash3_x86_32(key, length_ + kPositionBytes, kObjectIdSeed);
}

} // namespace waymark
