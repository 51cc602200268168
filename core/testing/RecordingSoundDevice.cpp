/*
 * Each call of the sound pass becomes one line of text, and Record puts that line both into this
 * device's own list and into the journal shared with the render targets. TakeCalls and TakeBuffers
 * empty their own list only, so the journal keeps its lines until a test clears it.
 */
#include "core/testing/RecordingSoundDevice.h"

#include "core/kernel/ZephClasses.h"
#include "core/sound/DSoundBuffer.h"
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
    // The journal is static and the prefix fixed, so lines from several sound devices cannot be
    // told apart there.
    RecordingRenderTarget::Journal().push_back("S " + line);
}

void RecordingSoundDevice::BeginSoundFrame(XoMicrophone* listener)
{
    Record(std::string("BeginSoundFrame ") + (listener ? XoNamed::GetName(listener) : "null"));
}

void RecordingSoundDevice::AddObstruction(XoShape*, const zephTypes::DTransform* world, XoRenderState*)
{
    // Shape and state leave no trace in the line; only the transform does, and a null one reads
    // "at=none".
    Record("AddObstruction at=" + RecordingRenderTarget::DescribeTransform(world));
}

void RecordingSoundDevice::AddRoom(XoShape*, const zephTypes::DTransform* world, XoRenderState*)
{
    Record("AddRoom at=" + RecordingRenderTarget::DescribeTransform(world));
}

std::vector<DSoundBuffer*> RecordingSoundDevice::TakeBuffers()
{
    std::vector<DSoundBuffer*> taken;
    taken.swap(buffers_);
    return taken;
}

void RecordingSoundDevice::RecordDirect(const char* what, DSoundBuffer* buffer)
{
    // A null buffer is logged as id -1 instead of being dereferenced: PlaySound(nullptr) gives
    // "PlaySound id=-1".
    Record(std::string(what) + " id=" + std::to_string(buffer ? buffer->GetID() : -1));
}

void RecordingSoundDevice::StopSound(DSoundBuffer* buffer) { RecordDirect("StopSound", buffer); }
void RecordingSoundDevice::PlaySound(DSoundBuffer* buffer) { RecordDirect("PlaySound", buffer); }
void RecordingSoundDevice::PauseSound(DSoundBuffer* buffer) { RecordDirect("PauseSound", buffer); }
void RecordingSoundDevice::ContinueSound(DSoundBuffer* buffer) { RecordDirect("ContinueSound", buffer); }
void RecordingSoundDevice::MuteSound(DSoundBuffer* buffer) { RecordDirect("MuteSound", buffer); }
void RecordingSoundDevice::UnmuteSound(DSoundBuffer* buffer) { RecordDirect("UnmuteSound", buffer); }

void RecordingSoundDevice::UpdateBuffer(DSoundBuffer* buffer, XoRenderState* state)
{
    // The log line does not name the buffer, so the nth pointer here belongs to the nth
    // UpdateBuffer line, as long as tests take both lists together.
    buffers_.push_back(buffer);
    Record("UpdateBuffer state=" + RecordingRenderTarget::DescribeState(state));
}

void RecordingSoundDevice::EndSoundFrame() { Record("EndSoundFrame"); }
