/*
 * Runs file dialogs through a replaceable handler. SaveFileDialog cancels at once while the
 * program is quitting, otherwise calls a copy of the installed handler, or prints and cancels when
 * there is none, and then completes the chosen name. RelaySaveDialog builds a handler that moves
 * the dialog to the thread that made the relay and blocks the asking thread until the job answers
 * or the quit flag rises; one mutex and one condition variable cover both events. SaveDialogScript
 * installs a handler that plays queued answers.
 */
#include "platform/SaveDialog.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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
    const std::string line = request.title + (request.open ? ": no open" : ": no save") + " dialog here; cancelled\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return std::nullopt;
}

// Whether the program is quitting; relayed dialogs wait on `changed` for
// their answer or for the quit.
struct QuitState {
    std::mutex mutex;
    std::condition_variable changed;
    bool quitting = false;
};

QuitState& Quit()
{
    static QuitState state;
    return state;
}

} // namespace

// Only the last path component counts: with "jpg", "shots.d/view" becomes "shots.d/view.jpg"
// because its one dot lies before the slash, while "view.png" stays as it is. The extension is
// passed without its dot.
std::string WithDefaultExtension(std::string name, const std::string& extension)
{
    if (name.empty() || extension.empty() || name.back() == '/')
        return name;
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        name += "." + extension;
    return name;
}

void CancelSaveDialogsForQuit()
{
    QuitState& q = Quit();
    {
        // The flag changes under the waiters' mutex, so a thread between testing its condition and
        // falling asleep cannot miss the notification.
        std::lock_guard lock(q.mutex);
        q.quitting = true;
    }
    q.changed.notify_all();
}

void ResetSaveDialogQuit()
{
    std::lock_guard lock(Quit().mutex);
    Quit().quitting = false;
}

bool IsSaveDialogQuitting()
{
    std::lock_guard lock(Quit().mutex);
    return Quit().quitting;
}

SaveDialogHandler RelaySaveDialog(UiJobPoster post, SaveDialogHandler show)
{
    // Taken when the relay is made, not when it is called, so the relay has to be made on the
    // thread that shows the dialogs.
    const std::thread::id ui_thread = std::this_thread::get_id();
    return [post = std::move(post), show = std::move(show),
            ui_thread](const SaveDialogRequest& request) -> std::optional<std::string> {
        if (!show)
            return std::nullopt;
        // Waiting here for a job that this same thread has to run would never end, so the dialog
        // is shown directly.
        if (std::this_thread::get_id() == ui_thread)
            return show(request);
        // Shared with the job, which may run after the waiting side has
        // given up (the program quit meanwhile).
        struct Answer {
            bool done = false;
            std::optional<std::string> name;
        };
        auto answer = std::make_shared<Answer>();
        if (IsSaveDialogQuitting())
            return std::nullopt;
        const bool posted = post && post([answer, show, request] {
            // Tested again because the quit may come while the job is still queued. The mutex is
            // not held during show, so a quit can release the waiting thread while the dialog is
            // open.
            std::optional<std::string> name = IsSaveDialogQuitting() ? std::nullopt : show(request);
            QuitState& q = Quit();
            {
                std::lock_guard lock(q.mutex);
                answer->done = true;
                answer->name = std::move(name);
            }
            q.changed.notify_all();
        });
        if (!posted)
            return std::nullopt;
        QuitState& q = Quit();
        std::unique_lock lock(q.mutex);
        // Relayed dialogs share this condition variable, so a wake may belong to another one. The
        // test also covers a job that finished before the wait began.
        q.changed.wait(lock, [&] { return answer->done || q.quitting; });
        return answer->done ? answer->name : std::nullopt;
    };
}

std::optional<std::string> SaveFileDialog(const SaveDialogRequest& request)
{
    if (IsSaveDialogQuitting())
        return std::nullopt;
    const SaveDialogHandler handler = Handler().Get();
    std::optional<std::string> chosen = handler ? handler(request) : PrintAndCancel(request);
    if (chosen && !request.open)
        chosen = WithDefaultExtension(std::move(*chosen), request.default_extension);
    return chosen;
}

std::optional<std::string> OpenFileDialog(SaveDialogRequest request)
{
    request.open = true;
    return SaveFileDialog(request);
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
    // The earlier handler goes back before the state is freed, because the script's handler holds
    // a bare pointer to it. Nested scripts have to end in reverse order.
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
