/*
 * Captures nest: text goes to the innermost one alone, and its end hands later text back to the
 * outer one.
 */
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

using zeph::platform::DebugCapture;
using zeph::platform::DebugOutput;

TEST(DebugOutput, CaptureCollectsTextAndRestoresPreviousSink)
{
    DebugCapture outer;
    {
        DebugCapture inner;
        DebugOutput("a");
        DebugOutput("b\n");
        EXPECT_EQ(inner.Text(), "ab\n");
    }
    DebugOutput("c");
    EXPECT_EQ(outer.Text(), "c");
}
