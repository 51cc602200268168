// The player's decoding module (RT_GL_media.so): FFmpeg reads and decodes
// the clip on a thread of the clip's own, its pictures go to the frame slot
// as bottom-up BGR rows and its sound plays through an OpenAL Soft output.
#include "plugins/opengl/MediaClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each buffer takes one decoded block, so at most 16 blocks are with OpenAL and the rest wait in
// pcm.
constexpr int kAudioBuffers = 16;
// Decoded sound waiting for a free buffer, at most.
constexpr int64_t kAudioBacklogMs = 1500;

// Decoders would otherwise flood the output (MJPEG above all).
void QuietFFmpeg()
{
    // The log level is global to FFmpeg, so setting it once serves every clip.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

using SetThreadContext = ALCboolean(ALC_APIENTRY*)(ALCcontext*);

// One sample of any FFmpeg format as a 16-bit value.
int16_t Sample16(const AVFrame* frame, int channel, int index)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* base = planar ? frame->extended_data[channel] : frame->extended_data[0];
    // Planar formats keep one array per channel, packed ones interleave: in packed stereo, channel
    // 1 of sample 3 is element 3 * 2 + 1 = 7.
    const int at = planar ? index : index * channels + channel;
    // Reduced to the packed name, so that FLT and FLTP share one case; the layout is already
    // settled by base and at.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned sound rests at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        return static_cast<int16_t>((int32_t{base[at]} - 128) * 256);
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(base)[at];
    case AV_SAMPLE_FMT_S32:
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(base)[at] >> 16);
    case AV_SAMPLE_FMT_S64:
        return static_cast<int16_t>(reinterpret_cast<const int64_t*>(base)[at] >> 48);
    case AV_SAMPLE_FMT_FLT: {
        // Float sound may exceed full scale; unclamped, 1.5 would give about 49150, which does not
        // fit into 16 bits.
        const float v = std::clamp(reinterpret_cast<const float*>(base)[at], -1.0f, 1.0f);
        return static_cast<int16_t>(std::lrint(v * 32767.0f));
    }
    case AV_SAMPLE_FMT_DBL: {
        const double v = std::clamp(reinterpret_cast<const double*>(base)[at], -1.0, 1.0);
        return static_cast<int16_t>(std::lrint(v * 32767.0));
    }
    default:
        return 0;
    }
}

// Everything of one open clip on the module's side.
struct Clip final : rtgl::MediaClip {
    // --- set up before the thread starts, read-only afterwards ---
    AVFormatContext* format = nullptr;
    // A decoder is null, and its stream index -1, when the clip has no usable stream of that kind.
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int video_index = -1;
    int audio_index = -1;
    ALCdevice* al_device = nullptr;
    ALCcontext* al_context = nullptr;
    // Makes a context current for the calling thread alone, so clips on different threads do not
    // take the context from each other.
    SetThreadContext set_thread_context = nullptr;

    std::thread thread;

    // --- the decoding thread's own ---
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> staging; // one converted picture, top-down
    int staging_stride = 0;
    // True while staging holds a converted picture that waits for the position to reach
    // picture_ms.
    bool have_picture = false;
    int64_t picture_ms = 0;
    // The base for pictures without a time stamp; -1 at the start and after a jump.
    int64_t last_picture_ms = -1;
    // demux_done comes first, when no packet is left; the other two follow once their decoder has
    // given out its last frames.
    bool demux_done = false;
    bool video_done = false;
    bool audio_done = false;
    ALuint source = 0;
    std::vector<ALuint> free_buffers;
    std::deque<std::vector<int16_t>> pcm; // interleaved, waiting for a buffer
    // Sample frames in pcm, whatever the channel count. Each push, pop and clear of pcm must
    // adjust it, because BacklogMs counts on it.
    int64_t pcm_frames = 0;
    int pcm_channels = 0;
    int pcm_rate = 0;

    // The thread is joined before anything is freed, since it uses the decoders and the context
    // until Run returns. This also cleans up after an Open that gave up halfway: the thread was
    // then never started, and the FFmpeg calls accept null.
    ~Clip() override
    {
        if (thread.joinable()) {
            {
                // Set under the lock, so that the thread cannot test quit, miss the change and
                // then sleep through the notify.
                std::lock_guard<std::mutex> hold(lock);
                quit = true;
            }
            wake.notify_all();
            thread.join();
        }
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        if (al_context) {
            alcDestroyContext(al_context);
            al_context = nullptr;
        }
        if (al_device)
            alcCloseDevice(al_device);
    }

    void Start() override
    {
        if (!thread.joinable())
            thread = std::thread([this] { Run(); });
    }

    // Milliseconds from the stream's own start, or -1 without a time stamp. With a time base of
    // 1/90000 and a start of 180000, a stamp of 270000 gives 1000.
    int64_t StreamMs(const AVStream* stream, int64_t ts) const
    {
        if (ts == AV_NOPTS_VALUE)
            return -1;
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        return av_rescale_q(ts - start, stream->time_base, AVRational{1, 1000});
    }

    void Run();
    // Seeks; `cut_sound` also drops the sound queued for playing.
    void Restart(int64_t ms, bool cut_sound = true);
    // Stops the sound and takes every queued buffer back.
    void StopSound();
    bool ReadPacket();
    void DecodeAudio();
    void ServiceAudio(bool playing_now, float new_gain, bool set_gain);
    bool NextPicture();
    void Convert();
    void Deliver();
    // 22050 frames at 44100 Hz are 500 ms. The rate is 0 until the first sound is decoded, hence
    // the test.
    int64_t BacklogMs() const { return pcm_rate > 0 ? pcm_frames * 1000 / pcm_rate : 0; }
};

// The thread's body. Each round takes a pending seek or copies the control fields under the lock,
// then decodes and feeds OpenAL without it, and takes it again to report the end and to sleep. The
// 3D thread therefore does not wait for decoding.
void Clip::Run()
{
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    // A missing stream counts as done from the start; otherwise the clip could never finish.
    video_done = !video;
    audio_done = !audio;
    // OpenAL calls act on the current context, so it is set on this thread first. If that is not
    // possible, source stays 0, which the sound code takes as having no output.
    if (al_context && set_thread_context && set_thread_context(al_context)) {
        alGenSources(1, &source);
        free_buffers.resize(kAudioBuffers);
        alGenBuffers(kAudioBuffers, free_buffers.data());
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    std::unique_lock<std::mutex> held(lock);
    while (!quit) {
        if (seek) {
            // Cleared before the jump, so a seek requested while Restart runs is seen in the next
            // round. The lock is let go because Restart takes it itself, and a std::mutex cannot
            // be locked twice by one thread.
            seek = false;
            const int64_t target = seek_ms;
            held.unlock();
            Restart(target);
            held.lock();
            continue;
        }
        const bool playing_now = playing;
        const int64_t position = PositionLocked();
        const bool set_gain = gain_changed;
        const float new_gain = gain;
        // Cleared in the same hold that copied the gain, so a later change raises it again and is
        // not lost.
        gain_changed = false;
        held.unlock();

        // Called while paused too, since this is where the source is paused.
        ServiceAudio(playing_now, new_gain, set_gain);
        bool progressed = false;
        if (playing_now) {
            if (video) {
                // One picture is decoded ahead and kept until it is due: at position 990 a picture
                // for 1000 stays for a later round.
                if (!have_picture && !video_done)
                    progressed = NextPicture();
                if (have_picture && picture_ms <= position) {
                    Deliver();
                    progressed = true;
                }
            } else if (!demux_done && BacklogMs() < kAudioBacklogMs) {
                // Without pictures nothing else reads packets, so the sound is read ahead here up
                // to the backlog limit.
                progressed = ReadPacket();
            }
        }
        // The end needs both decoders drained, no picture waiting and no block left in pcm.
        // Buffers already queued with OpenAL may still be playing.
        bool finished = demux_done && video_done && audio_done && !have_picture && pcm.empty();
        if (finished && !video && playing_now && loop.load()) {
            // Nobody asks a sound for frames: it starts again itself once
            // its last buffer has been queued.
            Restart(0, false);
            // Restart has just cleared ended; a finished left true would set it again below.
            finished = false;
            progressed = true;
            std::lock_guard<std::mutex> hold(lock);
            base_ms = 0;
            started = now();
        }
        held.lock();
        if (finished)
            ended = true;
        // Sleeps only after a round that did nothing. The 2 ms keep pictures close to their time,
        // the 20 ms let a paused clip idle, and a notify ends either early.
        if (!progressed && !quit && !seek)
            wake.wait_for(held, std::chrono::milliseconds(playing_now ? 2 : 20));
    }
    held.unlock();
    // Queued buffers cannot be deleted, so StopSound takes them back first. All of this needs the
    // context current, which is why the thread lets go of it last.
    if (source) {
        StopSound();
        alDeleteSources(1, &source);
        alDeleteBuffers(static_cast<ALsizei>(free_buffers.size()), free_buffers.data());
        free_buffers.clear();
    }
    if (set_thread_context)
        set_thread_context(nullptr);
}

void Clip::StopSound()
{
    // Stopping marks the queued buffers as processed, and only processed buffers can be unqueued.
    alSourceStop(source);
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    while (queued-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        // b stays 0 when the call fails, and then nothing is added to the free list.
        if (b)
            free_buffers.push_back(b);
    }
}

void Clip::Restart(int64_t ms, bool cut_sound)
{
    // Converts to the container's microseconds and adds its start: 1500 ms in a clip that starts
    // at 200000 gives 1700000.
    const int64_t target = av_rescale_q(ms, AVRational{1, 1000}, AV_TIME_BASE_Q) +
                           (format->start_time != AV_NOPTS_VALUE ? format->start_time : 0);
    // Stream -1 means the target is in AV_TIME_BASE units. It is also the upper bound, so reading
    // resumes at or before it.
    avformat_seek_file(format, -1, INT64_MIN, target, target, 0);
    // Flushing drops frames from before the jump and also lets a drained decoder accept packets
    // again, which looping depends on.
    if (video)
        avcodec_flush_buffers(video);
    if (audio)
        avcodec_flush_buffers(audio);
    // A frame from before the jump is not shown after it.
    slot.Discard();
    have_picture = false;
    last_picture_ms = -1;
    demux_done = false;
    video_done = !video;
    audio_done = !audio;
    pcm.clear();
    pcm_frames = 0;
    if (source && cut_sound) {
        StopSound();
    }
    // The caller must not hold the lock when it calls Restart.
    std::lock_guard<std::mutex> hold(lock);
    ended = false;
}

// Feeds one packet to its decoder. Sound is decoded into pcm at once, while pictures stay in the
// video decoder until NextPicture fetches them. Returns false only if the end had been reached
// before the call; a packet of some other stream still counts as progress.
bool Clip::ReadPacket()
{
    if (demux_done)
        return false;
    if (av_read_frame(format, packet) < 0) {
        // The end: the decoders give out what they still hold.
        demux_done = true;
        // A null packet starts the draining. The sound decoder is emptied right here, the video
        // decoder by later NextPicture calls, so only audio_done can be set now.
        if (video)
            avcodec_send_packet(video, nullptr);
        if (audio) {
            avcodec_send_packet(audio, nullptr);
            DecodeAudio();
            audio_done = true;
        }
        return true;
    }
    if (packet->stream_index == video_index && video) {
        avcodec_send_packet(video, packet);
    } else if (packet->stream_index == audio_index && audio) {
        if (avcodec_send_packet(audio, packet) >= 0)
            DecodeAudio();
    }
    // av_read_frame hands over a reference, which must be dropped for unused packets as well.
    av_packet_unref(packet);
    return true;
}

// Takes every frame the decoder can give now and appends each to pcm as one interleaved 16-bit
// block.
void Clip::DecodeAudio()
{
    AVFrame* samples = av_frame_alloc();
    if (!samples)
        return;
    while (avcodec_receive_frame(audio, samples) >= 0) {
        const int channels = samples->ch_layout.nb_channels;
        // Without a source nothing would take blocks out of pcm: it would keep growing, and Run's
        // end test would never pass.
        if (channels <= 0 || samples->nb_samples <= 0 || samples->sample_rate <= 0 || !source) {
            av_frame_unref(samples);
            continue;
        }
        // Of more than two channels the first two are kept; the others are left out, not mixed in.
        const int out_channels = std::min(channels, 2);
        // All blocks in pcm share one rate and channel count, because ServiceAudio applies the
        // single pair of fields to each of them.
        if (pcm_rate != samples->sample_rate || pcm_channels != out_channels) {
            if (!pcm.empty()) {
                // A change of form mid-stream: what waits is dropped.
                pcm.clear();
                pcm_frames = 0;
            }
            pcm_rate = samples->sample_rate;
            pcm_channels = out_channels;
        }
        std::vector<int16_t> block(static_cast<size_t>(samples->nb_samples) * out_channels);
        for (int i = 0; i < samples->nb_samples; ++i)
            for (int c = 0; c < out_channels; ++c)
                block[static_cast<size_t>(i) * out_channels + c] = Sample16(samples, c, i);
        pcm_frames += samples->nb_samples;
        pcm.push_back(std::move(block));
        av_frame_unref(samples);
    }
    av_frame_free(&samples);
}

// Takes back played buffers, refills free ones with the oldest blocks, then brings the source in
// line with playing_now.
void Clip::ServiceAudio(bool playing_now, float new_gain, bool set_gain)
{
    if (!source)
        return;
    if (set_gain)
        alSourcef(source, AL_GAIN, new_gain);
    // Played buffers are removed before the source may be started below, since a stopped source
    // starts over from the first buffer still queued.
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        if (b)
            free_buffers.push_back(b);
    }
    while (!pcm.empty() && !free_buffers.empty()) {
        const std::vector<int16_t>& block = pcm.front();
        const ALuint b = free_buffers.back();
        free_buffers.pop_back();
        alBufferData(b, pcm_channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, block.data(),
                     static_cast<ALsizei>(block.size() * sizeof(int16_t)), pcm_rate);
        alSourceQueueBuffers(source, 1, &b);
        // 2048 values in stereo are 1024 frames. The divisor is 1 or 2 here, because DecodeAudio
        // sets it before it pushes a block.
        pcm_frames -= static_cast<int64_t>(block.size()) / pcm_channels;
        pcm.pop_front();
    }
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    // Besides resuming after a pause, this restarts a source that ran out of buffers and stopped
    // by itself.
    if (playing_now && state != AL_PLAYING && queued > 0)
        alSourcePlay(source);
    else if (!playing_now && state == AL_PLAYING)
        alSourcePause(source);
}

// Decodes until a picture has been converted or the video ends, and returns true for both. False
// means it held back because enough sound is waiting.
bool Clip::NextPicture()
{
    for (;;) {
        const int r = avcodec_receive_frame(video, frame);
        if (r >= 0) {
            const AVStream* stream = format->streams[video_index];
            int64_t ms = StreamMs(stream, frame->best_effort_timestamp);
            if (ms < 0) {
                // No time stamp: one frame after the last.
                const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : AVRational{25, 1};
                // At 25 frames a second the step is 40 ms, so a picture after one at 400 gets 440;
                // the first after a jump gets 0.
                ms = last_picture_ms < 0 ? 0 : last_picture_ms + av_rescale_q(1, av_inv_q(rate), AVRational{1, 1000});
            }
            picture_ms = ms;
            last_picture_ms = ms;
            Convert();
            av_frame_unref(frame);
            return true;
        }
        // Once no packet is left, any failure to get a frame ends the video, as nothing more can
        // be fed to the decoder.
        if (r == AVERROR_EOF || demux_done) {
            video_done = true;
            return true;
        }
        // The decoder wants more: unless much sound waits to be played.
        if (audio && BacklogMs() >= kAudioBacklogMs)
            return false;
        // The packet may belong to the sound or to neither stream; the loop simply asks the
        // decoder again.
        ReadPacket();
    }
}

void Clip::Convert()
{
    // A picture of another size than the clip's is scaled to it.
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  width, height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The picture is lost, but its time stays in last_picture_ms, so the next one without a stamp
    // still follows on.
    if (!scaler) {
        have_picture = false;
        return;
    }
    // Rows are padded to a multiple of 32 bytes: a width of 100 needs 300 and gets 320. Deliver
    // copies only the 300.
    staging_stride = FFALIGN(width * 3, 32);
    staging.resize(static_cast<size_t>(staging_stride) * height + 64);
    uint8_t* planes[4] = {staging.data(), nullptr, nullptr, nullptr};
    int strides[4] = {staging_stride, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    have_picture = true;
}

void Clip::Deliver()
{
    // Cleared before the slot is asked, so a refused picture is used up too and the next one can
    // be decoded.
    have_picture = false;
    uint8_t* out = slot.BeginWrite();
    if (!out)
        return; // the reader is inside: this one is dropped
    // Bottom-up, rows packed without gaps.
    const size_t row = static_cast<size_t>(width) * 3u;
    // At height 480, staging row 0 goes to output row 479 and row 479 to output row 0.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(out + row * static_cast<size_t>(height - 1 - y),
                    staging.data() + static_cast<size_t>(staging_stride) * y, row);
    slot.EndWrite();
}

class Engine final : public rtgl::MediaEngine {
public:
    std::unique_ptr<rtgl::MediaClip> Open(const std::vector<std::string>& names, int64_t (*now)(),
                                          rtgl::MediaOpenReport& report) override;
};

// The early returns need no cleanup of their own: Clip's destructor frees whatever has been opened
// by then.
std::unique_ptr<rtgl::MediaClip> Engine::Open(const std::vector<std::string>& names, int64_t (*now)(),
                                              rtgl::MediaOpenReport& report)
{
    QuietFFmpeg();
    report = {};
    auto media = std::make_unique<Clip>();
    media->now = now;
    // The code that is reported when the list of names is empty.
    int result = AVERROR(ENOENT);
    for (const std::string& name : names) {
        result = avformat_open_input(&media->format, name.c_str(), nullptr, nullptr);
        if (result >= 0)
            break;
        media->format = nullptr;
    }
    if (result < 0 || avformat_find_stream_info(media->format, nullptr) < 0) {
        // When a name opened but its streams could not be read, result is not negative, so a code
        // is put in its place.
        report.error = result >= 0 ? AVERROR_INVALIDDATA : result;
        return nullptr;
    }

    // The decoders, each optional; a clip needs one of them.
    const auto open_decoder = [&](AVMediaType type, int& index) -> AVCodecContext* {
        const AVCodec* codec = nullptr;
        // A failure leaves index at -1, which matches no packet, so ReadPacket passes that stream
        // by.
        index = av_find_best_stream(media->format, type, -1, -1, &codec, 0);
        if (index < 0 || !codec)
            return index = -1, nullptr;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, media->format->streams[index]->codecpar) < 0 ||
            avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            index = -1;
            return nullptr;
        }
        return context;
    };
    media->video = open_decoder(AVMEDIA_TYPE_VIDEO, media->video_index);
    // A picture of unusable size is given up, but the clip can go on with its sound. At the limit
    // a frame takes 8192 * 8192 * 3 = 201326592 bytes.
    if (media->video && (media->video->width <= 0 || media->video->height <= 0 || media->video->width > 8192 ||
                         media->video->height > 8192)) {
        avcodec_free_context(&media->video);
        media->video_index = -1;
    }
    media->audio = open_decoder(AVMEDIA_TYPE_AUDIO, media->audio_index);
    if (!media->video && !media->audio) {
        report.no_streams = true;
        return nullptr;
    }
    if (media->audio) {
        media->al_device = alcOpenDevice(nullptr);
        if (media->al_device)
            media->al_context = alcCreateContext(media->al_device, nullptr);
        if (media->al_device && alcIsExtensionPresent(media->al_device, "ALC_EXT_thread_local_context"))
            media->set_thread_context =
                reinterpret_cast<SetThreadContext>(alcGetProcAddress(media->al_device, "alcSetThreadContext"));
        // Sound needs both the context and the per-thread switch. If either is missing the whole
        // sound side is undone, so that Run starts with audio_done set and does not wait for it.
        if (!media->al_context || !media->set_thread_context) {
            if (media->al_context)
                alcDestroyContext(media->al_context);
            if (media->al_device)
                alcCloseDevice(media->al_device);
            media->al_context = nullptr;
            media->al_device = nullptr;
            avcodec_free_context(&media->audio);
            media->audio_index = -1;
            report.sound_lost = true;
        }
    }
    if (media->video) {
        media->width = media->video->width;
        media->height = media->video->height;
        media->slot.Allocate(media->width, media->height);
    }
    media->has_video = media->video != nullptr;
    media->has_audio = media->al_context != nullptr;
    report.container = media->format->iformat ? media->format->iformat->name : "?";
    if (media->video)
        report.video_codec = media->video->codec->name;
    if (media->audio)
        report.audio_codec = media->audio->codec->name;
    // FFmpeg gives microseconds: 90500000 becomes 90500 ms. A value too large for 32 bits is
    // capped.
    const int64_t duration = media->format->duration;
    media->duration_ms = duration != AV_NOPTS_VALUE && duration > 0
                             ? static_cast<int32_t>(std::min<int64_t>(duration / 1000, INT32_MAX))
                             : 0;
    return media;
}

} // namespace

// C linkage keeps the name unmangled, so it can be looked up by the string in kMediaEntry.
extern "C" __attribute__((visibility("default"))) rtgl::MediaEngine* rtgl_MediaEngine()
{
    static Engine engine;
    return &engine;
}
