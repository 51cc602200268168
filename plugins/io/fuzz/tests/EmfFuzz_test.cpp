// The metafile fuzz target run as an ordinary test over the drawings that use
// every record it draws, over every shorter piece of them, and over copies
// with one word set to hostile values: nothing may read past the input (the
// sanitizer build shows it) or hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugins/io/EmfCodec.h"
#include "plugins/io/tests/EmfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::vector<uint8_t> kDrawings[] = {emftest::EveryRecord(), emftest::EveryRecordPartTwo(),
                                          emftest::EveryRecordPartThree()};

// The input in a buffer of its own size, so that a read past it is caught.
void RunTarget(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
}

} // namespace

TEST(EmfFuzzTarget, TheFullDrawingsParseAndPlay)
{
    for (const std::vector<uint8_t>& bytes : kDrawings) {
        zephio::CodecError error;
        zephio::EmfFile file;
        ASSERT_TRUE(zephio::ParseEmf(bytes.data(), bytes.size(), file, error)) << error.reason;
        EXPECT_GT(file.records.size(), 40u);
        zephTypes::DBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(64, 24, zephTypes::Color32(0xFFFFFFFFu)));
        std::vector<uint32_t> skipped;
        EXPECT_TRUE(zephio::PlayEmf(file, bitmap, 60, 20, true, error, &skipped)) << error.reason;
        EXPECT_EQ(skipped, std::vector<uint32_t>{99999}) << "every other record is drawn";
        RunTarget(bytes);
    }
}

TEST(EmfFuzzTarget, EveryPrefixIsRefused)
{
    for (const std::vector<uint8_t>& bytes : kDrawings) {
        for (size_t n = 0; n < bytes.size(); ++n) {
            const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            zephio::CodecError error;
            zephio::EmfFile file;
            EXPECT_FALSE(zephio::ParseEmf(prefix.data(), prefix.size(), file, error)) << n;
            RunTarget(prefix);
        }
    }
}

TEST(EmfFuzzTarget, HostileWordsAnywhere)
{
    const uint32_t hostile[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x40000000, 0x7F800000 /* infinity */,
                                0x7F7FFFFF /* the largest float */};
    for (const std::vector<uint8_t>& bytes : kDrawings) {
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            for (uint32_t value : hostile) {
                std::vector<uint8_t> copy = bytes;
                for (int i = 0; i < 4; ++i)
                    copy[at + i] = static_cast<uint8_t>(value >> (8 * i));
                RunTarget(copy);
            }
        }
    }
}
