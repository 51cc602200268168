// Message queues per thread and the windows that receive their messages.
// A window is an X11 window id; each is registered by the thread that owns
// it with its procedure, its parent and one word of user data, so that any
// thread can post to it and the owner dispatches. A thread's queue is made
// the first time the thread touches it; its wake descriptor lets an event
// loop (GLib, poll) wait for posts. Sources of messages that are not posts
// (the X connection of a thread's windows) join a queue as pumps: each
// Peek runs them, and Get waits on their descriptors too.
#pragma once

#include <cstdint>
#include <functional>

namespace zeph::platform {

using WindowId = uint32_t;
using ThreadId = uint32_t;

struct Message {
    WindowId window = 0; // 0: a thread message
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

using WindowProc = std::function<intptr_t(const Message&)>;

// The calling thread's id (the kernel's thread id).
ThreadId CurrentThreadId();

// Registers a window of the calling thread. A window registered again gets
// the new procedure and parent and keeps its user data.
void RegisterWindow(WindowId window, WindowId parent, WindowProc procedure);
// Forgets the window; posts to it fail from then on.
void UnregisterWindow(WindowId window);
bool IsWindow(WindowId window);
WindowId GetParentWindow(WindowId window);
// The last registered ancestor (the window itself when it has no parent).
WindowId GetTopLevelWindow(WindowId window);
// True when `window` is `ancestor` or lies below it.
bool IsDescendant(WindowId window, WindowId ancestor);
ThreadId GetWindowThread(WindowId window);
void SetWindowUserData(WindowId window, void* data);
void* GetWindowUserData(WindowId window);

// Appends to the queue of the window's thread; false for an unknown window.
bool PostMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Appends a thread message; false when the thread has no queue.
bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Appends a quit message (wParam = code) to the calling thread's queue.
void PostQuitMessage(int32_t code);
// Calls the window's procedure at once when the calling thread owns it;
// a window of another thread gets the message posted, and the answer is 0.
intptr_t SendMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Runs the pumps, then takes (or with `remove` false only looks at) the
// first message of the calling thread's queue; false when there is none.
bool PeekMessage(Message& message, bool remove = true);
// Waits for a message; false for a quit message (still taken).
bool GetMessage(Message& message);
// The window's procedure with the message; 0 for a thread message or a
// window that is gone.
intptr_t DispatchMessage(const Message& message);

// The calling thread's wake descriptor: readable while posts are waiting.
int QueueWakeDescriptor();
// A source of messages for the calling thread's queue: `pump` runs at every
// Peek and whenever `descriptor` (-1: none) is readable.
int AddQueuePump(int descriptor, std::function<void()> pump);
void RemoveQueuePump(int id);
// Drops the calling thread's queue and pumps (a thread that ends).
void ReleaseThreadQueue();

} // namespace zeph::platform
