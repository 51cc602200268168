/*
 * Sends each error line to a replaceable sink, or to stderr when none is set. HostErrorCapture
 * installs a sink of its own and puts the earlier one back when destroyed, so nested captures must
 * end in the reverse order of their creation.
 */
#include "host/runtime/HostLog.h"

#include "platform/Replaceable.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace waymark {
namespace {

zeph::platform::Replaceable<HostErrorSink>& Sink()
{
    static zeph::platform::Replaceable<HostErrorSink> sink;
    return sink;
}

} // namespace

void HostErrorLine(const std::string& text)
{
    if (HostErrorSink sink = Sink().Get()) {
        sink(text);
        return;
    }
    std::string line = "waymark: " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

HostErrorSink SetHostErrorSink(HostErrorSink sink)
{
    return Sink().Set(std::move(sink));
}

struct HostErrorCapture::State {
    mutable std::mutex mutex;
    std::string text;
};

HostErrorCapture::HostErrorCapture() : state_(new State)
{
    State* state = state_;
    previous_ = SetHostErrorSink([state](const std::string& line) {
        std::lock_guard lock(state->mutex);
        state->text += line + "\n";
    });
}

HostErrorCapture::~HostErrorCapture()
{
    // The sink holds a plain pointer to the state, so it is replaced before the state is deleted.
    SetHostErrorSink(std::move(previous_));
    delete state_;
}

std::string HostErrorCapture::Text() const
{
    std::lock_guard lock(state_->mutex);
    return state_->text;
}

} // namespace waymark
