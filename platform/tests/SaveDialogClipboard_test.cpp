#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Clipboard.h"
#include "platform/SaveDialog.h"

using namespace zeph::platform;

namespace {

SaveDialogRequest Jpeg()
{
    SaveDialogRequest request;
    request.title = "Save Snapshot As....";
    request.filter_name = "JPG (*.jpg)";
    request.filter_pattern = "*.jpg";
    request.default_extension = "jpg";
    request.initial_folder = "/home/someone";
    return request;
}

TEST(SaveDialog, HeadlessItIsCancelledAtOnceWithALine)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveFileDialog(Jpeg()), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Save Snapshot As....: no save dialog here; cancelled\n");
}

TEST(SaveDialog, ScriptedAnswersInTurnThenCancelWithTheDefaultExtension)
{
    {
        SaveDialogScript script({"/tmp/a.jpg", std::nullopt, "/tmp/b"});
        script.Answer("/tmp/c.d/e");
        const struct {
            std::optional<std::string> chosen;
        } cases[] = {
            {"/tmp/a.jpg"}, {std::nullopt}, {"/tmp/b.jpg"}, {"/tmp/c.d/e.jpg"}, {std::nullopt},
        };
        for (const auto& c : cases)
            EXPECT_EQ(SaveFileDialog(Jpeg()), c.chosen);
        const auto requests = script.Requests();
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(requests[0].title, "Save Snapshot As....");
        EXPECT_EQ(requests[0].filter_pattern, "*.jpg");
        EXPECT_EQ(requests[0].initial_folder, "/home/someone");
    }
    // The script's end restores the default.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveFileDialog(Jpeg()), std::nullopt);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

TEST(Clipboard, HeadlessItCannotBeOpenedAndCaptureTakesTheTexts)
{
    EXPECT_FALSE(SetClipboardText("hxmsg:GOTO"));
    {
        ClipboardCapture clipboard;
        EXPECT_TRUE(SetClipboardText("one"));
        EXPECT_TRUE(SetClipboardText(nullptr));
        EXPECT_EQ(clipboard.Texts(), (std::vector<std::string>{"one", ""}));
        ClipboardCapture refusing(false);
        EXPECT_FALSE(SetClipboardText("two"));
        EXPECT_EQ(refusing.Texts(), std::vector<std::string>{"two"});
    }
    EXPECT_FALSE(SetClipboardText("three"));
}

} // namespace

// A dialog asked for on another thread runs as a job of the UI thread's
// queue while the asking thread waits; the quit ends the wait as Cancel.
TEST(SaveDialog, RelayedToTheUiThreadAndEndedByTheQuit)
{
    using zeph::platform::SaveDialogRequest;
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> queue;
    const auto post = [&](std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
        }
        posted.notify_all();
        return true;
    };
    // Made on this thread, the UI thread.
    const zeph::platform::SaveDialogHandler previous = zeph::platform::SetSaveDialogHandler(
        zeph::platform::RelaySaveDialog(post, [](const SaveDialogRequest&) { return std::optional<std::string>("a"); }));
    const auto take = [&] {
        std::unique_lock lock(mutex);
        posted.wait(lock, [&] { return !queue.empty(); });
        std::function<void()> job = std::move(queue.front());
        queue.pop_front();
        return job;
    };
    SaveDialogRequest request;
    request.default_extension = "jpg";

    // Answered: the job runs on this thread, the other gets the name.
    std::optional<std::string> answer;
    std::thread asking([&] { answer = zeph::platform::SaveFileDialog(request); });
    take()();
    asking.join();
    EXPECT_EQ(answer, std::optional<std::string>("a.jpg"));

    // The UI thread starts quitting before it runs the job: the wait ends.
    std::thread waiting([&] { answer = zeph::platform::SaveFileDialog(request); });
    std::function<void()> late = take();
    zeph::platform::CancelSaveDialogsForQuit();
    waiting.join();
    EXPECT_EQ(answer, std::nullopt);
    late(); // runs after the asker left: nothing to answer, nothing shown
    EXPECT_EQ(zeph::platform::SaveFileDialog(request), std::nullopt) << "quitting: cancelled at once";

    zeph::platform::ResetSaveDialogQuit();
    zeph::platform::SetSaveDialogHandler(previous);
}
