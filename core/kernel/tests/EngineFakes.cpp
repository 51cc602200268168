/*
 * Keeps one event log for the fakes and defines the methods that write to it. A mutex guards the
 * list, since frames may run on a loop thread. Taking the events also empties the list, so a test
 * can check frame by frame.
 */
#include "EngineFakes.h"

ZEPH_IMPLEMENT_CLASS(EngTestTarget, XoRenderTarget, "Test target", "zeph Test")
ZEPH_IMPLEMENT_CLASS(EngTestSpectator, XoSpectator, "Test spectator", "zeph Test")
ZEPH_IMPLEMENT_CLASS(EngTestCollision, XoCollisionManager, "Test collision", "zeph Test")
ZEPH_IMPLEMENT_CLASS(EngTestEngine, DefEngineManager, "Test engine", "zeph Test")

namespace engine_test {
namespace {
std::mutex g_lock;
std::vector<std::string> g_events;
} // namespace

void Log(const std::string& event)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_events.push_back(event);
}

std::vector<std::string> TakeEvents()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return std::exchange(g_events, {});
}

} // namespace engine_test

bool EngTestTarget::Present()
{
    engine_test::Log(std::string("present ") + GetName());
    return true;
}

void EngTestSpectator::Process()
{
    engine_test::Log(std::string("spectator ") + GetName());
    if (on_process)
        on_process();
}

void EngTestEngine::UpdateEnvironment(XoEnvironment* environment)
{
    // Undoes the cast in EngTestEnvironment::get(), so an environment passed here must have come
    // from there.
    engine_test::Log("environment " + reinterpret_cast<EngTestEnvironment*>(environment)->name);
}
