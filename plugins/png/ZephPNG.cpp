/*
 * Registers the PNG plug-in and its exporter class with the core, and turns the exporter's error
 * words into text, leaving unknown words empty so that the exporter can fall back to its base
 * class.
 */
#include "plugins/png/ZephPNG.h"

#include "plugins/png/XoPNGExport.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephPNG");

zephPNG zephPNG::library;

ZEPH_IMPLEMENT_CLASS_EX(zephPNG, XoPlugInLib, "zephPNG plug-in", "zephPNG", false, &CR_Brix::instance,
                        zephpng::kBuild, &zephPNG::library)

zephPNG::zephPNG()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
}

void zephPNG::AddClasses() { AddClass(&XoPNGExport::_CD); }

ZEPH_PLUGIN_EXPORTS(zephPNG, zephPNG::library)

namespace zephpng {

zephTypes::String TranslateErrorCode(int32_t code)
{
    // Masking drops the severity nibble: 0xA000000D becomes 13, "PNG error".
    switch (static_cast<uint32_t>(code) & 0xFFFFu) {
    case 4: return "Unsupported color format";
    case 6: return "Unable to create file";
    case 8: return "Error while writing to file";
    case 13: return "PNG error";
    }
    return {};
}

} // namespace zephpng
