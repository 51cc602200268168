// zephUtils as the plug-in manager loads it from zephUtils.plug: its library
// object, version records, class list and exports, and its answer to other
// core versions.
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/ZephVersions.h"
#include "core/testing/CoreTestEnvironment.h"
#include "core/testing/PlugInChecks.h"

namespace {

// The initialiser runs before main, so the environment is in place before the first test body; the
// pointer itself is not read again, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const environment = zeph::testing::AddCoreEnvironment();

// The static local loads the plug-in on the first call and hands every later caller the same
// pointer. A failed load is remembered as null too and not retried, so each test asserts the
// result before using it.
XoPlugInLib* Load()
{
    static XoPlugInLib* lib = zeph_LoadPlugIn("zephUtils");
    return lib;
}

const VersionInfo_t* FindVersion(const char* name)
{
    // The loop has no upper bound: the list's end is the record whose name is null, and that check
    // must come before the name is turned into a string.
    for (int32_t i = 0;; ++i) {
        const VersionInfo_t& v = zeph_GetVersionInfoNo(i);
        if (!v.name)
            return nullptr;
        if (std::string(v.name) == name)
            return &v;
    }
}

} // namespace

TEST(UtilsPlugIn, ItsObjectVersionsAndClassesInOrder)
{
    XoPlugInLib* lib = Load();
    ASSERT_NE(lib, nullptr) << "zephUtils.plug not found beside libzephCore.so";
    EXPECT_EQ(lib->GetName(), zephTypes::String("zephUtils"));
    ClassDesc* own = lib->GetCD();
    EXPECT_STREQ(own->GetNameText(), "zephUtils");
    EXPECT_EQ(own->GetID(), 0u);
    EXPECT_EQ(std::string(own->GetDesc().c_str()), "zephUtils plug-in");
    EXPECT_STREQ(own->GetProductName(), "zephUtils");
    // Compares descriptor addresses, so the parent must be the very XoPlugInLib::_CD object this
    // program sees, not an equal copy.
    EXPECT_EQ(own->GetInheritedCD(), &XoPlugInLib::_CD);

    const VersionInfo_t* utils = FindVersion("ZEPH_UTILS_VER");
    ASSERT_NE(utils, nullptr);
    EXPECT_EQ(utils->number, 7);
    EXPECT_STREQ(utils->description, "zephUtils");
    ASSERT_NE(FindVersion("ZEPH_CORE_VER"), nullptr);
    EXPECT_EQ(FindVersion("ZEPH_CORE_VER")->number, 559);
    EXPECT_EQ(FindVersion("ZEPH_TYPES_VER")->number, 327);

    // The whole list, in its order.
    const zeph::testing::ListedClass classes[] = {
        {"Xo2DFace", "XoGeometry", "HUD Face", "zephUtils"},
        {"XoAbstractMaterial", "XoExtraData", "Abstract Material", "zephUtils"},
        {"XoObjectBlinker", "XoAggregated", "Object Blinker", "zephUtils"},
        {"XoMessageHud", "XoProcess", "Message HUD", "zephUtils"},
        {"XoSoloViewer", "XoReferenced", "Object SoloViewer", "zephUtils"},
        {"XoToolTip", "Xo2DFace", "ToolTip", "zephUtils"},
        {"XoPIDController", "XoController", "PID Controller", "zeph"},
        {"XoNoiseTexture", "XoBitmapImport", "Noise Importer", "zeph"},
    };
    // A fatal assertion inside a helper only leaves the helper; this wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectClassList(
        lib, classes, [](ClassDesc* cd, const auto&) { EXPECT_EQ(cd->GetBuild(), 2600); }));
}

TEST(UtilsPlugIn, ListedClassesAreMadeByNameTheOthersAreNot)
{
    ASSERT_NE(Load(), nullptr);
    // XoNoiseTexture is the one class of the list above that is not created here.
    for (const char* name : {"XoPIDController", "XoToolTip", "Xo2DFace", "XoMessageHud", "XoObjectBlinker",
                             "XoAbstractMaterial", "XoSoloViewer"}) {
        XoBasic* made = zeph_CreateClassByName(name);
        ASSERT_NE(made, nullptr) << name;
        // Ties the created object back to the loaded library, so a class of the same name from
        // elsewhere would fail.
        EXPECT_EQ(made->GetCD()->GetPlugInLib(), Load());
        made->Delete();
    }
    // Being exported is not enough to be creatable: HxPleh and XoObjectBlinkerED have exported
    // descriptors in the last test, yet their names must give null here.
    for (const char* name : {"HxTreeProcessor", "HxPleh", "XoObjectBlinkerED"})
        EXPECT_EQ(zeph_CreateClassByName(name), nullptr) << name;
}

TEST(UtilsPlugIn, AnswersOnlyItsOwnCoreVersionAndExportsByName)
{
    ASSERT_NE(Load(), nullptr);
    const zeph::testing::MappedPlugIn file("zephUtils");
    // 558 and 560 are the direct neighbours of 559, the core version expected in the first test,
    // so a check that accepts older or newer cores would show up.
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectEntryAnswersOnly(file, Load(), {558, 560}));
    const struct {
        const char* symbol;
        bool exported;
    } exports[] = {
        {"RegisterPlugInClasses_zephUtils", true},
        {"GetClassDesc_XoPIDController", true},
        {"CDID_XoPIDController", true},
        {"GetClassDesc_HxPleh", true},
        {"CDID_HxPleh", true},
        {"GetClassDesc_Xo2DFace", true},
        {"CDID_XoToolTip", true},
        {"CDID_XoMessageHud", true},
        {"GetClassDesc_XoObjectBlinker", true},
        {"GetClassDesc_XoObjectBlinkerED", true},
        {"CDID_XoObjectBlinkerED", true},
        {"GetClassDesc_XoAbstractMaterial", true},
        {"CDID_XoAbstractMaterial", true},
        {"GetClassDesc_XoSoloViewer", true},
        {"CDID_XoSoloViewer", true},
        {"GetClassDesc_XoNoiseTexture", false},
        {"CDID_XoNoiseTexture", false},
        {"GetClassDesc_HxTreeProcessor", false},
        {"CDID_HxTreeProcessor", false},
    };
    // Rows marked false must not resolve, so an accidental new export fails just as a lost one
    // does. The expectation is non-fatal, so one run reports every wrong symbol by name.
    for (const auto& e : exports)
        EXPECT_EQ(file.Symbol(e.symbol) != nullptr, e.exported) << e.symbol;
}
