/*
 * Plays back a recorded camera path from a file that holds a 4-byte frame count followed by
 * fixed-size frames. After PlayerInit, PlayerOpen starts a file and each PlayerStep delivers one
 * frame, until a frame cannot be read in full and the player falls back to idle. The player's
 * state is shared between callers, so the functions that touch it take its lock; StopLocked
 * expects the lock to be held already.
 */
#include "host/guideline/GuidelinePlayer.h"

#include <algorithm>
#include <cstring>

namespace waymark {
namespace {

constexpr uint32_t kCountBytes = 4;

uint32_t ReadU32Le(const unsigned char* p)
{
    // Built from single bytes, so the result does not depend on the machine's byte order: 10 27 00
    // 00 in hex reads as 10000.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

float ReadF32Le(const unsigned char* p)
{
    const uint32_t bits = ReadU32Le(p);
    float value;
    // Copying the bits avoids the undefined behaviour of reading an integer through a float
    // pointer.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void StopLocked(GuidelinePlayer* player)
{
    FileClose(&player->file);
    player->state = kPlayerIdle;
    player->frameCount = 0;
    player->delivered = 0;
    player->lastPercent = 0;
    player->paused = false;
    player->frame = {};
}

} // namespace

GuidelineFrame DecodeGuidelineFrame(const unsigned char* bytes)
{
    GuidelineFrame frame;
    for (int i = 0; i < 3; ++i)
        frame.position[i] = ReadF32Le(bytes + 4 * i);
    for (int row = 0; row < 3; ++row) {
        // Rotation follows the 12 position bytes row by row: row 1, column 2 is at 12 + 12 + 8 =
        // 32. With the two angles the decoder reads 56 bytes, which the caller must supply.
        for (int column = 0; column < 3; ++column)
            frame.rotation[row][column] = ReadF32Le(bytes + 12 + 12 * row + 4 * column);
    }
    frame.azimuth = ReadF32Le(bytes + 48);
    frame.elevation = ReadF32Le(bytes + 52);
    return frame;
}

void PlayerInit(GuidelinePlayer* player)
{
    std::lock_guard lock(player->lock);
    player->frameSize = kGuidelineFrameSize;
    // Comes before StopLocked, which closes the file and so needs it initialised.
    FileInit(&player->file);
    StopLocked(player);
}

void PlayerDone(GuidelinePlayer* player)
{
    std::lock_guard lock(player->lock);
    StopLocked(player);
    FileDone(&player->file);
}

bool PlayerOpen(GuidelinePlayer* player, const char* path)
{
    std::lock_guard lock(player->lock);
    // Any earlier playback ends here, even if the new file then fails to open.
    StopLocked(player);
    if (!FileOpenRead(&player->file, path))
        return false;
    unsigned char count[kCountBytes];
    // A short count reads as 0: the first frame request ends playback.
    player->frameCount = FileRead(&player->file, 0, kCountBytes, count) == kCountBytes ? ReadU32Le(count) : 0;
    // PlayerStep reads at file.position, so it has to stand behind the count, on the first frame.
    FileSeek(&player->file, kCountBytes);
    player->state = kPlayerPlaying;
    player->delivered = 0;
    player->lastPercent = 0;
    player->paused = false;
    return true;
}

PlayerStepResult PlayerStep(GuidelinePlayer* player, GuidelineFrame* frame, int32_t* percent)
{
    std::lock_guard lock(player->lock);
    if (player->state != kPlayerPlaying || player->paused) {
        if (percent)
            *percent = 0;
        if (player->state != kPlayerPlaying)
            StopLocked(player);
        return PlayerStepResult::None;
    }
    unsigned char bytes[kGuidelineFrameSize];
    // A count of 0 has no frames to play, whatever follows it in the file.
    const bool read = player->frameCount > 0 &&
                      FileRead(&player->file, player->file.position, kGuidelineFrameSize, bytes) == kGuidelineFrameSize;
    if (!read) {
        if (percent)
            *percent = 100;
        // Ended is reported once: the player is idle from here on, and the next step returns None.
        StopLocked(player);
        return PlayerStepResult::Ended;
    }
    player->frame = DecodeGuidelineFrame(bytes);
    ++player->delivered;
    if (frame)
        *frame = player->frame;
    if (percent) {
        const auto now = static_cast<int32_t>(static_cast<double>(player->delivered) * 100.0 / static_cast<double>(player->frameCount));
        // -1 tells the caller that the whole percentage has not changed. With 1000 frames the
        // first nine steps give -1 and the tenth gives 1.
        if (now == player->lastPercent) {
            *percent = -1;
        } else {
            player->lastPercent = now;
            *percent = now;
        }
    }
    return PlayerStepResult::Frame;
}

bool PlayerNextFrame(GuidelinePlayer* player, GuidelineFrame* frame, int32_t* percent)
{
    // False covers paused, idle and ended alike; PlayerStep tells the end apart.
    return PlayerStep(player, frame, percent) == PlayerStepResult::Frame;
}

int32_t PlayerSeekPercent(GuidelinePlayer* player, int32_t p)
{
    std::lock_guard lock(player->lock);
    if (player->state != kPlayerPlaying || player->frameCount == 0 || p < 0 || p > 99)
        return -1;
    // The factor 0.01 is a single-precision constant, slightly below one
    // hundredth; the product is taken in double precision and cut, so 50
    // percent of 10 frames is index 4.
    const double factor = 0.01f;
    const double product = static_cast<double>(p) * factor * static_cast<double>(player->frameCount);
    const auto index = static_cast<uint32_t>(product);
    // Progress continues from the target frame, as if the frames before it had been delivered.
    player->delivered = index;
    player->lastPercent = p;
    const uint64_t position = kCountBytes + uint64_t{kGuidelineFrameSize} * index;
    // The offset is computed in 64 bits so that a large count cannot wrap it. A target beyond the
    // file's end is held at the end, where the next step finds no frame and ends playback.
    FileSeek(&player->file, static_cast<uint32_t>(std::min<uint64_t>(position, player->file.size)));
    return -1;
}

void PlayerPause(GuidelinePlayer* player)
{
    std::lock_guard lock(player->lock);
    // An idle player cannot be paused, so no stale pause carries over into a later file.
    if (player->state == kPlayerPlaying)
        player->paused = true;
}

void PlayerResume(GuidelinePlayer* player)
{
    std::lock_guard lock(player->lock);
    if (player->state == kPlayerPlaying)
        player->paused = false;
}

void PlayerStop(GuidelinePlayer* player)
{
    std::lock_guard lock(player->lock);
    StopLocked(player);
}

bool PlayerIsPlaying(GuidelinePlayer* player)
{
    std::lock_guard lock(player->lock);
    // A paused player still counts as playing.
    return player->state == kPlayerPlaying;
}

bool PlayerIsPaused(GuidelinePlayer* player)
{
    std::lock_guard lock(player->lock);
    return player->paused;
}

} // namespace waymark
