// HxCore as the plug-in manager loads it from HxCore.plug: its library
// object, versions, class list and exports; the version it provides as other
// plug-ins require it; and zephUtils, which it links, loaded by name
// afterwards: one copy in the process, its classes registered once.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephVersions.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/PlugInChecks.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// The files mapped into this process whose path ends with the name.
std::set<std::string> Mapped(const std::string& name)
{
    // A library is usually mapped in several segments, each with its own line in maps. The set
    // folds equal paths into one, so its size counts files and not segments.
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The path begins at the first slash, as the address, rights, offset, device and inode
        // before it contain none. Lines without a slash, such as anonymous memory or [stack], name
        // no file and are passed over.
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        // The length is compared first because the subtraction is unsigned and would wrap for a
        // path shorter than the name. Callers pass a leading slash to match a whole file name:
        // "/zephUtils.plug" fits "/opt/zephUtils.plug" but not "/opt/myzephUtils.plug".
        if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
            files.insert(path);
    }
    return files;
}

// Goes through the whole list and counts instead of stopping at the first match, so that a class
// listed twice shows up as 2. Empty places in the list are skipped.
int32_t Registered(const char* class_name)
{
    int32_t n = 0;
    for (int32_t i = 0; i < zeph_GetClassDescCount(); ++i)
        if (ClassDesc* cd = zeph_GetClassDescNo(i); cd && std::string(cd->GetNameText()) == class_name)
            ++n;
    return n;
}

XoPlugInLib* HxCoreLib()
{
    // Loaded by the first call and kept for the rest of the process, a null result included. Each
    // test calls this itself, so a test run alone still has the framework loaded.
    static XoPlugInLib* lib = zeph_LoadPlugIn("HxCore");
    return lib;
}

// A plug-in built on the framework: it requires the framework's version.
ZEPH_CLASS_DESC(BuiltOnHxCore)

class BuiltOnHxCore final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(BuiltOnHxCore, 0)

    explicit BuiltOnHxCore(int32_t required = 0) : required_(required) {}
    zephTypes::String GetName() const override { return "BuiltOnHxCore"; }
    // Enters the required number under the framework's version name. This number is the only thing
    // that differs between the two libraries of the version test, so it decides what
    // RegisterClasses answers.
    void AddClasses() override { AddVersion("ZEPH_HXCORE_VER", required_, nullptr); }

private:
    int32_t required_;
};

ZEPH_IMPLEMENT_CLASS_EX(BuiltOnHxCore, XoPlugInLib, "test plug-in", "test", false, &CR_Brix::instance, 1,
                        nullptr)

} // namespace

// First: loading the framework brings the utilities library's code, not its
// classes.
TEST(HxCorePlugIn, LoadingItBringsZephUtilsAlong)
{
    // Holds only while nothing in this process has loaded HxCore, so it must come before the first
    // call of HxCoreLib. GoogleTest runs the tests of a suite in the order they are written unless
    // told to shuffle them.
    EXPECT_TRUE(Mapped("/zephUtils.plug").empty());
    ASSERT_NE(HxCoreLib(), nullptr) << "HxCore.plug not found beside libzephCore.so";
    EXPECT_EQ(Mapped("/zephUtils.plug").size(), 1u) << "linked by HxCore.plug";
    // Mapping the code is not enough to list its classes; the last test sees this count become 1.
    EXPECT_EQ(Registered("XoPIDController"), 0) << "registered only when loaded or registered itself";
}

TEST(HxCorePlugIn, ItsObjectVersionsAndClasses)
{
    XoPlugInLib* lib = HxCoreLib();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->GetName(), zephTypes::String("HxCore"));
    ClassDesc* own = lib->GetCD();
    EXPECT_STREQ(own->GetNameText(), "HxCore");
    EXPECT_EQ(own->GetID(), 0u);
    EXPECT_EQ(std::string(own->GetDesc().c_str()), "HxCore plug-in");
    EXPECT_STREQ(own->GetProductName(), "HxCore");

    bool found = false;
    // The version list has no count; an entry with a null name ends it.
    for (int32_t i = 0; zeph_GetVersionInfoNo(i).name; ++i) {
        const VersionInfo_t& v = zeph_GetVersionInfoNo(i);
        if (std::string(v.name) == "ZEPH_HXCORE_VER") {
            // The loop goes on after a match, so a second entry of the same name would have to
            // pass the same checks.
            found = true;
            EXPECT_EQ(v.number, 238);
            EXPECT_STREQ(v.description, "HxCore");
        }
    }
    EXPECT_TRUE(found);

    // The classes built so far, each in its place of the list.
    const struct {
        const char* name;
        const char* base;
        const char* description;
        const char* category;
        const char* authors;
        bool abstract;
    } classes[] = {
        {"HxFrontEnd", "XoFrontEnd", "Skylume FrontEnd", "Skylume II", "waymark framework team", false},
        {"HxConsoleFrontEnd", "HxFrontEnd", "Skylume Console-Frontend", "HxCore", "waymark framework team", false},
        {"HxUser", "XoAggregated", "HxUser", "HxCore", "waymark framework team", false},
        {"HxScene", "XoInterface", "Skylume Scene", "Skylume", "waymark world team", false},
        {"HxPuppet", "HxUserOutputHandler", "Skylume Puppet", "Skylume", "waymark world team", true},
        {"HxPuppetViz", "HxUserInputHandler", "Skylume PuppetViz", "HxCore", "waymark world team", false},
        {"HxModelPuppet", "HxPuppet", "Skylume Model Puppet", "Skylume Windows", "waymark world team", false},
        {"HxUserInputHandler", "XoAggregated", "User Input Handler", "Skylume", "waymark framework team", false},
        {"HxTriggers", "XoAggregated", "Triggers", "Skylume", "waymark world team", false},
        {"HxColDet", "XoAggregated", "Collision detection", "Skylume", "waymark world team", false},
        {"HxApplication", "XoApplication", "Skylume application", "Skylume II", "waymark framework team", true},
        {"HxPrivacy", "HxUserInputHandler", "Skylume Privacy", "HxCore", "waymark session team", false},
        {"HxAuthority", "HxUserInputHandler", "Skylume Authority", "HxCore", "waymark session team", false},
        {"HxPickInfo", "HxUserInputHandler", "Skylume Pick Info", "Skylume", "waymark framework team", false},
        {"HxEntityManager", "XoEntityManager", "HX Entity Manager", "HxCore", "waymark world team", false},
        {"HxPrivacyList", "HxUserInputHandler", "Skylume Privacy List", "HxCore", "waymark session team", false},
        {"HxKeyMapper", "HxUserInputHandler", "Skylume KeyMapper", "HxCore", "waymark framework team", false},
        {"HxContextMenu", "HxUserInputHandler", "Skylume ContextMenu", "Skylume", "waymark framework team", false},
        {"HxImageSaver", "HxUserInputHandler", "Skylume ImageSaver", "HxCore", "waymark framework team", false},
        {"HxSelectHandler", "HxUserInputHandler", "Skylume Selection Handler", "Skylume", "waymark framework team",
         false},
        {"HxQualityControl", "HxUserInputHandler", "Skylume Quality/Rate Control", "Skylume",
         "waymark framework team", false},
        {"HxSoloViewer", "HxUserOutputHandler", "Skylume SoloViewer", "Skylume", "waymark framework team", false},
        {"HxAbstractMaterials", "HxUserInputHandler", "Skylume Abstract Materials", "Skylume",
         "waymark framework team", false},
        {"Hx2DInterFace", "Xo2DFace", "2D Interface Button", "HxCore", "waymark framework team", false},
    };
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectClassList(lib, classes, [](ClassDesc* cd, const auto& row) {
        EXPECT_EQ(cd->IsAbstract(), row.abstract);
        ASSERT_NE(cd->GetCopyright(), nullptr);
        EXPECT_EQ(std::string(cd->GetCopyright()->GetOwner().c_str()), row.authors);
    }));
    // HxApplication is in the class list, but being listed does not make an abstract class
    // creatable by name.
    EXPECT_EQ(zeph_CreateClassByName("HxApplication"), nullptr) << "abstract";
    // Made through their descriptors or directly, never by name.
    for (const char* unlisted : {"Hx2DPickZone", "Hx2DInterFaceHandler"})
        EXPECT_EQ(zeph_CreateClassByName(unlisted), nullptr) << unlisted;

}

TEST(HxCorePlugIn, PlugInsRequireItsVersion)
{
    ASSERT_NE(HxCoreLib(), nullptr);
    // One above the 238 that the framework provides, so registration is refused.
    BuiltOnHxCore newer(239);
    EXPECT_FALSE(newer.RegisterClasses()) << "built for a newer framework";
    // Equal to the provided version, which is enough.
    BuiltOnHxCore current(238);
    EXPECT_TRUE(current.RegisterClasses());
}

TEST(HxCorePlugIn, AnswersOnlyItsOwnCoreVersionAndExportsApp)
{
    ASSERT_NE(HxCoreLib(), nullptr);
    const zeph::testing::MappedPlugIn file("HxCore");
    // 558 and 560 are the neighbours of 559, the version with which the last test gets a library
    // object from an entry point.
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectEntryAnswersOnly(file, HxCoreLib(), {558, 560}));
    // Both are looked up by text, so renaming either export breaks this without any compile error.
    EXPECT_NE(file.Symbol("RegisterPlugInClasses_HxCore"), nullptr);
    EXPECT_NE(file.Symbol("App"), nullptr) << "the application pointer";
}

// Last: zephUtils loaded by name while HxCore holds it, and registered once
// more as a host that links it would.
TEST(HxCorePlugIn, ZephUtilsLoadedByNameIsTheLinkedCopy)
{
    ASSERT_NE(HxCoreLib(), nullptr);
    // Taken before the load by name, so that it stands for the copy HxCore brought in. The call of
    // HxCoreLib above has to come first, or nothing would be mapped yet.
    const zeph::testing::MappedPlugIn linked("zephUtils");
    ASSERT_TRUE(linked.IsMapped()) << "there before it is loaded by name";
    const zeph_DllMain2_t entry = linked.Entry();
    ASSERT_NE(entry, nullptr);

    XoPlugInLib* utils = zeph_LoadPlugIn("zephUtils");
    ASSERT_NE(utils, nullptr);
    // A second copy of the library would have its own static object and so another address. Equal
    // pointers show that the load by name reached the code already linked.
    EXPECT_EQ(utils, entry(559)) << "the same library object";
    EXPECT_EQ(Mapped("/zephUtils.plug").size(), 1u);
    // The load by name is what lists the classes; until then only the code was there.
    EXPECT_EQ(Registered("XoPIDController"), 1);
    EXPECT_EQ(Registered("XoNoiseTexture"), 1);

    // The looked-up symbol carries no function type, so the cast supplies it and must agree with
    // the exported function.
    auto register_linked = reinterpret_cast<RegisterPlugInClasses_t>(linked.Symbol("RegisterPlugInClasses_zephUtils"));
    ASSERT_NE(register_linked, nullptr);
    // Registering again succeeds and adds nothing: the count stays at 1.
    EXPECT_TRUE(register_linked());
    EXPECT_EQ(Registered("XoPIDController"), 1) << "one descriptor, listed once";
    ClassDesc* cd = zeph_FindClassDescByName("XoPIDController");
    ASSERT_NE(cd, nullptr);
    // The one descriptor belongs to the library object that the load by name returned.
    EXPECT_EQ(cd->GetPlugInLib(), utils);
}
