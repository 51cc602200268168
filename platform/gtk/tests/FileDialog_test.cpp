// The GTK file dialog under Xvfb, asked for on another thread through the
// relay while this thread runs the UI loop, answered with xdotool as a user
// would: a typed path and Return, Escape, and the program's quit.
#include "platform/gtk/FileDialog.h"

#include "core/testing/WaitUntil.h"
#include "platform/gtk/GtkUi.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zeph::platform::ui {
namespace {

namespace fs = std::filesystem;
using zeph::testing::WaitUntil;

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The visible window with the title, 0 when there is none.
unsigned long Visible(const std::string& title)
{
    return std::strtoul(
        Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1").c_str(), nullptr, 10);
}

// The dialog's X window, found by its title; 0 after the time-out.
unsigned long FindDialog(const std::string& title)
{
    unsigned long id = 0;
    WaitUntil([&] { return (id = Visible(title)) != 0; });
    return id;
}

// One round of the UI loop, resting when it has nothing to do.
void Step()
{
    if (!g_main_context_iteration(nullptr, FALSE))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Jobs of other threads run in this thread's GLib loop.
bool PostToUi(std::function<void()> job)
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
}

// Set once the dialog the test asked for has answered: the UI loop stops
// then, and with it the dialog's own clean-up on the screen.
std::atomic<bool> g_answered{false};

class FileDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("NO_AT_BRIDGE", "1", 1);
        // The chooser keeps its settings in memory, not in the user's dconf.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(Init()) << "no display";
    }

    void SetUp() override
    {
        ResetSaveDialogQuit();
        previous_ = UseFileDialog(PostToUi);
        std::string pattern = (fs::temp_directory_path() / "file dialog-XXXXXX").string();
        ASSERT_TRUE(g_mkdtemp(pattern.data()));
        folder_ = pattern;
    }

    void TearDown() override
    {
        SetSaveDialogHandler(previous_);
        ResetSaveDialogQuit();
        fs::remove_all(folder_);
    }

    // Asks on another thread (the 3D thread's part) while `user` acts on the
    // screen; this thread runs the UI loop meanwhile. The dialog's answer.
    std::optional<std::string> Ask(const SaveDialogRequest& request, const std::function<void()>& user)
    {
        std::atomic<bool>& answered = g_answered;
        answered = false;
        std::optional<std::string> answer;
        std::thread asking([&] {
            answer = request.open ? OpenFileDialog(request) : SaveFileDialog(request);
            answered = true;
        });
        // The dialog runs a loop of its own inside this thread's loop, so
        // the time limit is kept by the acting thread: a dialog left open
        // would keep the asker waiting, and the quit ends it.
        std::thread acting([&] {
            user();
            if (!WaitUntil([&] { return answered.load(); })) {
                ADD_FAILURE() << "the dialog was still open a minute after the user acted";
                CancelSaveDialogsForQuit();
            }
        });
        while (!answered)
            Step();
        acting.join();
        asking.join();
        return answer;
    }

    SaveDialogHandler previous_;
    fs::path folder_;
};

SaveDialogRequest SaveRequest(const fs::path& folder)
{
    SaveDialogRequest request;
    request.title = "Save as";
    request.filter_name = "JPG (*.jpg)";
    request.filter_pattern = "*.jpg";
    request.default_extension = "jpg";
    request.initial_folder = folder.string();
    return request;
}

SaveDialogRequest OpenRequest(const fs::path& folder)
{
    SaveDialogRequest request;
    request.title = "Select image file";
    request.filter_name = "image file (*.jpg)";
    request.filter_pattern = "*.jpg";
    request.default_extension = "jpg";
    request.initial_folder = folder.string();
    request.open = true;
    return request;
}

// Runs `job` on the UI thread and waits for it (the test's thread keeps
// the UI loop going meanwhile); false when it did not run within a minute.
bool OnUi(const std::function<void()>& job)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    PostToUi([job, done] {
        job();
        *done = true;
    });
    return WaitUntil([&] { return done->load(); });
}

// What the dialog with the title shows the user typing: whether it has the
// keyboard, and the text of its focused field when that is an entry.
struct DialogState {
    bool found = false;
    bool active = false;
    bool entry = false;
    std::string text;
    // A completion list shown over the field.
    bool popup = false;
};

std::ostream& operator<<(std::ostream& out, const DialogState& state)
{
    return out << (state.found ? "" : "not there, ") << (state.active ? "active" : "not active") << ", "
               << (state.entry ? "entry \"" + state.text + "\"" : "no entry focused")
               << (state.popup ? ", a completion list open" : "");
}

DialogState StateOf(const std::string& title)
{
    DialogState state;
    if (g_answered)
        return state;
    OnUi([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            GtkWindow* window = GTK_WINDOW(w->data);
            if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(window)))
                state.popup = true;
            const char* name = gtk_window_get_title(window);
            if (!name || title != name || !gtk_widget_get_mapped(GTK_WIDGET(window)))
                continue;
            state.found = true;
            state.active = gtk_window_is_active(window);
            GtkWidget* focus = gtk_window_get_focus(window);
            state.entry = focus && GTK_IS_ENTRY(focus);
            if (state.entry)
                state.text = gtk_entry_get_text(GTK_ENTRY(focus));
        }
        g_list_free(windows);
    });
    return state;
}

// The user types into the dialog with the given title, each step once the
// dialog shows it is ready for it: the keyboard, then the field, then the
// whole text in the field before the final key.
std::function<void()> Typing(const std::string& title, const std::string& text, const std::string& key = "Return")
{
    return [=] {
        const unsigned long id = FindDialog(title);
        ASSERT_NE(id, 0u) << "no dialog \"" << title << "\"";
        const std::string window = std::to_string(id);
        DialogState state;
        ASSERT_TRUE(WaitUntil([&] {
            Shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
            return (state = StateOf(title)).active;
        })) << title << ": " << state;
        if (text.empty()) {
            Shell("xdotool key " + key + " 2>/dev/null");
            return;
        }
        // A fresh chooser can let the first Return after a typed path go
        // by; the path typed over itself and Return again is what a user
        // does then. Each round waits for the chooser's answer: it closes,
        // or asks about replacing a file.
        const auto answered = [&] { return g_answered || !Visible(title) || Visible("Confirm Save As"); };
        ASSERT_TRUE(WaitUntil(
            [&] {
                // The open form's location field first; the save form's
                // name field has the focus already.
                if (title == "Select image file")
                    Shell("xdotool key ctrl+l 2>/dev/null");
                if (!WaitUntil([&] { return (state = StateOf(title)).entry || answered(); }) || answered())
                    return true;
                Shell("xdotool key ctrl+a type --delay 20 '" + text + "' 2>/dev/null");
                // The field may complete the name on its own: what was
                // typed comes first.
                // A key lost on a busy machine: the whole text is typed again.
                if (!WaitUntil([&] { return (state = StateOf(title)).text.rfind(text, 0) == 0 || answered(); },
                               std::chrono::seconds(10)))
                    return false;
                if (answered())
                    return true;
                Shell("xdotool key " + key + " 2>/dev/null");
                return WaitUntil(answered, std::chrono::seconds(10));
            },
            std::chrono::seconds(180)))
            << title << ": " << state;
        EXPECT_TRUE(answered()) << title << " did not take \"" << text << "\": " << state;
    };
}

TEST_F(FileDialogs, SaveFormTakesATypedPathAndAddsTheExtension)
{
    const fs::path typed = folder_ / "shot one";
    EXPECT_EQ(Ask(SaveRequest(folder_), Typing("Save as", typed.string())),
              std::optional<std::string>(typed.string() + ".jpg"));
}

// GTK asks about the name as typed; the name that gets its extension only
// afterwards is asked about too, No going back to the chooser.
TEST_F(FileDialogs, SaveFormAsksBeforeReplacingTheNameWithItsExtension)
{
    std::ofstream(folder_ / "shot.jpg") << "old";
    const std::string typed = (folder_ / "shot").string();
    EXPECT_EQ(Ask(SaveRequest(folder_),
                  [&] {
                      Typing("Save as", typed)();
                      Typing("Confirm Save As", "", "Return")(); // No, the default
                      Typing("Save as", "", "Escape")();
                  }),
              std::nullopt);
    EXPECT_EQ(Ask(SaveRequest(folder_),
                  [&] {
                      Typing("Save as", typed)();
                      Typing("Confirm Save As", "", "alt+y")();
                  }),
              std::optional<std::string>(typed + ".jpg"));
}

TEST_F(FileDialogs, EscapeCancels)
{
    EXPECT_EQ(Ask(SaveRequest(folder_), Typing("Save as", "", "Escape")), std::nullopt);
    EXPECT_EQ(Ask(OpenRequest(folder_), Typing("Select image file", "", "Escape")), std::nullopt);
}

TEST_F(FileDialogs, OpenFormPicksAnExistingPictureThroughItsFilter)
{
    const fs::path picture = folder_ / "photo.jpg";
    std::ofstream(picture) << "picture";
    std::ofstream(folder_ / "notes.txt") << "text";
    // What the open chooser's filters let through, read on the UI thread.
    std::vector<std::string> seen;
    std::atomic<bool> looked{false};
    const std::optional<std::string> answer = Ask(OpenRequest(folder_), [&] {
        ASSERT_NE(FindDialog("Select image file"), 0u);
        PostToUi([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) {
                if (!GTK_IS_FILE_CHOOSER(w->data))
                    continue;
                GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(w->data));
                for (GSList* f = filters; f; f = f->next) {
                    GtkFileFilter* filter = GTK_FILE_FILTER(f->data);
                    std::string line = gtk_file_filter_get_name(filter);
                    for (const char* name : {"photo.jpg", "PHOTO.JPG", "notes.txt"}) {
                        GtkFileFilterInfo info{};
                        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
                        info.display_name = name;
                        if (gtk_file_filter_filter(filter, &info))
                            line += std::string(" ") + name;
                    }
                    seen.push_back(line);
                }
                g_slist_free(filters);
            }
            g_list_free(windows);
            looked = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return looked.load(); })) << "the UI loop never ran the look at the filters";
        Typing("Select image file", picture.string())();
    });
    EXPECT_EQ(answer, std::optional<std::string>(picture.string()));
    EXPECT_EQ(seen, (std::vector<std::string>{"image file (*.jpg) photo.jpg PHOTO.JPG",
                                              "All files (*.*) photo.jpg PHOTO.JPG notes.txt"}));
}

TEST_F(FileDialogs, AQuitWhileItWaitsEndsTheWaitAsCancel)
{
    std::atomic<bool> shown{false};
    const std::optional<std::string> answer = Ask(OpenRequest(folder_), [&] {
        shown = FindDialog("Select image file") != 0;
        CancelSaveDialogsForQuit();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(answer, std::nullopt);
    // The dialog went with the quit.
    WaitUntil([] {
        Step();
        return Visible("Select image file") == 0;
    });
    EXPECT_EQ(Visible("Select image file"), 0u);
}

} // namespace
} // namespace zeph::platform::ui
