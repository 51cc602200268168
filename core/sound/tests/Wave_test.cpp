// Sound waves: ".wav" files read through the streamed wave (built here byte by
// byte, and made by sox), PCM waves in memory, their chunks and swap files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/sound/XoSoundWave.h"

using soundtest::Ramp;
using soundtest::TempDir;
using soundtest::Wav;

namespace {

// What the streamed wave makes of a file: whether it opens, and then its
// format, data offset and size and its first sample byte.
struct Opened {
    bool open = false;
    int channels = 0, rate = 0, bits = 0, align = 0;
    uint32_t offset = 0;
    int32_t size = 0;
    int first = -1;
};

Opened OpenBytes(const TempDir& dir, const std::vector<uint8_t>& bytes)
{
    const std::string path = dir.File("case.wav");
    soundtest::WriteFile(path, bytes);
    StrongPtr<XoStreamedWavSoundWave> wave = new XoStreamedWavSoundWave;
    Opened o;
    o.open = wave->SetSource(path.c_str());
    if (!o.open)
        return o;
    o.channels = wave->GetNumChannels();
    o.rate = wave->GetSampleRate();
    o.bits = wave->GetSampleResolution();
    o.align = wave->GetBytesPerSample();
    o.offset = wave->GetDataOffset();
    o.size = wave->GetPCMDataSize();
    uint8_t b = 0;
    int32_t cursor = 0;
    if (wave->StreamedCopyBuffer(&b, 1, cursor) == 1)
        o.first = b;
    return o;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Every reading rule and every kind of damage, on files of a few dozen bytes.
TEST(StreamedWave, ReadsFilesAsTheRulesSay)
{
    TempDir dir;
    const std::vector<uint8_t> samples = Ramp(8, 0x40);
    const std::vector<uint8_t> stereo16 = Wav(2, 22050, 16).Data(samples).Bytes();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Opened want;
    } cases[] = {
        {"16-bit stereo", stereo16, {true, 2, 22050, 16, 4, 44, 8, 0x40}},
        {"8-bit mono", Wav(1, 8000, 8).Data(samples).Bytes(), {true, 1, 8000, 8, 1, 44, 8, 0x40}},
        {"format chunk of 18 bytes and a LIST chunk before the data",
         Wav(1, 11025, 16).FormatExtra(2).Chunk("LIST", Ramp(12)).Data(samples).Bytes(),
         {true, 1, 11025, 16, 2, 66, 8, 0x40}},
        // A chunk of odd size is followed by a pad byte.
        {"odd chunk before the data", Wav(1, 8000, 8).ChunkSized("note", 3, {'a', 'b', 'c', 0}).Data(samples).Bytes(),
         {true, 1, 8000, 8, 1, 44 + 12, 8, 0x40}},
        {"odd format chunk", [&] {
             std::vector<uint8_t> b = Wav(1, 8000, 8).FormatExtra(2).Data(samples).Bytes();
             soundtest::Put(b, 16, 17); // 17 bytes and a pad byte
             return b;
         }(),
         {true, 1, 8000, 8, 1, 46, 8, 0x40}},
        // The size field is only believed as far as the file reaches.
        {"data size beyond the file", Wav(1, 8000, 8).ChunkSized("data", 1000000, samples).Bytes(),
         {true, 1, 8000, 8, 1, 44, 8, 0x40}},
        {"data size of 4 GiB", Wav(2, 8000, 16).ChunkSized("data", 0xFFFFFFFF, samples).Bytes(),
         {true, 2, 8000, 16, 4, 44, 8, 0x40}},
        {"data chunk with nothing behind its header", Wav(1, 8000, 8).Data({}).Bytes(), {}},
        {"floating-point samples", Wav(1, 8000, 32, 3).Data(samples).Bytes(), {}},
        {"extensible format", Wav(2, 8000, 16, 0xFFFE).FormatExtra(22).Data(samples).Bytes(), {}},
        {"30 bytes", Cut(stereo16, 30), {}},
        {"no data chunk", Wav(1, 8000, 8).Chunk("LIST", Ramp(8)).Bytes(), {}},
        {"a chunk that runs past the end", Wav(1, 8000, 8).ChunkSized("LIST", 5000, Ramp(8)).Data(samples).Bytes(), {}},
        {"data header cut short", Cut(stereo16, 40), {}},
        {"not RIFF", [&] {
             std::vector<uint8_t> b = stereo16;
             b[0] = 'X';
             return b;
         }(), {}},
        {"not WAVE", [&] {
             std::vector<uint8_t> b = stereo16;
             b[8] = 'X';
             return b;
         }(), {}},
        {"empty file", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened got = OpenBytes(dir, c.bytes);
        EXPECT_EQ(got.open, c.want.open);
        if (!got.open || !c.want.open)
            continue;
        EXPECT_EQ(got.channels, c.want.channels);
        EXPECT_EQ(got.rate, c.want.rate);
        EXPECT_EQ(got.bits, c.want.bits);
        EXPECT_EQ(got.align, c.want.align);
        EXPECT_EQ(got.offset, c.want.offset);
        EXPECT_EQ(got.size, c.want.size);
        EXPECT_EQ(got.first, c.want.first);
    }
}

// A file made by sox: the format it reports and the samples it decodes.
TEST(StreamedWave, ReadsWhatSoxWrites)
{
    TempDir dir;
    const std::string wav = dir.File("tone.wav");
    const std::string raw = dir.File("tone.raw");
    // A comment puts a LIST chunk in front of the data.
    ASSERT_EQ(soundtest::Run("sox -n -r 8000 -c 2 -b 16 --comment 'odd' " + wav +
                             " synth 0.5 sine 440 >/dev/null 2>&1"),
              0);
    ASSERT_EQ(soundtest::Run("sox " + wav + " -t raw " + raw + " >/dev/null 2>&1"), 0);
    const std::vector<uint8_t> expected = soundtest::ReadFile(raw);
    ASSERT_EQ(expected.size(), 8000u * 4 / 2);

    StrongPtr<XoStreamedWavSoundWave> wave = new XoStreamedWavSoundWave;
    ASSERT_TRUE(wave->SetSource(wav.c_str()));
    EXPECT_EQ(wave->GetNumChannels(), 2);
    EXPECT_EQ(wave->GetSampleRate(), 8000);
    EXPECT_EQ(wave->GetSampleResolution(), 16);
    EXPECT_EQ(wave->GetBytesPerSample(), 4);
    EXPECT_EQ(wave->GetBytesPerSecond(), 32000);
    EXPECT_EQ(wave->GetTimeEstimate(), 500);
    EXPECT_EQ(wave->GetPCMDataSize(), static_cast<int32_t>(expected.size()));

    // Whole, through the cache.
    EXPECT_EQ(wave->GetPCMData(), nullptr);
    ASSERT_TRUE(wave->Lock());
    ASSERT_NE(wave->GetPCMData(), nullptr);
    EXPECT_EQ(std::memcmp(wave->GetPCMData(), expected.data(), expected.size()), 0);
    wave->Unlock();
    // Its data comes back from the file: no swap file is written.
    EXPECT_TRUE(wave->Flush());
    EXPECT_FALSE(wave->IsSwapped());
    EXPECT_EQ(wave->GetPCMData(), nullptr);
    ASSERT_TRUE(wave->Lock());
    EXPECT_EQ(std::memcmp(wave->GetPCMData(), expected.data(), expected.size()), 0);
    wave->Unlock();

    // In pieces, through two cursors of their own.
    std::vector<uint8_t> streamed;
    int32_t a = 0;
    int32_t b = 0;
    uint8_t piece[1000];
    for (uint32_t n; (n = wave->StreamedCopyBuffer(piece, sizeof piece, a)) > 0;)
        streamed.insert(streamed.end(), piece, piece + n);
    EXPECT_EQ(streamed, expected);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(wave->StreamedCopyBuffer(piece, 4, b), 4u);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(std::memcmp(piece, expected.data(), 4), 0);
}

TEST(StreamedWave, Cursors)
{
    TempDir dir;
    const std::string path = dir.File("c.wav");
    // 8 kHz 16-bit mono: 16000 bytes a second, 1000 ms of data.
    soundtest::WriteFile(path, Wav(1, 8000, 16).Data(Ramp(16000)).Bytes());
    StrongPtr<XoStreamedWavSoundWave> wave = new XoStreamedWavSoundWave;
    ASSERT_TRUE(wave->SetSource(path.c_str()));
    EXPECT_EQ(wave->GetTimeEstimate(), 1000);

    int32_t cursor = 0;
    EXPECT_EQ(wave->StreamedGetPosition(cursor), -1) << "cursor 0 is not created by a position query";
    uint8_t b[2];
    EXPECT_EQ(wave->StreamedCopyBuffer(b, 2, cursor), 2u);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(b[0], 1);
    // Far past the end: one block before it.
    EXPECT_TRUE(wave->StreamedSeekTo(5000, cursor));
    EXPECT_EQ(wave->StreamedCopyBuffer(b, 100, cursor), 2u);
    EXPECT_EQ(wave->StreamedCopyBuffer(b, 100, cursor), 0u);
    EXPECT_TRUE(wave->StreamedSeekTo(250, cursor));
    EXPECT_EQ(wave->StreamedGetPosition(cursor), 250);
    EXPECT_TRUE(wave->StreamedSeekBy(-100, cursor));
    EXPECT_EQ(wave->StreamedGetPosition(cursor), 150);
    EXPECT_TRUE(wave->StreamedSeekBy(-1000, cursor));
    EXPECT_EQ(wave->StreamedGetPosition(cursor), 0);
    int32_t unknown = 7;
    EXPECT_FALSE(wave->StreamedSeekTo(0, unknown));
    int32_t negative = -1;
    EXPECT_EQ(wave->StreamedCopyBuffer(b, 2, negative), 0u);

    // An empty name closes the file; a second time there is nothing to close.
    EXPECT_TRUE(wave->SetSource(""));
    EXPECT_FALSE(wave->StreamedIsAvailable());
    EXPECT_FALSE(wave->SetSource(nullptr));
    EXPECT_EQ(wave->StreamedCopyBuffer(b, 2, cursor), 0u);
    EXPECT_FALSE(wave->Lock());
}

// --- PCM waves ---

// The stream's default write mask and the data chunks.
constexpr uint32_t kWithData = 0x37;

// The sound service makes the core's wave classes known to the class
// manager, so that stored waves can be read.
void UseSoundService() { ASSERT_NE(zeph_GetService(&XoSoundManager::_CD), nullptr); }

StrongPtr<XoPCMSoundWave> MakePCM(int channels, int rate, int bits, int32_t size)
{
    StrongPtr<XoPCMSoundWave> wave = new XoPCMSoundWave("pcm");
    wave->SetFormat(channels, rate, bits);
    void* block = std::malloc(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i)
        static_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(wave->SetData(block, size));
    return wave;
}

TEST(PCMWave, DerivedValuesAndStreamedAccess)
{
    // 16 bits, 2 channels, rate r, 4 r bytes: one second.
    StrongPtr<XoPCMSoundWave> wave = MakePCM(2, 1000, 16, 4000);
    EXPECT_EQ(wave->GetBytesPerSample(), 4);
    EXPECT_EQ(wave->GetBytesPerSecond(), 4000);
    EXPECT_EQ(wave->GetTimeEstimate(), 1000);
    EXPECT_EQ(wave->GetSizeEstimate(), 4000u);

    int32_t position = 123;
    EXPECT_TRUE(wave->StreamedSeekTo(2000, position));
    EXPECT_EQ(position, 0) << "out of range";
    EXPECT_TRUE(wave->StreamedSeekTo(500, position));
    EXPECT_EQ(position, 2000);
    EXPECT_TRUE(wave->StreamedSeekBy(250, position));
    EXPECT_EQ(position, 3000);
    EXPECT_EQ(wave->StreamedGetPosition(position), 750);
    uint8_t b[4000];
    EXPECT_EQ(wave->StreamedCopyBuffer(b, sizeof b, position), 1000u);
    EXPECT_EQ(position, 4000);
    EXPECT_EQ(b[0], static_cast<uint8_t>(3000 * 7));
    EXPECT_EQ(wave->StreamedCopyBuffer(b, sizeof b, position), 0u);
    position = -5;
    EXPECT_EQ(wave->StreamedCopyBuffer(b, 2, position), 2u);
    EXPECT_EQ(position, 2);

    // Above about 2 MB the size times 1000 no longer fits 32 bits.
    StrongPtr<XoPCMSoundWave> big = MakePCM(2, 44100, 16, 44100 * 4 * 30);
    EXPECT_EQ(big->GetTimeEstimate(), 30000);
}

TEST(PCMWave, DataExchange)
{
    StrongPtr<XoPCMSoundWave> wave = MakePCM(1, 8000, 8, 16);
    const void* old = wave->GetPCMData();
    ASSERT_TRUE(wave->Lock());
    void* block = std::malloc(4);
    EXPECT_FALSE(wave->SetData(block, 4)) << "locked";
    std::free(block);
    EXPECT_EQ(wave->GetPCMData(), old);
    wave->Unlock();

    void* taken = wave->DetachData();
    EXPECT_EQ(taken, old);
    EXPECT_EQ(wave->GetPCMData(), nullptr);
    EXPECT_EQ(wave->GetPCMDataSize(), 0);
    std::free(taken);
    EXPECT_TRUE(wave->RemoveData());
}

TEST(PCMWave, ChunksAndSwapFile)
{
    UseSoundService();
    StrongPtr<XoPCMSoundWave> wave = MakePCM(2, 8000, 16, 64);
    // The samples only with write bit 0x10.
    EXPECT_LT(soundtest::FindWord(soundtest::WriteToMemory(wave), XoPCMSoundWave::kDataChunk), 0);
    const std::vector<uint8_t> bytes = soundtest::WriteToMemory(wave, kWithData);
    const long info =
        soundtest::FindWord(bytes, XoPCMSoundWave::kInfoChunk, soundtest::FindWord(bytes, XoPCMSoundWave::_ID) + 1);
    ASSERT_GE(info, 0);
    EXPECT_EQ(soundtest::Get(bytes, info + 4), 12u);
    EXPECT_EQ(soundtest::Get(bytes, info + 8), 2u);
    EXPECT_EQ(soundtest::Get(bytes, info + 12), 8000u);
    EXPECT_EQ(soundtest::Get(bytes, info + 16), 16u);
    const long data = soundtest::FindWord(bytes, XoPCMSoundWave::kDataChunk);
    ASSERT_GE(data, 0);
    EXPECT_EQ(soundtest::Get(bytes, data + 4), 68u);
    EXPECT_EQ(soundtest::Get(bytes, data + 8), 64u);

    StrongPtr<XoStreamed> read = soundtest::ReadFromMemory(bytes);
    auto* back = zeph_cast<XoPCMSoundWave>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetNumChannels(), 2);
    EXPECT_EQ(back->GetPCMDataSize(), 64);
    ASSERT_NE(back->GetPCMData(), nullptr);
    EXPECT_EQ(std::memcmp(back->GetPCMData(), wave->GetPCMData(), 64), 0);

    // Flushed to a swap file and brought back by the next lock.
    const std::vector<uint8_t> before(static_cast<const uint8_t*>(wave->GetPCMData()),
                                      static_cast<const uint8_t*>(wave->GetPCMData()) + 64);
    EXPECT_TRUE(wave->Flush());
    EXPECT_TRUE(wave->IsSwapped());
    EXPECT_EQ(wave->GetPCMData(), nullptr);
    EXPECT_EQ(wave->GetPCMDataSize(), 64) << "the size stays";
    ASSERT_TRUE(wave->Lock());
    ASSERT_NE(wave->GetPCMData(), nullptr);
    EXPECT_EQ(std::memcmp(wave->GetPCMData(), before.data(), 64), 0);
    wave->Unlock();
}

// Stored sizes are refused before anything is allocated when they are
// negative or larger than their chunk.
TEST(PCMWave, LyingDataSizes)
{
    UseSoundService();
    StrongPtr<XoPCMSoundWave> wave = MakePCM(1, 8000, 8, 16);
    const std::vector<uint8_t> bytes = soundtest::WriteToMemory(wave, kWithData);
    const long data = soundtest::FindWord(bytes, XoPCMSoundWave::kDataChunk);
    ASSERT_GE(data, 0);
    for (const uint32_t size : {0xFFFFFFF0u, 0x80000000u, 17u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bad = bytes;
        soundtest::Put(bad, data + 8, size);
        soundtest::Log().clear();
        StrongPtr<XoStreamed> read = soundtest::ReadFromMemory(bad);
        auto* back = zeph_cast<XoPCMSoundWave>(read);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetPCMData(), nullptr);
        EXPECT_EQ(back->GetPCMDataSize(), 0);
        EXPECT_TRUE(soundtest::Logged("Soundwave data of "));
    }
}

} // namespace
