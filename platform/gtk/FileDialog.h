// The platform's file dialog in its GTK form: a GtkFileChooserDialog on the
// UI thread. Asked for on another thread (the 3D thread), it runs as a job
// of the UI thread while the asker waits; a quit ends the wait as a cancel
// and closes the dialog.
#pragma once

#include "platform/SaveDialog.h"

#include <optional>
#include <string>

namespace zeph::platform::ui {

// Shows the request as a modal file chooser on the calling thread, which
// must be the UI thread (GTK started), and waits for the user: the chosen
// file's path, or none for Cancel, Escape or the program's quit. The save
// form asks before replacing a file; the open form shows the request's
// filter and "All files (*.*)".
std::optional<std::string> ShowFileDialog(const SaveDialogRequest& request);

// Makes ShowFileDialog the platform's dialog, relayed to the calling thread
// (the UI thread) through `post`. Returns the previous handler, for the
// caller's stop.
SaveDialogHandler UseFileDialog(UiJobPoster post);

} // namespace zeph::platform::ui
