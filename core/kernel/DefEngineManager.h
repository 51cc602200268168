// The default engine service.
//
// Threads: frames run on the thread that calls DoFrame (or Loop). The frame
// lock is held for the whole of a running frame and for every change of the
// spectator and environment lists; other threads take it (zeph_Lock) around
// their changes to the scene. StopLoop, Pause and Continue may come from any
// thread: they only write flags, and the frame's thread acts on them at the
// next frame (pausing and resuming the timer there too). A forced stop from
// another thread ends a running loop and waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/XoUpdateManager.h"
#include "core/object/SafePtr.h"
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
    // Asks a running loop to end and, when it runs on another thread, waits
    // until it has returned (at most `wait_ms` when that is not negative).
    // False when the loop runs on the calling thread (a stop from inside a
    // frame), which cannot wait for itself, or did not end in time.
    bool EndLoop(int32_t wait_ms = -1);
    // Whether the calling thread is running Loop.
    bool IsLoopThread() const;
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
    // Without force refused while a loop runs. With force a loop on another
    // thread is ended and waited for; a loop on this thread (a stop from
    // inside a frame) keeps the engine alive until it returns, and nothing
    // is released meanwhile.
    bool DoStop(bool force) override;

    // Brings the world space of one registered environment up to date, its
    // parent's first.
    virtual void UpdateEnvironment(XoEnvironment* environment);

private:
    // One frame. From the loop, waiting for the frame lock gives up when the
    // loop is asked to end (its caller may hold the lock and wait for it).
    int32_t Frame(bool from_loop);
    void UpdateFrame();
    void ReleaseAll();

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
    // The frame thread's own side of a pause: the timer was paused by a
    // paused frame and is resumed by the next running one.
    bool pause_applied_ = false;
    // The thread running Loop, while it runs.
    std::atomic<std::thread::id> loop_thread_{};
    // Set by a stop from inside a frame of the loop: the loop holds a
    // reference until it returns.
    bool loop_holds_engine_ = false;
    zephTypes::ArrayPtr<XoSpectator> spectators_{16};
    // Weak: a target deleted before its presentation leaves the list.
    SafeArray<XoRenderTarget> present_;
    zephTypes::ArrayPtr<XoEnvironment> environments_{16};
};
