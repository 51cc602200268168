/*
 * Exercises the guideline player against small binary files whose content is computed, so that
 * each delivered value tells which frame and field it came from. GuidelineBytes builds the file,
 * the fixture's Open writes it to a temporary folder and opens it by its host path, and the tests
 * then step, seek, pause or stop the one player_. The count in the file's head and the number of
 * frames really present are chosen separately, which is how short and overlong files are made.
 * Some checks read the player's own fields, because the return values alone do not show its
 * position.
 */
#include "HostTestSupport.h"

#include "host/guideline/GuidelinePlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace waymark {
namespace {

// Writes the lowest byte first whatever the machine's byte order: 3 becomes 03 00 00 00.
void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutF32(std::string& out, float value)
{
    uint32_t bits;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, bits);
}

// A guideline file: the count, then frames whose 14 floats are
// frame index * 100 + field index.
std::string GuidelineBytes(uint32_t count, uint32_t frames)
{
    std::string bytes;
    PutU32(bytes, count);
    for (uint32_t f = 0; f < frames; ++f) {
        for (int field = 0; field < 14; ++field)
            PutF32(bytes, static_cast<float>(f * 100 + field));
    }
    return bytes;
}

class GuidelinePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerInit(&player_); }
    void TearDown() override { PlayerDone(&player_); }

    bool Open(const std::string& bytes)
    {
        // Each call rewrites the same file, so a test can open several contents in turn with the
        // one player.
        testing::WriteFile(dir_.File("line.dat"), bytes);
        return PlayerOpen(&player_, dir_.HostPath("line.dat").c_str());
    }
    // The percents reported until the end, and the first field of each frame.
    std::vector<int32_t> PlayToEnd(std::vector<float>* firstFields = nullptr)
    {
        std::vector<int32_t> percents;
        // The bound keeps a player that never reports its end from hanging the test. The largest
        // file played through here has three frames, far below it.
        for (int guard = 0; guard < 10000; ++guard) {
            GuidelineFrame frame;
            // The expected lists hold no -2, so a percent the player leaves unwritten shows up as
            // a mismatch.
            int32_t percent = -2;
            const bool got = PlayerNextFrame(&player_, &frame, &percent);
            // Stored before the end check, so the list is one longer than the frames: three frames
            // give 33, 66, 100 and then the 100 of the end.
            percents.push_back(percent);
            if (!got)
                break;
            if (firstFields)
                firstFields->push_back(frame.position[0]);
        }
        return percents;
    }

    testing::TempDir dir_;
    GuidelinePlayer player_;
};

TEST_F(GuidelinePlayerTest, PlaybackTable)
{
    // A frame is 14 floats of 4 bytes, 56 in all, so the truncated case keeps the count, two whole
    // frames and half of the third. With a count of 1000 the first frames are still at 0 percent,
    // which is no change and is reported as -1. The short count passes its length explicitly,
    // since its second byte is a NUL.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<int32_t> percents; // the last one comes with the end
        std::vector<float> frames;
    } cases[] = {
        {"three frames", GuidelineBytes(3, 3), {33, 66, 100, 100}, {0, 100, 200}},
        {"count 0 with frames present", GuidelineBytes(0, 2), {100}, {}},
        {"count larger than the frames", GuidelineBytes(1000, 2), {-1, -1, 100}, {0, 100}},
        {"truncated third frame", GuidelineBytes(10, 3).substr(0, 4 + 56 * 2 + 28), {10, 20, 100}, {0, 100}},
        {"short count", std::string("\x02\x00", 2), {100}, {}},
        {"empty file", std::string(), {100}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(c.bytes));
        EXPECT_TRUE(PlayerIsPlaying(&player_));
        std::vector<float> frames;
        EXPECT_EQ(PlayToEnd(&frames), c.percents);
        EXPECT_EQ(frames, c.frames);
        EXPECT_FALSE(PlayerIsPlaying(&player_));
    }
}

TEST_F(GuidelinePlayerTest, FrameIsFourteenLittleEndianFloats)
{
    ASSERT_TRUE(Open(GuidelineBytes(2, 2)));
    GuidelineFrame frame;
    ASSERT_TRUE(PlayerNextFrame(&player_, &frame, nullptr));
    // The second frame is the one checked, as its values start at 100 and cannot be mistaken for
    // zeroed memory.
    ASSERT_TRUE(PlayerNextFrame(&player_, &frame, nullptr));
    EXPECT_EQ(frame.position[0], 100);
    EXPECT_EQ(frame.position[2], 102);
    EXPECT_EQ(frame.rotation[0][0], 103);
    // The fields run position 0 to 2, rotation 3 to 11 row by row, then azimuth and elevation. Row
    // 1, column 2 is therefore field 3 + 3 + 2 = 8, or 108 in frame 1.
    EXPECT_EQ(frame.rotation[1][2], 108);
    EXPECT_EQ(frame.rotation[2][2], 111);
    EXPECT_EQ(frame.azimuth, 112);
    EXPECT_EQ(frame.elevation, 113);
}

TEST_F(GuidelinePlayerTest, SeekTable)
{
    const struct {
        uint32_t count;
        uint32_t present;
        int32_t percent;
        uint32_t index; // frames delivered after the seek
        float nextFrame; // -1: playback ends
    } cases[] = {
        // The single-precision factor 0.01 lies below one hundredth: 50 of 10 is 4.
        {10, 10, 50, 4, 400},
        {1, 1, 99, 0, 0},
        {10, 10, 0, 0, 0},
        {100, 100, 99, 98, 9800},
        // The position is bounded by the file: past the frames present, playback ends.
        {100, 2, 50, 49, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + " of " + std::to_string(c.count));
        ASSERT_TRUE(Open(GuidelineBytes(c.count, c.present)));
        // The seek returns -1 whether it is accepted or refused, so the fields below are what show
        // that it moved.
        EXPECT_EQ(PlayerSeekPercent(&player_, c.percent), -1);
        EXPECT_EQ(player_.delivered, c.index);
        EXPECT_EQ(player_.lastPercent, c.percent);
        GuidelineFrame frame;
        int32_t percent = 0;
        const bool got = PlayerNextFrame(&player_, &frame, &percent);
        EXPECT_EQ(got, c.nextFrame >= 0);
        if (got)
            EXPECT_EQ(frame.position[0], c.nextFrame);
        else
            EXPECT_EQ(percent, 100);
    }
    // Out of range or idle: nothing moves.
    ASSERT_TRUE(Open(GuidelineBytes(10, 10)));
    // The two values just outside the accepted range, whose ends 0 and 99 are in the table above.
    for (int32_t p : {-1, 100})
        EXPECT_EQ(PlayerSeekPercent(&player_, p), -1);
    EXPECT_EQ(player_.delivered, 0u);
    PlayerStop(&player_);
    EXPECT_EQ(PlayerSeekPercent(&player_, 50), -1);
    EXPECT_EQ(player_.delivered, 0u);
}

TEST_F(GuidelinePlayerTest, PausedPlayerDeliversNothingAndKeepsItsPlace)
{
    ASSERT_TRUE(Open(GuidelineBytes(10, 10)));
    GuidelineFrame frame;
    ASSERT_TRUE(PlayerNextFrame(&player_, &frame, nullptr));
    PlayerPause(&player_);
    int32_t percent = -2;
    EXPECT_FALSE(PlayerNextFrame(&player_, &frame, &percent));
    // A paused player answers 0 here, unlike the -1 of a delivered frame whose percent is
    // unchanged.
    EXPECT_EQ(percent, 0);
    EXPECT_TRUE(PlayerIsPlaying(&player_));
    // Seeking while paused moves without delivering.
    PlayerSeekPercent(&player_, 50);
    EXPECT_FALSE(PlayerNextFrame(&player_, &frame, nullptr));
    PlayerResume(&player_);
    ASSERT_TRUE(PlayerNextFrame(&player_, &frame, &percent));
    // The seek to 50 percent of 10 frames lands on index 4, and the frame read after it is the
    // fifth, 5 of 10, which is again 50 percent.
    EXPECT_EQ(frame.position[0], 400);
    EXPECT_EQ(percent, -1); // 50 was reported by the seek
}

// The view's tick asks once: a pause is never the end, the end only once.
TEST_F(GuidelinePlayerTest, OneStepTellsNothingAFrameAndTheEndApart)
{
    ASSERT_TRUE(Open(GuidelineBytes(2, 2)));
    GuidelineFrame frame;
    EXPECT_EQ(PlayerStep(&player_, &frame, nullptr), PlayerStepResult::Frame);
    PlayerPause(&player_);
    EXPECT_EQ(PlayerStep(&player_, &frame, nullptr), PlayerStepResult::None);
    EXPECT_TRUE(PlayerIsPlaying(&player_));
    PlayerResume(&player_);
    EXPECT_EQ(PlayerStep(&player_, &frame, nullptr), PlayerStepResult::Frame);
    // Both frames are already delivered; the end arrives on a step of its own, not together with
    // the last frame.
    EXPECT_EQ(PlayerStep(&player_, &frame, nullptr), PlayerStepResult::Ended);
    EXPECT_FALSE(PlayerIsPlaying(&player_));
    EXPECT_EQ(PlayerStep(&player_, &frame, nullptr), PlayerStepResult::None);
}

TEST_F(GuidelinePlayerTest, OpenFailureLeavesThePlayerIdle)
{
    ASSERT_TRUE(Open(GuidelineBytes(3, 3)));
    // A player that was playing a good file must not go on with it after a failed open.
    EXPECT_FALSE(PlayerOpen(&player_, dir_.HostPath("missing.dat").c_str()));
    EXPECT_FALSE(PlayerIsPlaying(&player_));
    int32_t percent = -2;
    // An idle player accepts a null frame pointer, since it has nothing to write there.
    EXPECT_FALSE(PlayerNextFrame(&player_, nullptr, &percent));
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(PlayerOpen(&player_, "line.dat"));
}

TEST_F(GuidelinePlayerTest, CommandsAndTicksFromTwoThreads)
{
    ASSERT_TRUE(Open(GuidelineBytes(2000, 2000)));
    std::thread ticks([this] {
        GuidelineFrame frame;
        int32_t percent;
        for (int i = 0; i < 3000; ++i)
            PlayerNextFrame(&player_, &frame, &percent);
    });
    for (int i = 0; i < 500; ++i) {
        PlayerPause(&player_);
        // i % 100 stays within 0 to 99, so each seek is one the player accepts.
        PlayerSeekPercent(&player_, i % 100);
        PlayerResume(&player_);
    }
    ticks.join();
    // How the two threads interleave decides whether playback has ended by now. Stopping after the
    // join makes the final check hold either way.
    PlayerStop(&player_);
    EXPECT_FALSE(PlayerIsPlaying(&player_));
}

} // namespace
} // namespace waymark
