// The platform layer holds process state (the debugger-output sink, the
// message-box back end). It is part of the core library and of every program
// and plug-in that links the support library, so a plug-in carries a copy of
// its own. That copy must not be the one that runs: a plug-in's output and
// assertion boxes have to reach the handlers the host installed (a GTK
// dialog, a test's capture). The support library's own state, the assertion
// module name, stays the plug-in's.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/MessageBox.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephSupportPlugInTests");

TEST(SupportInPlugIns, ReportsThroughTheHostsHandlersUnderItsOwnModuleName)
{
    zeph::platform::DebugCapture debug;
    zeph::platform::MessageBoxCapture boxes(zeph::platform::kIdOk);
    void* probe = ::dlopen(ZEPH_SUPPORT_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(probe) << ::dlerror();
    auto report = reinterpret_cast<void (*)(const char*)>(::dlsym(probe, "SupportProbeReport"));
    ASSERT_TRUE(report);

    report("probe text\n");
    EXPECT_EQ(debug.Text(), "probe text\n");
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "zeph Assertion in SupportProbe");
    EXPECT_EQ(shown[0].text, "probe text\n");
    EXPECT_EQ(zephTypes::DAssertCaption("x"), "zeph Assertion in zephSupportPlugInTests");
    ::dlclose(probe);
}
