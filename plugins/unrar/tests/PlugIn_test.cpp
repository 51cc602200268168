// The plug-in library: its classes in their order of registration, with the
// plug-in's build number and date, found by name and by id as the system
// finds them.
#include <gtest/gtest.h>

#include <cstring>

#include "UnrarTestSupport.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/stream/XoBitmapIO.h"

// Loads the library by name and walks its class descriptors by index, comparing each with the
// table row at the same index. A class registered in another place therefore fails even if its own
// data is right.
TEST(UnrarPlugIn, RegistersItsFourClasses)
{
    XoPlugInLib* library = zeph_LoadPlugIn("zephUnrar");
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(library->GetName().c_str(), "zephUnrar");
    const struct {
        const char* name;
        const char* description;
        ClassDesc* base;
    } classes[] = {
        {"UnrarStream", "Unrar stream reader", &XoFileStreamReader::_CD},
        {"XoTreeRARStreamImport", "Tree rar-stream loader", &Xo3DImport::_CD},
        {"XoRarPackage", "Rar package file", &XoPackageFile::_CD},
        {"XoRarBitmapImport", "RAR bitmap importer", &XoBitmapImport::_CD},
    };
    // Fatal, and ahead of the loop: the indexes 0 to 3 are fixed there, so a fifth class would
    // otherwise go unnoticed.
    ASSERT_EQ(library->GetClassCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(classes[i].name);
        ClassDesc* cd = library->GetClassNo(i);
        ASSERT_NE(cd, nullptr);
        EXPECT_STREQ(cd->GetNameText(), classes[i].name);
        EXPECT_EQ(cd->GetID(), zeph::ClassId(classes[i].name));
        // Compares pointers: the lookup by id must give the very descriptor the library holds, not
        // one with equal contents.
        EXPECT_EQ(zeph_FindClassDesc(cd->GetID()), cd);
        EXPECT_STREQ(cd->GetDesc().c_str(), classes[i].description);
        EXPECT_TRUE(cd->IsKindOf(classes[i].base));
        EXPECT_EQ(cd->GetBuild(), 2600);
        EXPECT_STREQ(cd->GetBuildDate(), "Tue May 24 14:38:16 2011");
        EXPECT_STREQ(cd->GetProductName(), "zeph");
        EXPECT_EQ(cd->GetPlugInLib(), library);
    }
    // A second load must return the same library object, so the addresses are compared.
    EXPECT_EQ(zeph_LoadPlugIn("zephUnrar"), library) << "loaded once";
}
