/*
 * Routes messages between threads: a process-wide registry maps windows to the thread that
 * registered them and threads to their queues. A post finds the queue through the registry,
 * appends under the queue's own mutex and bumps an eventfd. The owner runs its pumps, takes the
 * first message or, when there is none, polls the eventfd and the pump descriptors. Window
 * procedures and pumps run with neither mutex held, so they may call back into these functions.
 */
#include "platform/MessageQueue.h"

#include "platform/WindowMessages.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zeph::platform {
namespace {

struct Pump {
    int id;
    int descriptor;
    std::function<void()> run;
};

struct Queue {
    // Non-blocking, because Pop reads the counter even when nobody has posted and must not hang
    // there.
    Queue() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Queue()
    {
        if (wake >= 0)
            close(wake);
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void Push(const Message& message)
    {
        {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        }
        // Written after the append, so a woken thread finds the message. The counter adds up:
        // three posts leave 3, and one read clears them all.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
    }

    bool Pop(Message& message, bool remove)
    {
        std::lock_guard lock(mutex);
        if (messages.empty()) {
            // The wake is cleared only when the queue is empty, and under the lock: a later Push
            // must append first and write afterwards, so its wake cannot be swallowed here. A Push
            // caught between the two steps costs one idle wake-up.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
            return false;
        }
        message = messages.front();
        if (remove)
            messages.pop_front();
        return true;
    }

    std::mutex mutex;
    std::deque<Message> messages;
    int wake;
    // Touched only by the owning thread.
    std::vector<Pump> pumps;
};

struct WindowEntry {
    ThreadId thread = 0;
    WindowId parent = 0;
    std::shared_ptr<WindowProc> procedure;
    void* userData = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::map<ThreadId, std::shared_ptr<Queue>> queues;
    std::map<WindowId, WindowEntry> windows;
    int nextPump = 1;
};

Registry& TheRegistry()
{
    // Never deleted, so threads still running while static objects are destroyed at exit can go on
    // using it.
    static auto* registry = new Registry;
    return *registry;
}

thread_local std::shared_ptr<Queue> t_queue;

// Makes the queue on first use and lists it under the thread's id. It locks the registry mutex,
// which is not recursive, so a caller must not hold that mutex.
Queue& OwnQueue()
{
    if (!t_queue) {
        t_queue = std::make_shared<Queue>();
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        registry.queues[CurrentThreadId()] = t_queue;
    }
    return *t_queue;
}

// The returned reference keeps the queue and its eventfd alive for a poster while the owner
// releases them.
std::shared_ptr<Queue> QueueOf(ThreadId thread)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.queues.find(thread);
    return it == registry.queues.end() ? nullptr : it->second;
}

void RunPumps(Queue& queue)
{
    // A pump may add or remove pumps: run a copy.
    const std::vector<Pump> pumps = queue.pumps;
    // A pump removed by an earlier one still runs in this pass; one added now first runs in the
    // next.
    for (const Pump& pump : pumps)
        pump.run();
}

} // namespace

ThreadId CurrentThreadId() { return static_cast<ThreadId>(syscall(SYS_gettid)); }

void RegisterWindow(WindowId window, WindowId parent, WindowProc procedure)
{
    OwnQueue();
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    WindowEntry& entry = registry.windows[window];
    entry.thread = CurrentThreadId();
    entry.parent = parent;
    entry.procedure = std::make_shared<WindowProc>(std::move(procedure));
}

void UnregisterWindow(WindowId window)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.windows.erase(window);
}

bool IsWindow(WindowId window)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return window != 0 && registry.windows.count(window) != 0;
}

WindowId GetParentWindow(WindowId window)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(window);
    return it == registry.windows.end() ? 0 : it->second.parent;
}

WindowId GetTopLevelWindow(WindowId window)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Bounded: a registration error must not loop for ever.
    for (int depth = 0; depth < 64; ++depth) {
        auto it = registry.windows.find(window);
        // An unregistered parent ends the walk: with 7 under 5 and 5 under an unknown 3, the
        // answer for 7 is 5.
        if (it == registry.windows.end() || it->second.parent == 0 || !registry.windows.count(it->second.parent))
            return it == registry.windows.end() ? 0 : window;
        window = it->second.parent;
    }
    return window;
}

bool IsDescendant(WindowId window, WindowId ancestor)
{
    for (int depth = 0; window && depth < 64; ++depth) {
        if (window == ancestor)
            return true;
        window = GetParentWindow(window);
    }
    return false;
}

ThreadId GetWindowThread(WindowId window)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(window);
    return it == registry.windows.end() ? 0 : it->second.thread;
}

void SetWindowUserData(WindowId window, void* data)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it != registry.windows.end())
        it->second.userData = data;
}

void* GetWindowUserData(WindowId window)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(window);
    return it == registry.windows.end() ? nullptr : it->second.userData;
}

bool PostMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const ThreadId thread = GetWindowThread(window);
    std::shared_ptr<Queue> queue = thread ? QueueOf(thread) : nullptr;
    if (!queue)
        return false;
    queue->Push(Message{window, message, wParam, lParam});
    return true;
}

bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::shared_ptr<Queue> queue = QueueOf(thread);
    if (!queue)
        return false;
    queue->Push(Message{0, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int32_t code)
{
    // Sign-extended, so a code of -1 casts back to -1 from wParam. Messages already queued are
    // still taken before the quit.
    OwnQueue().Push(Message{0, kWmQuit, static_cast<uintptr_t>(static_cast<intptr_t>(code)), 0});
}

intptr_t SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // An unknown window has thread 0 and so comes here too: the post fails and the answer is 0.
    if (GetWindowThread(window) != CurrentThreadId()) {
        PostMessage(window, message, wParam, lParam);
        return 0;
    }
    return DispatchMessage(Message{window, message, wParam, lParam});
}

bool PeekMessage(Message& message, bool remove)
{
    Queue& queue = OwnQueue();
    RunPumps(queue);
    return queue.Pop(message, remove);
}

bool GetMessage(Message& message)
{
    Queue& queue = OwnQueue();
    while (!PeekMessage(message, true)) {
        // Built anew each round, as pumps may have come or gone. A post made since the Peek has
        // left the eventfd readable, so poll returns at once; an interrupted poll just leads to
        // another Peek.
        std::vector<pollfd> fds{{queue.wake, POLLIN, 0}};
        for (const Pump& pump : queue.pumps) {
            if (pump.descriptor >= 0)
                fds.push_back({pump.descriptor, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), -1);
    }
    return message.message != kWmQuit;
}

intptr_t DispatchMessage(const Message& message)
{
    if (message.window == 0)
        return 0;
    std::shared_ptr<WindowProc> procedure;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(message.window);
        if (it == registry.windows.end())
            return 0;
        // Taken under the lock but called after it: the procedure may register or post, which lock
        // the same mutex, and this reference keeps it alive if its window is unregistered
        // meanwhile.
        procedure = it->second.procedure;
    }
    return procedure && *procedure ? (*procedure)(message) : 0;
}

int QueueWakeDescriptor() { return OwnQueue().wake; }

int AddQueuePump(int descriptor, std::function<void()> pump)
{
    Queue& queue = OwnQueue();
    int id = 0;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        // One counter serves all threads, so an id from another thread's queue matches nothing in
        // RemoveQueuePump.
        id = registry.nextPump++;
    }
    queue.pumps.push_back(Pump{id, descriptor, std::move(pump)});
    return id;
}

void RemoveQueuePump(int id)
{
    if (!t_queue)
        return;
    auto& pumps = t_queue->pumps;
    for (auto it = pumps.begin(); it != pumps.end(); ++it) {
        if (it->id == id) {
            pumps.erase(it);
            return;
        }
    }
}

void ReleaseThreadQueue()
{
    if (!t_queue)
        return;
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        // The registry holds its own reference; without this erase the queue and its eventfd would
        // outlast the thread. The thread's windows stay registered, but posts to them fail until
        // it has a queue again.
        registry.queues.erase(CurrentThreadId());
    }
    t_queue.reset();
}

} // namespace zeph::platform
