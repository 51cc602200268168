// HxProject as the plug-in manager loads it from HxProject.plug, after the
// framework it is built on: its library object, its classes in their order
// with their descriptions, build number and date, and its answer to other
// core versions.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/testing/CoreTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

const std::string kFile = std::string(ZEPH_OUTPUT_DIR) + "/HxProject.plug";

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

    // The classes built so far, each in its place of the list (the avatar
    // selection screens come after them).
    struct Expected {
        const char* name;
        const char* base;
        const char* description;
        const char* category;
    };
    std::vector<Expected> classes;
    if (HXPROJECT_WITH_PUPPET)
        classes.push_back({"HxProjectPuppet", "HxModelPuppet", "Skylume Project Puppet", "Skylume Windows"});
    classes.push_back({"HxProjectScene", "HxScene", "Skylume Project Scene", "Skylume Windows"});
    classes.push_back({"HxProjectApplication", "HxApplication", "Skylume application", "Skylume II"});
    ASSERT_EQ(lib->GetClassCount(), static_cast<int32_t>(classes.size()));
    for (int32_t i = 0; i < lib->GetClassCount(); ++i) {
        const Expected& expected = classes[static_cast<size_t>(i)];
        ClassDesc* cd = lib->GetClassNo(i);
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(cd->GetNameText(), expected.name);
        EXPECT_STREQ(cd->GetInheritedCD()->GetNameText(), expected.base);
        EXPECT_EQ(std::string(cd->GetDesc().c_str()), expected.description);
        EXPECT_STREQ(cd->GetProductName(), expected.category);
        EXPECT_EQ(cd->GetID(), zeph::ClassId(expected.name));
        EXPECT_EQ(cd->GetBuild(), 2600);
        EXPECT_STREQ(cd->GetBuildDate(), "Tue May 24 14:38:17 2011");
        EXPECT_FALSE(cd->IsAbstract());
        EXPECT_EQ(cd->GetPlugInLib(), lib);
        EXPECT_EQ(zeph_FindClassDesc(cd->GetID()), cd) << "registered";
    }
    // What a host asks for by name.
    ClassDesc* application = zeph_FindClassDescByName("HxProject.HxProjectApplication");
    ASSERT_NE(application, nullptr);
    EXPECT_STREQ(application->GetNameText(), "HxProjectApplication");
}

TEST(ProjectPlugIn, AnswersOnlyItsOwnCoreVersion)
{
    ASSERT_NE(Load(), nullptr);
    void* handle = dlopen(kFile.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto entry = reinterpret_cast<zeph_DllMain2_t>(dlsym(handle, "zeph_DllMain2"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(559), Load()) << "its own entry, not that of a library it links";
    for (int32_t other : {0, 558, 560, -559, 1559})
        EXPECT_EQ(entry(other), nullptr) << other;
    EXPECT_NE(dlsym(handle, "RegisterPlugInClasses_HxProject"), nullptr);
    dlclose(handle);
}
