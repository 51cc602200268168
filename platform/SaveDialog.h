// The platform save-file dialog: where the user names a file to write (the
// snapshot handler's "Save as", the picture board's "Select image file").
// The viewer plugs in the GTK file chooser (platform/gtk/FileDialog.h)
// once its UI runs, on its UI thread; until then the request goes to stderr
// and the dialog is cancelled at once, so a headless run never blocks.
// Tests script the answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zeph::platform {

// What the dialog shows: one filter entry, a default extension, a folder
// to start in, and the window it belongs to (an X11 window id, 0 for the
// root window). It starts with an empty name and asks before overwriting.
struct SaveDialogRequest {
    std::string title;
    std::string filter_name;    // "JPG (*.jpg)"
    std::string filter_pattern; // "*.jpg"
    std::string default_extension;
    std::string initial_folder;
    uint64_t owner = 0;
    // An open-file dialog: an existing file is picked, an "All files" (*.*)
    // filter follows the first, nothing is asked and no extension added.
    bool open = false;
};

// The chosen file name, or none when the dialog was cancelled. A name
// without an extension in its last component gets the default extension,
// as the dialog adds it for a name typed without one. Safe to call from any
// thread.
std::optional<std::string> SaveFileDialog(const SaveDialogRequest& request);
// The same dialog for picking an existing file (the request's `open` set).
std::optional<std::string> OpenFileDialog(SaveDialogRequest request);

// The name with the default extension when its last component has none,
// as the dialog completes a name typed without one.
std::string WithDefaultExtension(std::string name, const std::string& extension);

// The back end that shows the dialog and answers with the name as chosen.
// An empty function restores the default (stderr, cancelled). Returns the
// previous handler.
using SaveDialogHandler = std::function<std::optional<std::string>(const SaveDialogRequest&)>;
SaveDialogHandler SetSaveDialogHandler(SaveDialogHandler handler);

// A dialog shown on another thread (the UI thread, which owns the windows)
// while the asking thread (the 3D thread) waits for its answer: `show` runs
// there as a job that `post` hands to that thread's queue (false when it
// cannot, which cancels). The UI thread is the one that makes the relay; a
// dialog asked for on it runs at once. The wait ends as a cancelled dialog
// when the UI thread starts quitting (CancelSaveDialogsForQuit), so a thread
// that waits for the dialog never keeps the program from ending.
using UiJobPoster = std::function<bool(std::function<void()> job)>;
SaveDialogHandler RelaySaveDialog(UiJobPoster post, SaveDialogHandler show);

// The program is quitting: every relayed dialog that is waiting ends as
// cancelled, and every dialog asked for from then on is cancelled at once.
// ResetSaveDialogQuit undoes it (a test's next case).
void CancelSaveDialogsForQuit();
void ResetSaveDialogQuit();
bool IsSaveDialogQuitting();

// While it lives, every dialog takes the next of the scripted answers (a
// name, or none for Cancel) without printing, and is recorded; once the
// answers are used up, dialogs are cancelled.
class SaveDialogScript {
public:
    explicit SaveDialogScript(std::vector<std::optional<std::string>> answers = {});
    ~SaveDialogScript();
    SaveDialogScript(const SaveDialogScript&) = delete;
    SaveDialogScript& operator=(const SaveDialogScript&) = delete;

    // Appends one more answer.
    void Answer(std::optional<std::string> answer);
    std::vector<SaveDialogRequest> Requests() const;

private:
    struct State;
    State* state_;
    SaveDialogHandler previous_;
};

} // namespace zeph::platform
