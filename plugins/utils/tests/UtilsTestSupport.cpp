/*
 * Sets up the core for a test program in a fixed order: the base environment first, then the
 * capture of debug lines, and last the plug-in's classes, whose registration must succeed.
 */
#include "plugins/utils/tests/UtilsTestSupport.h"

#include "core/testing/CoreTestEnvironment.h"

extern "C" bool RegisterPlugInClasses_zephUtils();

namespace utilstest {
namespace {

class Environment : public zeph::testing::CoreEnvironment {
public:
    Environment() : zeph::testing::CoreEnvironment(Log()) {}
    void SetUp() override
    {
        zeph::testing::CoreEnvironment::SetUp();
        zeph::testing::CaptureDebugLines();
        ASSERT_TRUE(RegisterPlugInClasses_zephUtils());
    }
};

} // namespace

bool AddEnvironment()
{
    ::testing::AddGlobalTestEnvironment(new Environment);
    return true;
}

} // namespace utilstest
