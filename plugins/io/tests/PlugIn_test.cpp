// The plug-in as the plug-in manager loads it: its library object, the
// classes it registers (and their order, which the bitmap dispatcher tries
// importers in), its answer to other core versions, and its error texts.
#include <gtest/gtest.h>

#include <string>

#include "IOTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/testing/PlugInChecks.h"

using namespace iotest;

namespace {

// Checks the zephIO plug-in from the outside, with expected values held in tables. The first two
// tests work on the library object that Library() fetches: its descriptor, its class list and its
// answers to core versions. The last test reaches the classes by name through the kernel instead
// and asks each object to translate error words.
XoPlugInLib* Library() { return zeph::testing::LoadedPlugIn("zephIO"); }

} // namespace

TEST(ZephIOPlugIn, RegistersItsClassesInOrder)
{
    XoPlugInLib* lib = Library();
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(lib->GetCD()->GetNameText(), "zephIO");
    EXPECT_EQ(lib->GetCD()->GetID(), 0u);
    EXPECT_EQ(std::string(lib->GetCD()->GetDesc().c_str()), "zephIO plug-in");

    const struct {
        const char* name;
        const char* base;
        const char* description;
        const char* category;
        // Extensions are compared by index, so their order counts: the Targa importer must answer
        // "tga", "vst" and "win" for 0, 1 and 2.
        std::vector<const char*> extensions;
    } classes[] = {
        {"XoBMPExport", "XoBitmapExport", "BMP Exporter", "zeph IO", {"bmp"}},
        {"XoTargaExport", "XoBitmapExport", "Targa Exporter", "zeph IO", {"tga"}},
        {"XoTargaImport", "XoBitmapImport", "Targa Importer", "zeph IO", {"tga", "vst", "win"}},
        {"XoJpegExport", "XoBitmapExport", "JPEG Exporter", "zeph IO", {"jpeg", "jpg"}},
        {"XoJpegImport", "XoBitmapImport", "JPEG Importer", "zeph IO", {"jpeg", "jpg"}},
        {"XoIFLImport", "XoBitmapImport", "IFL Importer", "zeph IO", {"ifl"}},
        {"XoAVImport", "XoBitmapImport", "AV Importer", "zeph IO", {"avi", "mpg", "mpeg", "mp2", "asf", "wmv"}},
        {"XoHxXMLImport", "Xo3DImport", "Hx_XML importer", "zeph IO", {"xml", "hxxml"}},
        {"XoBMPImport", "XoBitmapImport", "BMP Importer", "zeph IO", {"bmp", "dib"}},
        {"XoEMFImport", "XoBitmapImport", "EMF Importer", "zeph IO", {"emf"}},
        {"XoText32Import", "XoBitmapImport", "Text Importer", "zeph IO", {"txt"}},
    };
    // A failed ASSERT leaves only the callback it stands in; the outer macro is what then ends the
    // test.
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectClassList(lib, classes, [](ClassDesc*, const auto& row) {
        StrongPtr<XoImportExport> object = zeph_cast<XoImportExport>(zeph_CreateClassByName(row.name));
        ASSERT_NE(object, nullptr);
        // The count comes first and is fatal, so the loop below cannot ask for a number past the
        // object's list, and a surplus extension does not go unnoticed.
        ASSERT_EQ(object->GetExtensionCount(), static_cast<int32_t>(row.extensions.size()));
        for (size_t e = 0; e < row.extensions.size(); ++e)
            EXPECT_STREQ(object->GetExtensionNo(static_cast<int32_t>(e)), row.extensions[e]);
    }));
}

TEST(ZephIOPlugIn, AnswersOnlyItsOwnCoreVersion)
{
    const zeph::testing::MappedPlugIn file("zephIO");
    ASSERT_NO_FATAL_FAILURE(zeph::testing::ExpectEntryAnswersOnly(file, Library(), {558, 560}));
    EXPECT_NE(file.Symbol("RegisterPlugInClasses_zephIO"), nullptr);
}

TEST(ZephIOPlugIn, TranslatesItsErrorWords)
{
    const struct {
        // Kept unsigned because words from 0x80000000 up do not fit an int32_t in a braced list;
        // the cast at the call keeps the bits. The last two rows expect an empty text for words
        // that have none.
        uint32_t word;
        const char* text;
    } cases[] = {
        {0x90000003u, "Unsupported file format"}, {0x90000004u, "Unsupported color format"},
        {0x90000006u, "Unable to create file"},   {0xA0000007u, "File is corrupt"},
        {0xA0000008u, "Error while writing to file"}, {0xA000000Cu, "JPEG error"},
        {0x10000002u, "File not found"},          {0x2000000Du, "Successfully loaded"},
        {0xA0000001u, ""},                        {0xA0000063u, ""},
    };
    for (const char* name :
         {"XoBMPImport", "XoTargaExport", "XoJpegImport", "XoHxXMLImport", "XoEMFImport", "XoText32Import"}) {
        StrongPtr<XoLogged> object = zeph_cast<XoLogged>(zeph_CreateClassByName(name));
        ASSERT_NE(object, nullptr);
        for (const auto& c : cases)
            EXPECT_EQ(std::string(object->TranslateErrorCode(static_cast<int32_t>(c.word)).c_str()), c.text)
                << name << " " << std::hex << c.word;
    }
}
