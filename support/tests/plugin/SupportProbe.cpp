// A stand-in plug-in for the test beside it: like every plug-in it links the
// support library and the core, names its own assertion module, and reports
// through the platform layer.
#include "platform/DebugOutput.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("SupportProbe");

extern "C" __attribute__((visibility("default"))) void SupportProbeReport(const char* text)
{
    zeph::platform::DebugOutput(text);
    zephTypes::DAssert(text);
}
