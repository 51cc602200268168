/*
 * Sends debug text to an installed sink or, without one, to stderr when the environment enables
 * it. DebugCapture is such a sink: it collects the text under its own lock and restores the
 * previous sink when it ends.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Replaceable.h"

namespace zeph::platform {
namespace {

Replaceable<DebugSink>& Sink()
{
    static Replaceable<DebugSink> sink;
    return sink;
}

bool DefaultEnabled()
{
    const char* v = std::getenv("ZEPH_DEBUG_OUTPUT");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

void DebugOutput(const char* text)
{
    if (!text)
        return;
    const DebugSink sink = Sink().Get();
    if (sink) {
        sink(text);
        return;
    }
    // The environment is read once, at the first text that finds no sink; later changes have no
    // effect.
    static const bool enabled = DefaultEnabled();
    if (enabled)
        std::fputs(text, stderr);
}

bool DebugOutputOn()
{
    static const bool enabled = DefaultEnabled();
    // The sink is asked for on each call, since it can come and go.
    return enabled || Sink().Get();
}

DebugSink SetDebugSink(DebugSink sink) { return Sink().Set(std::move(sink)); }

struct DebugCapture::State {
    mutable std::mutex mutex;
    std::string text;
};

DebugCapture::DebugCapture() : state_(new State)
{
    State* s = state_;
    previous_ = SetDebugSink([s](const char* text) {
        std::lock_guard lock(s->mutex);
        s->text += text;
    });
}

DebugCapture::~DebugCapture()
{
    // The sink is swapped out before its state is deleted.
    SetDebugSink(std::move(previous_));
    delete state_;
}

std::string DebugCapture::Text() const
{
    std::lock_guard lock(state_->mutex);
    return state_->text;
}

void DebugCapture::Clear()
{
    std::lock_guard lock(state_->mutex);
    state_->text.clear();
}

} // namespace zeph::platform
