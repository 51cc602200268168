// GuidelinePlayer: plays a guideline file, a recorded camera path, frame by
// frame. The file is a little-endian frame count followed by frames of 14
// floats. One lock, held for one operation and never while calling out,
// lets the commands (UI thread) and the frame tick (3D thread) share it.
#pragma once

#include "host/runtime/HostFile.h"

#include <cstdint>
#include <mutex>

namespace waymark {

inline constexpr uint32_t kGuidelineFrameSize = 56;

struct GuidelineFrame {
    float position[3];    // world position
    float rotation[3][3]; // rows of the world rotation matrix
    float azimuth;        // radians
    float elevation;      // radians
};

// Reads a frame from its 56 bytes (14 little-endian floats).
GuidelineFrame DecodeGuidelineFrame(const unsigned char* bytes);

enum : int32_t {
    kPlayerIdle = 0,
    kPlayerPlaying = 1,
};

struct GuidelinePlayer {
    std::mutex lock;
    uint32_t frameSize = 0;
    uint32_t frameCount = 0;
    uint32_t delivered = 0;
    GuidelineFrame frame = {};
    int32_t state = kPlayerIdle;
    int32_t lastPercent = 0;
    bool paused = false;
    HostFile file;
};

void PlayerInit(GuidelinePlayer* player);
void PlayerDone(GuidelinePlayer* player);
// Stops any file first; true when the file opened (the player then plays).
bool PlayerOpen(GuidelinePlayer* player, const char* path);
// The next frame into *frame, or false. When `percent` is given it receives
// the progress when it changed, -1 when it did not. A player that is idle
// gives false and 0; one that is paused gives false and 0 and keeps playing
// (check PlayerIsPlaying); at the end of the frames it gives false and 100
// and stops.
bool PlayerNextFrame(GuidelinePlayer* player, GuidelineFrame* frame, int32_t* percent);
// What one frame tick of the view gets from the player, decided under its
// lock: a pause or stop that arrives between two separate questions can then
// never be taken for the end of the frames.
enum class PlayerStepResult { None, Frame, Ended };
// Nothing while idle or paused; the next frame (with `percent` as above);
// or the end of the frames, after which the player stops.
PlayerStepResult PlayerStep(GuidelinePlayer* player, GuidelineFrame* frame, int32_t* percent);
// Moves to p percent (0..99) of the frames while playing; always -1.
int32_t PlayerSeekPercent(GuidelinePlayer* player, int32_t p);
void PlayerPause(GuidelinePlayer* player);
void PlayerResume(GuidelinePlayer* player);
void PlayerStop(GuidelinePlayer* player);
bool PlayerIsPlaying(GuidelinePlayer* player);
bool PlayerIsPaused(GuidelinePlayer* player);

} // namespace waymark
