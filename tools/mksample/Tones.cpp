/*
 * Computes two short sounds sample by sample and writes them out as wave files. WriteTones passes
 * each file name to MakeTone, which picks a generator, and WaveFile then puts a header before the
 * samples. The generators work in floating point, and Sample converts each value to 16 bits.
 */
#include "tools/mksample/Tones.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/types/LittleEndian.h"

namespace mksample {

namespace {

constexpr double kTwoPi = 6.283185307179586;

int16_t Sample(double v)
{
    // Clamped before scaling, as a larger value would not fit the cast; -1.0 becomes -32767.
    const double clamped = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    return static_cast<int16_t>(std::lround(clamped * 32767.0));
}

// 0.15 s at 1,320 Hz with its octave, fading out fast.
std::vector<int16_t> Ping()
{
    const int n = kToneRate * 15 / 100;
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kToneRate;
        const double attack = i < 64 ? i / 64.0 : 1.0;
        const double tone = std::sin(kTwoPi * 1320.0 * t) + 0.3 * std::sin(kTwoPi * 2640.0 * t);
        samples[static_cast<size_t>(i)] = Sample(0.5 * attack * std::exp(-t * 30.0) * tone);
    }
    return samples;
}

// 0.35 s of a buzz falling from 220 to 150 Hz: a few odd harmonics.
std::vector<int16_t> Buzz()
{
    const int n = kToneRate * 35 / 100;
    std::vector<int16_t> samples(static_cast<size_t>(n));
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kToneRate;
        // Summing the phase makes the pitch follow 220 - 200t; using this frequency directly in
        // sin(2 pi f t) would make it fall twice as fast, to 80 Hz at 0.35 s.
        phase += kTwoPi * (220.0 - 200.0 * t) / kToneRate;
        const double attack = i < 64 ? i / 64.0 : 1.0;
        // The buzz has no decay of its own, so a ramp down to 1/256 keeps it from stopping
        // abruptly.
        const double release = i > n - 256 ? (n - i) / 256.0 : 1.0;
        const double wave = std::sin(phase) + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5;
        samples[static_cast<size_t>(i)] = Sample(0.4 * attack * release * wave);
    }
    return samples;
}

} // namespace

std::vector<int16_t> MakeTone(const std::string& name)
{
    if (name == "pick.wav")
        return Ping();
    if (name == "wrong.wav")
        return Buzz();
    // An unknown name raises no error; WaveFile would turn the empty result into a bare 44-byte
    // header.
    return {};
}

std::vector<uint8_t> WaveFile(const std::vector<int16_t>& samples, int32_t rate)
{
    using zephTypes::PutU16LE;
    using zephTypes::PutU32LE;
    const auto data_size = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> file(44 + data_size);
    uint8_t* p = file.data();
    std::copy_n("RIFF", 4, p);
    // This size leaves out the first 8 bytes of the file: 3307 samples give 6614 data bytes, 6650
    // here and 6658 in all.
    PutU32LE(p + 4, 36 + data_size);
    std::copy_n("WAVEfmt ", 8, p + 8);
    PutU32LE(p + 16, 16);
    PutU16LE(p + 20, 1); // PCM
    PutU16LE(p + 22, 1); // mono
    PutU32LE(p + 24, static_cast<uint32_t>(rate));
    PutU32LE(p + 28, static_cast<uint32_t>(rate) * 2);
    PutU16LE(p + 32, 2);
    PutU16LE(p + 34, 16);
    std::copy_n("data", 4, p + 36);
    PutU32LE(p + 40, data_size);
    for (size_t i = 0; i < samples.size(); ++i)
        PutU16LE(p + 44 + 2 * i, static_cast<uint16_t>(samples[i]));
    return file;
}

bool WriteTones(const std::filesystem::path& folder, std::string& error)
{
    for (const char* name : {"pick.wav", "wrong.wav"}) {
        const std::vector<uint8_t> bytes = WaveFile(MakeTone(name), kToneRate);
        const std::filesystem::path path = folder / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings out write errors still buffered; a failed open also shows here, as the
        // stream stays failed.
        if (!out.flush()) {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

} // namespace mksample
