// The video player's decoding half. It lives in a module of its own
// (RT_GL_media.so, beside RT_GL.plug) that the player loads when it first
// opens a clip, so that loading the plug-in does not load FFmpeg and OpenAL
// with their hundred-odd libraries. The module and the plug-in come from
// one build, so the two talk through plain C++ classes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/opengl/FrameSlot.h"

namespace rtgl {

// One open clip. Its decoding thread owns the FFmpeg objects and the OpenAL
// source; the 3D thread talks to it only through the control fields under
// the lock and through the frame slot.
class MediaClip {
public:
    virtual ~MediaClip() = default;

    // Starts the decoding thread; once only.
    virtual void Start() = 0;

    int64_t PositionLocked() const { return playing ? base_ms + (now() - started) : base_ms; }

    // --- set up before the thread starts, read-only afterwards ---
    int64_t (*now)() = nullptr; // the player's clock, milliseconds
    bool has_video = false;
    bool has_audio = false;     // sound with an output of its own
    int32_t width = 0;
    int32_t height = 0;
    int32_t duration_ms = 0;    // 0 when unknown
    FrameSlot slot;

    // --- control, under the lock ---
    std::mutex lock;
    std::condition_variable wake;
    bool quit = false;
    bool playing = false;
    bool seek = false;
    int64_t seek_ms = 0;
    int64_t base_ms = 0;   // position when playing last started or stopped
    int64_t started = 0;   // clock when playing last started
    bool ended = false;    // everything decoded and handed over
    std::atomic<bool> loop{true}; // a clip without pictures loops by itself
    float gain = 1.0f;
    bool gain_changed = true;
};

// What opening a clip found, for the player's log.
struct MediaOpenReport {
    int error = 0;           // the decoder's code when no name opened
    bool no_streams = false; // opened, but neither picture nor sound decodes
    bool sound_lost = false; // sound without an output: the clip plays silent
    std::string container;
    std::string video_codec;
    std::string audio_codec;
};

class MediaEngine {
public:
    // The first of the names that opens as a clip, its thread not started;
    // null, with the report saying why, when none does.
    virtual std::unique_ptr<MediaClip> Open(const std::vector<std::string>& names, int64_t (*now)(),
                                            MediaOpenReport& report) = 0;

protected:
    ~MediaEngine() = default;
};

inline constexpr const char* kMediaModule = "RT_GL_media.so";
// extern "C" MediaEngine* rtgl_MediaEngine(): the module's one entry, an
// engine that lives as long as the process.
inline constexpr const char* kMediaEntry = "rtgl_MediaEngine";
using MediaEntry = MediaEngine* (*)();

} // namespace rtgl
