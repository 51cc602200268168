// XoAudexDevice: the sound device on OpenAL Soft.
//
// One simple voice for the whole process stands in for the system's simple
// sound call: a buffer whose wave holds samples (a short local ".wav" of
// XoAudexWave, or a wave of the core with PCM data) plays on it, one at a
// time, replacing what plays unless the buffer's restart flag is clear, and
// looping when its loop flag is set; waves of the player device play there.
// There is no mixing, no 3D placement and no volume per source: the sound
// pass reaches the device and changes nothing.
//
// Without an output device (no sound card) the device does not start and
// says so once in the log; the program carries on without sound.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/object/SafePtr.h"
#include "core/sound/XoSoundWave.h"

class XoAudexWave;
struct AudexOutput;

ZEPH_CLASS_DESC(XoAudexDevice)

class XoAudexDevice : public XoSoundDevice {
    ZEPH_DECLARE_CLASS(XoAudexDevice)

    XoAudexDevice();
    ~XoAudexDevice() override;

    bool ReservedSound1() override { return false; }
    bool ReservedSound2() override { return false; }
    bool ReservedSound3(uint32_t) override { return false; }
    void StopSound(DSoundBuffer* buffer) override;
    void PlaySound(DSoundBuffer* buffer) override;
    void PauseSound(DSoundBuffer* buffer) override;
    void ContinueSound(DSoundBuffer* buffer) override;
    void MuteSound(DSoundBuffer* buffer) override;
    void UnmuteSound(DSoundBuffer* buffer) override;

    // The sound pass changes nothing here.
    void BeginSoundFrame(XoMicrophone*) override {}
    void AddObstruction(XoShape*, const zephTypes::DTransform*, XoRenderState*) override {}
    void AddRoom(XoShape*, const zephTypes::DTransform*, XoRenderState*) override {}
    void UpdateBuffer(DSoundBuffer*, XoRenderState*) override {}
    void EndSoundFrame() override {}
    uint32_t ReservedSound4() override { return 0; }

    // The id of the buffer that last started on the simple voice; -1 none.
    int32_t GetLastStarted() const { return last_started_; }

protected:
    bool StartDevice() override;
    bool StopDevice() override;

private:
    // The samples of a wave as an OpenAL buffer; 0 when the wave has none
    // this device can play.
    uint32_t BufferFor(XoSoundWave* wave);
    // Stops the simple voice and forgets the buffers.
    void Clear();
    // Frees the buffers of waves that are gone.
    void Purge();
    // The player of an XoAudexWave, or null.
    static XoAVPlayer* PlayerOf(DSoundBuffer* buffer);
    // The warning of an operation the simple voice cannot do.
    void CannotDo(DSoundBuffer* buffer, const char* text, void (XoAVPlayer::*op)());

    struct Samples {
        SafePtr<XoSoundWave> wave;
        uint32_t stamp = 0;
        uint32_t buffer = 0;
    };

    std::unique_ptr<AudexOutput> out_;
    std::vector<Samples> samples_;
    uint32_t simple_ = 0; // the simple voice's source
    int32_t last_started_ = -1;
};
