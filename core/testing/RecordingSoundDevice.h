// A sound device for tests: it plays nothing and writes one line per call of
// the sound pass into its log and, prefixed with "S ", into the recording
// render target's journal, so that tests see sound and picture in one order.
//   BeginSoundFrame <listener name>     AddObstruction at=<transform>
//   AddRoom at=<transform>              UpdateBuffer state=<state>
//   EndSoundFrame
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

    void BeginSoundFrame(XoMicrophone* listener) override;
    void AddObstruction(XoShape* shape, const zephTypes::DTransform* world, XoRenderState* state) override;
    void AddRoom(XoShape* shape, const zephTypes::DTransform* world, XoRenderState* state) override;
    void UpdateBuffer(DSoundBuffer* buffer, XoRenderState* state) override;
    void EndSoundFrame() override;

private:
    void Record(const std::string& line);

    std::vector<std::string> calls_;
};
