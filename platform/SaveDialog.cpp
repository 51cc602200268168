#include "platform/SaveDialog.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/Replaceable.h"

namespace zeph::platform {
namespace {

Replaceable<SaveDialogHandler>& Handler()
{
    static Replaceable<SaveDialogHandler> handler;
    return handler;
}

std::optional<std::string> PrintAndCancel(const SaveDialogRequest& request)
{
    // One write, so lines of different threads do not interleave.
    const std::string line = request.title + ": no save dialog here; cancelled\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return std::nullopt;
}

// The default extension for a name typed without one.
std::string WithExtension(std::string name, const std::string& extension)
{
    if (name.empty() || extension.empty() || name.back() == '/')
        return name;
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        name += "." + extension;
    return name;
}

} // namespace

std::optional<std::string> SaveFileDialog(const SaveDialogRequest& request)
{
    const SaveDialogHandler handler = Handler().Get();
    std::optional<std::string> chosen = handler ? handler(request) : PrintAndCancel(request);
    if (chosen)
        chosen = WithExtension(std::move(*chosen), request.default_extension);
    return chosen;
}

SaveDialogHandler SetSaveDialogHandler(SaveDialogHandler handler) { return Handler().Set(std::move(handler)); }

struct SaveDialogScript::State {
    mutable std::mutex mutex;
    std::deque<std::optional<std::string>> answers;
    std::vector<SaveDialogRequest> requests;
};

SaveDialogScript::SaveDialogScript(std::vector<std::optional<std::string>> answers) : state_(new State)
{
    state_->answers.assign(answers.begin(), answers.end());
    State* s = state_;
    previous_ = SetSaveDialogHandler([s](const SaveDialogRequest& request) -> std::optional<std::string> {
        std::lock_guard lock(s->mutex);
        s->requests.push_back(request);
        if (s->answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = std::move(s->answers.front());
        s->answers.pop_front();
        return answer;
    });
}

SaveDialogScript::~SaveDialogScript()
{
    SetSaveDialogHandler(std::move(previous_));
    delete state_;
}

void SaveDialogScript::Answer(std::optional<std::string> answer)
{
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back(std::move(answer));
}

std::vector<SaveDialogRequest> SaveDialogScript::Requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

} // namespace zeph::platform
