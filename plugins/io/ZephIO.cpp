#include "plugins/io/ZephIO.h"

#include <dlfcn.h>

#include "core/render/XoTexture.h"
#include "plugins/io/XoAVImport.h"
#include "plugins/io/XoBMPIO.h"
#include "plugins/io/XoEMFImport.h"
#include "plugins/io/XoHxXMLImport.h"
#include "plugins/io/XoIFLImport.h"
#include "plugins/io/XoJpegIO.h"
#include "plugins/io/XoTargaIO.h"
#include "plugins/io/XoText32Import.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephIO");

namespace {

// Pixman (under Cairo) builds its table of drawing routines once and keeps
// it for the life of the process. Unloaded with this plug-in before the
// process ends, it would take the only pointer to that table with it, which
// leak checkers then report. One reference held here, never given back,
// keeps it loaded until the process ends (it is loaded already, as Cairo's).
[[maybe_unused]] void* const g_pixman = dlopen("libpixman-1.so.0", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);

} // namespace

zephIO zephIO::library;

ZEPH_IMPLEMENT_CLASS_EX(zephIO, XoPlugInLib, "zephIO plug-in", "zeph IO", false, &CR_Brix::instance,
                        zephio::kPlugInBuild, &zephIO::library)

zephIO::zephIO()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
}

void zephIO::AddClasses()
{
    // The order of registration is part of the plug-in: the bitmap
    // dispatcher tries importers in it.
    AddClass(&XoBMPExport::_CD);
    AddClass(&XoTargaExport::_CD);
    AddClass(&XoTargaImport::_CD);
    AddClass(&XoJpegExport::_CD);
    AddClass(&XoJpegImport::_CD);
    AddClass(&XoIFLImport::_CD);
    AddClass(&XoAVImport::_CD);
    AddClass(&XoHxXMLImport::_CD);
    AddClass(&XoBMPImport::_CD);
    AddClass(&XoEMFImport::_CD);
    AddClass(&XoText32Import::_CD);
}

ZEPH_PLUGIN_EXPORTS(zephIO, zephIO::library)

namespace zephio {

XoTexture* NewTexture(const char* name, std::unique_ptr<zephTypes::DBitmap> bitmap)
{
    XoTexture* texture = zeph_create<XoTexture>(&XoTexture::_CD);
    if (!texture)
        return nullptr;
    texture->SetName(name);
    if (!texture->SetData(std::move(bitmap))) {
        texture->Delete();
        return nullptr;
    }
    return texture;
}

} // namespace zephio
