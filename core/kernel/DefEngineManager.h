// The default engine service.
//
// Threads: frames run on the thread that calls DoFrame (or Loop). The frame
// lock is held for the whole of a running frame and for every change of the
// spectator and environment lists; other threads take it (zeph_Lock) around
// their changes to the scene. StopLoop, Pause and Continue may come from any
// thread and take effect at the next frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/object/StrongPtr.h"
#include "core/types/Array.h"

class XoRenderTarget;

ZEPH_CLASS_DESC(DefEngineManager)

class ZEPH_EXPORT DefEngineManager : public XoEngineManager {
    ZEPH_DECLARE_CLASS(DefEngineManager)

    // Also starts the module-wide frame counter again at 0.
    DefEngineManager();
    ~DefEngineManager() override;

    void Loop() override;
    bool StopLoop() override;
    bool Pause() override;
    bool Continue() override;
    bool IsLooping() override;
    bool IsPaused() override;
    int32_t DoFrame() override;
    void Lock() override;
    void Unlock() override;
    bool DoRenderContext(DRenderContext* context) override;
    bool DoSoundContext(XoSoundDevice* device, XoMicrophone* listener) override;
    uint32_t GetFrame() override;
    void RegisterSpectator(XoSpectator* spectator) override;
    void UnregisterSpectator(XoSpectator* spectator) override;
    void AddEnvironment(XoEnvironment* environment) override;
    void RemoveEnvironment(XoEnvironment* environment) override;
    XoEnvironment* GetDefaultEnvironment() override;
    XoEnvironment* FindEnvironment(const zephTypes::Vector3& point, XoGroup* root) override;

    // A deleted spectator leaves the spectator list.
    void OnDelete(XoAggregated* object) override;
    const char* GetPropertyDescription(const DProperty* property) const override;

    // Puts a target drawn in this frame on the list of targets presented at
    // the start of the next frame (once, however often it was drawn).
    void QueuePresent(XoRenderTarget* target);

protected:
    void DoAddProperties() override;
    bool DoStart() override;
    // Refused while a loop runs (the answer is then `force`).
    bool DoStop(bool force) override;

    // Brings the world space of one registered environment up to date, its
    // parent's first.
    virtual void UpdateEnvironment(XoEnvironment* environment);

private:
    void UpdateFrame();

    // Loop and pause flags: written by other threads too.
    static std::atomic_ref<bool> Flag(bool& flag) { return std::atomic_ref<bool>(flag); }

    StrongPtr<XoEnvironment> default_environment_;
    StrongPtr<XoReferenced> default_state_; // an XoRenderState
    StrongPtr<XoReferenced> render_state_;  // an XoRenderState
    std::recursive_mutex frame_lock_;
    uint32_t world_time_ = 0;
    int32_t frame_time_ = 1;
    int32_t min_frame_time_ = 0;
    int32_t max_frame_time_ = 1000;
    uint32_t frame_ = 0;
    float fps_ = 0.0f;
    bool constant_frame_time_ = false;
    bool frame_analyser_ = false;
    uint32_t sample_frame_ = 0;
    uint32_t previous_time_ = 0;
    uint32_t sample_time_ = 0;
    FindServicePtr<XoUpdateManager> updates_;
    FindServicePtr<XoPhysicsManager> physics_;
    FindServicePtr<XoCollisionManager> collision_;
    DevicePtr<XoTimer> timer_;
    alignas(std::atomic_ref<bool>::required_alignment) bool looping_ = false;
    alignas(std::atomic_ref<bool>::required_alignment) bool do_loop_ = false;
    alignas(std::atomic_ref<bool>::required_alignment) bool paused_ = false;
    alignas(std::atomic_ref<bool>::required_alignment) bool do_pause_ = false;
    zephTypes::ArrayPtr<XoSpectator> spectators_{16};
    zephTypes::ArrayPtr<XoRenderTarget> present_{16};
    zephTypes::ArrayPtr<XoEnvironment> environments_{16};
};
