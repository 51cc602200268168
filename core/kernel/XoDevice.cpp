/*
 * Registers the abstract device classes and supplies the behaviour that concrete devices share,
 * built on the virtual operations they implement. The render target helpers ask for the surface
 * size before they pass whole-picture work to the bitmap operations, and the optional features
 * answer "not supported" until a device overrides them. Channel lookup walks the names a device
 * reports. Joining a session runs request, polling and completion in that order on the calling
 * thread.
 */
#include "core/kernel/XoDevice.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoDevice, XoLogged, "Default device", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoRenderTarget, XoDevice, "Render Target", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSoundDevice, XoDevice, "Sound Processor", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoTimer, XoDevice, "Timer", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoHardwareIO, XoDevice, "IO Device", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoNetworkDevice, XoDevice, "Networking Device", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoNetworkServer, XoNetworkDevice, "Network Server Device", "")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoAVPlayer, XoDevice, "Audio/Video Player", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoMotionBase, XoDevice, "Motion Platform", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoMusicPlayer, XoDevice, "Music-player", "zeph Devices")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoVoiceChat, XoDevice, "Abstract VoiceChat Class", "zeph Devices")

#include <strings.h>

#include "platform/Clock.h"

double XoRenderTarget::GetAspectRatio()
{
    int32_t width = 0;
    int32_t height = 0;
    if (!GetResolution(width, height) || height == 0)
        return 0.0;
    // Converted before dividing, since integer division would turn 1920 x 1080 into 1 instead of
    // about 1.78.
    return static_cast<double>(width) / static_cast<double>(height);
}

int32_t XoRenderTarget::StartOcclusionTest(const zephTypes::Vector3& /*min*/, const zephTypes::Vector3& /*max*/)
{
    return -1;
}

int32_t XoRenderTarget::EndOcclusionTest(int32_t /*test_id*/)
{
    return -1;
}

bool XoRenderTarget::SetResolution(int32_t /*width*/, int32_t /*height*/)
{
    return false;
}

std::unique_ptr<zephTypes::DBitmap> XoRenderTarget::GrabBitmapFull()
{
    int32_t width = 0;
    int32_t height = 0;
    if (!IsOpen() || !GetResolution(width, height))
        return nullptr;
    return GrabBitmap(0, 0, width, height);
}

bool XoRenderTarget::ShowBitmapFull(zephTypes::DBitmap& bitmap)
{
    if (!IsOpen() && !Open())
        return false;
    int32_t width = 0;
    int32_t height = 0;
    if (!GetResolution(width, height))
        return false;
    // This changes the caller's bitmap for good: a 640 x 480 picture shown on a 1920 x 1080
    // surface stays 1920 x 1080 afterwards.
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != height)
        bitmap.Resize(width, height);
    return ShowBitmap(bitmap, 0, 0);
}

namespace {

template <class Desc>
int32_t FindChannel(const char* name, int32_t count, Desc desc)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        const char* d = desc(i);
        // Unnamed channels are skipped, and of duplicate names the lowest number wins.
        if (d && strcasecmp(d, name) == 0)
            return i;
    }
    return -1;
}

} // namespace

int32_t XoHardwareIO::FindD(const char* name)
{
    return FindChannel(name, GetDCount(), [this](int32_t i) { return GetDDesc(i); });
}

int32_t XoHardwareIO::FindA(const char* name)
{
    return FindChannel(name, GetACount(), [this](int32_t i) { return GetADesc(i); });
}

bool XoNetworkDevice::JoinSession(uint32_t session_id, const char* name)
{
    int32_t state = RequestJoin(session_id, name, true);
    if (state < 0)
        return false;
    if (state == 0) {
        // An answer above 0 from the request skips this loop. Each round sleeps before it reads
        // the state, so an acceptance seen on the third read costs about 300 ms.
        for (int32_t i = 0; i < 100 && state <= 0; ++i) {
            WaitForJoinState(100);
            state = GetJoinState();
        }
        // Still pending after about 10 s. A refusal met while polling goes
        // on to CompleteJoin like an acceptance.
        if (state == 0)
            return false;
    }
    return CompleteJoin(false);
}

void XoNetworkDevice::WaitForJoinState(int32_t ms) { zeph::platform::SleepMilliseconds(ms); }
