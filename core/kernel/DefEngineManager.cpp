#include "core/kernel/DefEngineManager.h"

#include <chrono>
#include <thread>
#include <utility>

#include <cstdio>

#include "core/kernel/XoSpectator.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/DViewport.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoEnvironment.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoProcess.h"
#include "core/scene/XoShape.h"
#include "core/sound/XoMicrophone.h"

ZEPH_IMPLEMENT_CLASS(DefEngineManager, XoEngineManager, "Engine kernel", "zeph DefMgr")

namespace {
// Frames run, for caches that count idle frames.
std::atomic<uint32_t> g_frame_id{0};

// Frame time when no timer can be had.
constexpr int32_t kFallbackFrameTime = 16;
// A paused frame sleeps this long and answers it.
constexpr int32_t kPausedFrameTime = 10;
} // namespace

uint32_t zeph_GetFrameID() { return g_frame_id.load(); }

uint32_t zeph_IncrementFrameID() { return ++g_frame_id; }

DefEngineManager::DefEngineManager() { g_frame_id = 0; }

DefEngineManager::~DefEngineManager()
{
    // A spectator that outlives the engine must not tell it of its deletion.
    for (XoSpectator* s : spectators_)
        s->RemoveAggregator(this);
}

void DefEngineManager::DoAddProperties()
{
    XoEngineManager::DoAddProperties();
    AddPropertyReg("ConstantFrameTime")->_Set(constant_frame_time_);
    AddPropertyReg("FrameTimeL")->_SetDWord(frame_time_);
    AddPropertyReg("MinFrameTimeL")->_SetDWord(min_frame_time_);
    AddPropertyReg("MaxFrameTimeL")->_SetDWord(max_frame_time_);
    AddProperty("FrameAnalyser")->_Set(frame_analyser_);
    AddPropertyRO("DefaultState")->SetConst(&default_state_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("Frame")->_SetDWord(static_cast<const uint32_t&>(frame_));
    AddPropertyRO("FPS")->_Set(static_cast<const float&>(fps_));
    AddPropertyRO("WorldTime")->_SetDWord(static_cast<const uint32_t&>(world_time_));
    AddPropertyRO("DoPause")->_Set(static_cast<const bool&>(do_pause_));
    AddPropertyRO("Paused")->_Set(static_cast<const bool&>(paused_));
    AddPropertyRO("DoLoop")->_Set(static_cast<const bool&>(do_loop_));
    AddPropertyRO("Looping")->_Set(static_cast<const bool&>(looping_));
}

const char* DefEngineManager::GetPropertyDescription(const DProperty* property) const
{
    if (!property)
        return nullptr;
    const void* member = property->GetPointer();
    if (member == &min_frame_time_)
        return "Minimum frame time in ms. This _putts an upper limit to FPS";
    if (member == &max_frame_time_)
        return "Maximum frame time in ms. Prevents lock-ups on slow machines";
    if (member == &constant_frame_time_)
        return "When checked, uses FrameTimeL for timing";
    if (member == &frame_time_)
        return "Current frame time in ms.";
    return XoEngineManager::GetPropertyDescription(property);
}

bool DefEngineManager::DoStart()
{
    // Found, never created: a frame without these services skips their step.
    if (!updates_.Peek())
        updates_.Acquire();
    if (!physics_.Peek())
        physics_.Acquire();
    if (!collision_.Peek())
        collision_.Acquire();

    // The engine's render-state stack, when the render resources are there.
    render_state_ = nullptr;
    if (ClassDesc* cd = zeph_FindClassDesc(zeph::ClassId("XoRenderState")))
        render_state_ = zeph_create<XoReferenced>(cd);
    return NoError();
}

bool DefEngineManager::DoStop(bool force)
{
    if (!StopLoop()) {
        if (!force)
            return false;
        if (!EndLoop()) {
            // Stopped from inside one of the loop's frames: the frame goes
            // on with what it holds, and the loop keeps the engine and
            // releases the rest when it returns.
            if (!loop_holds_engine_) {
                loop_holds_engine_ = true;
                AddRef();
            }
            return true;
        }
    }
    ReleaseAll();
    return NoError();
}

void DefEngineManager::ReleaseAll()
{
    std::lock_guard lock(frame_lock_);
    default_environment_ = nullptr;
    render_state_ = nullptr;
    present_.SetCount(0);
    while (spectators_.Count() > 0) {
        XoSpectator* s = spectators_[0];
        const int32_t before = spectators_.Count();
        // Its own unregistration calls back UnregisterSpectator (and may
        // delete it, which takes it off the list through OnDelete).
        const bool done = s->IsRegistered() && s->UnregisterWithService();
        if (!done || spectators_.Count() == before)
            UnregisterSpectator(s);
    }
    timer_.Release();
    pause_applied_ = false;
    updates_.Release();
    physics_.Release();
    collision_.Release();
}

// --- the frame -----------------------------------------------------------------

int32_t DefEngineManager::DoFrame() { return Frame(false); }

int32_t DefEngineManager::Frame(bool from_loop)
{
    if (Flag(do_pause_).load()) {
        // The timer belongs to the frame's thread: paused here, not by the
        // thread that asked for the pause.
        if (!pause_applied_) {
            if (XoTimer* timer = timer_.get())
                timer->Pause();
            pause_applied_ = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPausedFrameTime));
        Flag(paused_).store(true);
        return kPausedFrameTime;
    }

    std::unique_lock lock(frame_lock_, std::defer_lock);
    if (from_loop) {
        while (!lock.try_lock()) {
            if (!Flag(do_loop_).load())
                return 0;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    } else {
        lock.lock();
    }
    if (pause_applied_) {
        // The first frame after the pause is about as long as the last one.
        pause_applied_ = false;
        previous_time_ -= static_cast<uint32_t>(frame_time_);
        if (XoTimer* timer = timer_.get())
            timer->Continue();
    }
    if (!constant_frame_time_) {
        if (!timer_.get())
            timer_.Obtain(-1, true);
        if (XoTimer* timer = timer_.get()) {
            world_time_ = static_cast<uint32_t>(timer->GetRawTime());
            frame_time_ = static_cast<int32_t>(world_time_ - previous_time_);
            // A timer set back (reset or shared and set) would otherwise
            // stall the frames until it caught up again: take its new time
            // as the reference and run a 1 ms step.
            if (frame_time_ < 0) {
                previous_time_ = world_time_ - 1;
                frame_time_ = 1;
            }
            while (frame_time_ < 1) {
                timer->Sleep(1);
                world_time_ = static_cast<uint32_t>(timer->GetRawTime());
                frame_time_ = static_cast<int32_t>(world_time_ - previous_time_);
            }
            // The world keeps the timer's time; only the step is clamped.
            if (frame_time_ > max_frame_time_)
                frame_time_ = max_frame_time_;
        } else {
            constant_frame_time_ = true;
            frame_time_ = kFallbackFrameTime;
        }
    }
    if (constant_frame_time_) {
        if (frame_time_ < 1)
            frame_time_ = 1;
        world_time_ = previous_time_ + static_cast<uint32_t>(frame_time_);
    }

    const uint32_t window = world_time_ - sample_time_;
    if (window > 1000) {
        const uint32_t frames_ms = (frame_ - sample_frame_) * 1000u;
        fps_ = static_cast<float>(static_cast<double>(frames_ms) / static_cast<double>(window));
        sample_frame_ = frame_;
        sample_time_ = world_time_;
    }

    UpdateFrame();

    ++frame_;
    ++g_frame_id;
    previous_time_ = world_time_;
    Flag(paused_).store(false);
    return frame_time_;
}

void DefEngineManager::UpdateFrame()
{
    if (updates_.Acquire())
        updates_.Peek()->Update(frame_time_);
    if (collision_.Acquire())
        collision_.Peek()->Process();
    for (int32_t i = 0; i < environments_.Count(); ++i)
        UpdateEnvironment(environments_[i]);
    // Last drawn, first shown.
    while (present_.Count() > 0) {
        XoRenderTarget* target = present_[present_.Count() - 1];
        present_.SetCount(present_.Count() - 1);
        target->Present();
    }
    for (int32_t i = 0; i < spectators_.Count(); ++i)
        spectators_[i]->Process();
}

void DefEngineManager::UpdateEnvironment(XoEnvironment* environment)
{
    if (XoGroup* parent = environment->GetParent())
        parent->UpdateWorldSpace();
    environment->UpdateMyWorldSpace();
}

void DefEngineManager::QueuePresent(XoRenderTarget* target)
{
    if (!target)
        return;
    std::lock_guard lock(frame_lock_);
    if (present_.Find(target) < 0)
        present_.Add(target);
}

// --- render and sound passes -------------------------------------------------

namespace {

// Processes the viewport's drawables of one pass, each from a fresh frustum
// test and transform. Answers whether the list held any drawable at all.
bool ProcessDrawables(DRenderContext* context, ProcessInfo_t& pi, uint32_t pass_bits, uint32_t mask)
{
    DViewport* viewport = context->viewport;
    if (!viewport || viewport->GetDrawableCount() == 0)
        return false;
    pi.mask = mask;
    for (int32_t i = 0; i < viewport->GetDrawableCount(); ++i) {
        XoProcess* drawable = viewport->GetDrawableNo(i);
        const uint32_t flags = drawable ? drawable->GetFlags() : 0;
        if (!(flags & pass_bits) || (flags & XoProcess::MB_HIDDEN))
            continue;
        pi.parentWorld = nullptr;
        pi.renderInfo.planeMask = RenderInfo_t::kAllPlanes;
        pi.renderInfo.world = &zephTypes::DTransform::I;
        drawable->Process(pi);
    }
    return true;
}

} // namespace

bool DefEngineManager::DoRenderContext(DRenderContext* context)
{
    if (!context)
        return false;
    std::lock_guard<std::recursive_mutex> lock(frame_lock_);
    StrongPtr<XoRenderState> state(static_cast<XoRenderState*>(render_state_.get()));
    ProcessInfo_t pi;
    pi.worldTime = world_time_;
    pi.renderState = state.get();
    pi.renderInfo.context = context;
    pi.renderInfo.planeMask = RenderInfo_t::kAllPlanes;
    pi.renderInfo.renderState = state.get();
    pi.renderInfo.world = &zephTypes::DTransform::I;

    // Lights first: they fill the context's light list and ambient sum.
    if (context->root) {
        context->lights.SetCount(0);
        context->ambient = zephTypes::DColor(0.0f, 0.0f, 0.0f);
        pi.mask = XoProcess::KB_LIGHT;
        context->root->Process(pi);
    }
    XoRenderTarget* target = context->target;
    if (!target || !target->BeginRender(context))
        return false;

    if (state) {
        state->Reset();
        state->Invalidate();
        auto* defaults = static_cast<XoRenderState*>(default_state_.get());
        if (defaults && defaults->GetCount() > 0) {
            state->Push(defaults);
            state->Invalidate();
        }
    }

    if (ProcessDrawables(context, pi, XoProcess::PASS_BEFORE, XoProcess::KB_VISUAL | XoProcess::PASS_BEFORE))
        target->FlushRender(context);

    XoTimer* analyser = frame_analyser_ ? timer_.get() : nullptr;
    const int32_t started = analyser ? analyser->GetRawTime() : 0;
    if (context->root) {
        pi.mask = XoProcess::KB_VISUAL | XoProcess::PASS_AFTER;
        pi.parentWorld = nullptr;
        pi.renderInfo.planeMask = RenderInfo_t::kAllPlanes;
        pi.renderInfo.world = &zephTypes::DTransform::I;
        context->root->Process(pi);
    }
    if (analyser)
        std::printf("%i\n", static_cast<int>(analyser->GetRawTime() - started));

    ProcessDrawables(context, pi, XoProcess::PASS_AFTER | XoProcess::PASS_AFTER2,
                     XoProcess::KB_VISUAL | XoProcess::PASS_AFTER | XoProcess::PASS_AFTER2);
    target->FlushRender(context);
    ProcessDrawables(context, pi, XoProcess::PASS_LAST, XoProcess::KB_VISUAL | XoProcess::PASS_LAST);
    target->EndRender(context);

    QueuePresent(target);
    context->lights.SetCount(0);
    return true;
}

bool DefEngineManager::DoSoundContext(XoSoundDevice* device, XoMicrophone* listener)
{
    if (!device || !listener || !listener->GetRoot())
        return false;
    StrongPtr<XoGroup> root(listener->GetRoot());
    device->BeginSoundFrame(listener);

    StrongPtr<XoRenderState> state(static_cast<XoRenderState*>(render_state_.get()));
    if (state) {
        state->Reset();
        state->Invalidate();
        state->Push(static_cast<XoRenderState*>(default_state_.get()));
    }
    ProcessInfo_t pi;
    pi.worldTime = world_time_;
    pi.renderState = state.get();
    pi.renderInfo.world = &zephTypes::DTransform::I;
    pi.renderInfo.listener = listener;
    pi.renderInfo.soundDevice = device;

    // Obstructions and rooms, then the audible sources.
    for (uint32_t kind : {XoProcess::KB_SOUND_ENVIRONMENT, XoProcess::KB_AUDIBLE}) {
        pi.mask = kind;
        pi.parentWorld = nullptr;
        pi.renderInfo.planeMask = RenderInfo_t::kAllPlanes;
        pi.renderInfo.world = &zephTypes::DTransform::I;
        root->Process(pi);
    }
    device->EndSoundFrame();
    return true;
}

// --- environments ---------------------------------------------------------------

XoEnvironment* DefEngineManager::GetDefaultEnvironment()
{
    std::lock_guard<std::recursive_mutex> lock(frame_lock_);
    if (default_environment_)
        return default_environment_.get();
    for (int32_t i = 0; i < environments_.Count(); ++i) {
        // Without a shape an environment holds every point.
        if (!environments_[i]->GetVolume()) {
            default_environment_ = environments_[i];
            break;
        }
    }
    return default_environment_.get();
}

XoEnvironment* DefEngineManager::FindEnvironment(const zephTypes::Vector3& point, XoGroup* root)
{
    std::lock_guard<std::recursive_mutex> lock(frame_lock_);
    XoEnvironment* fallback = GetDefaultEnvironment();
    XoEnvironment* best = nullptr;
    float best_density = 3.4028235e38f;
    for (int32_t i = 0; i < environments_.Count(); ++i) {
        XoEnvironment* environment = environments_[i];
        if (environment == fallback || environment->GetRoot() != root)
            continue;
        const float density = environment->GetDensity(&point);
        // The densest medium wins; of equal ones the first registered.
        if (best && !(density > best_density))
            continue;
        if (XoShape* shape = environment->GetVolume()) {
            const zephTypes::Vector3 local = environment->GetWorldTransform().BackTransformPoint(point);
            if (shape->CheckWithPoint(local, nullptr) != 2)
                continue;
        }
        best = environment;
        best_density = density;
    }
    return best ? best : fallback;
}

// --- loop and pause ---------------------------------------------------------

void DefEngineManager::Loop()
{
    loop_thread_.store(std::this_thread::get_id());
    Flag(do_loop_).store(true);
    Flag(looping_).store(true);
    while (Flag(do_loop_).load())
        Frame(true);
    loop_thread_.store(std::thread::id());
    if (std::exchange(loop_holds_engine_, false)) {
        // Stopped from inside a frame: what the stop would have released
        // goes now, and the engine with the loop's reference.
        ReleaseAll();
        Flag(looping_).store(false);
        RemoveRef();
        return;
    }
    // A thread waiting in EndLoop may delete the engine from here on.
    Flag(looping_).store(false);
}

bool DefEngineManager::StopLoop()
{
    Flag(do_loop_).store(false);
    return !Flag(looping_).load();
}

bool DefEngineManager::EndLoop(int32_t wait_ms)
{
    if (StopLoop())
        return true;
    if (IsLoopThread())
        return false;
    // The loop finishes its frame (or gives up waiting for the frame lock).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (Flag(looping_).load()) {
        if (wait_ms >= 0 && std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool DefEngineManager::IsLoopThread() const { return loop_thread_.load() == std::this_thread::get_id(); }

bool DefEngineManager::Pause()
{
    if (!Flag(do_pause_).load()) {
        Flag(paused_).store(false);
        Flag(do_pause_).store(true);
    }
    return Flag(paused_).load();
}

bool DefEngineManager::Continue()
{
    Flag(do_pause_).store(false);
    return !Flag(paused_).load();
}

bool DefEngineManager::IsLooping() { return Flag(looping_).load() && Flag(do_loop_).load(); }

bool DefEngineManager::IsPaused() { return Flag(paused_).load() && Flag(do_pause_).load(); }

void DefEngineManager::Lock() { frame_lock_.lock(); }

void DefEngineManager::Unlock() { frame_lock_.unlock(); }

uint32_t DefEngineManager::GetFrame() { return frame_; }

// --- spectators and environments -------------------------------------------

void DefEngineManager::RegisterSpectator(XoSpectator* spectator)
{
    if (!spectator)
        return;
    std::lock_guard lock(frame_lock_);
    spectators_.Add(spectator);
    spectator->AddAggregator(this);
}

void DefEngineManager::UnregisterSpectator(XoSpectator* spectator)
{
    std::lock_guard lock(frame_lock_);
    if (spectator && spectators_.Remove(spectator))
        spectator->RemoveAggregator(this);
}

void DefEngineManager::OnDelete(XoAggregated* object)
{
    std::lock_guard lock(frame_lock_);
    // Every entry: a spectator registered twice tells us of its deletion
    // only once.
    if (auto* spectator = zeph_cast<XoSpectator>(object))
        while (spectators_.Remove(spectator)) {
        }
    XoEngineManager::OnDelete(object);
}

void DefEngineManager::AddEnvironment(XoEnvironment* environment)
{
    if (!environment)
        return;
    std::lock_guard lock(frame_lock_);
    if (environments_.Find(environment) < 0)
        environments_.Add(environment);
}

void DefEngineManager::RemoveEnvironment(XoEnvironment* environment)
{
    std::lock_guard lock(frame_lock_);
    environments_.Remove(environment);
    // An environment that left is no longer anybody's default.
    if (environment && default_environment_.get() == environment)
        default_environment_ = nullptr;
}
