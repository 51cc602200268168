// The plug-in as the plug-in manager loads it: its library object, the
// classes it registers (and their order, which the bitmap dispatcher tries
// importers in), its answer to other core versions, and its error texts.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "IOTestSupport.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephPlugIns.h"

using namespace iotest;

namespace {

XoPlugInLib* Library()
{
    for (int32_t i = 0; i < zeph_GetPlugInCount(); ++i)
        if (XoPlugInLib* lib = zeph_GetPlugInLib(i); lib && lib->GetName() == zephTypes::String("zephIO"))
            return lib;
    return nullptr;
}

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
        std::vector<const char*> extensions;
    } classes[] = {
        {"XoBMPExport", "XoBitmapExport", "BMP Exporter", {"bmp"}},
        {"XoTargaExport", "XoBitmapExport", "Targa Exporter", {"tga"}},
        {"XoTargaImport", "XoBitmapImport", "Targa Importer", {"tga", "vst", "win"}},
        {"XoJpegExport", "XoBitmapExport", "JPEG Exporter", {"jpeg", "jpg"}},
        {"XoJpegImport", "XoBitmapImport", "JPEG Importer", {"jpeg", "jpg"}},
        {"XoIFLImport", "XoBitmapImport", "IFL Importer", {"ifl"}},
        {"XoAVImport", "XoBitmapImport", "AV Importer", {"avi", "mpg", "mpeg", "mp2", "asf", "wmv"}},
        {"XoHxXMLImport", "Xo3DImport", "Hx_XML importer", {"xml", "hxxml"}},
        {"XoBMPImport", "XoBitmapImport", "BMP Importer", {"bmp", "dib"}},
        {"XoEMFImport", "XoBitmapImport", "EMF Importer", {"emf"}},
        {"XoText32Import", "XoBitmapImport", "Text Importer", {"txt"}},
    };
    ASSERT_EQ(lib->GetClassCount(), static_cast<int32_t>(std::size(classes)));
    for (int32_t i = 0; i < lib->GetClassCount(); ++i) {
        ClassDesc* cd = lib->GetClassNo(i);
        SCOPED_TRACE(classes[i].name);
        EXPECT_STREQ(cd->GetNameText(), classes[i].name);
        EXPECT_STREQ(cd->GetInheritedCD()->GetNameText(), classes[i].base);
        EXPECT_EQ(std::string(cd->GetDesc().c_str()), classes[i].description);
        EXPECT_STREQ(cd->GetProductName(), "zeph IO");
        EXPECT_EQ(cd->GetID(), zeph::ClassId(classes[i].name));
        EXPECT_EQ(cd->GetPlugInLib(), lib);
        EXPECT_EQ(zeph_FindClassDesc(cd->GetID()), cd) << "registered";
        StrongPtr<XoImportExport> object = zeph_cast<XoImportExport>(zeph_CreateClassByName(classes[i].name));
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->GetExtensionCount(), static_cast<int32_t>(classes[i].extensions.size()));
        for (size_t e = 0; e < classes[i].extensions.size(); ++e)
            EXPECT_STREQ(object->GetExtensionNo(static_cast<int32_t>(e)), classes[i].extensions[e]);
    }
}

TEST(ZephIOPlugIn, AnswersOnlyItsOwnCoreVersion)
{
    void* handle = dlopen((std::string(ZEPH_OUTPUT_DIR) + "/zephIO.plug").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the plug-in manager loaded it";
    auto entry = reinterpret_cast<zeph_DllMain2_t>(dlsym(handle, "zeph_DllMain2"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(559), Library());
    EXPECT_EQ(entry(558), nullptr);
    EXPECT_EQ(entry(560), nullptr);
    auto register_classes = reinterpret_cast<RegisterPlugInClasses_t>(dlsym(handle, "RegisterPlugInClasses_zephIO"));
    EXPECT_NE(register_classes, nullptr);
    dlclose(handle);
}

TEST(ZephIOPlugIn, TranslatesItsErrorWords)
{
    const struct {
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
