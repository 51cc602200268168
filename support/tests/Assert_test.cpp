/*
 * Checks the assertion and message boxes without a user: a handler, a set default answer or a
 * MessageBoxCapture supplies the reply. The handler, the answer and the module name outlive a
 * single test, so a test that changes one of them puts it back at its end. The first two tests
 * also depend on the module name registered at the top, which appears in the captions they expect.
 */
#include "support/Assert.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zephTypes;
namespace platform = zeph::platform;

ZEPH_ASSERT_MODULE("zephSupportTests");

namespace {

TEST(DAssert, ShowsTheModuleBoxOnItsOwnThreadAndReturnsOnCancel)
{
    std::thread::id shownOn;
    std::string title, text;
    uint32_t style = 0;
    // The handler writes to these locals from another thread. They are read only after DAssert has
    // returned, and the old handler is back in place before they go out of scope.
    auto old = platform::SetMessageBoxHandler([&](const char* t, const char* x, uint32_t s) {
        shownOn = std::this_thread::get_id();
        title = t, text = x, style = s;
        return platform::kIdCancel;
    });
    // No debugger is attached, so Cancel only closes the box.
    DAssert("ServicePtr<>::Acquire()");
    platform::SetMessageBoxHandler(std::move(old));

    EXPECT_EQ(title, "zeph Assertion in zephSupportTests");
    EXPECT_EQ(text, "ServicePtr<>::Acquire()");
    EXPECT_EQ(style, 0x2011u);
    EXPECT_NE(shownOn, std::this_thread::get_id());
}

TEST(DMessageBox, TheSetDefaultAnswerClosesTheBoxAndTheTextGoesToStderr)
{
    int32_t previous = platform::SetMessageBoxAnswer(platform::kIdCancel);
    testing::internal::CaptureStderr();
    DMessageBox box("ERRONEOUS FUNCTION ISPATHLIKE USED");
    EXPECT_EQ(box.Result(), platform::kIdCancel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zeph Assertion in zephSupportTests: ERRONEOUS FUNCTION ISPATHLIKE USED\n");
    // Once Result has given the answer, the box must no longer count as running.
    EXPECT_FALSE(box.IsRunning());

    platform::SetMessageBoxAnswer(0); // the default button: OK
    testing::internal::CaptureStderr();
    DMessageBox second("again");
    EXPECT_EQ(second.Result(), platform::kIdOk);
    testing::internal::GetCapturedStderr();
    platform::SetMessageBoxAnswer(previous);
}

TEST(DMessageBox, OwnCaptionAndStyle)
{
    platform::MessageBoxCapture capture;
    DMessageBox box("Your graphics card lacks a feature", "Capability test", 0x2000);
    EXPECT_EQ(box.Result(), platform::kIdOk);
    auto shown = capture.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Capability test");
    EXPECT_EQ(shown[0].text, "Your graphics card lacks a feature");
    EXPECT_EQ(shown[0].style, 0x2000u);
}

TEST(DAssert, ModuleNameMayShowTheText)
{
    DSetAssertModule("HxDemo: %s");
    // Only the %s of the module name is replaced; the one inside the text must come through
    // unchanged.
    EXPECT_EQ(DAssertCaption("50%s done"), "zeph Assertion in HxDemo: 50%s done");
    DSetAssertModule("zephUtils");
    // A module name without %s leaves the text out of the caption.
    EXPECT_EQ(DAssertCaption("x"), "zeph Assertion in zephUtils");
    DSetAssertModule("zephSupportTests");
}

} // namespace
