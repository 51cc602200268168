// The sample project's two sounds, made by formula: "pick.wav", a short
// bright ping played when the avatar picks an object, and "wrong.wav", a
// low falling buzz played when a pick hits nothing. Both are 16-bit mono
// PCM ".wav" files at 22,050 Hz, the same bytes on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mksample {

inline constexpr int32_t kToneRate = 22050;

// The samples of the sound of that file name; empty for another name.
std::vector<int16_t> MakeTone(const std::string& name);

// A RIFF/WAVE file of 16-bit mono samples.
std::vector<uint8_t> WaveFile(const std::vector<int16_t>& samples, int32_t rate);

// Writes both sounds into the folder; false, with the reason, on failure.
bool WriteTones(const std::filesystem::path& folder, std::string& error);

} // namespace mksample
