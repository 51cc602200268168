/*
 * Runs work on a std::thread whose handle is kept under handleMutex_, while the end of the work is
 * signalled through a separate RunState. Start makes a new RunState for each run and gives
 * Trampoline a share in it; Trampoline runs the work and then sets done. Wait blocks on that
 * signal first and joins only afterwards, so its time limit applies to the work.
 */
#include "support/Thread.h"

#include "support/Assert.h"

#include <chrono>
#include <condition_variable>
#include <system_error>

namespace zephTypes {

// Shared with the running thread, so the thread never touches the DThread
// after its work is done (a ThreadProc may delete its own object).
struct DThread::RunState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

DThread::DThread(ThreadFunction function) : function_(function) {}

DThread::~DThread()
{
    std::thread t;
    {
        std::lock_guard lock(handleMutex_);
        t = std::move(handle_);
    }
    if (!t.joinable())
        return;
    // A join from the thread itself could never complete, so that case has to detach.
    if (t.get_id() == std::this_thread::get_id())
        t.detach(); // the thread deletes its own object
    else
        t.join();
}

void DThread::ThreadProc(void*)
{
    DAssert("DThread: dummy ThreadProc");
}

void DThread::Trampoline(DThread* self, ThreadFunction function, void* parameter,
                         std::shared_ptr<RunState> state)
{
    if (function)
        function(parameter);
    else
        self->ThreadProc(parameter);
    // From here on only state may be used, because self may already be deleted.
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
}

bool DThread::Start(void* parameter)
{
    std::lock_guard lock(handleMutex_);
    if (handle_.joinable()) {
        {
            std::lock_guard stateLock(state_->mutex);
            if (!state_->done)
                return false;
        }
        // done is set, so this join only waits for Trampoline to return.
        handle_.join(); // ended, but never waited for
    }
    running_ = true;
    state_ = std::make_shared<RunState>();
    try {
        handle_ = std::thread(&DThread::Trampoline, this, function_, parameter, state_);
    } catch (const std::system_error&) {
        running_ = false;
        state_.reset();
        return false;
    }
    return true;
}

bool DThread::Wait(uint32_t milliseconds)
{
    std::shared_ptr<RunState> state;
    {
        std::lock_guard lock(handleMutex_);
        if (!handle_.joinable())
            return true;
        // The copy lets the wait below run without handleMutex_ and keeps this RunState alive
        // meanwhile.
        state = state_;
    }
    if (stopPending_)
        return false;
    {
        std::unique_lock lock(state->mutex);
        // Testing done covers a run that ended before this wait as well as spurious wake-ups.
        auto done = [&] { return state->done; };
        if (milliseconds == kInfinite)
            state->ended.wait(lock, done);
        else if (!state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), done))
            return false;
    }
    std::thread t;
    {
        std::lock_guard lock(handleMutex_);
        t = std::move(handle_);
    }
    if (t.joinable())
        t.join();
    running_ = false;
    return true;
}

} // namespace zephTypes
