/*
 * Checks how a message box is answered when nobody can click it. The default back end prints the
 * title and text to stderr and returns the answer set beforehand or, when that is 0, the default
 * button of the style. The handler and the set answer stay in force between calls, so the tests
 * that change them put the old ones back; a MessageBoxCapture does so when its scope ends.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

using namespace zeph::platform;

namespace {

TEST(MessageBox, DefaultButtonFollowsTheStyle)
{
    const struct {
        uint32_t style;
        int32_t answer;
    } cases[] = {
        {kMbOk, kIdOk},
        {0x2011, kIdOk}, // task-modal error box with OK and Cancel
        {kMbOkCancel | kMbDefButton2, kIdCancel},
        {kMbYesNo, kIdYes},
        {kMbYesNo | kMbDefButton2, kIdNo},
        {kMbYesNoCancel | kMbDefButton3, kIdCancel},
        {kMbAbortRetryIgnore | kMbDefButton3, kIdIgnore},
        {kMbRetryCancel, kIdRetry},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultButton(c.style), c.answer) << std::hex << c.style;
}

TEST(MessageBox, DefaultBackEndPrintsAndGivesTheSetAnswerWithoutBlocking)
{
    int32_t previous = SetMessageBoxAnswer(kIdCancel);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox("Title", "Text line", kMbOkCancel), kIdCancel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Title: Text line\n");

    SetMessageBoxAnswer(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox("T", nullptr, kMbYesNo | kMbDefButton2), kIdNo);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "T: \n");
    SetMessageBoxAnswer(previous);
}

TEST(MessageBox, HandlerReplacesTheBackEndAndCaptureRecords)
{
    int calls = 0;
    // The handler holds a reference to calls, so it must be taken out again before this test
    // returns.
    MessageBoxHandler old = SetMessageBoxHandler([&](const char*, const char*, uint32_t) {
        ++calls;
        return kIdRetry;
    });
    {
        MessageBoxCapture capture(kIdCancel);
        EXPECT_EQ(MessageBox("caption", "text", 0x2011), kIdCancel);
        auto shown = capture.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "caption");
        EXPECT_EQ(shown[0].text, "text");
        EXPECT_EQ(shown[0].style, 0x2011u);
        EXPECT_EQ(shown[0].answer, kIdCancel);
    }
    // Still 0, because the capture took the box in place of the handler.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(MessageBox("a", "b", kMbRetryCancel), kIdRetry); // restored
    EXPECT_EQ(calls, 1);
    SetMessageBoxHandler(std::move(old));
}

} // namespace
