/*
 * Routes each message box to a replaceable handler, or prints it to stderr and answers at once
 * when none is set. DefaultButton supplies the answer when no fixed one is given.
 * MessageBoxCapture swaps in a recording handler and puts the previous one back when it ends, so
 * nested captures must end in reverse order. Two further functions detect a tracer and trap into
 * it.
 */
#include "platform/MessageBox.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/Replaceable.h"

namespace zeph::platform {
namespace {

Replaceable<MessageBoxHandler>& Handler()
{
    static Replaceable<MessageBoxHandler> handler;
    return handler;
}

Replaceable<int32_t>& Answer()
{
    static Replaceable<int32_t> answer;
    return answer;
}

int32_t PrintAndAnswer(const char* title, const char* text, uint32_t style)
{
    int32_t answer = Answer().Get();
    if (answer == 0)
        answer = DefaultButton(style);
    // One write, so lines of boxes on different threads do not interleave.
    std::string line = std::string(title) + ": " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return answer;
}

} // namespace

int32_t DefaultButton(uint32_t style)
{
    // Rows are button sets, columns the default button; short sets repeat their last answer. Style
    // 0x104 takes row 4, column 1, which is No. A row or column out of range falls back to 0.
    static const int32_t buttons[][3] = {
        {kIdOk, kIdOk, kIdOk},
        {kIdOk, kIdCancel, kIdCancel},
        {kIdAbort, kIdRetry, kIdIgnore},
        {kIdYes, kIdNo, kIdCancel},
        {kIdYes, kIdNo, kIdNo},
        {kIdRetry, kIdCancel, kIdCancel},
    };
    uint32_t kind = style & kMbButtonMask;
    if (kind >= sizeof buttons / sizeof buttons[0])
        kind = 0;
    uint32_t index = (style >> 8) & 0xF;
    if (index > 2)
        index = 0;
    return buttons[kind][index];
}

int32_t MessageBox(const char* title, const char* text, uint32_t style)
{
    // PrintAndAnswer and MessageBoxCapture build a std::string from these, which null does not
    // allow.
    if (!title)
        title = "";
    if (!text)
        text = "";
    const MessageBoxHandler handler = Handler().Get();
    if (handler)
        return handler(title, text, style);
    return PrintAndAnswer(title, text, style);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) { return Handler().Set(std::move(handler)); }

int32_t SetMessageBoxAnswer(int32_t answer) { return Answer().Set(answer); }

struct MessageBoxCapture::State {
    mutable std::mutex mutex;
    int32_t answer = 0;
    std::vector<MessageBoxShown> shown;
};

MessageBoxCapture::MessageBoxCapture(int32_t answer) : state_(new State)
{
    // Set before the handler goes in, since a box on another thread may call it at once.
    state_->answer = answer;
    State* s = state_;
    previous_ = SetMessageBoxHandler([s](const char* title, const char* text, uint32_t style) {
        int32_t a = s->answer ? s->answer : DefaultButton(style);
        std::lock_guard lock(s->mutex);
        s->shown.push_back({title, text, style, a});
        return a;
    });
}

MessageBoxCapture::~MessageBoxCapture()
{
    // The handler points into the state, so it is taken out before the state is deleted.
    SetMessageBoxHandler(std::move(previous_));
    delete state_;
}

std::vector<MessageBoxShown> MessageBoxCapture::Shown() const
{
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

bool IsDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is 10 characters long; atoi skips the tab after it, and 0 means no tracer.
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::atoi(line.c_str() + 10) != 0;
    }
    return false;
}

void BreakIntoDebugger()
{
    // With no debugger and no signal handler, SIGTRAP ends the process, so ask IsDebuggerAttached
    // first.
    std::raise(SIGTRAP);
}

} // namespace zeph::platform
