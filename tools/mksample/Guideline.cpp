#include "tools/mksample/Guideline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace mksample {

namespace {

// Where the walk goes: the eye's place (x, z) on the ground floor and the
// way it looks (azimuth in degrees, 0 down the hall towards +z, 90 towards
// +x), reached one after the other.
struct TourStop {
    float x, z, azimuth;
};

constexpr float kTourEye = 1.7f;         // above the ground floor
constexpr float kTourStep = 0.04f;       // metres per frame
constexpr float kTourTurn = 2.0f;        // degrees per frame
constexpr int kTourLinger = 20;          // frames standing still at a stop
constexpr float kTourRadians = 0.01745329f;

GuidelineFrame TourFrame(float x, float z, float azimuth)
{
    // The rotation about the vertical that turns the view's forward (+z) to
    // the azimuth, rows as the scene's transforms keep them.
    const float a = azimuth * kTourRadians, s = std::sin(a), c = std::cos(a);
    return {x, kTourEye, z, c, 0, -s, 0, 1, 0, s, 0, c, a, 0};
}

void PutTourU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::vector<GuidelineFrame> TourFrames()
{
    // The start camera's place, the hall, the doorway (x 4, z 3 to 4), the
    // living room's middle, and a look round towards the podium and back.
    static const TourStop stops[] = {{2.6f, 0.5f, 0}, {2.6f, 3.5f, 0},   {2.6f, 3.5f, 90}, {7.0f, 3.5f, 90},
                                 {7.0f, 3.5f, 30}, {7.0f, 3.5f, 150}, {7.0f, 3.5f, 90}};
    std::vector<GuidelineFrame> frames;
    TourStop at = stops[0];
    for (int i = 0; i < kTourLinger; ++i)
        frames.push_back(TourFrame(at.x, at.z, at.azimuth));
    for (const TourStop& next : stops) {
        const float dx = next.x - at.x, dz = next.z - at.z, turn = next.azimuth - at.azimuth;
        const int steps = std::max(static_cast<int>(std::ceil(std::hypot(dx, dz) / kTourStep)),
                                   static_cast<int>(std::ceil(std::abs(turn) / kTourTurn)));
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            frames.push_back(TourFrame(at.x + dx * t, at.z + dz * t, at.azimuth + turn * t));
        }
        if (steps > 0)
            for (int i = 0; i < kTourLinger; ++i)
                frames.push_back(frames.back());
        at = next;
    }
    return frames;
}

std::string GuidelineBytes(const std::vector<GuidelineFrame>& frames)
{
    std::string bytes;
    PutTourU32(bytes, static_cast<uint32_t>(frames.size()));
    for (const GuidelineFrame& frame : frames)
        for (float value : frame) {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutTourU32(bytes, bits);
        }
    return bytes;
}

bool WriteGuideline(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / "rooms.gl";
    const std::string bytes = GuidelineBytes(TourFrames());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace mksample
