// Devices: the objects that touch hardware or the operating system (render
// targets, sound devices, timers ...). Nobody constructs one directly: the
// device service creates them by class, starts them and hands them out, and
// DevicePtr holds one obtained device and gives it back when it goes.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/XoLogged.h"
#include "core/types/Array.h"
#include "core/types/DBitmap.h"
#include "core/types/Vector3.h"

class DRenderContext;
class DSoundBuffer;
struct MotionInfo_t;
struct RenderInfo_t;
class XoMicrophone;
class XoRenderState;
class XoShape;
class XoTexture;
class XoVertexData;
namespace zephTypes {
class DTransform;
}

// Subscriber messages of a device's start and stop; the device is the data.
inline constexpr int32_t MSG_DEVICE_STOPPING = 0x21344567;
inline constexpr int32_t MSG_DEVICE_STARTING = 0x21344568;
inline constexpr int32_t MSG_DEVICE_STOPPED = 0x21344569;
inline constexpr int32_t MSG_DEVICE_STARTED = 0x2134456A;

ZEPH_CLASS_DESC(XoDevice)

class ZEPH_EXPORT XoDevice : public XoLogged {
    ZEPH_DECLARE_CLASS(XoDevice)

    XoDevice() = default;
    ~XoDevice() override;

    // A started device is stopped before it goes.
    void Delete() override;
    // A deleted parent or sub-device is forgotten.
    void OnDelete(XoAggregated* object) override;

    // Several holders may use the device at once.
    virtual bool IsShareable() const { return true; }
    // The device service stops the device when its last holder lets go.
    virtual bool StopOnRelease() const { return false; }

    bool Start();
    bool Stop();
    bool Restart();
    bool Enable();
    bool Disable();
    bool IsStarted() const { return started_; }
    bool IsEnabled() const { return enabled_; }

    // The device tree. A parent starts before its sub-devices and stops after
    // them; the links are weak both ways (each side hears of the other's
    // deletion).
    XoDevice* GetParent() const { return parent_; }
    // Leaves the old parent and joins the new one (null: none). A parent
    // that is this device or one of its sub-devices is refused.
    XoDevice* SetParent(XoDevice* parent);
    // Only for a child whose parent is already this device.
    void AddSubDevice(XoDevice* child);
    void RemoveSubDevice(XoDevice* child);
    int32_t GetSubDeviceCount() const { return sub_devices_.Count(); }
    // Null outside the list.
    XoDevice* GetSubDeviceNo(int32_t index) const
    {
        return index >= 0 && index < sub_devices_.Count() ? sub_devices_[index] : nullptr;
    }

    int32_t GetDeviceID() const { return device_id_; }
    // Only while stopped and only for a new value: the device then reads the
    // settings of its new configuration section.
    void SetDeviceID(int32_t id);

    // "Config" and the device id, or empty for a device without an id.
    zephTypes::String GetConfigName() const override;
    bool DoRegisterWithService() override;
    bool DoUnregisterWithService() override;

protected:
    // The concrete device's own start and stop.
    virtual bool StartDevice();
    virtual bool StopDevice();

    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

private:
    // The class name, with " (id)" for a device with an id.
    zephTypes::String NumberedName(const char* base) const;

    // Forgets a child without touching links (the last entry fills the gap).
    bool DropSubDevice(const XoAggregated* child);

    int32_t device_id_ = -1;
    XoDevice* parent_ = nullptr;
    zephTypes::ArrayPtr<XoDevice> sub_devices_{16};
    bool enabled_ = true;
    bool started_ = false;
};

// The abstract device classes. Each concrete device comes from a plug-in or
// from the render resources; the core registers these so that the device
// service can find every class derived from them.

ZEPH_CLASS_DESC(XoRenderTarget)

// The video device: the core never draws itself, it hands everything to the
// target. One render of one render context is BeginRender, any number of
// DrawVertexData and FlushRender, then EndRender; a BeginRender that answers
// false ends that render at once (no flush, no end, no present). The engine
// presents every target drawn in a frame once, at the start of the next one.
// All calls come from the 3D thread.
class ZEPH_EXPORT XoRenderTarget : public XoDevice {
    ZEPH_DECLARE_CLASS(XoRenderTarget)

    // Creates the drawing surface; true when it can be drawn on.
    virtual bool Open() = 0;
    // Releases the surface and everything cached on it.
    virtual bool Close() = 0;
    virtual bool IsOpen() = 0;
    // That rectangle of the last picture as a 32-bit bitmap; null when closed.
    virtual std::unique_ptr<zephTypes::DBitmap> GrabBitmap(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Unscaled, top-left corner at x, y (y from the top).
    virtual bool ShowBitmap(const zephTypes::DBitmap& bitmap, int32_t x, int32_t y) = 0;
    // Opens one render of the context: draw buffer, clear colour, background,
    // camera and viewport. False aborts the render.
    virtual bool BeginRender(DRenderContext* context) = 0;
    // Queues one block for this render, placed by the info's world transform
    // and drawn with the effective properties of the state. The target may
    // hold a reference on the block until the render ends.
    virtual bool DrawVertexData(XoVertexData* data, const RenderInfo_t& info, XoRenderState* state) = 0;
    // Kept free for the implementation; nothing calls it.
    virtual bool Reserved1(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    // Draws what was queued so far and empties the queue; false only for a
    // null context.
    virtual bool FlushRender(DRenderContext* context) = 0;
    // Flushes and finishes the picture (the device's overlays).
    virtual bool EndRender(DRenderContext* context) = 0;
    // Shows the finished picture.
    virtual bool Present() = 0;
    // Kept free for the implementation; nothing calls them.
    virtual int32_t Reserved2(int32_t a, int32_t b) = 0;
    virtual bool Reserved3(int32_t a) = 0;
    // Surface size in pixels; false with 0 and 0 when closed.
    virtual bool GetResolution(int32_t& width, int32_t& height) = 0;
    // Width / height; 0 when there is no resolution or no height.
    virtual double GetAspectRatio();
    // The camera-derived data of the context changed.
    virtual void InvalidateCamera(DRenderContext* context) = 0;
    // An occlusion query for the world-space box; -1 when not supported.
    virtual int32_t StartOcclusionTest(const zephTypes::Vector3& min, const zephTypes::Vector3& max);
    // Visible samples of that query; -1 when not supported or unknown.
    virtual int32_t EndOcclusionTest(int32_t test_id);
    virtual bool SetResolution(int32_t width, int32_t height);

    // The whole picture; null when closed or without a resolution. Never
    // opens the target.
    std::unique_ptr<zephTypes::DBitmap> GrabBitmapFull();
    // Opens the target when needed and shows the bitmap over the whole
    // surface, resampling the caller's bitmap to the surface size first.
    bool ShowBitmapFull(zephTypes::DBitmap& bitmap);
};

ZEPH_CLASS_DESC(XoSoundDevice)

// The audio device. Direct play: a caller fills its own DSoundBuffer and
// plays, stops, pauses or mutes it. The sound pass: once a frame the engine
// reports to it, between BeginSoundFrame and EndSoundFrame, the obstructions
// and rooms around the listener and every playing, audible source, each with
// the render-state stack that carries its sound properties. Shapes,
// transforms and the stack are valid only during the call. A source that is
// no longer reported is silent.
class ZEPH_EXPORT XoSoundDevice : public XoDevice {
    ZEPH_DECLARE_CLASS(XoSoundDevice)

    // Kept free for the implementation; nothing calls them.
    virtual bool ReservedSound1() = 0;
    virtual bool ReservedSound2() = 0;
    virtual bool ReservedSound3(uint32_t value) = 0;
    // Accepts a buffer without wave.
    virtual void StopSound(DSoundBuffer* buffer) = 0;
    // From the start, looping when the buffer says so; a buffer whose
    // restart flag is clear does not cut off a sound that is playing.
    virtual void PlaySound(DSoundBuffer* buffer) = 0;
    // Keep the position; a device that cannot says so in its error word.
    virtual void PauseSound(DSoundBuffer* buffer) = 0;
    virtual void ContinueSound(DSoundBuffer* buffer) = 0;
    virtual void MuteSound(DSoundBuffer* buffer) = 0;
    virtual void UnmuteSound(DSoundBuffer* buffer) = 0;

    virtual void BeginSoundFrame(XoMicrophone* listener) = 0;
    virtual void AddObstruction(XoShape* shape, const zephTypes::DTransform* world, XoRenderState* state) = 0;
    virtual void AddRoom(XoShape* shape, const zephTypes::DTransform* world, XoRenderState* state) = 0;
    virtual void UpdateBuffer(DSoundBuffer* buffer, XoRenderState* state) = 0;
    virtual void EndSoundFrame() = 0;

    // Kept free for the implementation; nothing calls it.
    virtual uint32_t ReservedSound4() = 0;
};

ZEPH_CLASS_DESC(XoTimer)

// A clock in milliseconds (signed 32-bit, wrapping). The engine reads its
// frame time from GetRawTime.
class ZEPH_EXPORT XoTimer : public XoDevice {
    ZEPH_DECLARE_CLASS(XoTimer)

    // The time, standing still while paused.
    virtual int32_t GetTime() = 0;
    virtual void Pause() = 0;
    // Resumes from the time the timer had when it was paused.
    virtual void Continue() = 0;
    // The running time, whatever the pause state.
    virtual int32_t GetRawTime() = 0;
    // Makes the running time read t now; returns t.
    virtual int32_t SetTime(int32_t t) = 0;
    // Back to 0.
    virtual bool Reset();
    // Blocks the calling thread.
    virtual void Sleep(int32_t ms) = 0;
};

ZEPH_CLASS_DESC(XoHardwareIO)

// Numbered analog and digital channels, counted from 0. The base has no
// channels; a device overrides what it has.
class ZEPH_EXPORT XoHardwareIO : public XoDevice {
    ZEPH_DECLARE_CLASS(XoHardwareIO)

    virtual int32_t GetDCount() { return 0; }
    virtual int32_t GetACount() { return 0; }
    // Channel names; null for none.
    virtual const char* GetADesc(int32_t /*channel*/) { return nullptr; }
    virtual const char* GetDDesc(int32_t /*channel*/) { return nullptr; }
    virtual bool GetD(int32_t /*channel*/) { return false; }
    virtual int32_t GetARaw(int32_t /*channel*/) { return 0; }
    // Scaled between the channel's minimum and maximum.
    virtual double GetA(int32_t /*channel*/) { return 0.0; }
    virtual void SetD(int32_t /*channel*/, bool /*value*/) {}
    virtual void SetA(int32_t /*channel*/, const double& /*value*/) {}
    virtual void SetARaw(int32_t /*channel*/, int32_t /*value*/) {}
    virtual bool CanDRead(int32_t /*channel*/) { return false; }
    virtual bool CanDWrite(int32_t /*channel*/) { return false; }
    virtual bool CanARead(int32_t /*channel*/) { return false; }
    virtual bool CanAWrite(int32_t /*channel*/) { return false; }
    // Raw range of an analog channel.
    virtual int32_t GetAMin(int32_t /*channel*/) { return 0; }
    virtual int32_t GetAMax(int32_t /*channel*/) { return 0; }
    virtual void Refresh() {}

    // The first channel whose name matches ignoring case; -1 when none.
    int32_t FindD(const char* name);
    int32_t FindA(const char* name);
};

// Send priority of a network packet. The session sends its log-on and
// state packets with 3 and answers pings with 1.
enum priority_t : int32_t {
    NET_PRIORITY_LOW = 0,
    NET_PRIORITY_NORMAL = 1,
    NET_PRIORITY_HIGH = 2,
    NET_PRIORITY_GUARANTEED = 3,
};

ZEPH_CLASS_DESC(XoNetworkDevice)

// The session client's connection. The session fixes what the operations
// mean; a device owns the packets it hands out until the next call.
class ZEPH_EXPORT XoNetworkDevice : public XoDevice {
    ZEPH_DECLARE_CLASS(XoNetworkDevice)

    // Kinds of received packets.
    static constexpr uint32_t PACKET_DATA = 1;
    static constexpr uint32_t PACKET_SESSION_LOST = 4;
    static constexpr uint32_t PACKET_MEMBER_LEFT = 5;

    // One received packet.
    struct packet_t {
        uint32_t kind = 0;
        const void* data = nullptr;
        int32_t length = 0;
        uint32_t sender = 0; // member id
    };

    // Starts looking for the session of an application id at an address.
    // Below 0 refused, 0 pending, above 0 accepted.
    virtual int32_t RequestJoin(uint32_t session_id, const char* name, bool wait) = 0;
    virtual int32_t GetJoinState() = 0;
    virtual bool CancelJoin() = 0;
    // Sessions found at an address; their names by number.
    virtual int32_t EnumSessions(const char* address) = 0;
    virtual const char* GetSessionName(int32_t index) = 0;
    // Joins the session found (or gives up with cancel).
    virtual bool CompleteJoin(bool cancel) = 0;
    virtual bool LeaveSession() = 0;
    virtual bool IsInSession() = 0;
    virtual uint32_t GetSessionID() = 0;
    // 0: this member's id; -1: the server's.
    virtual uint32_t GetPlayerID(int32_t which) = 0;
    virtual int32_t GetPlayerCount() = 0;
    virtual uint32_t GetPlayerNo(int32_t index) = 0;
    virtual const char* GetPlayerName(uint32_t member_id) = 0;
    virtual bool SetPlayerName(const char* name) = 0;
    // True when the data was queued.
    virtual bool SendToAll(const void* data, int32_t length, priority_t priority) = 0;
    virtual bool SendTo(const void* data, int32_t length, uint32_t member_id, priority_t priority) = 0;
    // The next received packet, or null.
    virtual packet_t* GetNextPacket() = 0;
    virtual int32_t GetPacketCount() = 0;
    virtual void FlushPackets() = 0;
    virtual int32_t GetSendQueueLength(uint32_t member_id) = 0;
    virtual bool CancelSends(uint32_t member_id) = 0;
    // Milliseconds.
    virtual int32_t GetLatency(uint32_t member_id) = 0;
    // Bytes per second.
    virtual int32_t GetBandwidth() = 0;
    virtual void SetTimeout(int32_t ms) = 0;
    virtual int32_t GetTimeout() = 0;
    virtual int32_t GetLastNetError() = 0;

    // Asks to join and waits up to about 10 s for a pending answer; blocks
    // the calling thread meanwhile.
    virtual bool JoinSession(uint32_t session_id, const char* name);

protected:
    // The pause between two polls of a pending join (a thread sleep, which
    // tests take over with zeph::platform::SleepCapture). Not virtual: the
    // operations of derived devices keep their slots.
    void WaitForJoinState(int32_t ms);
};

ZEPH_CLASS_DESC(XoNetworkServer)
class ZEPH_EXPORT XoNetworkServer : public XoNetworkDevice {
    ZEPH_DECLARE_CLASS(XoNetworkServer)

    // Opens a session of an application id for at most that many members.
    virtual bool HostSession(uint32_t session_id, int32_t max_members) = 0;
};

ZEPH_CLASS_DESC(XoAVPlayer)

// Plays media files into video textures and sound. Times are milliseconds.
// Keeps the older fixed class id of its stream chunks.
class ZEPH_EXPORT XoAVPlayer : public XoDevice {
    ZEPH_DECLARE_CLASS_ID(XoAVPlayer, 0xC2CC802Bu)

    bool IsShareable() const override { return false; }
    bool StopOnRelease() const override { return true; }

    // Opens and starts the file; null only closes the current one.
    virtual bool DoLoad(const char* file_name) = 0;
    virtual void SetLoop(bool loop) = 0;
    virtual bool IsPlaying() = 0;
    // Kept free for the implementation; nothing calls it.
    virtual bool ReservedAV1(int32_t value) = 0;
    // The video texture that receives the frames; true when one is set.
    virtual bool SetTargetTexture(XoTexture* texture) = 0;
    virtual bool GetVideoSize(int32_t& width, int32_t& height) = 0;
    // The newest frame; the bitmap takes the clip size.
    virtual bool CopyFrame(zephTypes::DBitmap& bitmap) = 0;
    virtual bool Play() = 0;
    virtual bool Pause() = 0;
    virtual bool Continue() = 0;
    // Stops playback and rewinds to 0. Hides the device's own Stop here:
    // reach that through an XoDevice pointer.
    virtual bool Stop() = 0;
    virtual void ReservedAV2(int32_t value) = 0;
    // Silences the audio, keeping the volume for Unmute.
    virtual void Mute() = 0;
    virtual void Unmute() = 0;
    virtual float GetVolume() = 0;
    virtual bool SetVolume(float volume) = 0;
    virtual int32_t GetPosition() = 0;
    virtual bool SetPosition(int32_t position) = 0;
    virtual int32_t GetDuration() = 0;

    bool Load(const char* file_name) { return DoLoad(file_name); }
    bool Free() { return DoLoad(nullptr); }
    // 750 ms either way; the player decides what a negative position means.
    bool Forward() { return SetPosition(GetPosition() + 750); }
    bool Rewind() { return SetPosition(GetPosition() - 750); }
    bool VolumeUp() { return SetVolume(GetVolume() + 1.0f); }
    bool VolumeDown() { return SetVolume(GetVolume() - 1.0f); }
};

ZEPH_CLASS_DESC(XoMotionBase)

// A motion platform that a spectator feeds with the motion of an entity.
class ZEPH_EXPORT XoMotionBase : public XoDevice {
    ZEPH_DECLARE_CLASS(XoMotionBase)

    virtual bool IsReady() = 0;
    virtual bool IsHalted() = 0;
    virtual void Resume() = 0;
    virtual void Halt() = 0;
    // Kept free for the implementation; nothing calls them.
    virtual bool ReservedMB1(int32_t value) = 0;
    virtual bool ReservedMB2(int32_t value) = 0;
    virtual void SetMotion(const MotionInfo_t& motion) = 0;
};

ZEPH_CLASS_DESC(XoMusicPlayer)

// Plays music files. Nothing in the system calls it.
class ZEPH_EXPORT XoMusicPlayer : public XoDevice {
    ZEPH_DECLARE_CLASS(XoMusicPlayer)

    bool IsShareable() const override { return false; }
    bool StopOnRelease() const override { return true; }

    virtual bool PlayFile(const char* file_name) = 0;
    virtual bool PlayMusic() = 0;
    virtual bool PauseMusic() = 0;
    virtual bool StopMusic() = 0;
    virtual bool IsMusicPlaying() = 0;
    virtual bool SetMusicVolume(float volume) = 0;
};

ZEPH_CLASS_DESC(XoVoiceChat)

// Talking between the members of a session. Nothing in the system calls it.
class ZEPH_EXPORT XoVoiceChat : public XoDevice {
    ZEPH_DECLARE_CLASS(XoVoiceChat)

    virtual bool Connect(const char* address) = 0;
    virtual bool Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual bool StartTalking() = 0;
    virtual bool StopTalking() = 0;
    virtual bool IsTalking() = 0;
    virtual void MuteAll(bool mute) = 0;
    virtual bool IsMuted() = 0;
    virtual bool SetInputVolume(float volume) = 0;
    virtual float GetInputVolume() = 0;
    virtual bool SetOutputVolume(float volume) = 0;
    virtual float GetOutputVolume() = 0;
    virtual int32_t GetPeerCount() = 0;
    virtual const char* GetPeerName(int32_t index) = 0;
    virtual bool MutePeer(int32_t index, bool mute) = 0;
    virtual bool IsPeerTalking(int32_t index) = 0;
    virtual bool SetChannel(int32_t channel) = 0;
    virtual int32_t GetChannel() = 0;
};

// The out-of-line work of DevicePtr. Each takes the held device and answers
// what the pointer holds afterwards (with one reference taken).
struct ZEPH_EXPORT DevicePtrStuff {
    static XoDevice* _ObtainDevice(XoDevice* held, uint32_t class_id, int32_t index, bool shared);
    static XoDevice* _ObtainDeviceByName(XoDevice* held, const char* name, int32_t index, bool shared);
    static XoDevice* _ShareDevice(XoDevice* held, XoDevice* other);
    // Gives the device back to the device service and drops its reference.
    static void _Release(XoDevice* device);
    // The device when its class is (or derives from) the id's class; any
    // other device is released and null answered.
    static XoDevice* _SafetyCheck(XoDevice* device, uint32_t class_id);
};

// One device of class T obtained from the device service, returned to it on
// release or destruction.
template <class T>
class DevicePtr {
public:
    DevicePtr() = default;
    DevicePtr(const DevicePtr&) = delete;
    DevicePtr& operator=(const DevicePtr&) = delete;
    ~DevicePtr() { Release(); }

    // Index -1 asks for any device of the class; shared false for exclusive use.
    T* Obtain(int32_t index = -1, bool shared = false)
    {
        XoDevice* d = DevicePtrStuff::_ObtainDevice(ptr_, T::_ID, index, shared);
        ptr_ = static_cast<T*>(DevicePtrStuff::_SafetyCheck(d, T::_ID));
        return ptr_;
    }
    T* ObtainByName(const char* class_name, int32_t index = -1, bool shared = false)
    {
        XoDevice* d = DevicePtrStuff::_ObtainDeviceByName(ptr_, class_name, index, shared);
        ptr_ = static_cast<T*>(DevicePtrStuff::_SafetyCheck(d, T::_ID));
        return ptr_;
    }
    T* Share(T* other)
    {
        ptr_ = static_cast<T*>(DevicePtrStuff::_ShareDevice(ptr_, other));
        return ptr_;
    }
    void Release()
    {
        if (ptr_) {
            T* held = ptr_;
            ptr_ = nullptr;
            DevicePtrStuff::_Release(held);
        }
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    operator T*() const { return ptr_; }

private:
    T* ptr_ = nullptr;
};
