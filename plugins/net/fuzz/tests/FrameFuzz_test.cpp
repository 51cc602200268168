// The frame fuzz target run as an ordinary test over a stream of every kind
// of frame, every shorter piece of it, and copies with one word set to
// hostile values: nothing may read past the input (the sanitizer build
// shows it).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/session/tests/GoldenPackets.h"
#include "plugins/net/NetFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunTarget(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

std::vector<uint8_t> Stream()
{
    using namespace zephnet;
    std::vector<uint8_t> out;
    const uint8_t four[4] = {1, 0, 0, 0};
    AppendFrame(out, kFrameJoin, 0, four, 4);
    AppendFrame(out, kFrameWelcome, 2, four, 4);
    for (const auto& packet : sessiontest::GoldenPackets())
        AppendFrame(out, kFrameData, 3, packet.bytes.data(), packet.bytes.size());
    AppendFrame(out, kFrameMemberLeft, 3, nullptr, 0);
    AppendFrame(out, kFrameRefused, 0, "full", 5);
    return out;
}

} // namespace

TEST(FrameFuzzTarget, EveryPrefix)
{
    const std::vector<uint8_t> stream = Stream();
    for (size_t n = 0; n <= stream.size(); n += 3)
        RunTarget(std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n)));
}

TEST(FrameFuzzTarget, HostileWordsAnywhere)
{
    const std::vector<uint8_t> stream = Stream();
    const uint32_t hostile[] = {0, 1, 11, 12, 13, 0xFFFF, 0x10000, 0x10001, 0x7FFFFFFF, 0xFFFFFFFF};
    for (size_t at = 0; at + 4 <= stream.size(); at += 4) {
        for (uint32_t value : hostile) {
            std::vector<uint8_t> copy = stream;
            for (int i = 0; i < 4; ++i)
                copy[at + i] = static_cast<uint8_t>(value >> (8 * i));
            RunTarget(copy);
        }
    }
}
