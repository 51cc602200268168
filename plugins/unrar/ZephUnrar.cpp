/*
 * Defines the plug-in's one library object and makes its classes known: the constructor records
 * the core and types versions, and AddClasses hands over the descriptors of the stream, the
 * package and the two importers, which point back to this object.
 */
#include "plugins/unrar/ZephUnrar.h"

#include "plugins/unrar/UnrarStream.h"
#include "plugins/unrar/XoRarBitmapImport.h"
#include "plugins/unrar/XoRarPackage.h"
#include "plugins/unrar/XoTreeRARStreamImport.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephUnrar");

zephUnrar zephUnrar::library;

ZEPH_IMPLEMENT_CLASS_EX(zephUnrar, XoPlugInLib, "zephUnrar plug-in", "zeph", false, &CR_Brix::instance,
                        zephunrar::kBuild, &zephUnrar::library)

zephUnrar::zephUnrar()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
}

void zephUnrar::AddClasses()
{
    AddClass(&UnrarStream::_CD);
    AddClass(&XoTreeRARStreamImport::_CD);
    AddClass(&XoRarPackage::_CD);
    AddClass(&XoRarBitmapImport::_CD);
}

ZEPH_PLUGIN_EXPORTS(zephUnrar, zephUnrar::library)
