#include "plugins/download/ZephDownload.h"

#include "plugins/download/XoHttpWin32.h"
#include "support/Assert.h"

ZEPH_ASSERT_MODULE("zephDownload");

zephDownload zephDownload::library;

ZEPH_IMPLEMENT_CLASS_EX(zephDownload, XoPlugInLib, "zephDownload plug-in", "zephDownload", false,
                        &CR_Brix::instance, zephdownload::kBuild, &zephDownload::library)

zephDownload::zephDownload()
{
    AddVersion("ZEPH_CORE_VER", zeph::ZEPH_CORE_VER, "zeph Core");
    AddVersion("ZEPH_TYPES_VER", zeph::ZEPH_TYPES_VER, "zeph Types");
}

void zephDownload::AddClasses() { AddClass(&XoHttpWin32::_CD); }

ZEPH_PLUGIN_EXPORTS(zephDownload, zephDownload::library)
