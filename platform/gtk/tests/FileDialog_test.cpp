// The GTK file dialog under Xvfb, asked for on another thread through the
// relay while this thread runs the UI loop, answered with xdotool as a user
// would: a typed path and Return, Escape, and the program's quit.
#include "platform/gtk/FileDialog.h"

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
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zeph::platform::ui {
namespace {

namespace fs = std::filesystem;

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
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (const unsigned long id = Visible(title))
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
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
        std::atomic<bool> answered{false};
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
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!answered && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!answered) {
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

// The user types into the dialog with the given title.
std::function<void()> Typing(const std::string& title, const std::string& text, const std::string& key = "Return")
{
    return [=] {
        const unsigned long id = FindDialog(title);
        ASSERT_NE(id, 0u) << "no dialog \"" << title << "\"";
        const std::string window = std::to_string(id);
        // The chooser takes its keys once it is focused and mapped.
        Shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!text.empty()) {
            // The open form's location field first: a typed "/" opens it
            // too, but the keys that follow at once may land before it is
            // there. The save form's name field has the focus already.
            if (title == "Select image file") {
                Shell("xdotool key ctrl+l 2>/dev/null");
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            Shell("xdotool type --delay 20 '" + text + "' 2>/dev/null");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Shell("xdotool key " + key + " 2>/dev/null");
        // On a loaded machine the first keys can reach the chooser before it
        // takes them: a path whose dialog is still there alone, a while
        // later, is typed once more over what arrived (Ctrl+A selects it).
        if (text.empty() || key != "Return")
            return;
        for (int i = 0; i < 150 && Visible(title) && !Visible("Confirm Save As"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!Visible(title) || Visible("Confirm Save As"))
            return;
        Shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
        if (title == "Select image file")
            Shell("xdotool key ctrl+l 2>/dev/null");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Shell("xdotool key ctrl+a 2>/dev/null");
        Shell("xdotool type --delay 20 '" + text + "' 2>/dev/null");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Shell("xdotool key Return 2>/dev/null");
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
        for (int attempt = 0; attempt < 600 && !looked; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Visible("Select image file") && std::chrono::steady_clock::now() < limit)
        Step();
    EXPECT_EQ(Visible("Select image file"), 0u);
}

} // namespace
} // namespace zeph::platform::ui
