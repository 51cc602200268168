// The sample project's guideline: a recorded walk through the house that the
// viewer plays back frame by frame (guidelines/rooms.gl, named in the
// project database). A guideline file is a little-endian frame count
// followed by frames of 14 floats each: the eye's world position, the rows
// of its rotation matrix, its azimuth and elevation.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace mksample {

using GuidelineFrame = std::array<float, 14>;

// The frames of the walk: from the hall's start down the hall, through the
// doorway and into the living room, looking around there.
std::vector<GuidelineFrame> TourFrames();

// The file's bytes for the frames.
std::string GuidelineBytes(const std::vector<GuidelineFrame>& frames);

// Writes rooms.gl into the folder; false, with the reason, when it cannot.
bool WriteGuideline(const std::filesystem::path& folder, std::string& error);

} // namespace mksample
