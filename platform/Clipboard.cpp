/*
 * Passes clipboard texts to a replaceable handler and fails when none is installed.
 * ClipboardCapture installs a recording handler and puts the previous one back when it ends, so
 * nested captures must end in reverse order.
 */
#include "platform/Clipboard.h"

#include <mutex>

#include "platform/Replaceable.h"

namespace zeph::platform {
namespace {

Replaceable<ClipboardHandler>& Handler()
{
    static Replaceable<ClipboardHandler> handler;
    return handler;
}

} // namespace

bool SetClipboardText(const char* text)
{
    // A local copy is called, so replacing the handler meanwhile does not change this call.
    const ClipboardHandler handler = Handler().Get();
    // Without a back end there is no clipboard to open.
    return handler ? handler(text ? text : "") : false;
}

ClipboardHandler SetClipboardHandler(ClipboardHandler handler) { return Handler().Set(std::move(handler)); }

struct ClipboardCapture::State {
    mutable std::mutex mutex;
    bool answer = true;
    std::vector<std::string> texts;
};

ClipboardCapture::ClipboardCapture(bool answer) : state_(new State)
{
    state_->answer = answer;
    State* s = state_;
    // Captures the state pointer, not the capture object.
    previous_ = SetClipboardHandler([s](const std::string& text) {
        std::lock_guard lock(s->mutex);
        s->texts.push_back(text);
        return s->answer;
    });
}

ClipboardCapture::~ClipboardCapture()
{
    // The old handler returns before the state that the recording one uses is deleted.
    SetClipboardHandler(std::move(previous_));
    delete state_;
}

std::vector<std::string> ClipboardCapture::Texts() const
{
    std::lock_guard lock(state_->mutex);
    return state_->texts;
}

} // namespace zeph::platform
