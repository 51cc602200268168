/*
 * Checks the input queues of the program's own windows: an id must be registered before anything
 * can be posted to it, the posts come out in order in one take, and that take empties the queue.
 */
#include <gtest/gtest.h>

#include "platform/WindowInput.h"

using zeph::platform::WindowInput;

// Only registered windows take input; each keeps its own queue in order.
TEST(WindowInput, PostedOnlyToOwnWindowsInOrder)
{
    zeph::platform::RegisterInputWindow(0x400001);
    EXPECT_TRUE(zeph::platform::IsOwnWindow(0x400001));
    EXPECT_FALSE(zeph::platform::IsOwnWindow(0));
    EXPECT_FALSE(zeph::platform::IsOwnWindow(0x400002));
    EXPECT_FALSE(zeph::platform::PostWindowInput(0x400002, {WindowInput::KeyDown, 16, 0, 0}));
    EXPECT_TRUE(zeph::platform::PostWindowInput(0x400001, {WindowInput::KeyDown, 16, 0, 0}));
    EXPECT_TRUE(zeph::platform::PostWindowInput(0x400001, {WindowInput::MouseMove, 0, 5, 6}));
    const auto taken = zeph::platform::TakeWindowInput(0x400001);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].key, 16);
    EXPECT_EQ(taken[1].kind, WindowInput::MouseMove);
    EXPECT_TRUE(zeph::platform::TakeWindowInput(0x400001).empty());
    // Undoing the registration also keeps the id from staying known to tests that run later in the
    // process.
    zeph::platform::UnregisterInputWindow(0x400001);
    EXPECT_FALSE(zeph::platform::IsOwnWindow(0x400001));
}
