#include "core/testing/RecordingSoundDevice.h"

#include "core/kernel/ZephClasses.h"
#include "core/sound/XoMicrophone.h"
#include "core/testing/RecordingRenderTarget.h"

ZEPH_IMPLEMENT_CLASS(RecordingSoundDevice, XoSoundDevice, "Recording sound device", "zeph Test")

void RecordingSoundDevice::Register() { zeph_RegisterClass(&_CD); }

std::vector<std::string> RecordingSoundDevice::TakeCalls()
{
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
}

void RecordingSoundDevice::Record(const std::string& line)
{
    calls_.push_back(line);
    RecordingRenderTarget::Journal().push_back("S " + line);
}

void RecordingSoundDevice::BeginSoundFrame(XoMicrophone* listener)
{
    Record(std::string("BeginSoundFrame ") + (listener ? XoNamed::GetName(listener) : "null"));
}

void RecordingSoundDevice::AddObstruction(XoShape*, const zephTypes::DTransform* world, XoRenderState*)
{
    Record("AddObstruction at=" + RecordingRenderTarget::DescribeTransform(world));
}

void RecordingSoundDevice::AddRoom(XoShape*, const zephTypes::DTransform* world, XoRenderState*)
{
    Record("AddRoom at=" + RecordingRenderTarget::DescribeTransform(world));
}

void RecordingSoundDevice::UpdateBuffer(DSoundBuffer*, XoRenderState* state)
{
    Record("UpdateBuffer state=" + RecordingRenderTarget::DescribeState(state));
}

void RecordingSoundDevice::EndSoundFrame() { Record("EndSoundFrame"); }
