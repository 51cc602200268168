// The engine service: the frame loop. One DoFrame is one frame: the frame
// time, the timed updates and delayed messages, the collision step, the
// world space of every environment, the presentation of the targets drawn
// in the previous frame and every registered spectator. It also keeps the
// registries of spectators and environments and the frame lock that other
// threads take to keep frames out while they touch the scene.
// DefEngineManager is the default implementation.
#pragma once

#include <cstdint>

#include "core/kernel/XoManager.h"
#include "core/types/Vector3.h"

class DRenderContext;
class XoEnvironment;
class XoGroup;
class XoMicrophone;
class XoSoundDevice;
class XoSpectator;

ZEPH_CLASS_DESC(XoEngineManager)

class ZEPH_EXPORT XoEngineManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoEngineManager)

    // Runs DoFrame until StopLoop.
    virtual void Loop() = 0;
    // Asks the loop to end; true when no loop runs at this moment.
    virtual bool StopLoop() = 0;
    // Asks for a pause; true when the engine is already paused.
    virtual bool Pause() = 0;
    // Ends a pause; true when the engine is not in the paused state.
    virtual bool Continue() = 0;
    virtual bool IsLooping() = 0;
    virtual bool IsPaused() = 0;
    // One frame; answers its length in ms.
    virtual int32_t DoFrame() = 0;
    // The frame lock (recursive).
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The render pass for one render context.
    virtual bool DoRenderContext(DRenderContext* context) = 0;
    // The sound pass for one listener.
    virtual bool DoSoundContext(XoSoundDevice* device, XoMicrophone* listener) = 0;
    // Frames run so far.
    virtual uint32_t GetFrame() = 0;
    // No duplicate check: a spectator registered twice is processed twice.
    virtual void RegisterSpectator(XoSpectator* spectator) = 0;
    virtual void UnregisterSpectator(XoSpectator* spectator) = 0;
    // Registered once; no reference is taken.
    virtual void AddEnvironment(XoEnvironment* environment) = 0;
    virtual void RemoveEnvironment(XoEnvironment* environment) = 0;
    // The environment without a shape.
    virtual XoEnvironment* GetDefaultEnvironment() = 0;
    // The environment that holds a point.
    virtual XoEnvironment* FindEnvironment(const zephTypes::Vector3& point, XoGroup* root) = 0;
};
