/*
 * Drives a spectator's output from request flags: callers change the flags, and UpdateState
 * compares them with the current state and moves at most one step. Process runs that update first,
 * so devices are obtained, retried or let go before a frame is output. UpdateDevices matches the
 * held devices to the flags, and ReleaseDevices drops them on the way to off. Two fields follow
 * the render target: opened_ records that this object opened it and so has to close it, rendered_
 * that finding it closed means the end and not a first opening.
 */
#include "core/render/XoBasicSpectator.h"

#include "core/kernel/XoEngineManager.h"
#include "core/kernel/Zeph.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoMotionSensor.h"
#include "core/sound/XoMicrophone.h"

ZEPH_IMPLEMENT_CLASS(XoBasicSpectator, XoSpectator, "XoBasicSpectator", "zeph")

XoBasicSpectator::XoBasicSpectator() = default;

XoBasicSpectator::~XoBasicSpectator()
{
    sensor_ = nullptr;
    camera_ = nullptr;
    microphone_ = nullptr;
    motion_.Release();
    audio_.Release();
    video_.Release();
}

void XoBasicSpectator::Delete()
{
    if (IsEnabled()) {
        SetFlag(SF_ENABLED, false);
        UpdateState();
    }
    // With SF_ENABLED clear, one update leads from waiting or active to off; the loop catches a
    // state that SetState forced while the spectator was disabled.
    while (state_ != SPEC_OFF)
        Process();
    XoSpectator::Delete();
}

void XoBasicSpectator::SetCamera(XoCamera* camera)
{
    camera_ = camera;
    // Process tests camera_ but renders through the viewport, so both must name the same camera.
    viewport_.SetCamera(camera);
}

void XoBasicSpectator::SetMicrophone(XoMicrophone* microphone) { microphone_ = microphone; }

void XoBasicSpectator::SetSensor(XoEntity* entity) { sensor_ = entity ? entity->RequestMotionSensor() : nullptr; }

XoEntity* XoBasicSpectator::GetSensor() const { return sensor_ ? sensor_->GetEntity() : nullptr; }

bool XoBasicSpectator::Enable()
{
    if (!IsEnabled()) {
        SetFlag(SF_ENABLED, true);
        UpdateState();
    }
    // A failed start has cleared SF_ENABLED again and left the state off, so this answers false.
    return state_ != SPEC_OFF;
}

void XoBasicSpectator::Disable()
{
    if (!IsEnabled())
        return;
    SetFlag(SF_ENABLED, false);
    UpdateState();
}

bool XoBasicSpectator::Pause()
{
    if (state_ != SPEC_ACTIVE)
        return false;
    SetFlag(SF_PAUSED, true);
    return true;
}

void XoBasicSpectator::Continue() { SetFlag(SF_PAUSED, false); }

// SF_ENABLED stays as it is, so the next update can undo a forced state: SPEC_ACTIVE on a disabled
// spectator falls back to SPEC_OFF in the next Process, before any output.
void XoBasicSpectator::SetState(specstate_t state)
{
    switch (state) {
    case SPEC_OFF:
        SetFlag(SF_PAUSED, false);
        ReleaseDevices();
        break;
    case SPEC_WAITING:
        SetFlag(SF_PAUSED, false);
        UpdateDevices(true);
        break;
    case SPEC_ACTIVE:
        rendered_ = false;
        break;
    }
    state_ = state;
}

// ---- devices ----------------------------------------------------------------------

bool XoBasicSpectator::UpdateDevices(bool report)
{
    if (flags_ & SF_VIDEO) {
        if (!video_.get()) {
            if (!video_.Obtain(-1, false)) {
                if (report)
                    ErrorMsg("Cannot create necessary Video-device");
                return false;
            }
            // Matters when video is switched on while active: a target that came already open and
            // then closes ends the output instead of being reopened. Entering SPEC_ACTIVE resets
            // the value.
            rendered_ = video_->IsOpen();
        }
    } else if (video_.get()) {
        if (opened_)
            video_->Close();
        opened_ = false;
        video_.Release();
        rendered_ = false;
    }
    viewport_.SetDevice(video_.get());

    if (flags_ & SF_AUDIO) {
        if (!audio_.get() && !audio_.Obtain(-1, false)) {
            if (report)
                ErrorMsg("Cannot create necessary Audio-device");
            return false;
        }
    } else {
        audio_.Release();
    }

    if (flags_ & SF_MOTION) {
        if (!motion_.get() && !motion_.Obtain(-1, false)) {
            if (report)
                ErrorMsg("Cannot create necessary Motion-device");
            return false;
        }
    } else if (motion_.get()) {
        motion_->Halt();
        motion_.Release();
    }
    return true;
}

void XoBasicSpectator::ReleaseDevices()
{
    if (motion_.get()) {
        motion_->Halt();
        motion_.Release();
    }
    audio_.Release();
    if (video_.get()) {
        if (opened_)
            video_->Close();
        opened_ = false;
        rendered_ = true;
        video_.Release();
    }
    viewport_.SetDevice(nullptr);
}

void XoBasicSpectator::UpdateState()
{
    const bool enabled = IsEnabled();
    switch (state_) {
    case SPEC_OFF:
        if (!enabled)
            return;
        if (!UpdateDevices(true)) {
            SetFlag(SF_ENABLED, false);
            return;
        }
        SetFlag(SF_PAUSED, false);
        UpdateDevices(true);
        state_ = SPEC_WAITING;
        return;
    case SPEC_WAITING:
        if (!enabled) {
            SetFlag(SF_PAUSED, false);
            ReleaseDevices();
            state_ = SPEC_OFF;
            return;
        }
        // Runs every frame while waiting, so failures are not logged here; the step that led into
        // waiting has reported them.
        if (!UpdateDevices(false))
            return;
        // A motion platform that is not ready holds back picture and sound too.
        if (motion_.get() && !motion_->IsReady())
            return;
        rendered_ = false;
        state_ = SPEC_ACTIVE;
        return;
    case SPEC_ACTIVE:
        if (!enabled) {
            SetFlag(SF_PAUSED, false);
            ReleaseDevices();
            state_ = SPEC_OFF;
            return;
        }
        if (!UpdateDevices(false) || (motion_.get() && !motion_->IsReady())) {
            // Leaving active drops a pause, so output resumes unpaused once the devices are back.
            SetFlag(SF_PAUSED, false);
            UpdateDevices(true);
            state_ = SPEC_WAITING;
        }
        return;
    }
}

// ---- the frame ----------------------------------------------------------------------

void XoBasicSpectator::Process()
{
    UpdateState();
    // The state is read after the update, so the call that moves waiting to active also outputs
    // its first frame.
    if (state_ != SPEC_ACTIVE || IsPaused())
        return;

    if ((flags_ & SF_MOTION) && motion_.get() && sensor_) {
        if (motion_->IsHalted())
            motion_->Resume();
        // Checked again because Resume may leave the platform halted; it then gets no motion this
        // frame.
        if (!motion_->IsHalted())
            motion_->SetMotion(sensor_->GetMotionInfo());
    }

    if (flags_ & SF_AUDIO) {
        if (auto* engine = zeph_cast<XoEngineManager>(zeph_FindService(&XoEngineManager::_CD)))
            engine->DoSoundContext(audio_.get(), microphone_.get());
    }

    if ((flags_ & SF_VIDEO) && camera_.get() && video_.get()) {
        XoRenderTarget* target = video_.get();
        if (!target->IsOpen()) {
            // A target that closed itself after rendering (its window went)
            // ends this spectator's output.
            if (rendered_ || !target->Open()) {
                // Disable updates the state at once and releases the video device, so target must
                // not be used afterwards.
                Disable();
                return;
            }
            opened_ = true;
        }
        if (viewport_.Render())
            rendered_ = true;
        else
            Disable();
    }
}
