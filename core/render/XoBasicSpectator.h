// XoBasicSpectator: the spectator of the system. It owns the devices that
// turn the scene into output (a render target, a sound device, a motion
// platform) and the scene objects it perceives through (camera, microphone,
// motion sensor). A small state machine obtains and releases the devices as
// they are switched on and off: off (no devices), waiting (being obtained or
// not ready), active (output every frame). Each engine frame it feeds the
// motion platform, has the engine render the sound for its microphone and
// renders its viewport, in that order.
#pragma once

#include <cstdint>

#include "core/kernel/XoDevice.h"
#include "core/kernel/XoSpectator.h"
#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/render/DViewport.h"

class XoCamera;
class XoEntity;
class XoMicrophone;
class XoMotionSensor;

enum specstate_t : int32_t {
    SPEC_OFF = 0,
    SPEC_WAITING = 1,
    SPEC_ACTIVE = 2,
};

ZEPH_CLASS_DESC(XoBasicSpectator)

class ZEPH_EXPORT XoBasicSpectator : public XoSpectator {
    // The older id: the CRC of the name without its prefix.
    ZEPH_DECLARE_CLASS_ID(XoBasicSpectator, 0x74160EC4u)

    // Flags.
    static constexpr uint32_t SF_AUDIO = 0x1;
    static constexpr uint32_t SF_VIDEO = 0x100;
    static constexpr uint32_t SF_MOTION = 0x10000;
    static constexpr uint32_t SF_ENABLED = 0x1000000;
    static constexpr uint32_t SF_PAUSED = 0x4000000;

    // Disabled, off, only video wanted.
    XoBasicSpectator();
    XoBasicSpectator(const XoBasicSpectator&) = delete;
    XoBasicSpectator& operator=(const XoBasicSpectator&) = delete;
    ~XoBasicSpectator() override;

    virtual void SetCamera(XoCamera* camera);
    virtual void SetMicrophone(XoMicrophone* microphone);
    // The motion sensor of the entity feeds the motion platform.
    virtual void SetSensor(XoEntity* entity);

    void Process() override;
    bool IsActive() const override { return state_ == SPEC_ACTIVE; }
    // Switched off (devices released) before it goes.
    void Delete() override;

    // Starts the state machine; true when it left the off state.
    bool Enable();
    void Disable();
    bool IsEnabled() const { return (flags_ & SF_ENABLED) != 0; }
    // Only while active: output stops, the devices stay.
    bool Pause();
    void Continue();
    bool IsPaused() const { return (flags_ & SF_PAUSED) != 0; }
    // The devices follow at the next state update.
    void UseAudio(bool on) { SetFlag(SF_AUDIO, on); }
    void UseVideo(bool on) { SetFlag(SF_VIDEO, on); }
    void UseMotion(bool on) { SetFlag(SF_MOTION, on); }
    uint32_t GetFlags() const { return flags_; }

    XoCamera* GetCamera() const { return camera_.get(); }
    XoMicrophone* GetMicrophone() const { return microphone_.get(); }
    XoEntity* GetSensor() const;

    // Forces a state without the checks of the state update.
    void SetState(specstate_t state);
    specstate_t GetState() const { return state_; }

    // The held device goes back; the new one is kept only when the device
    // service accepts the share.
    void SetVideoDevice(XoRenderTarget* target) { video_.Share(target); }
    void SetAudioDevice(XoSoundDevice* device) { audio_.Share(device); }
    void SetMotionDevice(XoMotionBase* device) { motion_.Share(device); }
    XoRenderTarget* GetVideoDevice() const { return video_.get(); }
    XoSoundDevice* GetAudioDevice() const { return audio_.get(); }
    XoMotionBase* GetMotionDevice() const { return motion_.get(); }

    DViewport& GetViewport() { return viewport_; }

private:
    void SetFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    // Obtains the wanted devices and lets go of the others; true when every
    // wanted device is held. `report` logs what cannot be had.
    bool UpdateDevices(bool report);
    void ReleaseDevices();
    void UpdateState();

    DViewport viewport_;
    DevicePtr<XoRenderTarget> video_;
    DevicePtr<XoSoundDevice> audio_;
    DevicePtr<XoMotionBase> motion_;
    SafePtr<XoCamera> camera_;
    SafePtr<XoMicrophone> microphone_;
    StrongPtr<XoMotionSensor> sensor_;
    bool opened_ = false;
    bool rendered_ = false;
    specstate_t state_ = SPEC_OFF;
    uint32_t flags_ = SF_VIDEO;
};
