#include "EngineFakes.h"

ZEPH_IMPLEMENT_CLASS(EngTestTimer, XoTimer, "Test timer", "zeph Test")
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

std::atomic<int32_t> EngTestTimer::now{0};
std::atomic<int32_t> EngTestTimer::sleeps{0};
std::atomic<int32_t> EngTestTimer::pauses{0};
std::atomic<int32_t> EngTestTimer::continues{0};

void EngTestTimer::ResetClock(int32_t t)
{
    now = t;
    sleeps = pauses = continues = 0;
}

void EngTestTimer::Pause()
{
    ++pauses;
    if (!paused_) {
        pause_time_ = now;
        paused_ = true;
    }
}

void EngTestTimer::Continue()
{
    ++continues;
    if (paused_) {
        now = pause_time_;
        paused_ = false;
    }
}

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
    engine_test::Log("environment " + reinterpret_cast<EngTestEnvironment*>(environment)->name);
}
