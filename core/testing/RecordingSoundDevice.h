// A sound device for tests: it plays nothing and writes one line per call of
// the sound pass into its log and, prefixed with "S ", into the recording
// render target's journal, so that tests see sound and picture in one order.
//   BeginSoundFrame <listener name>     AddObstruction at=<transform>
//   AddRoom at=<transform>              UpdateBuffer state=<state>
//   EndSoundFrame
// Direct play is written down too ("PlaySound", "StopSound", "PauseSound",
// "ContinueSound", "MuteSound", "UnmuteSound", each with " id=<buffer id>"),
// and the buffers of UpdateBuffer are kept in order for the test to look at.
#pragma once

#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"

ZEPH_CLASS_DESC(RecordingSoundDevice)

class RecordingSoundDevice : public XoSoundDevice {
    ZEPH_DECLARE_CLASS(RecordingSoundDevice)

    // Makes the class known, so that the device service can create it.
    static void Register();

    const std::vector<std::string>& Calls() const { return calls_; }
    std::vector<std::string> TakeCalls();

    // The buffers of the UpdateBuffer calls so far; taken like the calls.
    std::vector<DSoundBuffer*> TakeBuffers();

    bool ReservedSound1() override { return false; }
    bool ReservedSound2() override { return false; }
    bool ReservedSound3(uint32_t) override { return false; }
    void StopSound(DSoundBuffer* buffer) override;
    void PlaySound(DSoundBuffer* buffer) override;
    void PauseSound(DSoundBuffer* buffer) override;
    void ContinueSound(DSoundBuffer* buffer) override;
    void MuteSound(DSoundBuffer* buffer) override;
    void UnmuteSound(DSoundBuffer* buffer) override;
    uint32_t ReservedSound4() override { return 0; }

    void BeginSoundFrame(XoMicrophone* listener) override;
    void AddObstruction(XoShape* shape, const zephTypes::DTransform* world, XoRenderState* state) override;
    void AddRoom(XoShape* shape, const zephTypes::DTransform* world, XoRenderState* state) override;
    void UpdateBuffer(DSoundBuffer* buffer, XoRenderState* state) override;
    void EndSoundFrame() override;

private:
    void Record(const std::string& line);
    void RecordDirect(const char* what, DSoundBuffer* buffer);

    std::vector<std::string> calls_;
    std::vector<DSoundBuffer*> buffers_;
};
