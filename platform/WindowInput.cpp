#include "platform/WindowInput.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/Replaceable.h"

namespace zeph::platform {
namespace {

Replaceable<WindowInputBackEnd>& BackEnd()
{
    static Replaceable<WindowInputBackEnd> back_end;
    return back_end;
}

struct StandIn {
    std::mutex mutex;
    std::map<WindowId, std::vector<WindowInput>> queues;
};

StandIn& Registry()
{
    static StandIn stand_in;
    return stand_in;
}

bool StandInIsOwn(WindowId window)
{
    StandIn& s = Registry();
    std::lock_guard lock(s.mutex);
    return window != 0 && s.queues.contains(window);
}

bool StandInPost(WindowId window, const WindowInput& input)
{
    StandIn& s = Registry();
    std::lock_guard lock(s.mutex);
    // The lookup never makes a queue, so input for 0 or an unregistered window is refused.
    const auto found = window != 0 ? s.queues.find(window) : s.queues.end();
    if (found == s.queues.end())
        return false;
    found->second.push_back(input);
    return true;
}

} // namespace

bool IsOwnWindow(WindowId window)
{
    const WindowInputBackEnd back_end = BackEnd().Get();
    return back_end.is_own_window ? back_end.is_own_window(window) : StandInIsOwn(window);
}

bool PostWindowInput(WindowId window, const WindowInput& input)
{
    const WindowInputBackEnd back_end = BackEnd().Get();
    return back_end.post ? back_end.post(window, input) : StandInPost(window, input);
}

WindowInputBackEnd SetWindowInputBackEnd(WindowInputBackEnd back_end) { return BackEnd().Set(std::move(back_end)); }

void RegisterInputWindow(WindowId window)
{
    if (window == 0)
        return;
    StandIn& s = Registry();
    std::lock_guard lock(s.mutex);
    // Registering a window again keeps the queue it has, with whatever waits there.
    s.queues.try_emplace(window);
}

void UnregisterInputWindow(WindowId window)
{
    StandIn& s = Registry();
    std::lock_guard lock(s.mutex);
    s.queues.erase(window);
}

std::vector<WindowInput> TakeWindowInput(WindowId window)
{
    StandIn& s = Registry();
    std::lock_guard lock(s.mutex);
    std::vector<WindowInput> taken;
    // The swap leaves an empty queue behind, so the window stays registered; an unknown window
    // gives an empty list.
    if (const auto found = s.queues.find(window); found != s.queues.end())
        taken.swap(found->second);
    return taken;
}

} // namespace zeph::platform
