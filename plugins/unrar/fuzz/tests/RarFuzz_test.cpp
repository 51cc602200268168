// The archive fuzz target run as an ordinary test over the tests' archives
// in both formats (encrypted ones too, with the default password), whole,
// cut at every few bytes and with single bytes changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plugins/unrar/tests/RarWriter.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Gives four archives per format, eight in all: a mix with a folder, a link and a locked entry,
// one with a plain and a locked entry, one with encrypted headers, and one without entries.
std::vector<std::vector<uint8_t>> Seeds()
{
    using rartest::Entry;
    using rartest::RarWriter;
    std::vector<std::vector<uint8_t>> seeds;
    for (rartest::Format format : {rartest::Format::Rar4, rartest::Format::Rar5}) {
        seeds.push_back(RarWriter::Write(format, {{"a.jpg", "JPEG"},
                                                  {"models", "", true},
                                                  {"models/house.tre", std::string(700, 'h')},
                                                  {"link", "", false, false, "/tmp"},
                                                  {"locked.tre", "secret", false, true}}));
        rartest::Options locked;
        // Two is a logarithm: 4 rounds of key derivation in RAR 5, which keeps the many runs per
        // seed quick.
        locked.kdf_log = 2;
        seeds.push_back(RarWriter::Write(format, {{"open.txt", "plain"}, {"x.tre", std::string(100, 'x'), false, true}},
                                         locked));
        locked.encrypted_headers = true;
        seeds.push_back(RarWriter::Write(format, {{"x.tre", "x"}, {"dir", "", true}}, locked));
        seeds.push_back(RarWriter::Write(format, {}));
    }
    return seeds;
}

} // namespace

// The target answers 0 for whatever it is given, so what this test really proves is that no run
// crashes.
TEST(RarFuzzTarget, RunsOverDamagedArchives)
{
    // Has to come first: it limits the derivation rounds and sends unpacked entries to a folder of
    // their own.
    LLVMFuzzerInitialize(nullptr, nullptr);
    for (const std::vector<uint8_t>& seed : Seeds()) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        for (size_t cut = 0; cut < seed.size(); cut += 5)
            LLVMFuzzerTestOneInput(seed.data(), cut);
        for (size_t at = 0; at < seed.size() && at < 160; ++at) {
            std::vector<uint8_t> changed = seed;
            // Flips four bits, so the byte surely differs from the seed's.
            changed[at] ^= 0x5A;
            LLVMFuzzerTestOneInput(changed.data(), changed.size());
        }
    }
}
