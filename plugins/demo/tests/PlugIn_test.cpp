// HxDemo.plug as the plug-in manager loads it: its library object
// "HxDemoP", the versions it requires (the framework's among them), no class
// yet, and its two exports found by name.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephVersions.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/PlugInChecks.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

int32_t RegisteredVersion(const std::string& name)
{
    for (int32_t i = 0; zeph_GetVersionInfoNo(i).name; ++i)
        if (name == zeph_GetVersionInfoNo(i).name)
            return zeph_GetVersionInfoNo(i).number;
    return 0;
}

TEST(HxDemoPlugIn, LibraryObjectVersionsAndExports)
{
    XoPlugInLib* library = zeph_LoadPlugIn("HxDemo");
    ASSERT_NE(library, nullptr) << "HxDemo.plug not found beside libzephCore.so";
    EXPECT_STREQ(library->GetName().c_str(), "HxDemoP");
    ClassDesc* cd = library->GetCD();
    EXPECT_STREQ(cd->GetNameText(), "HxDemoP");
    EXPECT_EQ(cd->GetID(), 0u);
    EXPECT_EQ(cd->GetBuild(), 0);
    EXPECT_STREQ(cd->GetDesc().c_str(), "HxDemoP plug-in");
    EXPECT_STREQ(cd->GetProductName(), "HxDemoP");
    EXPECT_TRUE(cd->IsKindOf(&XoPlugInLib::_CD));
    EXPECT_EQ(library->GetClassCount(), 1) << "the demo camera";
    // Required at registration: unknown ones are registered by the check.
    EXPECT_EQ(RegisteredVersion("ZEPH_CORE_VER"), 559);
    EXPECT_EQ(RegisteredVersion("ZEPH_TYPES_VER"), 327);
    EXPECT_EQ(RegisteredVersion("ZEPH_HXCORE_VER"), 238);

    {
        const zeph::testing::MappedPlugIn file("HxDemo", RTLD_NOW);
        ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectEntryAnswersOnly(file, library, {558}));
        auto registration = reinterpret_cast<RegisterPlugInClasses_t>(file.Symbol("RegisterPlugInClasses_HxDemoP"));
        ASSERT_NE(registration, nullptr);
        EXPECT_TRUE(registration());
    }
    EXPECT_EQ(zeph_LoadPlugIn("HxDemo"), library) << "loaded once";
}

} // namespace
