/*
 * Runs a modal GTK file chooser for a save or open request and returns the picked path.
 * ShowFileDialog builds the chooser, then loops until a name passes its checks or the user
 * cancels. Meanwhile a timer looks for the program's quit; it reaches the open windows through an
 * OpenDialog on ShowFileDialog's stack, which ConfirmReplace updates while its question is up.
 * UseFileDialog installs this as the platform's handler, relayed through the poster.
 */
#include "platform/gtk/FileDialog.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <utility>

namespace zeph::platform::ui {
namespace {

// How often an open dialog looks whether the program quits.
constexpr guint kQuitPollMs = 100;

// File systems here tell case apart; the dialogs of the files' origin do
// not, so "*.jpg" also shows "PHOTO.JPG".
void AddPattern(GtkFileFilter* filter, const std::string& pattern)
{
    gtk_file_filter_add_pattern(filter, pattern.c_str());
    // The upper-case copy changes ASCII letters alone, so UTF-8 bytes stay intact. "*.jpg" gains
    // "*.JPG", while "*.*" is its own upper case and is added once.
    gchar* upper = g_ascii_strup(pattern.c_str(), -1);
    if (pattern != upper)
        gtk_file_filter_add_pattern(filter, upper);
    g_free(upper);
}

void AddFilters(GtkFileChooser* chooser, const SaveDialogRequest& request)
{
    if (!request.filter_pattern.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, (request.filter_name.empty() ? request.filter_pattern : request.filter_name).c_str());
        AddPattern(filter, request.filter_pattern);
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (request.open) {
        GtkFileFilter* all = gtk_file_filter_new();
        gtk_file_filter_set_name(all, "All files (*.*)");
        gtk_file_filter_add_pattern(all, "*");
        gtk_file_chooser_add_filter(chooser, all);
    }
}

// Keeps the dialog above its owner, a window that may belong to another
// thread's connection (the render window).
void SetOwner(GtkWidget* dialog, uint64_t owner)
{
    if (!owner)
        return;
    GdkDisplay* display = gtk_widget_get_display(dialog);
    if (!GDK_IS_X11_DISPLAY(display))
        return;
    // Until it is realized the dialog has no GdkWindow to make transient.
    gtk_widget_realize(dialog);
    // The owner's window can vanish meanwhile; the trap keeps the resulting X error from ending
    // the program.
    gdk_x11_display_error_trap_push(display);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(owner));
    if (foreign) {
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
        g_object_unref(foreign);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool Exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The open windows the quit closes: the chooser and the question over it.
struct OpenDialog {
    GtkWidget* chooser = nullptr;
    GtkWidget* question = nullptr;
};

// GTK asks before replacing the name as typed; a name that only gets its
// extension afterwards is asked about here.
bool ConfirmReplace(OpenDialog& open, const std::string& path)
{
    gchar* base = g_path_get_basename(path.c_str());
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(open.chooser), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_YES_NO, "%s already exists.\nDo you want to replace it?",
                                            base);
    g_free(base);
    gtk_window_set_title(GTK_WINDOW(box), "Confirm Save As");
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
    // CancelOnQuit answers the question through this pointer, so it is cleared before the box is
    // destroyed.
    open.question = box;
    const int answer = gtk_dialog_run(GTK_DIALOG(box));
    open.question = nullptr;
    gtk_widget_destroy(box);
    return answer == GTK_RESPONSE_YES;
}

// Answers the question with No before cancelling the chooser. While the question is up the
// chooser's own run has already returned, so that cancel is lost: ShowFileDialog runs the chooser
// again and the next tick, about 100 ms later, cancels it. The timer therefore has to go on.
gboolean CancelOnQuit(gpointer data)
{
    const OpenDialog* open = static_cast<const OpenDialog*>(data);
    if (IsSaveDialogQuitting()) {
        if (open->question)
            gtk_dialog_response(GTK_DIALOG(open->question), GTK_RESPONSE_NO);
        gtk_dialog_response(GTK_DIALOG(open->chooser), GTK_RESPONSE_CANCEL);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

std::optional<std::string> ShowFileDialog(const SaveDialogRequest& request)
{
    if (IsSaveDialogQuitting())
        return std::nullopt;
    const bool save = !request.open;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, "");
    }
    if (!request.initial_folder.empty() && g_file_test(request.initial_folder.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, request.initial_folder.c_str());
    AddFilters(chooser, request);
    SetOwner(dialog, request.owner);

    // The quit may come from any thread while the dialog runs.
    OpenDialog open{dialog, nullptr};
    // The timer holds a pointer to the local `open`, so it must be removed before this function
    // returns.
    const guint poll = g_timeout_add(kQuitPollMs, CancelOnQuit, &open);
    std::optional<std::string> chosen;
    while (!chosen && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT && !IsSaveDialogQuitting()) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        if (!name)
            continue;
        std::string path = name;
        g_free(name);
        // The extended name serves the question alone; the path goes back as it was chosen.
        const std::string full = save ? WithDefaultExtension(path, request.default_extension) : path;
        if (full != path && Exists(full) && !ConfirmReplace(open, full))
            continue;
        chosen = std::move(path);
    }
    // Stopped before the chooser is destroyed, as CancelOnQuit would otherwise respond to a dead
    // widget.
    g_source_remove(poll);
    gtk_widget_destroy(dialog);
    return chosen;
}

SaveDialogHandler UseFileDialog(UiJobPoster post)
{
    return SetSaveDialogHandler(RelaySaveDialog(std::move(post), ShowFileDialog));
}

} // namespace zeph::platform::ui
