// The sound device plug-in Audex on OpenAL Soft. The program's output goes to OpenAL
// Soft's wave-file writer (a private configuration through ALSOFT_CONF), so
// what is played is read back and measured: converted by sox to 16-bit
// samples, then its loud span and its loudness on each side. The writer
// keeps pace with the clock, so a test follows the file as it grows and goes
// on once the sound it waits for is in it (played out, or far enough);
// durations are counted in samples, never on the clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/kernel/XoDeviceManager.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephResources.h"
#include "core/kernel/ZephEngine.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"
#include "core/sound/DSoundBuffer.h"
#include "core/sound/XoMicrophone.h"
#include "core/sound/XoSoundSource.h"
#include "core/sound/XoSoundWave.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/TempDir.h"
#include "core/testing/WaitUntil.h"

namespace {

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The private folder of the program, with OpenAL Soft's configuration in it
// and the folder the wave writer writes to. Set up before anything opens a
// device: OpenAL Soft reads its configuration once.
struct WaveOutput {
    zeph::testing::TempDir folder{"zephsound"};
    std::string dir = folder.path().string();
    std::string out_dir;
    std::string file;

    WaveOutput()
    {
        out_dir = dir + "/out";
        file = out_dir + "/played.wav";
        mkdir(out_dir.c_str(), 0700);
        // 16-bit samples: the tests read the file while it grows.
        std::ofstream conf(dir + "/alsoft.conf");
        conf << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n[wave]\nfile = "
             << file << "\n";
        setenv("ALSOFT_CONF", (dir + "/alsoft.conf").c_str(), 1);
    }
};

WaveOutput& Output()
{
    static WaveOutput output;
    return output;
}

[[maybe_unused]] const WaveOutput& output_at_start = Output();
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

constexpr int kRate = 44100;
constexpr int kLoud = 300; // a sample above this is heard

double Ms(size_t frames) { return double(frames) * 1000.0 / kRate; }
size_t Frames(double ms) { return static_cast<size_t>(ms * kRate / 1000.0); }

// 16-bit stereo frames, interleaved, of a finished output file (through sox).
std::vector<int16_t> Samples(const std::string& wav)
{
    const std::string raw = Output().dir + "/played.raw";
    if (Shell("sox '" + wav + "' -t raw -e signed-integer -b 16 -c 2 -r 44100 '" + raw + "' 2>/dev/null") != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(raw);
    std::vector<int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

bool Loud(const std::vector<int16_t>& s, size_t frame)
{
    return std::abs(s[2 * frame]) > kLoud || std::abs(s[2 * frame + 1]) > kLoud;
}

// RMS of the left side over frames [from, to).
double Rms(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < to && 2 * f < s.size(); ++f, ++n)
        sum += double(s[2 * f]) * s[2 * f];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// How long something was heard: the 5 ms stretches with a loud sample.
// Unlike the loud span, a gap in the middle (a player starved on a busy
// machine) does not count.
double HeardMs(const std::vector<int16_t>& s)
{
    const size_t block = Frames(5), frames = s.size() / 2;
    size_t heard = 0;
    for (size_t from = 0; from < frames; from += block)
        for (size_t f = from; f < std::min(from + block, frames); ++f)
            if (Loud(s, f)) {
                ++heard;
                break;
            }
    return 5.0 * double(heard);
}

// The level of a steady tone over frames [from, to): the median RMS of its
// 10 ms stretches, which a short gap (a starved player) does not change.
double Level(const std::vector<int16_t>& s, size_t from, size_t to)
{
    std::vector<double> levels;
    for (size_t at = from; at + Frames(10) <= to; at += Frames(10))
        levels.push_back(Rms(s, at, at + Frames(10)));
    if (levels.empty())
        return 0;
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

// What was played: loud span and loudness of each side.
struct Played {
    double seconds = 0;      // length of the file
    double loud_ms = 0;      // from the first to the last loud sample
    double heard_ms = 0;     // see HeardMs
    double left = 0, right = 0; // RMS over the file
};

Played Measure(const std::string& wav)
{
    Played p;
    const std::vector<int16_t> s = Samples(wav);
    const size_t frames = s.size() / 2;
    long first = -1, last = -1;
    double l2 = 0, r2 = 0;
    for (size_t f = 0; f < frames; ++f) {
        l2 += double(s[2 * f]) * s[2 * f];
        r2 += double(s[2 * f + 1]) * s[2 * f + 1];
        if (Loud(s, f)) {
            if (first < 0)
                first = static_cast<long>(f);
            last = static_cast<long>(f);
        }
    }
    p.seconds = frames / double(kRate);
    p.heard_ms = HeardMs(s);
    if (first >= 0)
        p.loud_ms = Ms(size_t(last - first + 1));
    if (frames) {
        p.left = std::sqrt(l2 / frames);
        p.right = std::sqrt(r2 / frames);
    }
    return p;
}

// Follows the output file while the writer writes it (the sizes in its
// header come only at the end): the frames so far, where the loud ones are.
// A file started again from the beginning is followed from there.
class Listening {
public:
    // Whether `heard` held of the output within the limit of the wait.
    bool Until(const std::function<bool(const Listening&)>& heard)
    {
        return zeph::testing::WaitUntil([&] {
            Update();
            return heard(*this);
        });
    }

    const std::vector<int16_t>& samples() const { return samples_; }
    size_t frames() const { return samples_.size() / 2; }
    bool AnyLoud() const { return first_ >= 0; }
    size_t FirstLoud() const { return static_cast<size_t>(first_); }
    double LoudMs() const { return first_ < 0 ? 0.0 : Ms(size_t(last_ - first_ + 1)); }
    // Quiet since the last loud sample; 0 while nothing was loud.
    double QuietAfterMs() const { return first_ < 0 ? 0.0 : Ms(frames() - size_t(last_) - 1); }

    std::string Describe() const
    {
        std::ostringstream out;
        out << "the output held " << Ms(frames()) << " ms";
        if (first_ >= 0)
            out << ", loud for " << LoudMs() << " ms from " << Ms(size_t(first_)) << " ms, then quiet for "
                << QuietAfterMs() << " ms";
        else
            out << ", all quiet";
        return out.str();
    }

private:
    void Update()
    {
        std::ifstream in(Output().file, std::ios::binary);
        if (!in)
            return;
        in.seekg(0, std::ios::end);
        const auto size = static_cast<size_t>(in.tellg());
        if (size < read_) // written anew
            *this = Listening();
        in.seekg(static_cast<std::streamoff>(read_));
        std::vector<char> more(size - read_);
        in.read(more.data(), static_cast<std::streamsize>(more.size()));
        more.resize(static_cast<size_t>(in.gcount()));
        read_ += more.size();
        pending_.insert(pending_.end(), more.begin(), more.end());
        if (!in_data_) {
            // The samples follow the "data" tag and its size.
            const auto tag = std::search(pending_.begin(), pending_.end(), kData, kData + 4);
            if (pending_.end() - tag < 8)
                return;
            pending_.erase(pending_.begin(), tag + 8);
            in_data_ = true;
        }
        const size_t whole = pending_.size() / 4 * 4;
        const size_t from = frames();
        samples_.resize(samples_.size() + whole / 2);
        std::memcpy(samples_.data() + 2 * from, pending_.data(), whole);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
        for (size_t f = from; f < frames(); ++f)
            if (Loud(samples_, f)) {
                if (first_ < 0)
                    first_ = static_cast<long>(f);
                last_ = static_cast<long>(f);
            }
    }

    static constexpr char kData[] = {'d', 'a', 't', 'a'};
    size_t read_ = 0;
    bool in_data_ = false;
    std::vector<char> pending_;
    std::vector<int16_t> samples_;
    long first_ = -1, last_ = -1;
};

// A sound played out: heard, then quiet long enough to tell it ended.
constexpr double kEndedMs = 300;
bool PlayedOut(const Listening& out) { return out.AnyLoud() && out.QuietAfterMs() >= kEndedMs; }

class Audex : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(zeph_LoadPlugIn("Audex"), nullptr);
        // Its audio/video player plays larger files and URLs.
        ASSERT_NE(zeph_LoadPlugIn("RT_GL"), nullptr);
    }

    void SetUp() override { zeph::testing::Log().clear(); }
    void TearDown() override { Close(); }

    // The sound device, started: its output file begins.
    XoSoundDevice* Open()
    {
        device_ = static_cast<XoSoundDevice*>(DevicePtrStuff::_ObtainDevice(nullptr, XoSoundDevice::_ID, -1, true));
        return device_;
    }
    // Stops the device, which finishes its output file.
    void Close()
    {
        if (!device_)
            return;
        static_cast<XoDevice*>(device_)->Stop();
        DevicePtrStuff::_Release(device_);
        device_ = nullptr;
    }

    // A tone made by sox, loaded through the sound service.
    XoSoundWave* Tone(const std::string& name, int ms, int hz, int channels = 1)
    {
        const std::string path = Output().dir + "/" + name;
        EXPECT_EQ(Shell("sox -n -r 22050 -c " + std::to_string(channels) + " -b 16 '" + path + "' synth " +
                      std::to_string(ms / 1000.0) + " sine " + std::to_string(hz) + " vol 0.5 2>/dev/null"),
                  0);
        return zeph_LoadWaveFile(path.c_str());
    }

    XoSoundDevice* device_ = nullptr;
};

TEST_F(Audex, ClassesAndSources)
{
    ClassDesc* wave_cd = zeph_FindClassDescByName("XoAudexWave");
    ClassDesc* device_cd = zeph_FindClassDescByName("XoAudexDevice");
    ASSERT_NE(wave_cd, nullptr);
    ASSERT_NE(device_cd, nullptr);
    EXPECT_EQ(std::string(wave_cd->GetDesc().c_str()).rfind(".wav .mp3 .ogg .wma", 0), 0u);
    EXPECT_STREQ(wave_cd->GetProductName(), "Skylume");
    EXPECT_EQ(wave_cd->GetBuild(), 0);
    EXPECT_STREQ(wave_cd->GetBuildDate(), "Tue May 24 14:38:19 2011");
    EXPECT_STREQ(device_cd->GetBuildDate(), "Tue May 24 14:38:19 2011");
    EXPECT_TRUE(device_cd->IsKindOfID(XoSoundDevice::_ID));

    StrongPtr<XoSoundWave> wave = static_cast<XoSoundWave*>(zeph_CreateClass(wave_cd->GetID()));
    ASSERT_NE(wave, nullptr);
    const std::string small = Output().dir + "/small.wav";
    ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -b 8 '" + small + "' synth 0.1 sine 440 2>/dev/null"), 0);
    EXPECT_TRUE(wave->SetSource(small.c_str())) << "a short local .wav plays on the simple voice";
    EXPECT_FALSE(wave->SetSource((Output().dir + "/missing.wav").c_str()));
    EXPECT_FALSE(wave->SetSource("x://a.mp3")) << "a scheme of one character is no URL";
    EXPECT_EQ(wave->GetTimeEstimate(), 0) << "no player for a short wave";
    // Larger files and URLs go to the render device's player; one it cannot
    // open is refused.
    EXPECT_FALSE(wave->SetSource("zz://example/a.mp3"));
    const std::string large = Output().dir + "/large.wav";
    ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 '" + large + "' synth 6 sine 440 2>/dev/null"), 0);
    EXPECT_TRUE(wave->SetSource(large.c_str()));
    EXPECT_EQ(wave->GetTimeEstimate(), 6000) << "the player's duration";
}

// A wave too large for the simple voice, heard through the player's own
// output: played, then paused through the device.
TEST_F(Audex, LargerWavesPlayThroughThePlayer)
{
    const std::string path = Output().dir + "/long.wav";
    ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 8 sine 440 vol 0.5 2>/dev/null"), 0);
    {
        StrongPtr<XoSoundWave> wave = zeph_cast<XoSoundWave>(zeph_CreateClassByName("XoAudexWave"));
        ASSERT_NE(wave, nullptr);
        ASSERT_TRUE(wave->SetSource(path.c_str()));
        // The device stays stopped: its own output would write the same file.
        StrongPtr<XoSoundDevice> device = zeph_cast<XoSoundDevice>(zeph_CreateClassByName("XoAudexDevice"));
        ASSERT_NE(device, nullptr);
        DSoundBuffer buffer;
        buffer.SetWave(wave.get());
        device->PlaySound(&buffer);
        Listening out;
        ASSERT_TRUE(out.Until([](const Listening& o) { return o.LoudMs() >= 500; })) << out.Describe();
        device->PauseSound(&buffer);
        EXPECT_FALSE(zeph::testing::Logged("PauseSound failed"));
        ASSERT_TRUE(out.Until(PlayedOut)) << "the pause silences it: " << out.Describe();
    } // the wave gives its player back, which closes the output file
    const Played p = Measure(Output().file);
    EXPECT_GT(p.left, 1000.0) << "not silent";
    EXPECT_GT(p.right, 1000.0);
    EXPECT_GE(p.loud_ms, 500.0);
    EXPECT_LT(p.loud_ms, 6000.0) << "paused well before the end of its 8 s";
}

// A short wave played directly: heard, for as long as it lasts.
TEST_F(Audex, PlaysAShortWave)
{
    XoSoundWave* tone = Tone("tone.wav", 300, 440);
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(Open(), nullptr);
    DSoundBuffer buffer;
    buffer.SetWave(tone);
    device_->PlaySound(&buffer);
    Listening out;
    ASSERT_TRUE(out.Until(PlayedOut)) << out.Describe();
    Close();
    const Played p = Measure(Output().file);
    EXPECT_GT(p.left, 1000.0) << "not silent";
    EXPECT_GT(p.right, 1000.0);
    EXPECT_NEAR(p.loud_ms, 300.0, 15.0);
}

// A buffer that may not interrupt is not played, and stopping it leaves the
// sound that plays alone; stopping that one ends it.
TEST_F(Audex, AWaveThatMayNotInterruptNeverBecomesTheLastStarted)
{
    XoSoundWave* first = Tone("first.wav", 1000, 440);
    XoSoundWave* second = Tone("second.wav", 300, 880);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(Open(), nullptr);
    DSoundBuffer a;
    a.SetWave(first);
    DSoundBuffer b;
    b.SetWave(second);
    b.restart = false;
    device_->PlaySound(&a);
    {
        Listening out;
        ASSERT_TRUE(out.Until([](const Listening& o) { return o.AnyLoud(); })) << out.Describe();
        device_->PlaySound(&b);
        device_->StopSound(&b);
        ASSERT_TRUE(out.Until(PlayedOut)) << out.Describe();
    }
    Close();
    EXPECT_NEAR(Measure(Output().file).loud_ms, 1000.0, 15.0) << "the first, whole";

    ASSERT_NE(Open(), nullptr);
    device_->PlaySound(&a);
    {
        Listening out;
        ASSERT_TRUE(out.Until([](const Listening& o) { return o.LoudMs() >= 100; })) << out.Describe();
        device_->StopSound(&a);
        ASSERT_TRUE(out.Until(PlayedOut)) << out.Describe();
    }
    Close();
    const Played stopped = Measure(Output().file);
    EXPECT_GE(stopped.loud_ms, 100.0);
    EXPECT_LT(stopped.loud_ms, 900.0) << "stopped before its end";
}

TEST_F(Audex, PausingASimpleSoundIsReported)
{
    XoSoundWave* tone = Tone("pause.wav", 100, 440);
    ASSERT_NE(Open(), nullptr);
    DSoundBuffer buffer;
    buffer.SetWave(tone);
    device_->PauseSound(&buffer);
    device_->ContinueSound(&buffer);
    device_->MuteSound(&buffer);
    device_->UnmuteSound(&buffer);
    for (const char* text : {"PauseSound failed", "ContinueSound failed", "MuteSound failed", "UnmuteSound failed"})
        EXPECT_TRUE(zeph::testing::Logged(text)) << text;
    // A buffer without wave is accepted.
    DSoundBuffer empty;
    device_->StopSound(&empty);
    device_->PlaySound(&empty);
}

// The sound pass reaches the device and changes nothing: a source that the
// pass reports beside the listener is not heard, and a short wave played
// directly goes on as it is, the same on both sides.
TEST_F(Audex, TheSoundPassChangesNothing)
{
    auto* engine = zeph_cast<XoEngineManager>(zeph_GetService(&XoEngineManager::_CD));
    ASSERT_NE(engine, nullptr);
    XoSoundWave* direct = Tone("direct.wav", 300, 440);
    XoSoundWave* placed = Tone("placed.wav", 1000, 660);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(placed, nullptr);
    StrongPtr<XoGroup> root = new XoGroup("room");
    auto* ears = new XoMicrophone("ears", root);
    auto* source = new XoSoundSource("source", root);
    source->SetWave(placed);
    source->MoveTo(3, 0, 0);
    source->Play(false);
    ASSERT_NE(Open(), nullptr);
    DSoundBuffer buffer;
    buffer.SetWave(direct);
    device_->PlaySound(&buffer);
    // Sound passes, one after the other, until the direct wave has played out.
    Listening out;
    int frames = 0;
    bool passes = true;
    ASSERT_TRUE(out.Until([&](const Listening& o) {
        zeph_IncrementFrameID();
        passes = engine->DoSoundContext(device_, ears) && passes;
        ++frames;
        return PlayedOut(o);
    })) << out.Describe();
    EXPECT_TRUE(passes);
    EXPECT_GT(frames, 1);
    Close();
    const Played p = Measure(Output().file);
    EXPECT_NEAR(p.loud_ms, 300.0, 15.0) << "only the direct wave, for as long as it lasts";
    EXPECT_GT(p.left, 1000.0);
    EXPECT_NEAR(p.right / p.left, 1.0, 0.02) << "not placed";
}

// A compressed sound goes to the player too; with the buffer's loop flag it
// starts again at its end (nobody asks a sound for frames, so the player
// loops it itself), without the flag it plays once.
TEST_F(Audex, ACompressedSoundLoopsThroughThePlayerWhenAsked)
{
    const std::string path = Output().dir + "/beep.mp3";
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.4 -c:a libmp3lame '" + path + "'"), 0);
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        {
            StrongPtr<XoSoundWave> wave = zeph_cast<XoSoundWave>(zeph_CreateClassByName("XoAudexWave"));
            ASSERT_NE(wave, nullptr);
            ASSERT_TRUE(wave->SetSource(path.c_str()));
            StrongPtr<XoSoundDevice> device = zeph_cast<XoSoundDevice>(zeph_CreateClassByName("XoAudexDevice"));
            DSoundBuffer buffer;
            buffer.SetWave(wave.get());
            buffer.loop = loop;
            device->PlaySound(&buffer);
            Listening out;
            if (loop)
                ASSERT_TRUE(out.Until([](const Listening& o) { return HeardMs(o.samples()) > 1100; }))
                    << out.Describe();
            else // a second of quiet: a loop would have started again
                ASSERT_TRUE(out.Until([](const Listening& o) { return o.AnyLoud() && o.QuietAfterMs() >= 1000; }))
                    << out.Describe();
        }
        const Played p = Measure(Output().file);
        if (loop)
            EXPECT_GT(p.heard_ms, 1100.0);
        else
            EXPECT_NEAR(p.heard_ms, 400.0, 60.0);
    }
}

// The player's volume is in decibels: -20 is a tenth of the amplitude.
TEST_F(Audex, ThePlayersVolumeIsInDecibels)
{
    const std::string path = Output().dir + "/steady.wav";
    // Too large for the simple voice.
    ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 8 sine 440 vol 0.5 2>/dev/null"), 0);
    size_t first = 0, drop = 0; // frames: the first loud one, the first at the new level
    double full = 0;
    {
        StrongPtr<XoSoundWave> wave = zeph_cast<XoSoundWave>(zeph_CreateClassByName("XoAudexWave"));
        ASSERT_NE(wave, nullptr);
        ASSERT_TRUE(wave->SetSource(path.c_str()));
        XoAVPlayer* player = nullptr;
        auto* devices = zeph_cast<XoDeviceManager>(zeph_GetService(&XoDeviceManager::_CD));
        ASSERT_NE(devices, nullptr);
        for (int32_t i = 0; i < devices->GetDeviceCount(); ++i)
            if (XoDevice* d = devices->GetDevice(i); d && d->IsStarted() && d->GetCD()->IsKindOfID(XoAVPlayer::_ID))
                player = static_cast<XoAVPlayer*>(d);
        ASSERT_NE(player, nullptr);
        Listening out;
        ASSERT_TRUE(out.Until([](const Listening& o) { return o.LoudMs() >= 500; })) << out.Describe();
        first = out.FirstLoud();
        full = Level(out.samples(), first + Frames(100), first + Frames(400));
        EXPECT_TRUE(player->SetVolume(-20.0f));
        EXPECT_EQ(player->GetVolume(), -20.0f);
        // The new level reaches the output a moment later: the first 30 ms
        // between a twentieth and half the full level (silence is a gap, not
        // the new level), and 500 ms after it.
        const auto lower = [&](const std::vector<int16_t>& samples, size_t at) {
            const double level = Rms(samples, at, at + Frames(10));
            return level > full / 20 && level < full / 2;
        };
        const auto dropped = [&](const Listening& o) {
            for (size_t at = first + Frames(400); at + Frames(30) <= o.frames(); at += Frames(10))
                if (lower(o.samples(), at) && lower(o.samples(), at + Frames(10)) &&
                    lower(o.samples(), at + Frames(20))) {
                    drop = at;
                    return o.frames() >= at + Frames(500);
                }
            return false;
        };
        ASSERT_TRUE(out.Until(dropped)) << out.Describe() << ", at full " << full;
    }
    // Measured again in the finished file.
    const std::vector<int16_t> samples = Samples(Output().file);
    const double before = Level(samples, first + Frames(100), first + Frames(400));
    const double quiet = Level(samples, drop + Frames(200), drop + Frames(500));
    EXPECT_GT(before, 5000.0);
    EXPECT_NEAR(quiet / before, 0.1, 0.02);
}

// Without an output device there is no sound device, said once; the program
// goes on.
TEST_F(Audex, WithoutAnOutputDeviceNothingIsPlayed)
{
    std::filesystem::remove_all(Output().out_dir);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(Open(), nullptr);
    int said = 0;
    for (const std::string& line : zeph::testing::Log())
        said += line.rfind("No sound output device", 0) == 0;
    EXPECT_EQ(said, 1);
    mkdir(Output().out_dir.c_str(), 0700);
    ASSERT_NE(Open(), nullptr) << "a device that appears is used";
}

} // namespace
