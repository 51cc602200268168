// `DThread`: a thread object that runs either a given thread function or the
// virtual `ThreadProc` of a derived class. Driven from one owner thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace zephTypes {

class DThread {
public:
    using ThreadFunction = void (*)(void* parameter);
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

    explicit DThread(ThreadFunction function = nullptr);
    // Waits for a thread that is still running: it may use this object.
    // A derived class whose ThreadProc uses its own members must Wait in its
    // own destructor, before those members are gone.
    virtual ~DThread();
    DThread(const DThread&) = delete;
    DThread& operator=(const DThread&) = delete;

    // Starts a new thread with `parameter`; false while the previous thread
    // is still active or when no thread can be created.
    bool Start(void* parameter);
    // True when there is no thread or it has ended within `milliseconds`
    // (kInfinite waits for ever); the ended thread is then released.
    bool Wait(uint32_t milliseconds);
    // Set by Start, cleared when the thread has been waited for.
    bool IsRunning() const { return running_; }

protected:
    // Runs on the new thread when no thread function was given.
    virtual void ThreadProc(void* parameter);

    // While set, Wait returns false at once.
    std::atomic<bool> stopPending_{false};

private:
    struct RunState;
    static void Trampoline(DThread* self, ThreadFunction function, void* parameter,
                           std::shared_ptr<RunState> state);

    std::atomic<bool> running_{false};
    ThreadFunction function_;

    std::mutex handleMutex_;
    std::thread handle_;
    std::shared_ptr<RunState> state_;
};

} // namespace zephTypes
