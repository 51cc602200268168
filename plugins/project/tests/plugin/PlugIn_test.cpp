// HxProject as the plug-in manager loads it from HxProject.plug, after the
// framework it is built on: its library object, its classes in their order
// with their descriptions, build number and date, and its answer to other
// core versions.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/PlugInChecks.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

XoPlugInLib* Load()
{
    static XoPlugInLib* lib = [] {
        // The framework first: the plug-in requires its version.
        if (!zeph_LoadPlugIn("HxCore"))
            return static_cast<XoPlugInLib*>(nullptr);
        return zeph_LoadPlugIn("HxProject");
    }();
    return lib;
}

} // namespace

TEST(ProjectPlugIn, ItsObjectAndClassesInOrder)
{
    XoPlugInLib* lib = Load();
    ASSERT_NE(lib, nullptr) << "HxProject.plug not found beside libzephCore.so";
    EXPECT_EQ(lib->GetName(), zephTypes::String("HxProject"));
    ClassDesc* own = lib->GetCD();
    EXPECT_STREQ(own->GetNameText(), "HxProject");
    EXPECT_EQ(own->GetID(), 0u);
    EXPECT_EQ(std::string(own->GetDesc().c_str()), "HxProject plug-in");
    EXPECT_EQ(own->GetInheritedCD(), &XoPlugInLib::_CD);

    // The classes, each in its place of the list.
    const zeph::testing::ListedClass classes[] = {
        {"HxProjectPuppet", "HxModelPuppet", "Skylume Project Puppet", "Skylume Windows"},
        {"HxProjectScene", "HxScene", "Skylume Project Scene", "Skylume Windows"},
        {"HxProjectApplication", "HxApplication", "Skylume application", "Skylume II"},
        {"HxPuppetSelection2", "HxUserOutputHandler", "Skylume Project Puppet Selection2", "Skylume Windows"},
        {"HxPuppetSelection", "HxUserOutputHandler", "Skylume Project Puppet Selection", "Skylume Windows"},
    };
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectClassList(lib, classes, [](ClassDesc* cd, const auto&) {
        EXPECT_EQ(cd->GetBuild(), 2600);
        EXPECT_STREQ(cd->GetBuildDate(), "Tue May 24 14:38:17 2011");
        EXPECT_FALSE(cd->IsAbstract());
    }));
    // What a host asks for by name.
    ClassDesc* application = zeph_FindClassDescByName("HxProject.HxProjectApplication");
    ASSERT_NE(application, nullptr);
    EXPECT_STREQ(application->GetNameText(), "HxProjectApplication");
}

TEST(ProjectPlugIn, AnswersOnlyItsOwnCoreVersion)
{
    ASSERT_NE(Load(), nullptr);
    const zeph::testing::MappedPlugIn file("HxProject");
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectEntryAnswersOnly(file, Load(), {0, 558, 560, -559, 1559}));
    EXPECT_NE(file.Symbol("RegisterPlugInClasses_HxProject"), nullptr);
}
