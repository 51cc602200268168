/*
 * Plays a sound either on one OpenAL source or through the wave's own player, choosing on each
 * call by whether the wave has one. For the source, PCM data is copied into an OpenAL buffer and
 * found again by wave and change stamp, so an unchanged wave is converted once. The source needs
 * the output that StartDevice makes; the player path works without it. The context is made current
 * before source and buffer calls, since that setting belongs to the whole process. Teardown goes
 * from source to buffers to context to device.
 */
#include "XoAudexDevice.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "AudexPlugIn.h"
#include "XoAudexWave.h"
#include "core/kernel/ZephErrors.h"
#include "core/object/StrongPtr.h"
#include "core/sound/DSoundBuffer.h"

ZEPH_IMPLEMENT_DESC_DATED(XoAudexDevice, &XoSoundDevice::_CD, "Audex sound device", "Skylume", true, &audex::copyright,
                        audex::kBuild, &audex::library, audex::kBuildDate)

struct AudexOutput {
    // An output kept in out_ has both pointers set; StartDevice drops one that failed halfway.
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;

    // Makes the context current for the calls that follow.
    bool Use() const { return context && alcMakeContextCurrent(context); }
};

namespace {

// Said once per process: the program goes on without sound.
std::atomic<bool> g_no_output_said{false};

// 16-bit samples of one wave, ready for a buffer.
struct Pcm {
    std::vector<int16_t> samples;
    std::vector<uint8_t> bytes8; // 8-bit data kept as it is
    int channels = 0;
    int rate = 0;
    // Tells which vector holds the data; the other stays empty.
    bool eight = false;
};

// Reads little-endian signed samples of 2 to 4 bytes as 16-bit values.
int16_t Sample16(const uint8_t* at, int bytes)
{
    // The two most significant bytes of the sample.
    return static_cast<int16_t>(at[bytes - 2] | (at[bytes - 1] << 8));
}

// The wave's PCM data in a form a buffer takes: 8 or 16 bits, one or two
// channels.
bool Convert(const void* data, int32_t size, int channels, int bits, int rate, Pcm& out)
{
    // Refusing zero channels and odd bit depths here also keeps the frame division below from
    // dividing by zero.
    if (!data || size <= 0 || rate <= 0 || (channels != 1 && channels != 2) ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    const int bytes = bits / 8;
    // The division drops an incomplete last frame: 11 bytes of 16-bit stereo give 11 / 4 = 2
    // frames, and 3 bytes are left out.
    const int32_t frames = size / (bytes * channels);
    if (frames <= 0)
        return false;
    const auto* in = static_cast<const uint8_t*>(data);
    out.rate = rate;
    out.channels = channels;
    // 8-bit WAV data and OpenAL's 8-bit formats are both unsigned with silence at 128, so the
    // bytes need no conversion.
    if (bits == 8) {
        out.eight = true;
        out.bytes8.assign(in, in + int64_t{frames} * channels);
        return true;
    }
    const int64_t count = int64_t{frames} * channels;
    out.samples.resize(static_cast<size_t>(count));
    // Wider samples lose their low bytes: the 24-bit sample 56 34 12 (hex, in memory order)
    // becomes 0x1234.
    for (int64_t i = 0; i < count; ++i)
        out.samples[static_cast<size_t>(i)] = Sample16(in + i * bytes, bytes);
    return true;
}

} // namespace

XoAudexDevice::XoAudexDevice() = default;

XoAudexDevice::~XoAudexDevice()
{
    // Needs the context, so it comes before the teardown. After StopDevice out_ is null and
    // nothing is left to do here.
    Clear();
    if (out_) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(out_->context);
        alcCloseDevice(out_->device);
    }
}

bool XoAudexDevice::StartDevice()
{
    auto out = std::make_unique<AudexOutput>();
    out->device = alcOpenDevice(nullptr);
    if (out->device) {
        out->context = alcCreateContext(out->device, nullptr);
        if (!out->context)
            alcCloseDevice(out->device);
    }
    // Covers both failures: without a device no context was tried, so it is still null.
    if (!out->context) {
        // exchange returns the earlier value, so only the first failing start warns, whichever
        // device object it comes from.
        if (!g_no_output_said.exchange(true))
            zeph_Warning("No sound output device: the program goes on without sound", this);
        return false;
    }
    out_ = std::move(out);
    out_->Use();
    alGenSources(1, &simple_);
    // Relative to the listener and left at the default position, the source sits at the listener,
    // so mono sounds stay centred.
    alSourcei(simple_, AL_SOURCE_RELATIVE, AL_TRUE);
    last_started_ = -1;
    return XoSoundDevice::StartDevice();
}

bool XoAudexDevice::StopDevice()
{
    Clear();
    if (out_) {
        // A context must not be current when it is destroyed, and a device closes only once its
        // contexts and buffers are gone.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(out_->context);
        alcCloseDevice(out_->device);
        out_.reset();
    }
    return XoSoundDevice::StopDevice();
}

void XoAudexDevice::Clear()
{
    if (!out_ || !out_->Use())
        return;
    // The source goes first because OpenAL refuses to delete a buffer that a source still holds.
    if (simple_) {
        alSourceStop(simple_);
        alDeleteSources(1, &simple_);
        simple_ = 0;
    }
    for (Samples& s : samples_)
        alDeleteBuffers(1, &s.buffer);
    samples_.clear();
    last_started_ = -1;
}

void XoAudexDevice::Purge()
{
    // The index moves on only past a kept entry; erasing shifts the next one into the same place.
    for (size_t i = 0; i < samples_.size();) {
        if (samples_[i].wave) {
            ++i;
            continue;
        }
        // The simple voice lets go of the buffer first.
        ALint held = 0;
        alGetSourcei(simple_, AL_BUFFER, &held);
        if (static_cast<uint32_t>(held) == samples_[i].buffer) {
            alSourceStop(simple_);
            alSourcei(simple_, AL_BUFFER, 0);
        }
        alDeleteBuffers(1, &samples_[i].buffer);
        samples_.erase(samples_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

uint32_t XoAudexDevice::BufferFor(XoSoundWave* wave)
{
    if (!wave)
        return 0;
    Purge();
    // A wave changed since its conversion has a new stamp, matches no entry and is converted
    // again.
    for (Samples& s : samples_)
        if (s.wave == wave && s.stamp == wave->LastChange())
            return s.buffer;

    Pcm pcm;
    bool have = false;
    auto* audex = zeph_cast<XoAudexWave>(wave);
    // XoAudexWave reports 0 for channels, rate and resolution, which Convert would refuse, so the
    // format must come from the file itself. Convert copies the samples, so the file can be
    // unlocked and released afterwards.
    if (audex) {
        // A short local file: read through the core's ".wav" reader.
        if (audex->GetPlayer() || !*audex->GetSource())
            return 0;
        StrongPtr<XoStreamedWavSoundWave> file = new XoStreamedWavSoundWave;
        if (file->OpenFile(audex->GetSource()) && file->Lock()) {
            have = Convert(file->GetPCMData(), file->GetPCMDataSize(), file->GetNumChannels(),
                           file->GetSampleResolution(), file->GetSampleRate(), pcm);
            file->Unlock();
        }
    } else if (wave->Lock()) {
        have = Convert(wave->GetPCMData(), wave->GetPCMDataSize(), wave->GetNumChannels(),
                       wave->GetSampleResolution(), wave->GetSampleRate(), pcm);
        wave->Unlock();
    }
    if (!have) {
        ErrorMsg((std::string("Cannot play the sound ") + XoNamed::GetName(wave)).c_str());
        return 0;
    }

    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // alBufferData copies the data, so pcm may end with this call. Sizes are in bytes: 1000 stereo
    // frames are 2000 samples, or 4000 bytes.
    if (pcm.eight)
        alBufferData(buffer, pcm.channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8, pcm.bytes8.data(),
                     static_cast<ALsizei>(pcm.bytes8.size()), pcm.rate);
    else
        alBufferData(buffer, pcm.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.samples.data(),
                     static_cast<ALsizei>(pcm.samples.size() * 2), pcm.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        ErrorMsg((std::string("Cannot play the sound ") + XoNamed::GetName(wave)).c_str());
        return 0;
    }
    Samples entry;
    entry.wave = wave;
    entry.stamp = wave->LastChange();
    entry.buffer = buffer;
    samples_.push_back(std::move(entry));
    return buffer;
}

XoAVPlayer* XoAudexDevice::PlayerOf(DSoundBuffer* buffer)
{
    auto* wave = buffer ? zeph_cast<XoAudexWave>(buffer->GetWave()) : nullptr;
    return wave ? wave->GetPlayer() : nullptr;
}

void XoAudexDevice::PlaySound(DSoundBuffer* buffer)
{
    if (!buffer || !buffer->GetWave())
        return;
    // Comes before the output check, so a device that was never started can still play these
    // waves. last_started_ is left alone, as the simple voice is not used.
    if (XoAVPlayer* player = PlayerOf(buffer)) {
        player->SetLoop(buffer->loop);
        player->Play();
        return;
    }
    if (!out_ || !out_->Use())
        return;
    ALint state = AL_STOPPED;
    alGetSourcei(simple_, AL_SOURCE_STATE, &state);
    // A buffer that must not cut off what plays is not played at all, and
    // does not become the last started one.
    if (!buffer->restart && state == AL_PLAYING)
        return;
    // Fetched before the voice is stopped, so a wave that cannot be converted does not replace the
    // current sound.
    const uint32_t samples = BufferFor(buffer->GetWave());
    if (!samples)
        return;
    // OpenAL does not accept another buffer on a source that is playing or paused.
    alSourceStop(simple_);
    alSourcei(simple_, AL_BUFFER, static_cast<ALint>(samples));
    alSourcei(simple_, AL_LOOPING, buffer->loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(simple_);
    last_started_ = buffer->RequestID();
}

void XoAudexDevice::StopSound(DSoundBuffer* buffer)
{
    if (!buffer)
        return;
    // Both values are -1 when the buffer has no id and nothing was started; the first test keeps
    // that from counting as a match. A buffer whose sound was since replaced does not match
    // either, so the newer sound goes on.
    if (buffer->GetID() != -1 && buffer->GetID() == last_started_) {
        if (out_ && out_->Use())
            alSourceStop(simple_);
        return;
    }
    if (XoAVPlayer* player = PlayerOf(buffer))
        player->Pause();
}

// Runs op on the wave's player. Without one, which includes a null buffer, it only reports the
// text as a warning.
void XoAudexDevice::CannotDo(DSoundBuffer* buffer, const char* text, void (XoAVPlayer::*op)())
{
    if (XoAVPlayer* player = PlayerOf(buffer))
        (player->*op)();
    else
        ErrorCode(ZEPH_OBJECT_WARNING_WORD, text);
}

void XoAudexDevice::PauseSound(DSoundBuffer* buffer)
{
    if (XoAVPlayer* player = PlayerOf(buffer))
        player->Pause();
    else
        ErrorCode(ZEPH_OBJECT_WARNING_WORD, "PauseSound failed");
}

void XoAudexDevice::ContinueSound(DSoundBuffer* buffer)
{
    if (XoAVPlayer* player = PlayerOf(buffer))
        player->Continue();
    else
        ErrorCode(ZEPH_OBJECT_WARNING_WORD, "ContinueSound failed");
}

void XoAudexDevice::MuteSound(DSoundBuffer* buffer) { CannotDo(buffer, "MuteSound failed", &XoAVPlayer::Mute); }

void XoAudexDevice::UnmuteSound(DSoundBuffer* buffer)
{
    CannotDo(buffer, "UnmuteSound failed", &XoAVPlayer::Unmute);
}
