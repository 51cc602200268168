// The packet fuzz target run as an ordinary test over the golden packets,
// every shorter piece of them, and copies with one word set to hostile
// values: nothing may read past the input (the sanitizer build shows it).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/session/PacketBounds.h"
#include "framework/session/tests/GoldenPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The input in a buffer of its own size, so that a read past it is caught.
void RunTarget(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

// The golden packets, and each wrapped as the decrypted bytes of a type 13.
std::vector<std::vector<uint8_t>> Seeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& packet : sessiontest::GoldenPackets()) {
        seeds.push_back(packet.bytes);
        seeds.push_back(hxsession::BuildEncrypted(packet.bytes.data(), packet.bytes.size()));
    }
    return seeds;
}

} // namespace

TEST(PacketFuzzTarget, GoldenPacketsKeepTheirBounds)
{
    for (const auto& packet : sessiontest::GoldenPackets()) {
        EXPECT_EQ(hxsession::PacketFault(packet.bytes.data(), static_cast<uint32_t>(packet.bytes.size())), "")
            << packet.name;
        RunTarget(packet.bytes);
    }
}

TEST(PacketFuzzTarget, EveryPrefix)
{
    for (const auto& seed : Seeds())
        for (size_t n = 0; n < seed.size(); ++n)
            RunTarget(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
}

TEST(PacketFuzzTarget, HostileWordsAnywhere)
{
    const uint32_t hostile[] = {0, 1, 2, 7, 8, 13, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (const auto& seed : Seeds()) {
        for (size_t at = 0; at < seed.size(); ++at) {
            for (uint32_t value : hostile) {
                std::vector<uint8_t> copy = seed;
                for (size_t i = 0; i < 4 && at + i < copy.size(); ++i)
                    copy[at + i] = static_cast<uint8_t>(value >> (8 * i));
                RunTarget(copy);
            }
        }
    }
}
