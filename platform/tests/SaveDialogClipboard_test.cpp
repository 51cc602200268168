#include <gtest/gtest.h>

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
