/*
 * Plays one media clip at a time through a decoding engine that is loaded at run time. DoLoad
 * closes the old clip, lets Open find and start the new one, then plays it at the stored sound
 * level. The controls decode nothing: they change the clip's shared state under its lock and then
 * wake whoever waits on it. Pictures come back through the clip's slot, either to CopyFrame or to
 * GetNewFrame, whose caller uploads the frame and then calls ReleaseFrame. GetNewFrame also
 * rewinds or stops a clip with video that has reached its end.
 */
#include "plugins/opengl/XoDShowMediaPlayer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/XoDeviceManager.h"
#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/object/DProperty.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"
#include "platform/PathResolve.h"
#include "plugins/opengl/MediaClip.h"
#include "plugins/opengl/RT_GL.h"

using zephTypes::Color32;
using zephTypes::DBitmap;

ZEPH_IMPLEMENT_CLASS_EX(XoDShowMediaPlayer, XoAVPlayer, "Media playback", "OpenGL Render Target", true,
                        &CR_Brix::instance, rtgl::kPlugInBuild, &RT_GL::library)

namespace {

// The steady clock does not jump when the system time is set, so positions measured with it do not
// leap.
int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One clock for all players in the process, atomic because SetClock may swap it while Now is being
// called.
std::atomic<int64_t (*)()> g_clock{&MonotonicMs};

// Open hands this function to the engine, not the stored pointer, so a clock set later also
// reaches a clip that is already open.
int64_t Now() { return g_clock.load(std::memory_order_acquire)(); }

// After loading exactly one of the two is set: the engine, or the reason there is none.
struct MediaModule {
    rtgl::MediaEngine* engine = nullptr;
    std::string error; // why there is no engine
};

// The decoding module, loaded on first use from the folder this code was
// loaded from, and kept until the process ends: its threads and objects
// must never outlive its code.
const MediaModule& LoadMediaModule()
{
    // Concurrent first callers wait for a single attempt, and its result stays: after a failed
    // load later calls get the same error without a new try.
    static MediaModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string folder;
        // The address of a function in this code tells which file it was loaded from. A name
        // without a slash gives no folder, so it is ignored and the program's own path is read
        // instead.
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&LoadMediaModule), &info) && info.dli_fname &&
            std::strchr(info.dli_fname, '/'))
            folder = info.dli_fname;
        if (folder.empty()) {
            // Linked into the program itself.
            char exe[4096];
            // readlink writes no terminating zero, so the string below is built from the returned
            // length.
            const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n > 0)
                folder.assign(exe, static_cast<size_t>(n));
        }
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) {
            module.error = "cannot tell which folder RT_GL was loaded from";
            return;
        }
        // The slash stays in the folder part, so the module name can be appended directly.
        const std::string path = folder.substr(0, slash + 1) + rtgl::kMediaModule;
        // RTLD_NOW makes an unresolved symbol fail here, where the reason can be kept, and not in
        // the middle of playback.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            const char* why = dlerror();
            module.error = why ? why : path + ": cannot be loaded";
            return;
        }
        auto entry = reinterpret_cast<rtgl::MediaEntry>(dlsym(handle, rtgl::kMediaEntry));
        module.engine = entry ? entry() : nullptr;
        if (!module.engine)
            module.error = path + ": no " + rtgl::kMediaEntry;
    });
    return module;
}

} // namespace

// --- the player ---

XoDShowMediaPlayer::XoDShowMediaPlayer() = default;

XoDShowMediaPlayer::~XoDShowMediaPlayer() { Close(); }

// The release store pairs with the acquire load in Now.
void XoDShowMediaPlayer::SetClock(int64_t (*now_ms)())
{
    g_clock.store(now_ms ? now_ms : &MonotonicMs, std::memory_order_release);
}

// Forgets the clip and all that was read from it. Clearing handed_out_ keeps a late ReleaseFrame
// from touching the slot of the next clip. The loop flag, the sound level and the target texture
// stay and apply to the next clip.
void XoDShowMediaPlayer::Close()
{
    media_.reset();
    handed_out_ = false;
    width_ = 0;
    height_ = 0;
    duration_ms_ = 0;
}

// The flag is kept here as well as in the clip, so that it can be set before a clip is open; Open
// passes it on.
void XoDShowMediaPlayer::SetLoop(bool loop)
{
    loop_ = loop;
    if (media_)
        media_->loop = loop;
}

bool XoDShowMediaPlayer::HasAudio() const { return media_ && media_->has_audio; }

// Collects the places where the clip may be, lets the engine try them, and takes over the clip it
// returns. The members change only once the engine has succeeded, so a failure leaves the player
// as Close left it.
bool XoDShowMediaPlayer::Open(const char* name)
{
    // A name with a scheme goes to the engine as it stands, without path resolving or the folder
    // search.
    const bool url = std::strstr(name, "://") != nullptr;
    std::vector<std::string> candidates{url ? std::string(name) : zeph::platform::ResolvePath(name)};
    // A name the player cannot open alone is looked for in every folder of
    // the texture path.
    auto* textures = url ? nullptr : zeph_cast<XoTextureManager>(zeph_FindService(&XoTextureManager::_CD));
    if (textures) {
        if (DProperty* path = textures->GetPropertyByName("TexturePath")) {
            const zephTypes::DynString text = path->ToString();
            const std::string folders = text.c_str() ? text.c_str() : "";
            size_t from = 0;
            while (from <= folders.size()) {
                // Without a further separator find returns npos, which min turns into the end of
                // the text. For "a;b" the pieces are 0 to 1 and 2 to 3; then from is 4, past the
                // size of 3, and the loop ends. Empty pieces are skipped.
                const size_t end = std::min(folders.find(';', from), folders.size());
                std::string folder = folders.substr(from, end - from);
                if (!folder.empty()) {
                    if (folder.back() != '/' && folder.back() != '\\')
                        folder += '/';
                    candidates.push_back(zeph::platform::ResolvePath(folder + name));
                }
                from = end + 1;
            }
        }
    }
    const MediaModule& module = LoadMediaModule();
    if (!module.engine) {
        ErrorMsg(("cannot load the media decoder: " + module.error).c_str());
        return false;
    }
    rtgl::MediaOpenReport report;
    std::unique_ptr<rtgl::MediaClip> media = module.engine->Open(candidates, &Now, report);
    // No clip has two causes: an error with a code to show, or a source without any stream to
    // play, which is reported in its own words below.
    if (!media && !report.no_streams) {
        log_.Debug("ds_playback: GraphBuilder->RenderFile() returned 0x%x", static_cast<unsigned>(report.error));
        char text[64];
        std::snprintf(text, sizeof text, "could not render the video file 0x%08X", static_cast<unsigned>(report.error));
        ErrorMsg(text);
        return false;
    }
    if (!media) {
        ErrorMsg("could not render the video file: no picture and no sound");
        return false;
    }
    if (report.sound_lost)
        zeph_Warning("ds_playback: cannot get BasicAudio interface", this);

    log_.Debug("ds_playback: using these filters:");
    log_.Debug("   [%s]", report.container.c_str());
    if (!report.video_codec.empty())
        log_.Debug("   [%s]", report.video_codec.c_str());
    if (!report.audio_codec.empty())
        log_.Debug("   [%s]", report.audio_codec.c_str());
    log_.Debug("   [Raw Renderer]");

    duration_ms_ = media->duration_ms;
    width_ = media->width;
    height_ = media->height;
    // The loop flag and the player's own copies of size and duration are in place before the clip
    // starts.
    media->loop = loop_;
    media_ = std::move(media);
    media_->Start();
    return true;
}

bool XoDShowMediaPlayer::DoLoad(const char* file_name)
{
    // Closing comes before the checks, so even a load that fails or has no name ends the previous
    // clip.
    Close();
    if (!file_name || !*file_name)
        return false;
    // The diagnostic lines follow the renderer's setting.
    log_.debug = false;
    // One OpenGL renderer with a nonzero DebugInfo is enough to turn the lines on.
    if (auto* devices = zeph_cast<XoDeviceManager>(zeph_FindService(&XoDeviceManager::_CD)))
        for (int32_t i = 0; i < devices->GetDeviceCount(); ++i)
            if (XoDevice* d = devices->GetDevice(i); d && std::strcmp(d->GetCD()->GetNameText(), "XoOpenGLRenderer") == 0)
                if (DProperty* p = d->GetPropertyByName("DebugInfo"))
                    log_.debug = log_.debug || p->ToInt() != 0;
    // The player belongs to a program that started the toolkit's COM
    // service (the host does; here the service has nothing to initialise).
    if (!zeph_GetServiceByName("XoCOMService")) {
        ErrorMsg("ds_playback: failed to aquire COMService.");
        return false;
    }
    log_.Debug("ds_playback: initializing filters ...");
    if (!Open(file_name))
        return false;
    log_.Debug("ds_playback: all ok");
    log_.Debug("ds_playback: clip is %dx%dx%d", width_, height_, 24);
    Play();
    // A new clip starts unmuted at the level last set with SetVolume, even when the previous one
    // was muted. Without sound SetAudioLevel does nothing.
    muted_ = false;
    SetAudioLevel(level_);
    return true;
}

bool XoDShowMediaPlayer::IsPlaying()
{
    if (!media_)
        return false;
    std::lock_guard<std::mutex> hold(media_->lock);
    return media_->playing;
}

// The start time is stamped only on the change to playing, so a second Play leaves the running
// position alone.
bool XoDShowMediaPlayer::Play()
{
    if (!media_)
        return ErrorMsg("file not open"), false;
    {
        std::lock_guard<std::mutex> hold(media_->lock);
        if (!media_->playing) {
            media_->started = Now();
            media_->playing = true;
        }
    }
    // Notifying after the lock is released lets the woken thread take it at once.
    media_->wake.notify_all();
    return true;
}

bool XoDShowMediaPlayer::Pause()
{
    if (!media_)
        return ErrorMsg("file not open"), false;
    {
        std::lock_guard<std::mutex> hold(media_->lock);
        if (media_->playing) {
            // The position reached is saved while the clip still counts as playing; Play then
            // stamps a new start time to go on from it.
            media_->base_ms = media_->PositionLocked();
            media_->playing = false;
        }
    }
    media_->wake.notify_all();
    return true;
}

// Unlike Play and Pause this succeeds without a clip. It also rewinds, so a later Play begins at
// 0.
bool XoDShowMediaPlayer::Stop()
{
    if (!media_)
        return true;
    // An unread frame goes now; one the thread hands over before it rewinds
    // goes when it rewinds.
    media_->slot.Discard();
    {
        std::lock_guard<std::mutex> hold(media_->lock);
        media_->playing = false;
        media_->base_ms = 0;
        media_->seek = true;
        media_->seek_ms = 0;
        media_->ended = false;
    }
    media_->wake.notify_all();
    return true;
}

// Moves the position and leaves the play state as it is. With a duration of 5000, -20 becomes 0
// and 9000 becomes 5000; with an unknown duration (0) only the lower bound holds.
bool XoDShowMediaPlayer::SetPosition(int32_t position)
{
    if (!media_)
        return ErrorMsg("file not open"), false;
    int64_t ms = std::max<int64_t>(0, position);
    if (duration_ms_ > 0)
        ms = std::min<int64_t>(ms, duration_ms_);
    media_->slot.Discard();
    {
        std::lock_guard<std::mutex> hold(media_->lock);
        media_->base_ms = ms;
        // A fresh start time keeps the time played before the jump out of the new position.
        media_->started = Now();
        media_->seek = true;
        media_->seek_ms = ms;
        // Without this a clip of unknown duration would still count as ended in GetNewFrame after
        // the jump.
        media_->ended = false;
    }
    media_->wake.notify_all();
    return true;
}

int32_t XoDShowMediaPlayer::GetPosition()
{
    if (!media_)
        return 0;
    std::lock_guard<std::mutex> hold(media_->lock);
    return static_cast<int32_t>(std::clamp<int64_t>(media_->PositionLocked(), INT32_MIN, INT32_MAX));
}

// The duration is kept in milliseconds, a mend: kept in whole seconds, a
// clip shorter than a second would have none, and every clip would end (and
// loop) up to a second early.
int32_t XoDShowMediaPlayer::GetDuration() { return media_ ? duration_ms_ : 0; }

// The result tells whether a clip is open, not whether it has a picture.
bool XoDShowMediaPlayer::GetVideoSize(int32_t& width, int32_t& height)
{
    width = width_;
    height = height_;
    return media_ != nullptr;
}

// Turns hundredths of a decibel into a linear gain: 0 gives 1.0, -2000 (-20 dB) gives 0.1 and
// -10000 gives 0.00001. The member level_ is left alone, so Mute can pass silence without losing
// the level that was set.
void XoDShowMediaPlayer::SetAudioLevel(int32_t hundredths)
{
    if (!HasAudio())
        return;
    {
        std::lock_guard<std::mutex> hold(media_->lock);
        media_->gain = static_cast<float>(std::pow(10.0, hundredths / 2000.0));
        media_->gain_changed = true;
    }
    media_->wake.notify_all();
}

void XoDShowMediaPlayer::Mute()
{
    SetAudioLevel(-10000);
    muted_ = true;
}

void XoDShowMediaPlayer::Unmute()
{
    SetAudioLevel(static_cast<int32_t>(volume_ * 100.0f));
    muted_ = false;
}

float XoDShowMediaPlayer::GetVolume()
{
    volume_ = static_cast<float>(level_ / 100);
    return volume_;
}

// For example -5.5 is stored as -550, a gain of about 0.53, and 3.0 is cut to 0. While muted the
// level is only stored. Without sound the call fails and changes nothing.
bool XoDShowMediaPlayer::SetVolume(float volume)
{
    if (!HasAudio())
        return ErrorMsg("No audio interface"), false;
    // Hundredths of a decibel, clamped between silence and full: a mend,
    // as a level outside that range (or not a number) has no meaning for
    // the output and used to pass through unchecked.
    const float scaled = std::isfinite(volume) ? volume * 100.0f : -10000.0f;
    level_ = static_cast<int32_t>(std::clamp(scaled, -10000.0f, 0.0f));
    volume_ = static_cast<float>(level_) / 100.0f;
    if (!muted_)
        SetAudioLevel(level_);
    log_.Debug("ds_playback: volume is %.2f", static_cast<double>(volume_));
    return true;
}

// False means that there is no target now, so clearing it with null also returns false. The early
// return keeps the same texture from being linked twice.
bool XoDShowMediaPlayer::SetTargetTexture(XoTexture* texture)
{
    if (texture == target_)
        return target_ != nullptr;
    GetPosition();
    if (target_)
        BreakRef(target_);
    target_ = texture;
    if (target_)
        MakeRef(target_);
    return target_ != nullptr;
}

// The link to a dying texture is not broken here; only the pointer is dropped, before the base
// class handles the deletion.
void XoDShowMediaPlayer::OnDelete(XoAggregated* object)
{
    if (object && object == target_)
        target_ = nullptr;
    XoAVPlayer::OnDelete(object);
}

// Brings the bitmap to the clip's size and writes the waiting frame into it. True does not promise
// a new picture; false means no video, or that the bitmap refused the new pixels.
bool XoDShowMediaPlayer::CopyFrame(DBitmap& bitmap)
{
    if (!media_ || !media_->has_video)
        return false;
    const int32_t w = width_;
    const int32_t h = height_;
    if (bitmap.GetWidth() != w || bitmap.GetHeight() != h) {
        // Cut or widened around the centre; new room takes the fill colour.
        const Color32 fill = bitmap.GetFillColour();
        const bool colour = bitmap.IsColour();
        const bool alpha = bitmap.HasAlpha();
        auto pixels = std::make_unique<Color32[]>(static_cast<size_t>(w) * static_cast<size_t>(h));
        std::fill(pixels.get(), pixels.get() + static_cast<size_t>(w) * static_cast<size_t>(h), fill);
        if (bitmap.HasPixels()) {
            // A bitmap 100 wide and a clip 60 wide give dx = -20, so columns 20 to 79 survive;
            // with a clip 160 wide dx is 30 and 30 columns of fill stay on each side.
            const int32_t dx = (w - bitmap.GetWidth()) / 2;
            const int32_t dy = (h - bitmap.GetHeight()) / 2;
            for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
                const int32_t ty = y + dy;
                if (ty < 0 || ty >= h)
                    continue;
                for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
                    const int32_t tx = x + dx;
                    if (tx >= 0 && tx < w)
                        pixels[static_cast<size_t>(ty) * static_cast<size_t>(w) + tx] = bitmap.GetPixel(x, y);
                }
            }
        }
        if (!bitmap.Attach(std::move(pixels), w, h, w))
            return false;
        // These were read before Attach and are put back so that the resize changes only the
        // pixels and the size.
        bitmap.SetFillColour(fill);
        bitmap.SetColour(colour);
        bitmap.SetAlpha(alpha);
    }
    std::vector<uint8_t> copy(media_->slot.Bytes());
    if (!media_->slot.CopyOut(copy.data()))
        return true; // nothing new to show: the bitmap keeps its picture
    // Rows in the buffer's order; each pixel's alpha byte stays.
    for (int32_t y = 0; y < h; ++y) {
        Color32* row = bitmap.GetRow(y);
        const uint8_t* in = copy.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3u;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t alpha = row[x].argb & 0xFF000000u;
            // The bytes come as blue, green, red: 10, 20, 30 (hex) under an alpha of FF become
            // FF302010.
            row[x] = Color32(alpha | uint32_t{in[3 * x + 2]} << 16 | uint32_t{in[3 * x + 1]} << 8 | in[3 * x]);
        }
    }
    return true;
}

// Give the previous frame back before calling this again, since the record of it is cleared first.
const uint8_t* XoDShowMediaPlayer::GetNewFrame()
{
    handed_out_ = false;
    if (!media_ || !media_->has_video)
        return nullptr;
    bool at_end = false;
    {
        std::lock_guard<std::mutex> hold(media_->lock);
        // A known duration is compared with the clock position; otherwise the clip's own end flag
        // decides.
        at_end = duration_ms_ > 0 ? media_->PositionLocked() >= duration_ms_ : media_->ended;
    }
    // The lock is already released here because SetPosition, Play and Stop take the same mutex,
    // which cannot be locked twice by one thread.
    if (at_end) {
        if (loop_) {
            SetPosition(0);
            Play();
        } else {
            Stop();
            return nullptr;
        }
    }
    // A frame that is ready is handed out whatever the play state: one
    // that arrived just before a pause is still shown.
    const uint8_t* frame = media_->slot.Take();
    handed_out_ = frame != nullptr;
    return frame;
}

// Does nothing when no frame is out, so it may follow a null frame, a Close or an earlier release.
void XoDShowMediaPlayer::ReleaseFrame()
{
    if (handed_out_ && media_)
        media_->slot.Release();
    handed_out_ = false;
}

bool XoDShowMediaPlayer::StopDevice()
{
    Close();
    SetTargetTexture(nullptr);
    return XoAVPlayer::StopDevice();
}

void XoDShowMediaPlayer::DoAddProperties()
{
    XoAVPlayer::DoAddProperties();
    AddPropertyRO("TargetTexture")->_Set(target_);
}
